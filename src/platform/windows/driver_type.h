#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/logger.h"
#include "model/windows_seams.h"
#include "platform/windows/cm32.h"

namespace corvane::windows {

/// The classifier's source tag in the log.
inline constexpr std::string_view kDriverTypeLogTag = "driver_type";

/// How the input device with the PNP device ID `pnp_id` is attached: "I2C", "USB", "PS/2",
/// "SMBus", or absent when its node or parent cannot be located or nothing tells. Reads the
/// device's and its parent's property records through `cm32` and, for PS/2 pointing devices,
/// lists `Win32_PnPEntity` on `wmi` for the SMBus controller; that listing's WmiError reaches
/// the caller.
std::optional<std::string> protocol(std::string_view pnp_id, Logger& logger, WmiConnection& wmi,
                                    CM32& cm32);

}  // namespace corvane::windows
