#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "model/backends.h"
#include "platform/platform_manager.h"

namespace corvane::linux {

/// Starts the commands the CPU step will wait for (`uname -m`), so that they run beside the
/// start-up; the step collects them through the same runner.
void start_commands(const LinuxBackends& sources);

/// Discovery from sysfs and procfs (through the file-system root) and a few commands (through
/// the command runner). One file per category: cpu.cpp, board.cpp, gpu.cpp, network.cpp,
/// audio.cpp, memory.cpp, input.cpp, storage.cpp.
class LinuxHardwareManager final : public PlatformManager {
 public:
  LinuxHardwareManager(ManagerContext ctx, LinuxBackends sources)
      : PlatformManager(std::move(ctx)), sources_(sources) {}

  void cpu_info() override;
  void mobo_info() override;
  void gpu_info() override;
  void mem_info() override;
  void net_info() override;
  void audio_info() override;
  void input_info() override;
  void storage_info() override { block_info(); }
  void block_info();

 protected:
  std::string_view tag() const override { return "LINUX"; }

 private:
  /// What `uname -m` printed ("" when it could not be run); the command runs once per manager.
  const std::string& machine();

  LinuxBackends sources_;
  std::optional<std::string> machine_;
};

}  // namespace corvane::linux
