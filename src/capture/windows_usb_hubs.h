#pragma once
// The USB hub I/O controls in a capture's `windows` section (`usb_hubs`): the replay that
// answers them, the recording wrapper that writes them, and the check of the member.
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "capture/capture_problem.h"
#include "model/windows_seams.h"

namespace corvane {

class WindowsRecord;

/// The first problem of a `usb_hubs` member, with a JSON pointer from `pointer`; absent when it
/// may be replayed.
std::optional<CaptureProblem> check_usb_hubs(const nlohmann::ordered_json& hubs,
                                             const std::string& pointer);

/// The hub I/O controls answered from a checked `windows` section (its `usb_hubs`). A
/// controller that is not listed has no hub to open (error 2); a listed port answers what it
/// lists and, for a request it does not list, what Windows answers for an empty port.
class UsbHubsReplay final : public UsbHubs {
 public:
  explicit UsbHubsReplay(const nlohmann::ordered_json& section);
  std::unique_ptr<UsbHub> open_root_hub(std::string_view controller_id) override;

 private:
  std::shared_ptr<const nlohmann::ordered_json> hubs_;
};

/// Hub I/O controls that answer what `inner` answers and note each answer, the failures
/// included, under the controller's device instance ID in `record`.
class RecordingUsbHubs final : public UsbHubs {
 public:
  RecordingUsbHubs(UsbHubs& inner, WindowsRecord& record);
  std::unique_ptr<UsbHub> open_root_hub(std::string_view controller_id) override;

 private:
  UsbHubs& inner_;
  WindowsRecord& record_;
};

}  // namespace corvane
