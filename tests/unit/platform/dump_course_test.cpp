#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>

#include "core/cpu_err.h"
#include "core/debugger.h"
#include "core/exit_request.h"
#include "platform/platform_manager.h"
#include "support/debug_capture.h"
#include "support/fakes.h"
#include "support/services_fixture.h"

namespace corvane {
namespace {

using testing::ServicesTest;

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
  void usb_info() override { store("USB"); }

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

class DumpCourse : public ServicesTest {
 protected:
  RecordingManager make(bool mac = false) {
    return RecordingManager(
        ManagerContext{report_, pci_, logger_, offline_, off_data_, console_, settings_, nullptr},
        mac ? "OSX" : "LINUX", mac);
  }

  ::corvane::testing::FakePCIIDs pci_;
  Report report_ = Report::object();
  bool offline_ = true;
  std::vector<std::string> off_data_;
  ::corvane::testing::DebugCapture debug_;
};

TEST_F(DumpCourse, FixedOrderWithDebugLinesAndSecondDumpDoesNothing) {
  auto manager = make();
  manager.dump();
  EXPECT_EQ(manager.ran, (std::vector<std::string>{"CPU", "Motherboard", "GPU", "Memory", "Network",
                                                   "Audio", "Input", "Storage", "USB"}));
  EXPECT_EQ(debug_.text().substr(0, 56),
            "--> [LINUX]: Attempting to fetch CPU information...\n\n\n--");
  EXPECT_NE(debug_.text().find("--> [LINUX]: Attempting to fetch Baseboard information...\n\n\n"),
            std::string::npos);
  EXPECT_NE(debug_.text().find("--> [LINUX]: Attempting to fetch Input device information..."),
            std::string::npos);
  // "USB" comes last, after "Storage", with its line and the blank call after it.
  const std::string tail = "--> [LINUX]: Attempting to fetch USB information...\n\n\n";
  ASSERT_GE(debug_.text().size(), tail.size());
  EXPECT_EQ(debug_.text().substr(debug_.text().size() - tail.size()), tail);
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
                                                   "Input", "Storage", "USB"}));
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
    EXPECT_EQ(manager.ran.size(), 8u);  // all nine categories but the board
    EXPECT_FALSE(report_.contains("Vendor"));
  }
}

}  // namespace
}  // namespace corvane
