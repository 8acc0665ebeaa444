#pragma once
// The JSON a Windows capture holds for what WMI, the device nodes and CPUID answered.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "capture/capture.h"
#include "model/windows_seams.h"

namespace corvane::windows_record {

/// "0x" and 8 upper-case hexadecimal digits.
std::string hex32(std::uint32_t value);

/// A property value as the capture writes it: under WMI's CIM type when it fits the format,
/// else under the type its content gives; absent when neither fits (a list of mixed kinds).
std::optional<CaptureJson> typed_json(const WmiValue& value);

/// A GetDeviceProperties answer as the capture writes it.
CaptureJson device_property_json(const WmiDeviceProperty& property);

/// A property buffer as a capture value. Texts and lists of texts are written as texts when
/// their bytes are exactly what the replay rebuilds from them (the terminating NULs in place,
/// valid UTF-16); anything else keeps its bytes.
CaptureJson node_property_json(std::uint32_t type, const std::uint8_t* bytes, std::size_t size);

}  // namespace corvane::windows_record
