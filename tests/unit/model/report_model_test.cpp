#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>

#include "core/cpu_err.h"
#include "core/debugger.h"
#include "core/exit_request.h"
#include "core/logger.h"
#include "platform/linux/linux_manager.h"
#include "platform/windows/windows_manager.h"
#include "report/device_manager.h"
#include "support/debug_capture.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "sys/utf8.h"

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
  std::function<void()> after_cpu;

  void cpu_info() override {
    store("CPU");
    if (after_cpu) after_cpu();
  }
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

/// A log in a temporary directory and fakes for every service, for building managers.
class ServicesTest : public ::testing::Test {
 protected:
  ServicesTest() : logger_(dir_.str()) {}
  Services services() { return Services{fs_, runner_, http_, console_, settings_}; }

  testing::TempDir dir_;
  Logger logger_;
  FsRoot fs_{dir_.path()};
  testing::FakeRunner runner_;
  CurlHttpClient http_;
  testing::FakeConsole console_;
  Settings settings_ = Settings::defaults();
};

class DumpCourse : public ServicesTest {
 protected:
  RecordingManager make(bool mac = false) {
    return RecordingManager(
        ManagerContext{report_, pci_, logger_, offline_, off_data_, services(), nullptr},
        mac ? "OSX" : "LINUX", mac);
  }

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
  EXPECT_EQ(manager.ran, (std::vector<std::string>{"CPU", "Motherboard", "Network", "Audio",
                                                   "Input", "Storage"}));
  EXPECT_FALSE(report_.contains("GPU"));
  off_data_.clear();
  manager.ran.clear();
  manager.dump();
  EXPECT_EQ(manager.ran, std::vector<std::string>{"GPU"});
  std::string last;
  for (const auto& [key, value] : report_.items()) last = key;
  EXPECT_EQ(last, "GPU");
}

TEST_F(DumpCourse, FatalCpuReportLeavesDiscoveryPastOrdinaryHandlers) {
  auto manager = make();
  manager.after_cpu = [this] { cpu_err("AMBIGUOUS ISSUE", console_, "https://issues.invalid"); };
  bool swallowed = false;
  int status = -1;
  try {
    try {
      manager.dump();
    } catch (const std::exception&) {
      swallowed = true;
    }
  } catch (const ExitRequest& request) {
    status = request.status;
  }
  EXPECT_FALSE(swallowed);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(manager.ran, std::vector<std::string>{"CPU"});
  EXPECT_NE(console_.output.find("Error logs:\n\nAMBIGUOUS ISSUE\n"), std::string::npos);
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

class DeviceManagerTest : public ServicesTest {
 protected:
  std::unique_ptr<DeviceManager> make(const std::string& system, std::vector<std::string> off) {
    return std::make_unique<DeviceManager>(logger_, std::move(off), true, services(), system,
                                           std::make_unique<testing::FakePCIIDs>(), nullptr);
  }
  static std::vector<std::string> all() {
    return {"CPU", "Motherboard", "GPU", "Memory", "Network", "Audio", "Input", "Storage"};
  }

  testing::DebugCapture debug_;
};

TEST_F(DeviceManagerTest, DispatchesByLowerCasedSystemName) {
  struct Case {
    const char* system;
    bool (*is_right_manager)(PlatformManager*);
  } cases[] = {
      {"Linux",
       [](PlatformManager* m) { return dynamic_cast<LinuxHardwareManager*>(m) != nullptr; }},
      {"Darwin",
       [](PlatformManager* m) {
         return dynamic_cast<LinuxHardwareManager*>(m) == nullptr &&
                dynamic_cast<WindowsHardwareManager*>(m) == nullptr;
       }},
      {"Windows",
       [](PlatformManager* m) { return dynamic_cast<WindowsHardwareManager*>(m) != nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system);
    debug_.clear();
    const auto dm = make(c.system, all());
    EXPECT_EQ(dm->platform, to_lower(c.system));
    EXPECT_TRUE(c.is_right_manager(dm->manager.get()));
    EXPECT_EQ(&dm->manager->info, &dm->info);
    EXPECT_TRUE(dm->info.empty());
    // The system name appears as the OS reports it, not lower-cased.
    EXPECT_EQ(debug_.text(),
              std::string("\x1b[93m--> [DeviceManager]: Instantiating device manager for ") +
                  c.system +
                  "...\x1b[0m\n\x1b[92m--> [DeviceManager]: Successfully instantiated device "
                  "manager!\n\x1b[0m\n");
  }
  // No manager serves another system; falling back to one would hide the caller's mistake.
  EXPECT_THROW(make("Plan9", all()), std::invalid_argument);
  EXPECT_THROW(make("", all()), std::invalid_argument);
}

TEST_F(DeviceManagerTest, RealManagersWriteTheirOwnDebugLinesThroughTheSharedOffDataList) {
  const auto rows = [](const std::string& tag, const std::string& board) {
    std::vector<std::string> lines;
    for (const std::string& what : std::vector<std::string>{"CPU", board, "GPU", "RAM", "NIC",
                                                            "Audio", "Input device", "Storage"}) {
      lines.push_back("--> [" + tag + "]: Attempting to fetch " + what + " information...\n");
    }
    return lines;
  };
  struct Case {
    const char* system;
    std::vector<std::string> lines;
  } cases[] = {
      {"Windows", rows("WINDOWS", "Motherboard")},
      {"Darwin", rows("OSX", "Baseboard")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system);
    // Everything off at construction: nothing is fetched.
    const auto dm = make(c.system, all());
    debug_.clear();
    dm->manager->dump();
    EXPECT_EQ(debug_.text(), "");
    // The manager reads the device manager's own list, so switching back on is seen at once.
    dm->off_data.clear();
    dm->manager->dump();
    // In this order, uncoloured; the operations may add lines of their own in between.
    const auto text = debug_.text();
    std::size_t at = 0;
    for (const auto& line : c.lines) {
      at = text.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << "in\n" << text;
      EXPECT_TRUE(at == 0 || text[at - 1] == '\n') << line;
    }
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  }
}

}  // namespace
}  // namespace corvane
