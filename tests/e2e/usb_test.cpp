// The USB category through the real binary on the fixture machines: the exact category offline
// and online, the failures of a broken tree, switching it off, the four dumps.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "core/style.h"
#include "support/loopback_server.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr const char* kMachine = "surface-laptop-4";

// The golden Reports keep their lists sorted (their order is the file system's for the other
// categories); the order of the controllers is checked on its own below.
Json sorted_list(Json list) {
  std::sort(list.begin(), list.end(),
            [](const Json& a, const Json& b) { return a.dump() < b.dump(); });
  return list;
}

Json golden_usb(const std::string& machine) {
  return sorted_list(Json::parse(read_file(fs::path(CORVANE_SOURCE_DIR) / "tests/golden/linux" /
                                           (machine + "-devices.json")))["USB"]);
}

std::vector<std::string> pci_paths(const Json& usb) {
  std::vector<std::string> out;
  for (const auto& entry : usb) out.push_back(entry.front()["PCI Path"].get<std::string>());
  return out;
}

// An offline run with debug output writing the JSON dump into the sandbox's work directory.
RunResult dump_json(const Sandbox& box, const std::string& sysroot,
                    std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"-dbg", "--offline", "--no-interactive", "-J", box.work.str()};
  args.insert(args.end(), more.begin(), more.end());
  return box.run(args, std::nullopt, sysroot);
}

