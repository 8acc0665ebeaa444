#pragma once
#include "model/windows_seams.h"

namespace corvane::windows {

/// The Configuration Manager functions of cfgmgr32.dll, flags 0, answers unchanged.
class NativeDeviceNodes final : public DeviceNodes {
 public:
  std::uint32_t locate(std::string_view device_id, DevInst& node) override;
  std::uint32_t parent(DevInst node, DevInst& parent) override;
  std::uint32_t property(DevInst node, const DEVPROPKEY& key, std::uint32_t& type,
                         std::uint8_t* buffer, std::uint32_t& size) override;
  std::uint32_t device_id(DevInst node, std::string& id) override;
};

/// The processor's own CPUID instruction (four zeros where there is none, off x86).
class NativeCpuid final : public Cpuid {
 public:
  CPUID_struct cpuid(std::uint32_t leaf, std::uint32_t subleaf) override;
};

}  // namespace corvane::windows
