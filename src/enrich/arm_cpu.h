#pragma once
#include <array>
#include <string_view>

namespace corvane {

/// One Apple silicon chip: its core designs, internal codename and part number.
struct ArmCpu {
  std::string_view key;  ///< chip name as it appears in the processor's name
  std::string_view performance_core;
  std::string_view efficiency_core;
  std::string_view codename;
  std::string_view part_no;
};

/// Apple silicon chips, searched in this order: the longer "M1 ..." names stand before "M1" so
/// that the more specific chip is found first. M2's codename and part number are not known.
// clang-format off
inline constexpr std::array<ArmCpu, 5> ARM_CPU{{
    {"M2",       "Avalanche", "Blizzard", "",        ""},
    {"M1 Ultra", "Firestorm", "Icestorm", "APL1W06", "T6002"},
    {"M1 Max",   "Firestorm", "Icestorm", "APL1105", "T6001"},
    {"M1 Pro",   "Firestorm", "Icestorm", "APL1103", "T6000"},
    {"M1",       "Firestorm", "Icestorm", "APL1102", "T8103"},
}};
// clang-format on

}  // namespace corvane
