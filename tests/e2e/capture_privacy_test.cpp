// Captures of Windows and macOS machines leave serial numbers out, whatever the machine holds:
// a shipped capture given serial numbers, replayed and recorded again through the real binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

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

}  // namespace
}  // namespace corvane::testing
