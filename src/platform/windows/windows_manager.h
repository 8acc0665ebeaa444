#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/windows_seams.h"
#include "platform/platform_manager.h"
#include "platform/usb_map.h"
#include "platform/windows/cm32.h"
#include "platform/windows/win_util.h"

namespace corvane::windows {

/// Discovery from WMI, the device-node properties and CPUID, all read through `backends`. One
/// file per category: cpu.cpp, board.cpp, gpu.cpp, memory.cpp, network.cpp, audio.cpp,
/// input.cpp, storage.cpp, usb.cpp.
class WindowsHardwareManager final : public PlatformManager {
 public:
  /// Opens the WMI connection to the default namespace; its WmiError reaches the caller.
  /// `machine` is the machine type the system reports ("AMD64", "x86", "ARM64").
  WindowsHardwareManager(ManagerContext ctx, WindowsBackends backends, std::string machine);

  void cpu_info() override;
  void mobo_info() override;
  void gpu_info() override;
  void mem_info() override;
  void net_info() override;
  void audio_info() override;
  void input_info() override;
  void storage_info() override;
  void usb_info() override;

  /// Input entries for keyboard or pointing-device instances, in their order.
  std::vector<Report> get_kbpd(const WmiObjects& items);

 protected:
  std::string_view tag() const override { return "WINDOWS"; }
  std::string board_debug_line() const override {
    return "--> [WINDOWS]: Attempting to fetch Motherboard information...";
  }

 private:
  /// What a category's list step says: the attempt, the failure and success lines, and the
  /// critical log record's text before the carets.
  struct ListStep {
    std::string_view attempt, failure, success, record;
  };
  /// Every instance of `cls` on the default namespace, with the step's lines; absent after the
  /// failure line and the critical record when WMI fails.
  std::optional<WmiObjects> list_step(std::string_view cls, const ListStep& step);

  /// What a root hub said beyond its ports: its name, and per port the companion its
  /// connector names (port 0: none), resolved once every hub is read.
  struct UsbHubRecord {
    struct Companion {
      unsigned port = 0;
      std::string hub;
    };
    std::string name;
    std::vector<Companion> companions;
  };
  /// Reports one failure of the hub or of a port: what could not be done, and why.
  using UsbFailure = std::function<void(const std::string& what, const std::string& error)>;
  /// The lookup, else the built-in list, else "Unknown USB Controller".
  std::string usb_controller_name(const PnpIds& ids);
  /// The ports of the controller's root hub into `ports`, each failure reported and passed.
  UsbHubRecord usb_ports(const std::string& controller_id, const std::string& type,
                         std::vector<UsbPort>& ports);
  /// The device in port `number`; names `port` from the device's location paths.
  UsbAttached usb_device(UsbHub& hub, unsigned number, const UsbConnectionInfo& connection,
                         bool super_speed_plus, UsbPort& port, const UsbFailure& failed);

  WindowsBackends backends_;
  std::string machine_;
  /// The connection to the default namespace (`c`).
  std::unique_ptr<WmiConnection> c_;
  /// One reader serves every connection-protocol classification.
  CM32 cm32_;
};

}  // namespace corvane::windows
