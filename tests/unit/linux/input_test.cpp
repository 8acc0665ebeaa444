#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/linux/input_devices.h"
#include "unit/linux/manager_rig.h"

namespace corvane::linux {
namespace {

using testing::ManagerRig;
using testing::TempDir;

TEST(InputDeviceList, SysfsLines) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> paths;
    std::vector<std::string> malformed;
  };
  const std::vector<Case> cases = {
      {"two blocks",
       "I: Bus=0011 Vendor=0001 Product=0001 Version=ab54\n"
       "N: Name=\"AT Translated Set 2 keyboard\"\n"
       "S: Sysfs=/devices/platform/i8042/serio0/input/input3\n"
       "H: Handlers=sysrq kbd leds event3 \n\n"
       "N: Name=\"Power Button\"\n"
       "S: Sysfs=/devices/LNXSYSTM:00/LNXPWRBN:00/input/input2\n",
       {"/sys/devices/platform/i8042/serio0/input/input3",
        "/sys/devices/LNXSYSTM:00/LNXPWRBN:00/input/input2"},
       {}},
      {"any letter case, cut at a second =", "s: SYSFS=/devices/x=y\n", {"/sys/devices/x"}, {}},
      {"no = at all",
       "S: Sysfs /devices/x\nS: Sysfs=/devices/y",
       {"/sys/devices/y"},
       {"S: Sysfs /devices/x"}},
      {"truncated in the middle of a line",
       "N: Name=\"kbd\"\nS: Sysfs=/devices/platform/i80",
       {"/sys/devices/platform/i80"},
       {}},
      {"empty", "", {}, {}},
      {"CRLF line ends",
       "S: Sysfs=/devices/a\r\n\r\nS: Sysfs=/devices/b\r\n",
       {"/sys/devices/a", "/sys/devices/b"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = parse_input_devices(c.text);
    EXPECT_EQ(list.paths, c.paths);
    EXPECT_EQ(list.malformed, c.malformed);
  }
}

TEST(InputDeviceList, Ps2PortIsTheDigitsBeforeInput) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/sys/devices/platform/i8042/serio0/input/input3", "0"},
      {"/sys/devices/platform/i8042/serio1/rmi4-00/input/input20", "00"},
      {"/sys/devices/platform/i8042/serio12/input/input3", "12"},
      {"/sys/devices/platform/i8042/serio/input/input3", std::nullopt},
      {"/sys/devices/platform/i8042/serio0/inp", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, port] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ps2_port(path), port);
  }
}

/// One input device: its Sysfs value and the attribute files below that directory.
struct Device {
  std::string sysfs;
  std::map<std::string, std::string> files;
};

std::string device_list(const std::vector<std::string>& sysfs) {
  std::string text;
  for (const auto& path : sysfs) {
    text +=
        "I: Bus=0003 Vendor=046d Product=c52b Version=0111\nN: Name=\"x\"\nP: Phys=\nS: Sysfs=" +
        path + "\nU: Uniq=\nH: Handlers=event1 \nB: PROP=0\n\n";
  }
  return text;
}

void build(const TempDir& root, const std::vector<Device>& devices) {
  std::vector<std::string> sysfs;
  for (const auto& d : devices) {
    sysfs.push_back(d.sysfs);
    for (const auto& [file, text] : d.files) root.write("sys" + d.sysfs + "/" + file, text + "\n");
  }
  root.write("proc/bus/input/devices", device_list(sysfs));
}

const std::map<std::string, std::string> kUsbIds = {
    {"name", "Logitech USB Receiver"}, {"id/vendor", "046d"}, {"id/product", "c52b"}};
const std::string kUsbPath =
    "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:046D:C52B.0001/input/input5";

