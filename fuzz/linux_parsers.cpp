// The parsers of what the kernel and udev hand over: SMBIOS memory structures, udev's database
// of them, the input device list, cpuinfo and PCI slot names. Whatever the bytes, they return a
// value or their one documented error, and never read outside the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "enrich/device_paths.h"
#include "platform/linux/cpuinfo.h"
#include "platform/linux/dmi_decode.h"
#include "platform/linux/input_devices.h"
#include "platform/linux/udev_memory.h"
#include "sys/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  using namespace corvane::linux;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // SMBIOS type 17, as raw bytes.
  const auto strings = string_set(bytes);
  for (unsigned n = 0; n < 4; ++n) (void)get_string_entry(strings, n);
  for (const auto offset : {type17::kDeviceLocator, type17::kBankLocator, type17::kManufacturer,
                            type17::kPartNumber}) {
    (void)string_field(bytes, strings, offset);
  }
  (void)memory_type(bytes);
  (void)memory_capacity(bytes);
  (void)mentions_dimm(bytes);
  (void)describes_memory_slot(bytes);
  (void)module_fields(bytes);

  // udev's database of the DMI device, read as bytes as the memory step reads it.
  for (const auto& [n, properties] : parse_udev_memory(bytes).devices) {
    (void)udev_module_fields(properties);
    (void)udev_describes_module(properties);
  }

  // Text files reach the parsers repaired, as the file-system root reads them.
  const std::string text = to_valid_utf8(bytes);
  for (const auto& path : parse_input_devices(text).paths) (void)ps2_port(path);
  (void)label_value(text, "model name");
  (void)label_value(first_block(text), "flags");
  (void)sse_level(text);
  (void)count_processors(text);
  (void)arm_model(text);
  (void)is_arm_machine(text);
  try {
    (void)_get_valid(text);
  } catch (const DevicePathError&) {
  }
  return 0;
}
