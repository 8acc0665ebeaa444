#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace corvane::linux {

/// One core design of an ARM implementer: its "CPU part" code and its public name.
struct ArmPart {
  std::uint32_t part;
  std::string_view name;
};

/// One ARM implementer: its "CPU implementer" code, its vendor name and the cores it makes.
struct ArmImplementer {
  std::uint32_t implementer;
  std::string_view vendor;
  std::span<const ArmPart> parts;
};

/// The implementers and cores named in /proc/cpuinfo, in table order (codes ascending).
std::span<const ArmImplementer> arm_implementers();

/// The implementer with code `implementer`, or nullptr when the table does not know it.
const ArmImplementer* find_arm_implementer(std::uint32_t implementer);

/// The name of `part` among `implementer`'s cores, "" when the table does not know it.
std::string_view find_arm_part(const ArmImplementer& implementer, std::uint32_t part);

}  // namespace corvane::linux
