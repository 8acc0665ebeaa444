// Captures leave identities out, whatever the machine holds, and still replay to the same
// Report: a shipped Windows or macOS capture given serial numbers, replayed and recorded again,
// and a Linux tree with input-device serials and addresses, a board serial and MAC-named
// network interfaces, recorded and replayed, all through the real binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>

#include "cli_support.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

TEST(CapturePrivacy, WindowsAndMacCapturesLeaveSerialNumbersOut) {
  struct Case {
    const char* name;
    std::string capture;
    std::function<void(Json&)> add_serials;
  };
  const std::vector<Case> cases = {
      {"Windows: memory modules and board", "captures/windows/msi-b450.json",
       [](Json& doc) {
         auto& cimv2 = doc["windows"]["wmi"]["root/cimv2"];
         for (auto& instance : cimv2["Win32_PhysicalMemory"]["instances"]) {
           instance["properties"]["SerialNumber"] = {{"string", "SERIAL-77A1"}};
         }
         cimv2["Win32_BaseBoard"] = {{"instances",
                                      {{{"properties",
                                         {{"Product", {{"string", "B450 TOMAHAWK"}}},
                                          {"Manufacturer", {{"string", "MSI"}}},
                                          {"SerialNumber", {{"string", "SERIAL-77A2"}}}}}}}}};
       }},
      {"macOS: the platform and a nested dictionary", "captures/macos/imac19-1.json",
       [](Json& doc) {
         for (auto& entry : doc["macos"]["entries"]) {
           if (!entry["properties"].is_object()) continue;
           entry["properties"]["IOPlatformSerialNumber"] = {{"string", "SERIAL-77A1"}};
           entry["properties"]["IOPlatformUUID"] = {{"string", "SERIAL-77A2"}};
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    Json doc = Json::parse(read_file(fixture(c.capture)));
    c.add_serials(doc);
    const auto given = box.work.path() / "given.json";
    std::ofstream(given) << doc.dump(2);
    const auto recorded = box.work.path() / "recorded.json";
    const auto out = box.work.path() / "out";
    fs::create_directories(out);
    RunOptions options;
    options.args = {"--offline", "-J", out.string()};
    options.input = "y\n";
    options.env = isolated_env(box.home.str());
    options.env["CORVANE_CAPTURE"] = given.string();
    options.env["CORVANE_RECORD"] = recorded.string();
    options.cwd = box.work.str();
    const auto run = run_binary(options);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto text = read_file(recorded);
    EXPECT_NE(text.find("\"corvane_capture\""), std::string::npos);
    EXPECT_EQ(text.find("SERIAL-77A"), std::string::npos) << text.substr(0, 3000);
    EXPECT_FALSE(read_file(out / "info_dump.json").empty());
  }
}

/// Replaces every `from` in the file at `path` by the next of `to`, in order.
void replace_in_file(const fs::path& path, const std::string& from,
                     const std::vector<std::string>& to) {
  std::string text = read_file(path);
  std::size_t at = 0;
  for (const auto& value : to) {
    at = text.find(from, at);
    ASSERT_NE(at, std::string::npos) << path;
    text.replace(at, from.size(), value);
    at += value.size();
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(CapturePrivacy, LinuxCaptureHoldsNoDeviceSerialBoardSerialOrMacAddress) {
  // The laptop, with a USB keyboard's serial number and a Bluetooth mouse's address in the input
  // list, a board serial in cpuinfo, its PCI Wi-Fi card named for its MAC address (the Network
  // entry's paths come through that name) and a USB Ethernet adapter named for its own.
  TempDir tree;
  fs::copy(fixture("linux/laptop"), tree.path(),
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::vector<std::string> identities = {"4A3B-1C2D-SERIAL", "dc:2c:26:0a:1b:2c",
                                               "c0ffee42", "0a1b2c3d4e5f", "9c2dcd0a1b2c"};
  replace_in_file(tree.path() / "proc/bus/input/devices", "U: Uniq=\n",
                  {"U: Uniq=4A3B-1C2D-SERIAL\n", "U: Uniq=dc:2c:26:0a:1b:2c\n"});
  std::ofstream(tree.path() / "proc/cpuinfo", std::ios::app) << "Serial\t\t: 00000000c0ffee42\n";
  const auto pci = tree.path() / "sys/devices/pci0000:00/0000:00:1c.0/0000:02:00.0/net";
  fs::rename(pci / "wlp2s0", pci / "enx0a1b2c3d4e5f");
  fs::remove(tree.path() / "sys/class/net/wlp2s0");
  fs::create_directory_symlink("../../devices/pci0000:00/0000:00:1c.0/0000:02:00.0/net/enx0a1b2c3d4e5f",
                               tree.path() / "sys/class/net/enx0a1b2c3d4e5f");
  const std::string usb = "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0";
  fs::create_directories(tree.path() / ("sys/" + usb + "/net/enx9c2dcd0a1b2c"));
  fs::create_directory_symlink("../../../2-1:1.0",
                               tree.path() / ("sys/" + usb + "/net/enx9c2dcd0a1b2c/device"));
  fs::create_directory_symlink("../../" + usb + "/net/enx9c2dcd0a1b2c",
                               tree.path() / "sys/class/net/enx9c2dcd0a1b2c");

  Sandbox box;
  const auto recorded = box.work.path() / "recorded.json";
  const auto run = [&](const std::string& name, std::map<std::string, std::string> env) {
    const auto out = box.work.path() / name;
    fs::create_directories(out);
    RunOptions options;
    options.args = {"--offline", "--no-interactive", "-J", out.string()};
    options.env = isolated_env(box.home.str());
    for (auto& [key, value] : env) options.env[key] = std::move(value);
    options.cwd = box.work.str();
    const auto result = run_binary(options);
    EXPECT_EQ(result.status, 0) << result.err;
    return read_file(out / "info_dump.json");
  };
  const auto live = run("live", {{"CORVANE_SYSROOT", tree.str()},
                                 {"CORVANE_RECORD", recorded.string()}});
  ASSERT_NE(live.find("\"Network\""), std::string::npos) << live;
  ASSERT_NE(live.find("\"PCI Path\""), std::string::npos) << live;

  const auto text = read_file(recorded);
  for (const auto& identity : identities) {
    EXPECT_EQ(text.find(identity), std::string::npos) << identity;
  }
  // Zeros of the same form and length, and one stand-in per interface.
  for (const std::string kept :
       {"U: Uniq=0000000000000000\\n", "U: Uniq=00:00:00:00:00:00\\n",
        "Serial\\t\\t: 0000000000000000\\n", "\"/sys/class/net/enx000000000000\"",
        "\"/sys/class/net/enx000000000001\"", "\"enx000000000000\"", "\"enx000000000001\""}) {
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
  }
  // Nothing else looks like one: a Uniq or Serial value but zeros, an enx name but a stand-in
  // (zeros, then the number of the interface among those met).
  const std::regex looks_like_identity(
      R"(U: Uniq=[^\\"0:]|Serial\\t\\t: 0*[1-9a-f]|enx(?!0{9})[0-9a-f]{12})");
  EXPECT_FALSE(std::regex_search(text, looks_like_identity));

  const auto replayed = run("replay", {{"CORVANE_CAPTURE", recorded.string()},
                                       {"CORVANE_SYSROOT", "/nonexistent"}});
  EXPECT_EQ(replayed, live);
}

}  // namespace
}  // namespace corvane::testing
