#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace corvane::windows {

/// `MEMORY_TYPE`: the text of a `Win32_PhysicalMemory.SMBIOSMemoryType` code (the SMBIOS
/// type-17 Memory Type byte); absent for a code the table lacks.
std::optional<std::string_view> memory_type(std::int64_t code);

/// `MEDIA_TYPE`: the text of an `MSFT_PhysicalDisk.MediaType` code; absent when unlisted.
std::optional<std::string_view> media_type(std::int64_t code);

/// One row of `BUS_TYPE`: how a disk is connected and where it sits.
struct BusType {
  std::string_view type;
  std::string_view location;
};

/// `BUS_TYPE`: the connector and location of an `MSFT_PhysicalDisk.BusType` code; absent when
/// unlisted.
std::optional<BusType> bus_type(std::int64_t code);

}  // namespace corvane::windows
