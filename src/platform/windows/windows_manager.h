#pragma once
#include "platform/platform_manager.h"

namespace corvane::windows {

/// Discovery from WMI, device-node properties and CPUID. Its category operations arrive with
/// the Windows work; until then they store nothing.
class WindowsHardwareManager final : public PlatformManager {
 public:
  explicit WindowsHardwareManager(ManagerContext ctx) : PlatformManager(std::move(ctx)) {}

  void cpu_info() override {}
  void mobo_info() override {}
  void gpu_info() override {}
  void mem_info() override {}
  void net_info() override {}
  void audio_info() override {}
  void input_info() override {}
  void storage_info() override {}

 protected:
  std::string_view tag() const override { return "WINDOWS"; }
  std::string board_debug_line() const override {
    return "--> [WINDOWS]: Attempting to fetch Motherboard information...";
  }
};

}  // namespace corvane::windows
