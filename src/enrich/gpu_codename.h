#pragma once
#include <span>
#include <string>
#include <string_view>

namespace corvane {

/// One PCI ID pair, each written "0x" and four lower-case hexadecimal digits.
struct GpuId {
  std::string_view vendor;
  std::string_view device;
};

/// A GPU microarchitecture and the device IDs built on it, in table order.
struct GpuCodenameRecord {
  std::string_view codename;
  std::span<const GpuId> ids;
};

namespace gpu_tables {
/// AMD parts (vendor 0x1002): 36 records, 302 IDs.
extern const std::span<const GpuCodenameRecord> amd;
/// NVIDIA parts (vendor 0x10de): 8 records, 595 IDs.
extern const std::span<const GpuCodenameRecord> nvidia;
}  // namespace gpu_tables

/// The GPU codename of a PCI device from the built-in tables, "" when unknown. `dev` and `ven`
/// are the IDs as the system writes them ("0x67df", "0x1002"); case is ignored. Works offline.
std::string gpu(std::string_view dev, std::string_view ven);

}  // namespace corvane