// A copy of a fixture tree that a case may break, links kept as links.
struct TreeCopy {
  TempDir dir;
  explicit TreeCopy(const std::string& machine) {
    fs::copy(fixture("linux/" + machine), dir.path(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  fs::path operator/(const std::string& rel) const { return dir.path() / rel; }
};

TEST(UsbRun, EveryFixtureMachineGivesItsGoldenCategoryOffline) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> machines = {
      {"surface-laptop-4", {"PciRoot(0x0)/Pci(0xd,0x0)", "PciRoot(0x0)/Pci(0x14,0x0)"}},
      {"surface-laptop-3-amd",
       {"PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x3)", "PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x4)"}},
      {"inspiron-620", {"PciRoot(0x0)/Pci(0x1a,0x0)", "PciRoot(0x0)/Pci(0x1d,0x0)"}},
      {"qemu-xhci-vm", {"PciRoot(0x0)/Pci(0x4,0x0)"}},
      {"surface-studio-2", {"PciRoot(0x0)/Pci(0x14,0x0)"}},
  };
  for (const auto& [machine, order] : machines) {
    SCOPED_TRACE(machine);
    Sandbox box;
    const auto result = dump_json(box, fixture("linux/" + machine).string());
    ASSERT_EQ(result.status, 0) << result.err;
    const auto dump = Json::parse(read_file(box.work.path() / "info_dump.json"));
    EXPECT_EQ(sorted_list(dump["USB"]).dump(2), golden_usb(machine).dump(2));
    // In PCI address order, whatever order the kernel lists the functions in.
    EXPECT_EQ(pci_paths(dump["USB"]), order);
    // After Storage: the last category.
    EXPECT_EQ(std::prev(dump.end()).key(), "USB");
    EXPECT_NE(result.out.find("--> [LINUX]: Attempting to fetch USB information..."),
              std::string::npos);
  }
}

TEST(UsbRun, SwitchedOffItIsNeitherReadNorDumped) {
  for (const std::string value : {"{USB}", "{usb, Memory}"}) {
    SCOPED_TRACE(value);
    Sandbox box;
    const auto result = dump_json(box, fixture(std::string("linux/") + kMachine).string(),
                                  {"--off-data", value});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto dump = Json::parse(read_file(box.work.path() / "info_dump.json"));
    EXPECT_FALSE(dump.contains("USB"));
    EXPECT_EQ(result.out.find("Attempting to fetch USB information"), std::string::npos);
    EXPECT_EQ(result.out.find("[USB]"), std::string::npos);
  }
}

TEST(UsbRun, AllFourDumpsHoldThePortMaps) {
  Sandbox box;
  const std::string out = box.work.str();
  const auto result = box.run({"--offline", "--no-interactive", "-T", out, "-J", out, "-X", out,
                               "-P", out},
                              std::nullopt, fixture(std::string("linux/") + kMachine).string());
  ASSERT_EQ(result.status, 0) << result.err;
  const auto text = read_file(box.work.path() / "info_dump.txt");
  const auto xml = read_file(box.work.path() / "info_dump.xml");
  const auto plist = read_file(box.work.path() / "info_dump.plist");
  // A port three levels down, its companion on the other controller and its device a level
  // further, in each format's own way.
  for (const auto* part : {"USB", "Ports", "HS05", "SS01 on \\_SB_.PC00.TXHC", "Device",
                           "Ultra Flair", "5 Gbit/s", "Type-C", "Not used"}) {
    SCOPED_TRACE(part);
    EXPECT_NE(text.find(part), std::string::npos);
    EXPECT_NE(xml.find(part), std::string::npos);
    EXPECT_NE(plist.find(part), std::string::npos);
  }
  // The tree nests the device under its port under "Ports" under the controller.
  const auto ports = text.find("Ports");
  const auto hs05 = text.find("HS05", ports);
  const auto device = text.find("Device", hs05);
  const auto stick = text.find("Ultra Flair");
  EXPECT_LT(ports, hs05);
  EXPECT_LT(hs05, device);
  EXPECT_NE(stick, std::string::npos);
}

TEST(UsbRun, EachBrokenFileGivesItsLineAndRecordAndTheRunGoesOn) {
  const std::string xhci = "sys/devices/pci0000:00/0000:00:14.0";
  const std::string tcss = "sys/devices/pci0000:00/0000:00:0d.0";
  const std::string bus_xhci = "/sys/bus/pci/devices/0000:00:14.0";
  const std::string bus_tcss = "/sys/bus/pci/devices/0000:00:0d.0";
  const std::string p1 = "/usb3/3-0:1.0/usb3-port1";
  const std::string ss1 = "/usb2/2-0:1.0/usb2-port1";
  struct Case {
    const char* name;
    std::function<void(const TreeCopy&)> breakage;
    std::string what;
    std::string error;
    const char* verb = "ignoring";
  };
  const auto unreadable = [](std::string rel) {
    return [rel](const TreeCopy& t) {
      fs::remove(t / rel);
      fs::create_directories(t / rel);
    };
  };
  const auto missing = [](std::string rel) {
    return [rel](const TreeCopy& t) { fs::remove(t / rel); };
  };
  const auto relink = [](std::string rel, std::string target) {
    return [rel, target](const TreeCopy& t) {
      fs::remove(t / rel);
      fs::create_symlink(target, t / rel);
    };
  };
  const std::vector<Case> cases = {
      {"class unreadable", unreadable(xhci + "/class"), "class of PCI device 0000:00:14.0",
       bus_xhci + "/class: Is a directory", "skipping"},
      {"class missing", missing(xhci + "/class"), "class of PCI device 0000:00:14.0",
       bus_xhci + "/class: No such file or directory", "skipping"},
      {"device ID unreadable", unreadable(xhci + "/device"), "IDs of USB controller 0000:00:14.0",
       bus_xhci + "/device: Is a directory"},
      {"no root hub", [xhci](const TreeCopy& t) {
         fs::remove_all(t / (xhci + "/usb3"));
         fs::remove_all(t / (xhci + "/usb4"));
       },
       "root hubs of USB controller 0000:00:14.0",
       bus_xhci + ": no usbN entry (no driver bound)"},
      {"root hub speed missing", missing(xhci + "/usb4/speed"), "speed of root hub usb4",
       bus_xhci + "/usb4/speed: No such file or directory"},
      {"root hub speed and version unreadable",
       [xhci](const TreeCopy& t) {
         fs::remove(t / (xhci + "/usb4/speed"));
         fs::remove(t / (xhci + "/usb4/version"));
         fs::create_directories(t / (xhci + "/usb4/version"));
       },
       "version of root hub usb4", bus_xhci + "/usb4/version: Is a directory"},
      {"ports unlisted",
       [xhci](const TreeCopy& t) {
         fs::remove_all(t / (xhci + "/usb4/4-0:1.0"));
         std::ofstream(t / (xhci + "/usb4/4-0:1.0")) << "";
       },
       "ports of root hub usb4", bus_xhci + "/usb4/4-0:1.0: Not a directory"},
      {"ACPI path unreadable",
       [xhci, p1](const TreeCopy& t) {
         const auto node = fs::canonical(t / (xhci + p1 + "/firmware_node"));
         fs::remove(node / "path");
         fs::create_directories(node / "path");
       },
       "ACPI path of port usb3-port1", bus_xhci + p1 + "/firmware_node/path: Is a directory"},
      {"ACPI address missing",
       [xhci, p1](const TreeCopy& t) {
         fs::remove(fs::canonical(t / (xhci + p1 + "/firmware_node")) / "adr");
       },
       "ACPI address of port usb3-port1",
       bus_xhci + p1 + "/firmware_node/adr: No such file or directory"},
      {"firmware node missing", missing(xhci + p1 + "/firmware_node"),
       "ACPI node of port usb3-port1",
       bus_xhci + p1 + "/firmware_node: No such file or directory"},
      {"connect_type unreadable", unreadable(xhci + p1 + "/connect_type"),
       "connection type of port usb3-port1", bus_xhci + p1 + "/connect_type: Is a directory"},
      {"dangling peer", relink(xhci + p1 + "/peer", "../../../usb4/4-0:1.0/usb4-port9"),
       "companion of port usb3-port1", bus_xhci + p1 + "/peer: the link leads nowhere"},
      {"dangling device link", relink(tcss + ss1 + "/device", "../../2-9"),
       "device of port usb2-port1", bus_tcss + ss1 + "/device: the link leads nowhere"},
      {"device without speed", missing(tcss + "/usb2/2-1/speed"),
       "speed of device on port usb2-port1",
       bus_tcss + ss1 + "/device/speed: No such file or directory"},
      {"device vendor unreadable", unreadable(tcss + "/usb2/2-1/idVendor"),
       "vendor ID of device on port usb2-port1",
       bus_tcss + ss1 + "/device/idVendor: Is a directory"},
      {"device product ID missing", missing(tcss + "/usb2/2-1/idProduct"),
       "product ID of device on port usb2-port1",
       bus_tcss + ss1 + "/device/idProduct: No such file or directory"},
      {"device product string unreadable", unreadable(tcss + "/usb2/2-1/product"),
       "product string of device on port usb2-port1",
       bus_tcss + ss1 + "/device/product: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TreeCopy tree(kMachine);
    c.breakage(tree);
    Sandbox box;
    const auto result = dump_json(box, tree.dir.str());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string line = color_text("--> [USB]: Failed to obtain " + c.what + " – " +
                                            c.verb + "! — (SYS_FS/USB)",
                                        "red") +
                             "\n\t^^^^^^^" + c.error + "\n";
    EXPECT_EQ(count(result.out, line), 1u) << result.out;
    EXPECT_EQ(count(box.log(), "linux | ERROR: Failed to obtain " + c.what +
                                   " (SYS_FS/USB)\n\t^^^^^^^^^" + c.error + "\n"),
              1u)
        << box.log();
    // The rest of the category is there.
    const auto dump = Json::parse(read_file(box.work.path() / "info_dump.json"));
    ASSERT_TRUE(dump.contains("USB"));
    EXPECT_FALSE(dump["USB"].empty());
  }
}

TEST(UsbRun, OnlineNamesComeFromTheLookupsStartedAhead) {
  LoopbackServer probe, devicehunt, pciids, ark;
  probe.page("/", 404, "not here");
  // The device search knows the PCH's xHCI and the stick; nothing else.
  devicehunt.get(".*", [](const httplib::Request& req, httplib::Response& res) {
    const std::map<std::string, std::string> known = {
        {"/search/type/pci/vendor/8086/device/A0ED", "Tiger Lake-LP USB 3.2 Gen 2x1 xHCI Host Controller"},
        {"/search/type/usb/vendor/0781/device/5591", "Ultra Flair"},
    };
    const auto it = known.find(req.path);
    if (it == known.end()) {
      res.status = 404;
      res.set_content("<html>No results</html>", "text/html");
      return;
    }
    res.set_content("<div class='--type-device'>\n" + it->second + "</a>\n", "text/html");
  });
  pciids.get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not found", "text/html");
  });
  ark.get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("[]", "application/json");
  });
  for (auto* s : {&probe, &devicehunt, &pciids, &ark}) s->start();

  Sandbox box;
  RunOptions options;
  options.args = {"--no-interactive", "-J", box.work.str()};
  options.env = isolated_env(box.home.str());
  options.env["CORVANE_SYSROOT"] = fixture(std::string("linux/") + kMachine).string();
  options.env["CORVANE_PROBE_URL"] = probe.url() + "/";
  options.env["CORVANE_DEVICEHUNT_URL"] = devicehunt.url();
  options.env["CORVANE_PCIIDS_URL"] = pciids.url();
  options.env["CORVANE_ARK_URL"] = ark.url();
  options.cwd = box.work.str();
  const auto result = run_binary(options);
  ASSERT_EQ(result.status, 0) << result.err;
  const auto usb = Json::parse(read_file(box.work.path() / "info_dump.json"))["USB"];
  ASSERT_EQ(usb.size(), 2u);
  // 0d.0: no lookup knows it, the built-in list does.
  EXPECT_EQ(usb[0].begin().key(), "Tiger Lake-LP Thunderbolt 4 USB Controller");
  EXPECT_EQ(usb[1].begin().key(), "Tiger Lake-LP USB 3.2 Gen 2x1 xHCI Host Controller");
  EXPECT_EQ(usb[0].front()["Ports"]["SS01"]["Device"]["Name"], "Ultra Flair");
  // The Bluetooth function: not found, and no product string, so the built-in list's name.
  EXPECT_EQ(usb[1].front()["Ports"]["HS10"]["Device"]["Name"], "AX201 Bluetooth");
  // Every lookup was made once, the USB ones with the "usb" kind.
  std::map<std::string, int> asked;
  for (const auto& r : devicehunt.requests()) ++asked[r.path];
  EXPECT_EQ(asked["/search/type/usb/vendor/0781/device/5591"], 1);
  EXPECT_EQ(asked["/search/type/usb/vendor/8087/device/0026"], 1);
  EXPECT_EQ(asked["/search/type/pci/vendor/8086/device/9A13"], 1);
  EXPECT_EQ(asked["/search/type/pci/vendor/8086/device/A0ED"], 1);
}

