// Placeholder until the native sources land (corvane-native-placeholder: the Wine checks in
// tests/windows.cmake look for this mark): every WMI class and query fails, no device node is
// found, and CPUID answers zeros.
#include "platform/windows/native/native_windows.h"

namespace corvane::windows {

namespace {

constexpr std::uint32_t kNotImplemented = 0x80004001;  // E_NOTIMPL

class NoConnection final : public WmiConnection {
 public:
  WmiObjects instances(std::string_view) override { throw unavailable(); }
  WmiObjects query(std::string_view) override { throw unavailable(); }

 private:
  static WmiError unavailable() {
    return WmiError(kNotImplemented, "WMI is not available in this build");
  }
};

class NoWmi final : public Wmi {
 public:
  std::unique_ptr<WmiConnection> connect(std::string_view) override {
    return std::make_unique<NoConnection>();
  }
};

class NoDeviceNodes final : public DeviceNodes {
 public:
  std::uint32_t locate(std::string_view, DevInst&) override { return kCrNoSuchDevNode; }
  std::uint32_t parent(DevInst, DevInst&) override { return kCrNoSuchDevNode; }
  std::uint32_t property(DevInst, const DEVPROPKEY&, std::uint32_t&, std::uint8_t*,
                         std::uint32_t&) override {
    return kCrNoSuchValue;
  }
};

class NoCpuid final : public Cpuid {
 public:
  CPUID_struct cpuid(std::uint32_t, std::uint32_t) override { return {}; }
};

}  // namespace

struct NativeWindows::Impl {
  NoWmi wmi;
  NoDeviceNodes nodes;
  NoCpuid cpuid;
};

NativeWindows::NativeWindows() : impl_(std::make_unique<Impl>()) {}
NativeWindows::~NativeWindows() = default;

WindowsBackends NativeWindows::backends() {
  return WindowsBackends{impl_->wmi, impl_->nodes, impl_->cpuid};
}

}  // namespace corvane::windows
