// WMI's numeric codes as texts: SMBIOS memory types (Win32_PhysicalMemory), media and bus
// types (MSFT_PhysicalDisk, STORAGE_BUS_TYPE).
#include "platform/windows/wmi_tables.h"

#include <algorithm>

namespace corvane::windows {

namespace {

struct MemoryRow {
  std::int64_t code;
  std::string_view text;
};

// Codes 27 to 36 cover the memory of the last decade (LPDDR4/5, DDR5, HBM), which SMBIOS 3.x
// numbers after DDR4; there is no row 23.
// clang-format off
constexpr MemoryRow kMemoryType[] = {
    {0, "Unknown"},  {1, "Other"},   {2, "DRAM"},    {3, "Synchronous DRAM"},
    {4, "Cache DRAM"}, {5, "EDO"},   {6, "EDRAM"},   {7, "VRAM"},
    {8, "SRAM"},     {9, "RAM"},     {10, "ROM"},    {11, "Flash"},
    {12, "EEPROM"},  {13, "FEPROM"}, {14, "EPROM"},  {15, "CDRAM"},
    {16, "3DRAM"},   {17, "SDRAM"},  {18, "SGRAM"},  {19, "RDRAM"},
    {20, "DDR"},     {21, "DDR2"},   {22, "DDR2 FB-DIMM"},
    {24, "DDR3"},    {25, "FBD2"},   {26, "DDR4"},
    {27, "LPDDR"},   {28, "LPDDR2"}, {29, "LPDDR3"}, {30, "LPDDR4"},
    {31, "Logical non-volatile device"},
    {32, "HBM"},     {33, "HBM2"},   {34, "DDR5"},   {35, "LPDDR5"}, {36, "HBM3"},
};

struct MediaRow {
  std::int64_t code;
  std::string_view text;
};

constexpr MediaRow kMediaType[] = {
    {0, "Unspecified"},
    {3, "Hard Disk Drive (HDD)"},
    {4, "Solid State Drive (SSD)"},
    {5, "Storage Class Memory (SCM)"},
};

constexpr BusType kBusType[] = {
    {"Unknown", "Unknown"},                                 // 0
    {"SCSI", "Internal (Guessed)"},                         // 1
    {"ATAPI", "Internal"},                                  // 2
    {"ATA", "Internal"},                                    // 3
    {"FireWire (IEEE 1394)", "Internal"},                   // 4
    {"SSA", "Internal (Guessed)"},                          // 5
    {"Fibre Channel", "External"},                          // 6
    {"USB", "External"},                                    // 7
    {"RAID", "Internal"},                                   // 8
    {"iSCSI", "External (Network)"},                        // 9
    {"Serial Attached SCSI (SAS)", "Internal"},             // 10
    {"Serial ATA (SATA)", "Internal"},                      // 11
    {"Secure Digital (SD)", "External"},                    // 12
    {"Multimedia Card (MMC)", "External"},                  // 13
    {"MAX (System use)", "Reserved"},                       // 14
    {"File-backed Virtual", "Virtual Disk"},                // 15
    {"Storage Spaces", "Internal"},                         // 16
    {"NVMe", "Internal"},                                   // 17
    {"Microsoft Reserved", "Reserved"},                     // 18
};
// clang-format on

template <typename Row, std::size_t N>
std::optional<std::string_view> find_text(const Row (&rows)[N], std::int64_t code) {
  const auto it = std::find_if(std::begin(rows), std::end(rows),
                               [code](const Row& row) { return row.code == code; });
  if (it == std::end(rows)) return std::nullopt;
  return it->text;
}

}  // namespace

std::optional<std::string_view> memory_type(std::int64_t code) {
  return find_text(kMemoryType, code);
}

std::optional<std::string_view> media_type(std::int64_t code) {
  return find_text(kMediaType, code);
}

std::optional<BusType> bus_type(std::int64_t code) {
  if (code < 0 || code >= static_cast<std::int64_t>(std::size(kBusType))) return std::nullopt;
  return kBusType[code];
}

}  // namespace corvane::windows