TEST(UsbRun, RecordedRunReplaysTheSameCategory) {
  Sandbox box;
  const auto recorded = box.work.path() / "recorded.json";
  RunOptions options;
  options.args = {"--offline", "--no-interactive", "-J", box.work.str()};
  options.env = isolated_env(box.home.str());
  options.env["CORVANE_SYSROOT"] = fixture(std::string("linux/") + kMachine).string();
  options.env["CORVANE_RECORD"] = recorded.string();
  options.cwd = box.work.str();
  ASSERT_EQ(run_binary(options).status, 0);
  const auto live = Json::parse(read_file(box.work.path() / "info_dump.json"))["USB"];
  const auto capture = Json::parse(read_file(recorded));
  // What the step read: a port's attributes, its links, its device's files.
  const auto& files = capture["linux"]["files"];
  const auto& links = capture["linux"]["symlinks"];
  const std::string port = "/sys/devices/pci0000:00/0000:00:14.0/usb3/3-0:1.0/usb3-port5";
  EXPECT_TRUE(files.contains(port + "/connect_type"));
  EXPECT_TRUE(links.contains(port + "/peer"));
  EXPECT_TRUE(links.contains(port + "/connector"));
  EXPECT_TRUE(files.contains("/sys/devices/pci0000:00/0000:00:0d.0/usb2/2-1/speed"));

  fs::remove(box.work.path() / "info_dump.json");
  options.env["CORVANE_RECORD"] = "\x01";
  options.env["CORVANE_SYSROOT"] = "/nonexistent";
  options.env["CORVANE_CAPTURE"] = recorded.string();
  ASSERT_EQ(run_binary(options).status, 0);
  EXPECT_EQ(Json::parse(read_file(box.work.path() / "info_dump.json"))["USB"].dump(2),
            live.dump(2));
}

}  // namespace
}  // namespace corvane::testing
