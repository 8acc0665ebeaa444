// ARM implementer and core names by the "CPU implementer" and "CPU part" codes of /proc/cpuinfo.
#include "platform/linux/arm_parts.h"

#include <algorithm>
#include <iterator>

namespace corvane::linux {
namespace {

// clang-format off
constexpr ArmPart kArm[] = {
    {0xc05, "Cortex-A5"},    {0xc07, "Cortex-A7"},    {0xc08, "Cortex-A8"},
    {0xc09, "Cortex-A9"},    {0xc0d, "Cortex-A17"},   {0xc0e, "Cortex-A17"},
    {0xc0f, "Cortex-A15"},
    {0xd01, "Cortex-A32"},   {0xd02, "Cortex-A34"},   {0xd03, "Cortex-A53"},
    {0xd04, "Cortex-A35"},   {0xd05, "Cortex-A55"},   {0xd06, "Cortex-A65"},
    {0xd07, "Cortex-A57"},   {0xd08, "Cortex-A72"},   {0xd09, "Cortex-A73"},
    {0xd0a, "Cortex-A75"},   {0xd0b, "Cortex-A76"},   {0xd0c, "Neoverse-N1"},
    {0xd0d, "Cortex-A77"},   {0xd0e, "Cortex-A76AE"}, {0xd40, "Neoverse-V1"},
    {0xd41, "Cortex-A78"},   {0xd42, "Cortex-A78AE"}, {0xd43, "Cortex-A65AE"},
    {0xd44, "Cortex-X1"},    {0xd46, "Cortex-A510"},  {0xd47, "Cortex-A710"},
    {0xd48, "Cortex-X2"},    {0xd49, "Neoverse-N2"},  {0xd4a, "Neoverse-E1"},
    {0xd4b, "Cortex-A78C"},  {0xd4c, "Cortex-X1C"},   {0xd4d, "Cortex-A715"},
    {0xd4e, "Cortex-X3"},    {0xd4f, "Neoverse-V2"},  {0xd80, "Cortex-A520"},
    {0xd81, "Cortex-A720"},  {0xd82, "Cortex-X4"},    {0xd83, "Neoverse-V3AE"},
    {0xd84, "Neoverse-V3"},  {0xd85, "Cortex-X925"},  {0xd87, "Cortex-A725"},
    {0xd88, "Cortex-A520AE"}, {0xd89, "Cortex-A720AE"}, {0xd8e, "Neoverse-N3"},
    {0xd8f, "Cortex-A320"},
};

constexpr ArmPart kBroadcom[] = {
    {0x00f, "Brahma-B15"},   {0x100, "Brahma-B53"},   {0x516, "ThunderX2"},
};

constexpr ArmPart kCavium[] = {
    {0x0a0, "ThunderX"},      {0x0a1, "ThunderX-88XX"}, {0x0a2, "ThunderX-81XX"},
    {0x0a3, "ThunderX-83XX"}, {0x0af, "ThunderX2-99xx"},
};

constexpr ArmPart kFujitsu[] = {
    {0x001, "A64FX"},
};

constexpr ArmPart kHiSilicon[] = {
    {0xd01, "TaiShan-v110"}, {0xd02, "TaiShan-v120"},
};

constexpr ArmPart kNvidia[] = {
    {0x000, "Denver"},       {0x003, "Denver 2"},     {0x004, "Carmel"},
};

constexpr ArmPart kApm[] = {
    {0x000, "X-Gene"},
};

constexpr ArmPart kQualcomm[] = {
    {0x001, "Oryon"},
    {0x00f, "Scorpion"},     {0x02d, "Scorpion"},     {0x04d, "Krait"},
    {0x06f, "Krait"},        {0x201, "Kryo"},         {0x205, "Kryo"},
    {0x211, "Kryo"},         {0x800, "Falkor-V1/Kryo"}, {0x801, "Kryo-V2"},
    {0x802, "Kryo-3XX-Gold"}, {0x803, "Kryo-3XX-Silver"}, {0x804, "Kryo-4XX-Gold"},
    {0x805, "Kryo-4XX-Silver"}, {0xc00, "Falkor"},    {0xc01, "Saphira"},
};

constexpr ArmPart kSamsung[] = {
    {0x001, "exynos-m1"},    {0x002, "exynos-m3"},    {0x003, "exynos-m4"},
    {0x004, "exynos-m5"},
};

constexpr ArmPart kApple[] = {
    {0x020, "Icestorm-A14"},     {0x021, "Firestorm-A14"},
    {0x022, "Icestorm-M1"},      {0x023, "Firestorm-M1"},
    {0x024, "Icestorm-M1-Pro"},  {0x025, "Firestorm-M1-Pro"},
    {0x028, "Icestorm-M1-Max"},  {0x029, "Firestorm-M1-Max"},
    {0x030, "Blizzard-A15"},     {0x031, "Avalanche-A15"},
    {0x032, "Blizzard-M2"},      {0x033, "Avalanche-M2"},
    {0x034, "Blizzard-M2-Pro"},  {0x035, "Avalanche-M2-Pro"},
    {0x036, "Sawtooth-A16"},     {0x037, "Everest-A16"},
    {0x038, "Blizzard-M2-Max"},  {0x039, "Avalanche-M2-Max"},
    // M3 and M4: part numbers from the Linux arm64 patch "arm64: Add Apple M3 and M4 CPU part
    // numbers" (linux-arm-kernel, 2026-10-08, arch/arm64/include/asm/cputype.h, GPL-2.0). The
    // M4's core names are not public; the patch names them after the chip's codename, Donan.
    {0x042, "Sawtooth-M3"},      {0x043, "Everest-M3"},
    {0x044, "Sawtooth-M3-Pro"},  {0x045, "Everest-M3-Pro"},
    {0x048, "Sawtooth-M3-Max"},  {0x049, "Everest-M3-Max"},
    {0x052, "Donan-E-M4"},       {0x053, "Donan-P-M4"},
};

constexpr ArmPart kMicrosoft[] = {
    {0xd49, "Azure-Cobalt-100"},
};

constexpr ArmPart kAmpere[] = {
    {0xac3, "Ampere-1"},     {0xac4, "Ampere-1a"},
};

constexpr ArmImplementer kImplementers[] = {
    {0x41, "ARM", kArm},
    {0x42, "Broadcom", kBroadcom},
    {0x43, "Cavium", kCavium},
    {0x44, "DEC", {}},
    {0x46, "FUJITSU", kFujitsu},
    {0x48, "HiSilicon", kHiSilicon},
    {0x49, "Infineon", {}},
    {0x4d, "Motorola/Freescale", {}},
    {0x4e, "NVIDIA", kNvidia},
    {0x50, "APM", kApm},
    {0x51, "Qualcomm", kQualcomm},
    {0x53, "Samsung", kSamsung},
    {0x56, "Marvell", {}},
    {0x61, "Apple", kApple},
    {0x66, "Faraday", {}},
    {0x69, "Intel", {}},
    {0x6d, "Microsoft", kMicrosoft},
    {0x70, "Phytium", {}},
    {0xc0, "Ampere", kAmpere},
};
// clang-format on

}  // namespace

std::span<const ArmImplementer> arm_implementers() { return kImplementers; }

const ArmImplementer* find_arm_implementer(std::uint32_t implementer) {
  const auto* it =
      std::find_if(std::begin(kImplementers), std::end(kImplementers),
                   [implementer](const auto& i) { return i.implementer == implementer; });
  return it == std::end(kImplementers) ? nullptr : it;
}

std::string_view find_arm_part(const ArmImplementer& implementer, std::uint32_t part) {
  const auto it = std::find_if(implementer.parts.begin(), implementer.parts.end(),
                               [part](const auto& p) { return p.part == part; });
  return it == implementer.parts.end() ? std::string_view() : it->name;
}

}  // namespace corvane::linux
