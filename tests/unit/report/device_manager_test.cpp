#include <gtest/gtest.h>

#include "core/debugger.h"
#include "platform/linux/linux_manager.h"
#include "platform/macos/mac_manager.h"
#include "platform/windows/windows_manager.h"
#include "report/device_manager.h"
#include "support/debug_capture.h"
#include "support/fakes.h"
#include "support/services_fixture.h"
#include "sys/text.h"

namespace corvane {
namespace {

using testing::ServicesTest;

class DeviceManagerTest : public ServicesTest {
 protected:
  std::unique_ptr<DeviceManager> make(const std::string& system, std::vector<std::string> off) {
    machine_.system = system;
    return std::make_unique<DeviceManager>(logger_, std::move(off), true, services(machine_),
                                           machine_, std::make_unique<::corvane::testing::FakePCIIDs>(),
                                           nullptr);
  }
  static std::vector<std::string> all() {
    return {"CPU", "Motherboard", "GPU", "Memory", "Network", "Audio", "Input", "Storage", "USB"};
  }

  ::corvane::testing::DebugCapture debug_;
  HostInfo machine_{"Linux", "6.1.0", "", "x86_64", "/nonexistent", std::nullopt};
};

TEST_F(DeviceManagerTest, DispatchesByLowerCasedSystemName) {
  struct Case {
    const char* system;
    bool (*is_right_manager)(PlatformManager*);
  } cases[] = {
      {"Linux",
       [](PlatformManager* m) { return dynamic_cast<linux::LinuxHardwareManager*>(m) != nullptr; }},
      {"Darwin",
       [](PlatformManager* m) { return dynamic_cast<macos::MacHardwareManager*>(m) != nullptr; }},
      {"Windows",
       [](PlatformManager* m) {
         return dynamic_cast<windows::WindowsHardwareManager*>(m) != nullptr;
       }},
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
                                                            "Audio", "Input device", "Storage", "USB"}) {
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
  // The Windows CPU step ends the run without a processor; one plain processor lets it pass.
  wmi_.add("Win32_Processor", {{"Manufacturer", testing::wmi_text("GenuineIntel")},
                               {"Name", testing::wmi_text("Intel(R) Core(TM) i5-8400")},
                               {"NumberOfCores", testing::wmi_int(6)},
                               {"NumberOfLogicalProcessors", testing::wmi_int(6)}});
  // The same for the macOS CPU step, which reads sysctl.
  runner_.add({"sysctl", "machdep.cpu.brand_string"},
              "machdep.cpu.brand_string: Intel(R) Core(TM) i5-8600 CPU @ 3.10GHz\n");
  runner_.add({"sysctl", "machdep.cpu.vendor"}, "machdep.cpu.vendor: GenuineIntel\n");
  runner_.add({"sysctl", "machdep.cpu"}, "machdep.cpu.vendor: GenuineIntel\n");
  runner_.add({"sysctl", "machdep.cpu.features"}, "machdep.cpu.features: FPU SSE SSE2\n");
  runner_.add({"sysctl", "machdep.cpu.core_count"}, "machdep.cpu.core_count: 6\n");
  runner_.add({"sysctl", "machdep.cpu.thread_count"}, "machdep.cpu.thread_count: 6\n");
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
