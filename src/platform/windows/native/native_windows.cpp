#include "platform/windows/native/native_windows.h"

#include "platform/windows/native/device_nodes.h"
#include "platform/windows/native/usb_hubs.h"
#include "platform/windows/native/wmi.h"

namespace corvane::windows {

struct NativeWindows::Impl {
  Impl() : wmi(std::make_shared<ComApartment>()) {}

  NativeWmi wmi;
  NativeDeviceNodes nodes;
  NativeCpuid cpuid;
  NativeUsbHubs hubs;
};

NativeWindows::NativeWindows() : impl_(std::make_unique<Impl>()) {}

NativeWindows::~NativeWindows() = default;

WindowsBackends NativeWindows::backends() {
  return WindowsBackends{impl_->wmi, impl_->nodes, impl_->cpuid, &impl_->hubs};
}

}  // namespace corvane::windows
