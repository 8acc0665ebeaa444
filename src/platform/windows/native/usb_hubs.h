#pragma once
#include "model/windows_seams.h"

namespace corvane::windows {

/// The hub I/O controls of the USB stack: a host controller opened through its
/// GUID_DEVINTERFACE_USB_HOST_CONTROLLER interface, its root hub through the name
/// IOCTL_USB_GET_ROOT_HUB_NAME gives, and the port requests sent to that hub. Answers are
/// decoded from Windows' structures (usbioctl.h) and handed on unchanged.
class NativeUsbHubs final : public UsbHubs {
 public:
  std::unique_ptr<UsbHub> open_root_hub(std::string_view controller_id) override;
};

}  // namespace corvane::windows
