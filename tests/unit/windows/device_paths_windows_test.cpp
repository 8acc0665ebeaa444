// The Windows path builder: its text rules over location paths, and the WMI look-up in front.
#include "enrich/device_paths_windows.h"

#include <gtest/gtest.h>

#include "unit/windows/windows_rig.h"

namespace corvane {
namespace {

using testing::pnp_entity;
using testing::WindowsRig;

// Each row runs the text rules directly, without WMI, and checks both results and the complete
// list of records. A PCI value is read as two hexadecimal pairs, so PCI(1C04) gives Pci(0x1c,0x4),
// with leading zeros dropped.
TEST(LocationPaths, TextRules) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    const char* pci;
    const char* acpi;
    std::vector<std::string> records;
  };
  // ACPI names are joined with dots, and only the exact name _SB_ becomes the root \_SB;
  // lower-case _sb_ stays a node, so that result starts with a dot. PCIROOT alone yields no path.
  // A USB component stops the whole list: with USB first, the ACPI path behind it is not used,
  // while results of earlier entries are kept. GARBAGE ends only its own path, leaving \_SB.PCI0,
  // and the next entry is still read.
  const Case cases[] = {
      {"root port and device",
       {"PCIROOT(0)#PCI(1C04)#PCI(0000)", "ACPI(_SB_)#ACPI(PCI0)#ACPI(RP05)#ACPI(PXSX)"},
       "PciRoot(0x0)/Pci(0x1c,0x4)/Pci(0x0,0x0)",
       "\\_SB.PCI0.RP05.PXSX",
       {}},
      {"ACPI path turning into PCI nodes",
       {"ACPI(_SB_)#ACPI(PCI0)#ACPI(PEG0)#PCI(0000)"},
       "",
       "\\_SB.PCI0.PEG0",
       {}},
      {"deep PCI path keeps every bridge",
       {"PCIROOT(0)#PCI(0301)#PCI(0000)#PCI(0000)#PCI(0000)"},
       "PciRoot(0x0)/Pci(0x3,0x1)/Pci(0x0,0x0)/Pci(0x0,0x0)/Pci(0x0,0x0)",
       "",
       {}},
      {"second root bridge", {"PCIROOT(1A)#PCI(0200)"}, "PciRoot(0x1a)/Pci(0x2,0x0)", "", {}},
      {"root alone stores nothing", {"PCIROOT(0)"}, "", "", {}},
      {"USB first: nothing",
       {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)", "ACPI(_SB_)#ACPI(PCI0)"},
       "",
       "",
       {"UNKNOWN | WARNING: [USB WARNING]: Non-constructable ACPI/PCI path - ignoring.. (WMI)"}},
      {"USB later: earlier ones stay",
       {"PCIROOT(0)#PCI(1400)", "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS04)usb",
        "ACPI(_SB_)#ACPI(PCI0)"},
       "PciRoot(0x0)/Pci(0x14,0x0)",
       "",
       {"UNKNOWN | WARNING: [USB WARNING]: Non-constructable ACPI/PCI path - ignoring.. (WMI)"}},
      {"unparsable ACPI component ends that path",
       {"ACPI(_SB_)#ACPI(PCI0)#GARBAGE#ACPI(RP05)", "PCIROOT(0)#PCI(1C04)"},
       "PciRoot(0x0)/Pci(0x1c,0x4)",
       "\\_SB.PCI0",
       {"UNKNOWN | ERROR: Failed to parse ACPI/PCI path of anonymous device "
        "(WMI)\n\t^^^^^^^^^expected KIND(VALUE), got 'GARBAGE'"}},
      {"lower-case acpi, _SB written in lower case is a plain node",
       {"acpi(_sb_)#acpi(pci0)"},
       "",
       "._sb_.pci0",
       {}},
      {"later paths overwrite",
       {"ACPI(_SB_)#ACPI(PCI0)", "ACPI(_SB_)#ACPI(PC00)#ACPI(RP01)"},
       "",
       "\\_SB.PC00.RP01",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsRig rig;
    const auto paths = paths_from_location_paths(c.paths, rig.logger);
    EXPECT_EQ(paths.pci_path, c.pci);
    EXPECT_EQ(paths.acpi_path, c.acpi);
    EXPECT_EQ(rig.records(), c.records);
    // Expected in every row, even where both paths are empty, so this line is no proof that a path
    // was built.
    EXPECT_TRUE(rig.has_line("--> [PCI/ACPI]: Successfully constructed PCI/ACPI path(s)! — (WMI)\n",
                             "green"));
  }
}

// An empty value such as PCI() discards everything found so far, including the ACPI path of the
// entry before it. Malformed PCI components raise DevicePathError to the caller, unlike GARBAGE
// among ACPI nodes, which is only logged.
TEST(LocationPaths, EmptyValueEmptiesTheResultAndBadComponentsRaise) {
  WindowsRig rig;
  const auto empty = paths_from_location_paths(
      {"ACPI(_SB_)#ACPI(PCI0)", "PCIROOT(0)#PCI(1C04)#PCI()"}, rig.logger);
  EXPECT_EQ(empty, DevicePaths{});
  EXPECT_FALSE(rig.has_line("--> [PCI/ACPI]: Successfully constructed PCI/ACPI path(s)! — (WMI)\n",
                            "green"));
  struct Case {
    const char* path;
    const char* error;
  };
  // The message quotes the piece that could not be read: the pair 1G for PCI(1G04), and an empty
  // half for PCI(1), since one digit cannot fill two pairs.
  const Case cases[] = {
      {"PCIROOT(0)#PCI1C04", "location path component 'PCI1C04' has no '('"},
      {"PCIROOT(0)#PCI(1G04)", "'1G' in location path component 'PCI(1G04)' is not hexadecimal"},
      {"PCIROOT(0)#PCI(1)", "'' in location path component 'PCI(1)' is not hexadecimal"},
      {"PCIROOT(Z)", "'Z' in location path component 'PCIROOT(Z)' is not hexadecimal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      paths_from_location_paths({c.path}, rig.logger);
      // Without this, a call that returns normally would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const DevicePathError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(PnpEntityQuery, EscapesBackslashesAndQuotes) {
  EXPECT_EQ(pnp_entity_query("PCI\\VEN_1002&DEV_731F\\6&1A"),
            "SELECT * FROM Win32_PnPEntity WHERE PNPDeviceID = 'PCI\\\\VEN_1002&DEV_731F\\\\6&1A'");
  EXPECT_EQ(pnp_entity_query("A'B"), "SELECT * FROM Win32_PnPEntity WHERE PNPDeviceID = 'A\\'B'");
  // A round trip: parse_wql must undo the escaping exactly, even with a backslash right before a
  // quote and two backslashes in a row.
  const auto parsed = parse_wql(pnp_entity_query("X\\'\\\\Y"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->literal, "X\\'\\\\Y");
}

// Failures do not reach the caller as exceptions. They all end in empty paths, a red line and one
// record that closes with the cause.
TEST(PciFromAcpiWin, LooksUpTheEntityAndReportsWhatIsMissing) {
  // Being constexpr, the ID can be used in the lambdas below without a capture; with one they
  // would no longer convert to the function pointer in setup.
  constexpr const char* kId = "PCI\\VEN_8086&DEV_2723\\4&1";
  struct Case {
    const char* name;
    void (*setup)(testing::FakeWmi&);
    const char* error;  // nullptr: paths are built
  };
  const Case cases[] = {
      {"built",
       [](testing::FakeWmi& wmi) {
         // The entity is stored in lower case and looked up in upper case, so the match has to
         // ignore case.
         wmi.cimv2["Win32_PnPEntity"].instances.push_back(
             pnp_entity("pci\\ven_8086&dev_2723\\4&1", {"PCIROOT(0)#PCI(1C00)#PCI(0000)"}));
       },
       nullptr},
      {"no entity", [](testing::FakeWmi& wmi) { wmi.cimv2["Win32_PnPEntity"]; },
       "no Win32_PnPEntity for PCI\\VEN_8086&DEV_2723\\4&1"},
      {"class fails",
       [](testing::FakeWmi& wmi) {
         wmi.fail("Win32_PnPEntity", WmiError(0x80041001, "Generic failure"));
       },
       "Generic failure (0x80041001)"},
      {"no such property",
       [](testing::FakeWmi& wmi) {
         auto entity = pnp_entity(kId, {});
         // Removes the property altogether, which is an error; a property that holds an empty
         // list, tried at the end of this test, is not.
         entity->device_properties.clear();
         wmi.cimv2["Win32_PnPEntity"].instances.push_back(entity);
       },
       "the device has no DEVPKEY_Device_LocationPaths"},
      {"method fails",
       [](testing::FakeWmi& wmi) {
         auto entity = pnp_entity(kId, {});
         entity->device_properties_error = WmiError(0x80041003, "Access denied");
         wmi.cimv2["Win32_PnPEntity"].instances.push_back(entity);
       },
       "Access denied (0x80041003)"},
      {"a single text",
       [](testing::FakeWmi& wmi) {
         auto entity = pnp_entity(kId, {});
         entity->device_properties["DEVPKEY_Device_LocationPaths"].data =
             testing::wmi_text("PCIROOT(0)");
         wmi.cimv2["Win32_PnPEntity"].instances.push_back(entity);
       },
       "DEVPKEY_Device_LocationPaths is not a list of texts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsRig rig;
    c.setup(rig.wmi);
    auto connection = rig.wmi.connect("");
    const auto paths = pci_from_acpi_win(*connection, kId, rig.logger);
    EXPECT_TRUE(
        rig.has_line("--> [PCI/ACPI]: Attempting to construct PCI/ACPI paths...", "yellow"));
    if (!c.error) {
      EXPECT_EQ(paths.pci_path, "PciRoot(0x0)/Pci(0x1c,0x0)/Pci(0x0,0x0)");
      EXPECT_TRUE(rig.records().empty());
      continue;
    }
    EXPECT_EQ(paths, DevicePaths{});
    EXPECT_TRUE(rig.has_line(
        "--> [PCI/ACPI]: Failed to retrieve path of anonymous device! — (WMI)\n", "red"));
    EXPECT_EQ(rig.records(), std::vector<std::string>{
                                 std::string("UNKNOWN | ERROR: Failed to retrieve ACPI/PCI path of "
                                             "anonymous device (WMI)\n\t^^^^^^^^^") +
                                 c.error});
  }
  // An empty list: nothing, and nothing said.
  WindowsRig rig;
  rig.wmi.cimv2["Win32_PnPEntity"].instances.push_back(pnp_entity(kId, {}));
  auto connection = rig.wmi.connect("");
  EXPECT_EQ(pci_from_acpi_win(*connection, kId, rig.logger), DevicePaths{});
  EXPECT_TRUE(rig.records().empty());
  // Here the list has no entries, so even the success line is absent; a list holding just
  // PCIROOT(0) does print it.
  EXPECT_EQ(rig.debug_text().find("Successfully"), std::string::npos);
}

}  // namespace
}  // namespace corvane
