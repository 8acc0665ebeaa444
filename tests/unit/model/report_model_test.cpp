#include <gtest/gtest.h>

#include <sstream>

#include "core/debugger.h"
#include "core/logger.h"
#include "report/device_manager.h"
#include "support/debug_capture.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "sys/utf8.h"
#include <iostream>

namespace corvane {
namespace {

TEST(Report, EmptyCategoryRule) {
  struct Case {
    const char* name;
    Report value;
    bool empty;
  } cases[] = {
      {"empty list", Report::array(), true},
      {"first entry empty map", Report::array({Report::object(), {{"DIMM", {{"Type", "DDR4"}}}}}),
       true},
      {"real entry", Report::array({{{"GPU", Report::object()}}}), false},
      {"empty map", Report::object(), true},
      {"map with a field", {{"Model", "X"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_empty_category(c.value), c.empty);
  }
  Report report = {{"CPU", Report::array({{{"i7", {{"Threads", 8}}}}})},
                   {"Memory", Report::array({Report::object()})},
                   {"Motherboard", Report::object()},
                   {"GPU", Report::array()}};
  // A list holding an empty map is "filled" for discovery but empty for display.
  EXPECT_TRUE(is_filled(report, "Memory"));
  EXPECT_FALSE(is_filled(report, "GPU"));
  EXPECT_FALSE(is_filled(report, "Motherboard"));
  EXPECT_FALSE(is_filled(report, "Audio"));
  prune_empty(report);
  EXPECT_EQ(report.dump(), R"({"CPU":[{"i7":{"Threads":8}}]})");
}

/// Records which operations ran; each stores one entry under its category.
class RecordingManager : public PlatformManager {
 public:
  RecordingManager(ManagerContext ctx, std::string tag, bool mac)
      : PlatformManager(std::move(ctx)), tag_(std::move(tag)), mac_(mac) {}
  std::vector<std::string> ran;

  void cpu_info() override { store("CPU"); }
  void mobo_info() override { store(mac_ ? "Vendor" : "Motherboard", true); }
  void gpu_info() override { store("GPU"); }
  void mem_info() override { store("Memory"); }
  void net_info() override { store("Network"); }
  void audio_info() override { store("Audio"); }
  void input_info() override { store("Input"); }
  void storage_info() override { store("Storage"); }

 protected:
  std::string_view tag() const override { return tag_; }
  std::string_view board_category() const override { return mac_ ? "Vendor" : "Motherboard"; }

 private:
  void store(const std::string& category, bool map = false) {
    ran.push_back(category);
    info[category] = map ? Report{{"Model", "M"}} : Report::array({{{category, Report::object()}}});
  }
  std::string tag_;
  bool mac_;
};

class DumpCourse : public ::testing::Test {
 protected:
  DumpCourse() : logger_(dir_.str()) {}
  RecordingManager make(bool mac = false) {
    Services services{fs_, runner_, http_, console_, settings_};
    return RecordingManager(
        ManagerContext{report_, pci_, logger_, offline_, off_data_, services, nullptr},
        mac ? "OSX" : "LINUX", mac);
  }

  testing::TempDir dir_;
  Logger logger_;
  FsRoot fs_{dir_.path()};
  testing::FakeRunner runner_;
  CurlHttpClient http_;
  testing::FakeConsole console_;
  Settings settings_ = Settings::defaults();
  testing::FakePCIIDs pci_;
  Report report_ = Report::object();
  bool offline_ = true;
  std::vector<std::string> off_data_;
  testing::DebugCapture debug_;
};

TEST_F(DumpCourse, FixedOrderWithDebugLinesAndSecondDumpDoesNothing) {
  auto manager = make();
  manager.dump();
  EXPECT_EQ(manager.ran, (std::vector<std::string>{"CPU", "Motherboard", "GPU", "Memory", "Network",
                                                   "Audio", "Input", "Storage"}));
  EXPECT_EQ(debug_.text().substr(0, 56),
            "--> [LINUX]: Attempting to fetch CPU information...\n\n\n--");
  EXPECT_NE(debug_.text().find("--> [LINUX]: Attempting to fetch Baseboard information...\n\n\n"),
            std::string::npos);
  EXPECT_NE(debug_.text().find("--> [LINUX]: Attempting to fetch Input device information..."),
            std::string::npos);
  debug_.clear();
  manager.ran.clear();
  manager.dump();
  EXPECT_TRUE(manager.ran.empty());
  EXPECT_EQ(debug_.text(), "");
}

TEST_F(DumpCourse, SkipsOffDataAndFilledAndAddsLateCategoriesLast) {
  off_data_ = {"GPU"};
  report_["Memory"] = Report::array({Report::object()});  // filled, though empty for display
  auto manager = make();
  manager.dump();
  EXPECT_EQ(manager.ran, (std::vector<std::string>{"CPU", "Motherboard", "Network", "Audio", "Input",
                                                   "Storage"}));
  EXPECT_FALSE(report_.contains("GPU"));
  off_data_.clear();
  manager.ran.clear();
  manager.dump();
  EXPECT_EQ(manager.ran, std::vector<std::string>{"GPU"});
  std::string last;
  for (const auto& [key, value] : report_.items()) last = key;
  EXPECT_EQ(last, "GPU");
}

TEST_F(DumpCourse, MacVendorSkippedForEitherName) {
  for (const char* name : {"Motherboard", "Vendor"}) {
    SCOPED_TRACE(name);
    report_ = Report::object();
    off_data_ = {name};
    auto manager = make(true);
    manager.dump();
    EXPECT_EQ(manager.ran.size(), 7u);
    EXPECT_FALSE(report_.contains("Vendor"));
  }
}

TEST(DeviceManager, DispatchesByLowerCasedSystemName) {
  testing::TempDir dir;
  Logger logger(dir.str());
  FsRoot fs(dir.path());
  testing::FakeRunner runner;
  CurlHttpClient http;
  testing::FakeConsole console;
  const Settings settings = Settings::defaults();
  Services services{fs, runner, http, console, settings};
  const std::vector<std::string> all{"CPU", "Motherboard", "GPU", "Memory",
                                     "Network", "Audio", "Input", "Storage"};
  testing::DebugCapture debug;
  for (const char* system : {"Linux", "Darwin", "Windows"}) {
    DeviceManager dm(logger, all, true, services, system,
                     std::make_unique<testing::FakePCIIDs>(), nullptr);
    EXPECT_EQ(dm.platform, to_lower(system));
    EXPECT_NE(dynamic_cast<PlatformManager*>(dm.manager.get()), nullptr);
    EXPECT_TRUE(dm.info.empty());
  }
  EXPECT_NE(debug.text().find("\x1b[93m--> [DeviceManager]: Instantiating device manager for "
                             "Darwin...\x1b[0m\n\x1b[92m--> [DeviceManager]: Successfully "
                             "instantiated device manager!\n\x1b[0m\n"),
            std::string::npos);
}

}  // namespace
}  // namespace corvane
