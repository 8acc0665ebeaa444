#pragma once
#include <string>
#include <string_view>

#include "model/backends.h"
#include "platform/platform_manager.h"
#include "platform/usb_map.h"

namespace corvane::linux {

/// Discovery from sysfs and procfs (through the file-system root) and a few commands (through
/// the command runner). One file per category: cpu.cpp, board.cpp, gpu.cpp, network.cpp,
/// audio.cpp, memory.cpp, input.cpp, storage.cpp,
/// usb.cpp.
class LinuxHardwareManager final : public PlatformManager {
 public:
  /// `machine_type` is the machine field of the system's names (`uname -m`'s text), "" when
  /// unknown.
  LinuxHardwareManager(ManagerContext ctx, LinuxBackends sources, std::string machine_type)
      : PlatformManager(std::move(ctx)), sources_(sources), machine_(std::move(machine_type)) {}

  void cpu_info() override;
  void mobo_info() override;
  void gpu_info() override;
  void mem_info() override;
  void net_info() override;
  void audio_info() override;
  void input_info() override;
  void storage_info() override { block_info(); }
  void block_info();
  void usb_info() override;

 protected:
  std::string_view tag() const override { return "LINUX"; }

 private:
  /// The machine type for the CPU step's ARM test; an unknown one is told in debug output.
  const std::string& machine();
  /// The device in the port named `port_name` ("usb1-port3"), from its sysfs directory `dir`.
  UsbAttached read_attached(const std::string& dir, const std::string& port_name);

  LinuxBackends sources_;
  std::string machine_;
  bool unknown_machine_told_ = false;
};

}  // namespace corvane::linux
