// The device properties the input classifier reads: name in the property record → Windows'
// published DEVPROPKEY (devpkey.h).
#include "platform/windows/cm32.h"

namespace corvane::windows {

namespace {

// clang-format off
constexpr DeviceProperty kProps[] = {
    {"name",            "{B725F130-47EF-101A-A5F1-02608C9EEBAC}", 10,  "DEVPKEY_NAME"},
    {"driver",          "{A45C254E-DF1C-4EFD-8020-67D146A850E0}", 11,  "DEVPKEY_Device_Driver"},
    {"compatible_ids",  "{A45C254E-DF1C-4EFD-8020-67D146A850E0}", 4,   "DEVPKEY_Device_CompatibleIds"},
    {"manufacturer",    "{A45C254E-DF1C-4EFD-8020-67D146A850E0}", 13,  "DEVPKEY_Device_Manufacturer"},
    {"location_paths",  "{A45C254E-DF1C-4EFD-8020-67D146A850E0}", 37,  "DEVPKEY_Device_LocationPaths"},
    {"model",           "{78C34FC8-104A-4ACA-9EA4-524D52996E57}", 39,  "DEVPKEY_Device_Model"},
    {"instance_id",     "{78C34FC8-104A-4ACA-9EA4-524D52996E57}", 256, "DEVPKEY_Device_InstanceId"},
    {"driver_desc",     "{A8B865DD-2E3D-4094-AD97-E593A70C75D6}", 4,   "DEVPKEY_Device_DriverDesc"},
    {"driver_inf_path", "{A8B865DD-2E3D-4094-AD97-E593A70C75D6}", 5,   "DEVPKEY_Device_DriverInfPath"},
    {"driver_provider", "{A8B865DD-2E3D-4094-AD97-E593A70C75D6}", 9,   "DEVPKEY_Device_DriverProvider"},
};
// clang-format on

}  // namespace

const std::span<const DeviceProperty> props = kProps;

}  // namespace corvane::windows