TEST(InputInfo, PathsAndWhatTheyGive) {
  struct Case {
    const char* name;
    Device device;
    Report entries;
  };
  const std::vector<Case> cases = {
      {"PS/2 keyboard",
       {"/devices/platform/i8042/serio0/input/input3", {{"name", "AT Translated Set 2 keyboard"}}},
       {{{"AT Translated Set 2 keyboard", {{"PS2 Port", "0"}}}}}},
      {"RMI4 function over the PS/2 port",
       {"/devices/platform/i8042/serio1/rmi4-00/input/input20",
        {{"name", "Synaptics TM3053-004"}, {"id/vendor", "06cb"}, {"id/product", "0000"}}},
       {{{"Synaptics SMbus Trackpad", {{"Device ID", "Synaptics TM3053-004"}, {"Vendor", "06cb"}}}},
        {{"Synaptics TM3053-004", {{"PS2 Port", "00"}}}}}},
      {"pointing stick behind an RMI4 function node",
       {"/devices/platform/i8042/serio1/rmi4-00/rmi4-00.fn03/serio2/input/input22",
        {{"name", "TPPS/2 Elan TrackPoint"}, {"id/vendor", "0002"}}},
       Report::array()},
      {"ThinkPad hot keys",
       {"/devices/platform/thinkpad_acpi/input/input12", {{"name", "ThinkPad Extra Buttons"}}},
       {{{"Thinkpad Fn Keys", Report::object()}}}},
      {"power button",
       {"/devices/LNXSYSTM:00/LNXPWRBN:00/input/input0", {{"name", "Power Button"}}},
       Report::array()},
      {"USB receiver, offline: named from the built-in USB ID list",
       {kUsbPath, kUsbIds},
       {{{"Unifying Receiver", {{"Device ID", "0xc52b"}, {"Vendor", "0x046d"}}}}}},
      {"USB device without id/vendor", {kUsbPath, {{"name", "odd"}}}, Report::array()},
      {"RMI4 trackpad on SMBus",
       {"/devices/pci0000:00/0000:00:1f.4/i2c-0/0-002c/rmi4-00/input/input20",
        {{"name", "Synaptics TM3276-022"}, {"id/vendor", "06cb"}, {"id/product", "0000"}}},
       {{{"Synaptics SMbus Trackpad", {{"Device ID", "Synaptics TM3276-022"}, {"Vendor", "06cb"}}}},
        {{"Ambiguous Input Device (I2C)", {{"Device ID", "0000"}, {"Vendor ID", "06cb"}}}}}},
      {"I2C HID touchpad",
       {"/devices/pci0000:00/0000:00:15.0/i2c_designware.0/i2c-1/i2c-ELAN0670:00/"
        "0018:04F3:3150.0001/input/input15",
        {{"name", "ELAN0670:00 04F3:3150 Touchpad"},
         {"id/vendor", "04f3"},
         {"id/product", "3150"}}},
       {{{"Ambiguous Input Device (I2C)", {{"Device ID", "3150"}, {"Vendor ID", "04f3"}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    build(root, {c.device});
    ManagerRig rig(root.path());
    rig.manager.input_info();
    EXPECT_EQ(rig.info["Input"], c.entries);
    EXPECT_TRUE(rig.pci.calls.empty());
    EXPECT_TRUE(rig.has_line(
        "--> [Input]: Successfully obtained sysfs paths of input devices! — (SYS_FS/INPUT)",
        "green"));
  }
}

TEST(InputInfo, MessagesOfTheSteps) {
  TempDir root;
  build(root, {{"/devices/LNXSYSTM:00/LNXPWRBN:00/input/input0", {{"name", "Power Button"}}},
               {"/devices/platform/i8042/serio0/input/input3", {{"name", "AT kbd"}}},
               {"/devices/platform/i8042/serio/input/input9", {{"name", "no port"}}},
               {kUsbPath, {{"name", "no ids"}}}});
  ManagerRig rig(root.path());
  rig.manager.input_info();
  const auto line = [](const std::string& text) { return text + " — (SYS_FS/INPUT)"; };
  EXPECT_EQ(
      rig.count(color_text(
          line("--> [Input]: Detected I2C HID device – skipping due to lack of implementation!"),
          "cyan")),
      3u)
      << "every path without usb, whatever its bus";
  EXPECT_TRUE(
      rig.has_line(line("--> [Input]: Successfully detected PS2 port of device!"), "green"));
  EXPECT_TRUE(
      rig.has_line(line("--> [Input]: Failed to detect PS2 port of device – ignoring!"), "green"));
  EXPECT_EQ(rig.info["Input"][1], Report({{"no port", {{"PS2 Port", "UNKNOWN"}}}}));
  EXPECT_EQ(rig.count("ambiguous input device"), 0u) << "a USB path without ids is passed over";
}

TEST(InputInfo, UsbNamesComeFromTheLookupOnline) {
  struct Case {
    const char* name;
    std::optional<PciName> answer;  // absent: the lookup raises
    std::string model;
  };
  const std::vector<Case> cases = {
      {"found", PciName{"Logitech Unifying Receiver", "Logitech, Inc."},
       "Logitech Unifying Receiver"},
      // Without a looked-up name, the built-in USB ID list names it.
      {"nothing found", PciName{}, "Unifying Receiver"},
      {"empty name", PciName{"", std::nullopt}, "Unifying Receiver"},
      {"lookup failed", std::nullopt, "Unifying Receiver"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    build(root, {{kUsbPath, kUsbIds}});
    ManagerRig rig(root.path(), /*offline=*/false);
    if (c.answer) rig.pci.names[{"c52b", "046d", "usb"}] = *c.answer;
    rig.pci.fail = !c.answer;
    rig.manager.input_info();
    EXPECT_EQ(
        rig.info["Input"],
        Report::array({make_entry(c.model, {{"Device ID", "0xc52b"}, {"Vendor", "0x046d"}})}));
    ASSERT_EQ(rig.pci.calls.size(), 1u);
    EXPECT_EQ(rig.pci.calls[0], (testing::FakePCIIDs::Key{"c52b", "046d", "usb"}));
    const bool warned =
        rig.log().find(
            "linux | WARNING: Failed to obtain model for Input device (SYS_FS/INPUT) – "
            "Non-critical, ignoring\n") != std::string::npos;
    EXPECT_EQ(warned, !c.answer);
    EXPECT_EQ(rig.count("--> [Input]: Named from the built-in USB ID database (2026.06.26)"),
              c.model == "Unifying Receiver" ? 1u : 0u);
  }
}

TEST(InputInfo, BadInput) {
  const std::string ps2 = "/devices/platform/i8042/serio0/input/input3";
  const std::string rmi = "/devices/pci0000:00/0000:00:1f.4/i2c-0/0-002c/rmi4-00/input/input20";
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;
    Report entries;
    std::string red;  // expected red debug line (without source)
    std::string log;  // expected log record after the source tag
  };
  const Report keyboard = {{{"AT kbd", {{"PS2 Port", "0"}}}}};
  const std::vector<Case> cases = {
      {"Sysfs line without =",
       [&](const TempDir& root) {
         build(root, {{ps2, {{"name", "AT kbd"}}}});
         root.write("proc/bus/input/devices",
                    "S: Sysfs\n\n" + testing::read_file(root.path() / "proc/bus/input/devices"));
       },
       keyboard, "--> [Input]: Failed to read sysfs path of input device – skipping!",
       "WARNING: Failed to read sysfs path of input device (SYS_FS/INPUT) – Skipping"},
      {"PS/2 name is a directory",
       [&](const TempDir& root) {
         build(root, {{ps2, {}}, {kUsbPath, kUsbIds}});
         std::filesystem::create_directories(root.path() / ("sys" + ps2) / "name");
       },
       {{{"Unifying Receiver", {{"Device ID", "0xc52b"}, {"Vendor", "0x046d"}}}}},
       "--> [Input]: Failed to identify PS2 device – skipping!",
       "WARNING: Failed to identify PS2 device (SYS_FS/INPUT) – Non-critical, ignoring"},
      {"PS/2 name is a dangling link",
       [&](const TempDir& root) {
         build(root, {{ps2, {}}});
         std::filesystem::create_directories(root.path() / ("sys" + ps2));
         std::filesystem::create_symlink("gone", root.path() / ("sys" + ps2) / "name");
       },
       Report::array(), "--> [Input]: Failed to identify PS2 device – skipping!",
       "WARNING: Failed to identify PS2 device (SYS_FS/INPUT) – Non-critical, ignoring"},
      // A regular file whose read fails even for root: /proc/self/mem at offset 0 (never mapped).
      {"PS/2 name that cannot be read",
       [&](const TempDir& root) {
         build(root, {{ps2, {}}});
         std::filesystem::create_directories(root.path() / ("sys" + ps2));
         std::filesystem::create_symlink("/proc/self/mem", root.path() / ("sys" + ps2) / "name");
       },
       Report::array(), "--> [Input]: Failed to obtain name of PS2 device – skipping!",
       "WARNING: Failed to obtain PS2 device name (SYS_FS/INPUT) – Non-critical, ignoring"},
      {"RMI4 name that cannot be read",
       [&](const TempDir& root) {
         build(root, {{rmi, {{"id/vendor", "06cb"}}}});
         std::filesystem::create_symlink("/proc/self/mem", root.path() / ("sys" + rmi) / "name");
       },
       Report::array(),
       "--> [Input]: Failed to obtain product/vendor IDs of device using the RMI4 protocol – "
       "skipping!",
       "ERROR: Failed to obtain product/vendor id of device using the RMI4 protocol "
       "(SYS_FS/INPUT) – Skipping"},
      {"RMI4 without id/vendor",
       [&](const TempDir& root) {
         build(root, {{rmi, {{"name", "Synaptics"}}}});
       },
       Report::array(),
       "--> [Input]: Failed to identify device using the RMI4 protocol – skipping!",
       "WARNING: Failed to identify device using the RMI4 protocol (SYS_FS/INPUT) – Skipping"},
      {"I2C device without id/product is not handed to the USB step",
       [&](const TempDir& root) {
         build(root, {{"/devices/platform/usb-i2c-bridge/i2c-3/3-0010/input/input7",
                       {{"name", "touch"}, {"id/vendor", "04f3"}}}});
       },
       Report::array(), "--> [Input]: Failed to obtain device/vendor ID of of I2C device...",
       "WARNING: Failed to obtain device/vendor id of I2C device (SYS_FS/INPUT) – Non-critical, "
       "ignoring"},
      {"list that is a directory",
       [&](const TempDir& root) {
         std::filesystem::create_directories(root.path() / "proc/bus/input/devices");
       },
       Report::array(), "--> [Input]: Failed to obtain input devices – critical!",
       "CRITICAL: Failed to obtain Input devices (SYS_FS/INPUT) — THIS GENERALLY SHOULD NOT "
       "HAPPEN ON LAPTOP DEVICES.\n\t^^^^^^^^^Is a directory"},
      {"empty list", [&](const TempDir& root) { root.write("proc/bus/input/devices", ""); },
       Report::array(), "", ""},
      {"list cut short in a path",
       [&](const TempDir& root) {
         root.write("proc/bus/input/devices",
                    "N: Name=\"AT kbd\"\nS: Sysfs=/devices/platform/i8042/ser");
       },
       Report::array(), "--> [Input]: Failed to identify PS2 device – skipping!",
       "WARNING: Failed to identify PS2 device (SYS_FS/INPUT) – Non-critical, ignoring"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    c.make(root);
    ManagerRig rig(root.path());
    rig.manager.input_info();
    EXPECT_EQ(rig.info["Input"], c.entries);
    if (!c.red.empty()) {
      EXPECT_EQ(rig.count(color_text(c.red + " — (SYS_FS/INPUT)", "red")), 1u) << rig.debug_text();
      EXPECT_NE(rig.log().find("| linux | " + c.log + "\n"), std::string::npos) << rig.log();
    } else {
      EXPECT_EQ(rig.log(), "");
    }
  }
}

TEST(InputInfo, NoDeviceListLeavesTheCategoryAbsent) {
  TempDir root;
  root.write("proc/cpuinfo", "");
  ManagerRig rig(root.path());
  rig.manager.input_info();
  EXPECT_FALSE(rig.info.contains("Input"));
  EXPECT_TRUE(rig.has_line("--> [Input]: Input devices not enumerated – critical! — (SYS_FS/INPUT)",
                           "red"));
}

}  // namespace
}  // namespace corvane::linux
