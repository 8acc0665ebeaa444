#pragma once
#include "platform/platform_manager.h"

namespace corvane::macos {

/// Discovery from the I/O Kit registry and sysctl. Its category operations arrive with the
/// macOS work; until then they store nothing.
class MacHardwareManager final : public PlatformManager {
 public:
  explicit MacHardwareManager(ManagerContext ctx) : PlatformManager(std::move(ctx)) {}

  void cpu_info() override {}
  void mobo_info() override { vendor_info(); }
  void vendor_info() {}
  void gpu_info() override {}
  void mem_info() override {}
  void net_info() override {}
  void audio_info() override {}
  void input_info() override {}
  void storage_info() override {}

 protected:
  std::string_view tag() const override { return "OSX"; }
  std::string_view board_category() const override { return "Vendor"; }
};

}  // namespace corvane::macos
