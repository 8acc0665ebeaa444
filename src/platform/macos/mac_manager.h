#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "model/io_registry.h"
#include "platform/macos/ioreg.h"
#include "platform/platform_manager.h"

namespace corvane::macos {

/// The macOS manager's source tag in the log.
inline constexpr std::string_view kMacLogTag = "mac";

/// Discovery from the I/O Kit registry (through the registry seam) and `sysctl` (through the
/// command runner). One file per category: cpu.cpp, vendor.cpp, gpu.cpp, memory.cpp,
/// network.cpp, audio.cpp, input.cpp, storage.cpp, usb.cpp.
class MacHardwareManager final : public PlatformManager {
 public:
  /// Reads nothing from the system. `kernel_release` is the Darwin release ("21.6.0").
  MacHardwareManager(ManagerContext ctx, MacBackends backends, std::string kernel_release);

  void cpu_info() override;
  void mobo_info() override { vendor_info(); }
  void vendor_info();
  void gpu_info() override { gpu_info(true); }
  /// The PCI pass when `pci` is true, the Apple pass otherwise.
  void gpu_info(bool pci);
  void mem_info() override;
  void net_info() override { net_info(true); }
  /// The PCI pass when `pci` is true, the Apple pass otherwise.
  void net_info(bool pci);
  void audio_info() override { audio_info(false); }
  /// The codec pass when `pci` is false, the PCI pass otherwise.
  void audio_info(bool pci);
  void input_info() override;
  void storage_info() override;
  /// The USB controllers, their root hubs' ports and the device in each port (usb.cpp).
  void usb_info() override;

  /// The CPU maker as the CPU reading decided it: "intel", "amd" or "apple"; "" until the CPU
  /// is read; absent when the reading could not tell.
  const std::optional<std::string>& vendor() const { return vendor_; }
  const std::string& kernel_release() const { return kernel_release_; }

 protected:
  std::string_view tag() const override { return "OSX"; }
  std::string_view board_category() const override { return "Vendor"; }

 private:
  bool apple() const { return vendor_ == std::optional<std::string>("apple"); }

  IoRegistry& registry_;
  CommandRunner& runner_;
  std::string kernel_release_;
  std::optional<std::string> vendor_ = std::string();
  /// Medium-type names of storage devices.
  const std::map<std::string, std::string, std::less<>> STORAGE{
      {"Solid State", "Solid State Drive (SSD)"}, {"Rotational", "Hard Disk Drive (HDD)"}};
};

}  // namespace corvane::macos
