// The Windows Input category: the connection-protocol classifier over device nodes and the
// SMBus controller, and the entries built from keyboards and pointing devices.
#include <gtest/gtest.h>

#include "enrich/regex.h"
#include "platform/windows/driver_type.h"
#include "unit/windows/windows_rig.h"

namespace corvane {
namespace {

using testing::FakeDeviceNodes;
using testing::FakeWmi;
using testing::WindowsRig;
using testing::wmi_null;
using testing::wmi_text;
using testing::wmi_texts;

// The first four characters after VID_ and PID_ come back later as 0x046D and 0xC31C in the Input
// entry.
constexpr const char* kDevice = "HID\\VID_046D&PID_C31C&MI_00\\7&2F8A8A3B&0&0000";
constexpr const char* kParent = "USB\\VID_046D&PID_C31C&MI_00\\6&1B3AF0E2&0&0000";

// What a device node can tell the classifier. In the tables below, {} for the compatible IDs means
// no value at all, not an empty list, because it default-constructs the optional.
struct Node {
  std::optional<std::string> name;
  std::optional<std::string> driver_desc;
  std::optional<std::vector<std::string>> compatible_ids;
};

// One WMI entity that may be the SMBus controller. The IDs are a raw WmiValue so that rows can
// also supply a null or a single text in place of a list.
struct Controller {
  WmiValue compatible;
  std::optional<std::string> name;
};

// PCI\CC_0C0500 is the entry that marks the controller. A row below offers only the shorter
// PCI\CC_0C05, and that does not count.
WmiValue smbus_ids() { return wmi_texts({"PCI\\VEN_8086&DEV_A323", "PCI\\CC_0C0500"}); }

// The answer comes from the device node and its direct parent, with I2C winning over USB when both
// appear. PS/2 is told from the compatible IDs, and a PS/2 pointing device becomes SMBus only if
// the controller's name agrees with its own.
TEST(Protocol, ClassifiesFromTheNodesAndTheSmbusController) {
  struct Case {
    const char* name;
    Node device;
    Node parent;
    std::vector<Controller> entities;
    std::optional<std::string> expected;
    // The device name as the success line prints it, with its blanks removed: "Touchpad on i2C"
    // becomes "Touchpadoni2C". Rows without a protocol leave it empty, as no such line is printed
    // for them.
    const char* stored_name;
  };
  // *PNP0F13 is the ID that makes this a PS/2 pointing device; a later test gives it alone and
  // still reaches the controller listing.
  const std::vector<std::string> ps2_mouse = {"ACPI\\SYN1234", "*PNP0F13"};
  // For SMBus, device and controller must name the same maker: a Synaptics touchpad with an Intel
  // controller, or an ELAN one with a Synaptics controller, stays PS/2. Entities whose IDs are
  // null or a single text are passed over, so in "Synaptics on SMBus" the third one decides. After
  // the first real controller the search ends, even if a later one would have matched.
  const Case cases[] = {
      {"USB parent",
       {"HID Keyboard Device", "HID Keyboard Device", {}},
       {"USB Input Device", "USB Input Device", {}},
       {},
       "USB",
       "HIDKeyboardDevice"},
      {"I2C before USB",
       {"HID-compliant mouse", "USB thing", {}},
       {"I2C HID Device", "I2C HID Device", {}},
       {},
       "I2C",
       "HID-compliantmouse"},
      {"i2c in any case in the device's own name",
       {"Touchpad on i2C", std::nullopt, {}},
       {std::nullopt, std::nullopt, {}},
       {},
       "I2C",
       "Touchpadoni2C"},
      {"PS/2 keyboard",
       {"Standard PS/2 Keyboard", "Standard PS/2 Keyboard",
        std::vector<std::string>{"ACPI\\PNP0303", "*PNP0303"}},
       {"", "", {}},
       {},
       "PS/2",
       "StandardPS/2Keyboard"},
      {"PS/2 keyboard, lower-case ID",
       {"Keyboard", "x", std::vector<std::string>{"acpi\\pnp030b"}},
       {std::nullopt, std::nullopt, {}},
       {},
       "PS/2",
       "Keyboard"},
      {"nothing tells",
       {"HID Keyboard Device", "HID Keyboard Device", {}},
       {"Root", "Root", {}},
       {},
       std::nullopt,
       ""},
      {"German USB description",
       {"HID-Tastatur", "HID-Tastatur", {}},
       {"USB-Eingabegerät", "USB-Eingabegerät", {}},
       {},
       "USB",
       "HID-Tastatur"},
      {"Synaptics on SMBus",
       {"Synaptics SMBus TouchPad", "x", ps2_mouse},
       {"", "", {}},
       {{wmi_null(), "Synaptics ignored: no IDs"},
        {wmi_text("PCI\\CC_0C0500"), "single text"},
        {smbus_ids(), "Synaptics SMBus Driver"}},
       "SMBus",
       "SynapticsSMBusTouchPad"},
      {"Synaptics device, other controller",
       {"Synaptics TouchPad", "x", ps2_mouse},
       {"", "", {}},
       {{smbus_ids(), "Intel(R) SMBus - A323"}},
       "PS/2",
       "SynapticsTouchPad"},
      {"no SMBus controller",
       {"Synaptics TouchPad", "x", ps2_mouse},
       {"", "", {}},
       {{wmi_texts({"PCI\\CC_0C05"}), "Synaptics near miss"}},
       "PS/2",
       "SynapticsTouchPad"},
      // WMI keeps the blanks of "ELAN SMBus Driver"; the node name has lost its own.
      {"ELAN on SMBus",
       {"ELANS MBus Touchpad", "x", ps2_mouse},
       {"", "", {}},
       {{smbus_ids(), "ELAN SMBus Driver"}},
       "SMBus",
       "ELANSMBusTouchpad"},
      {"ELAN device, Synaptics controller",
       {"ELANSMBus Touchpad", "x", ps2_mouse},
       {"", "", {}},
       {{smbus_ids(), "Synaptics SMBus Driver"}},
       "PS/2",
       "ELANSMBusTouchpad"},
      {"only the first controller counts",
       {"Synaptics TouchPad", "x", ps2_mouse},
       {"", "", {}},
       {{smbus_ids(), "Intel(R) SMBus"}, {smbus_ids(), "Synaptics SMBus Driver"}},
       "PS/2",
       "SynapticsTouchPad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsRig rig;
    rig.nodes.add(kDevice, kParent, c.device.name, c.device.driver_desc, c.device.compatible_ids);
    // The parent is registered without a parent of its own, so the classifier has to reach its
    // answer within these two levels.
    rig.nodes.add(kParent, std::nullopt, c.parent.name, c.parent.driver_desc,
                  c.parent.compatible_ids);
    rig.wmi.cimv2["Win32_PnPEntity"];
    for (const auto& entity : c.entities) {
      std::map<std::string, WmiValue> props{{"CompatibleID", entity.compatible}};
      // A name left out becomes a WMI null, which is different from a property that does not
      // exist.
      props["Name"] = entity.name ? wmi_text(*entity.name) : wmi_null();
      rig.wmi.add("Win32_PnPEntity", props);
    }
    auto connection = rig.wmi.connect("");
    windows::CM32 cm32(rig.nodes);
    EXPECT_EQ(windows::protocol(kDevice, rig.logger, *connection, cm32), c.expected);
    // Finding no protocol is a normal outcome and leaves no record; only a node that cannot be
    // located does, as the next test shows.
    EXPECT_TRUE(rig.records().empty());
    EXPECT_TRUE(
        rig.has_line("--> [WINDOWS]: Attempting to determine connection protocol...", "yellow"));
    if (c.expected) {
      EXPECT_TRUE(rig.has_line(
          "--> [WINDOWS]: Returned " + *c.expected + " for " + c.stored_name + "!\n", "green"));
    } else {
      EXPECT_EQ(rig.debug_text().find("Returned"), std::string::npos);
    }
    // The SMBus controller is looked for only for PS/2 pointing devices.
    const bool listed = std::find(rig.wmi.calls.begin(), rig.wmi.calls.end(),
                                  "list Win32_PnPEntity") != rig.wmi.calls.end();
    // The entities of a row double as the expectation here, so a new row for a keyboard or a USB
    // device must leave them empty.
    EXPECT_EQ(listed, !c.entities.empty());
  }
}

// If either the node or its parent cannot be located, the look-up ends without a protocol,
// although the names given here say USB. Any status code is passed on as it is.
TEST(Protocol, UnlocatedNodeOrParentGivesNoProtocolAndOneWarning) {
  struct Case {
    const char* name;
    std::uint32_t locate;
    bool parent;
    std::uint32_t parent_code;
    std::uint32_t code;
    const char* where;
  };
  // The words "(at parent)" appear only in the record; the debug line gives the bare status code
  // in both situations.
  const Case cases[] = {
      {"node", 13, true, 0, 13, ""},
      {"node, other code", 51, true, 0, 51, ""},
      {"parent", 0, false, 13, 13, " (at parent)"},
      {"parent, other code", 0, false, 5, 5, " (at parent)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsRig rig;
    // Must be a reference: the status codes set below have to land in the registered node, not in
    // a copy.
    auto& node =
        rig.nodes.add(kDevice, c.parent ? std::optional<std::string>(kParent) : std::nullopt,
                      "USB keyboard", "USB keyboard");
    node.locate = c.locate;
    node.parent_code = c.parent_code;
    auto connection = rig.wmi.connect("");
    windows::CM32 cm32(rig.nodes);
    EXPECT_EQ(windows::protocol(kDevice, rig.logger, *connection, cm32), std::nullopt);
    EXPECT_TRUE(
        rig.has_line("--> [WINDOWS]: Failed to determine connection protocol! Status code: " +
                         std::to_string(c.code) + ". — (WMI)\n",
                     "red"));
    EXPECT_EQ(rig.records(),
              std::vector<std::string>{
                  std::string("driver_type | WARNING: Failed to determine connection protocol of "
                              "ambiguous device") +
                  c.where + " at status code " + std::to_string(c.code) +
                  " (WMI) - Non-critical, ignoring"});
  }
}

TEST(RegexFindAll, LookBehindSeesTheWholeSubject) {
  // Four word characters preceded by PID_ or VID_. The look-behind is not part of the match, so
  // only the four characters are returned.
  const Regex ids(R"((?<=(PID_)|(VID_))((\d|\w){4}))");
  using Views = std::vector<std::string_view>;
  EXPECT_EQ(ids.find_all("HID\\VID_046D&PID_C31C&MI_00"), (Views{"046D", "C31C"}));
  // The second match starts where the first ended: its "VID_" lies inside the first match.
  EXPECT_EQ(ids.find_all("X\\VID_VID_1234"), (Views{"VID_", "1234"}));
  EXPECT_EQ(ids.find_all("ACPI\\PNP0303\\4&1D401FB5&0"), Views{});
  // Each of these letters takes two bytes in UTF-8, so {4} has to count characters. PID_12 gives
  // nothing, having only two characters after the underscore.
  EXPECT_EQ(ids.find_all("USB\\VID_ÄÖÜß&PID_12"), (Views{"ÄÖÜß"}));  // word characters of Unicode
  // An empty match must still move the search on by one character, or it would never end. "ab" has
  // three such places: before a, before b and at the end.
  EXPECT_EQ(Regex("x*").find_all("ab"), (Views{"", "", ""}));
}

// A description or ID left out is stored as a WMI null; the property itself is still there.
void add_input(FakeWmi& wmi, const std::string& cls, std::optional<std::string> description,
               std::optional<std::string> pnp) {
  wmi.add(cls, {{"Description", description ? wmi_text(*description) : wmi_null()},
                {"PNPDeviceID", pnp ? wmi_text(*pnp) : wmi_null()}});
}

TEST(WindowsInput, EntriesTakeIdsByPositionAndKeyboardsComeFirst) {
  WindowsRig rig;
  // The pointing device comes first in WMI; keyboards still lead the list.
  add_input(rig.wmi, "Win32_PointingDevice", "HID-compliant mouse",
            "HID\\VID_093A&PID_2510\\7&1C0A5D64&0&0000");
  // The first identifier becomes the vendor and the second the product, whatever their prefixes
  // say. This ID has PID_ first, so 1234 ends up as the Vendor ID and ABCD as the Product ID.
  add_input(rig.wmi, "Win32_PointingDevice", "Odd mouse", "USB\\PID_1234&VID_ABCD\\1");
  add_input(rig.wmi, "Win32_Keyboard", "HID Keyboard Device", kDevice);
  // Only the keyboard gets device nodes, and its parent makes it USB; hence the " (USB)" suffix on
  // that entry alone.
  rig.nodes.add(kDevice, kParent, "HID Keyboard Device", "HID Keyboard Device");
  rig.nodes.add(kParent, std::nullopt, "USB Input Device", "USB Input Device");
  rig.manager().input_info();
  EXPECT_EQ(rig.info["Input"].dump(),
            R"j([{"HID Keyboard Device (USB)":{"Product ID":"0xC31C","Vendor ID":"0x046D"}},)j"
            R"j({"HID-compliant mouse":{"Product ID":"0x2510","Vendor ID":"0x093A"}},)j"
            R"j({"Odd mouse":{"Product ID":"0xABCD","Vendor ID":"0x1234"}}])j");
  // The mice have no device nodes: a warning each, and their plain descriptions.
  EXPECT_EQ(rig.records().size(), 2U);
  EXPECT_TRUE(
      rig.has_line("--> [Input]: Attempting to fetch list of Input devices... — (WMI)", "yellow"));
  EXPECT_TRUE(
      rig.has_line("--> [Input]: Successfully obtained list of Input devices! — (WMI)", "green"));
  EXPECT_TRUE(rig.has_line(
      "--> [Input]: Successfully obtained information about current Input device! — (WMI)",
      "green"));
}

TEST(WindowsInput, DevicesThatCannotBeReadAreLeftOutWithAnErrorRecord) {
  struct Case {
    const char* name;
    std::optional<std::string> description;
    std::optional<std::string> pnp;
    const char* error;
  };
  // The count of identifiers must be exactly two, so zero, one and three are all errors. The last
  // row uses kDevice because a null description is an error only when a protocol was found to
  // append to it.
  const Case cases[] = {
      {"PS/2 keyboard without VID/PID", "Standard PS/2 Keyboard", "ACPI\\PNP0303\\4&1D401FB5&0",
       "expected two VID_/PID_ identifiers in the PNP device ID, found 0"},
      {"one identifier only", "Bluetooth keyboard", "BTHENUM\\VID_046D\\1",
       "expected two VID_/PID_ identifiers in the PNP device ID, found 1"},
      {"three identifiers", "Composite", "HID\\VID_046D&PID_C31C&PID_0001\\1",
       "expected two VID_/PID_ identifiers in the PNP device ID, found 3"},
      {"null PNP device ID", "Ghost", std::nullopt, "PNPDeviceID is null"},
      {"null description with a protocol", std::nullopt, kDevice, "Description is null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsRig rig;
    add_input(rig.wmi, "Win32_Keyboard", c.description, c.pnp);
    add_input(rig.wmi, "Win32_Keyboard", "Next", "HID\\VID_1111&PID_2222\\0");
    // Creates the class with no instances, so that its listing succeeds. A failed listing of
    // either class would leave the whole category untouched.
    rig.wmi.cimv2["Win32_PointingDevice"];
    rig.nodes.add(kDevice, kParent, "HID Keyboard Device", "HID Keyboard Device");
    rig.nodes.add(kParent, std::nullopt, "USB Input Device", "USB Input Device");
    rig.manager().input_info();
    // The next device is still listed (its node is unknown: plain description).
    EXPECT_EQ(rig.info["Input"].dump(),
              R"j([{"Next":{"Product ID":"0x2222","Vendor ID":"0x1111"}}])j");
    const auto records = rig.records();
    // front() on an empty vector is undefined, so the test must stop here if nothing was recorded.
    ASSERT_FALSE(records.empty());
    // Only the first record is compared, since "Next" adds its own protocol warning afterwards. It
    // also shows the order of work: a device with unusable IDs is rejected before the classifier
    // could warn about its unknown node.
    EXPECT_EQ(records.front(),
              std::string("win | ERROR: Failed to obtain information about keyboard/pointing "
                          "device (WMI)\n\t^^^^^^^^^") +
                  c.error);
    // Only the headline is coloured; the cause follows on a new line outside the colour codes.
    EXPECT_NE(rig.debug_text().find(
                  color_text("--> [Input]: Failed to obtain information about current Input "
                             "device – ignoring! — (WMI)",
                             "red") +
                  "\n\t^^^^^^^" + c.error),
              std::string::npos);
  }
}

// The node is unknown here, so there is no protocol and the null description is replaced by a
// fixed name. With a protocol, the same null drops the device.
TEST(WindowsInput, NullDescriptionWithoutProtocolIsListedAsUnknown) {
  WindowsRig rig;
  add_input(rig.wmi, "Win32_Keyboard", std::nullopt, "HID\\VID_1111&PID_2222\\0");
  rig.wmi.cimv2["Win32_PointingDevice"];
  rig.manager().input_info();
  EXPECT_EQ(rig.info["Input"].dump(),
            R"j([{"Unknown Input Device":{"Product ID":"0x2222","Vendor ID":"0x1111"}}])j");
}

TEST(WindowsInput, FailedListingLeavesTheCategoryAsItWas) {
  for (const char* failing : {"Win32_Keyboard", "Win32_PointingDevice"}) {
    SCOPED_TRACE(failing);
    WindowsRig rig;
    rig.wmi.cimv2["Win32_Keyboard"];
    rig.wmi.cimv2["Win32_PointingDevice"];
    rig.wmi.fail(failing, WmiError(0x80041010, "Invalid class"));
    // Planted beforehand to show that a failed listing neither clears nor replaces what is there.
    rig.info["Input"] = Report::array({make_entry("old", Report::object())});
    rig.manager().input_info();
    EXPECT_EQ(rig.info["Input"].dump(), R"j([{"old":{}}])j");
    EXPECT_EQ(rig.records(),
              std::vector<std::string>{"win | CRITICAL: Failed to obtain list of Input devices "
                                       "(WMI)\n\t^^^^^^^^^Invalid class (0x80041010)"});
    EXPECT_NE(rig.debug_text().find(color_text("--> [Input]: Failed to obtain list of Input "
                                               "devices – critical! — (WMI)",
                                               "red") +
                                    "\n\t^^^^^^^Invalid class (0x80041010)"),
              std::string::npos);
  }
}

// The error leaves the classifier and is caught per device, so the category is still written, as
// an empty array. A failure to list the keyboards or pointing devices themselves would have kept
// the old value.
TEST(WindowsInput, ClassifierListingFailureDropsOnlyThatDevice) {
  WindowsRig rig;
  add_input(rig.wmi, "Win32_PointingDevice", "PS/2 Compatible Mouse", kDevice);
  rig.wmi.cimv2["Win32_Keyboard"];
  rig.wmi.fail("Win32_PnPEntity", WmiError(0x80041001, "Generic failure"));
  // *PNP0F13 leads to the controller listing that fails, and neither this node nor its parent
  // mentions I2C or USB, which would have settled the matter earlier.
  rig.nodes.add(kDevice, kParent, "Synaptics Pointing Device", "PS/2 mouse",
                std::vector<std::string>{"*PNP0F13"});
  rig.nodes.add(kParent, std::nullopt, "i8042 port", "i8042 port");
  rig.manager().input_info();
  EXPECT_EQ(rig.info["Input"], Report::array());
  EXPECT_EQ(rig.records(),
            std::vector<std::string>{"win | ERROR: Failed to obtain information about "
                                     "keyboard/pointing device (WMI)\n\t^^^^^^^^^Generic failure "
                                     "(0x80041001)"});
}

}  // namespace
}  // namespace corvane
