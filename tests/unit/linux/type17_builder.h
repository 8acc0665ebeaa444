#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::testing {

/// An SMBIOS type-17 structure as the kernel's raw file holds it: formatted part of `length`
/// bytes, the strings each ended by a zero, one more zero.
struct Type17 {
  std::uint16_t size = 0x2000;
  std::uint8_t memory_type = 0x1A;
  std::uint8_t locator = 1, bank = 2, maker = 3, part = 4;
  std::uint8_t serial = 0, asset = 0;  ///< string numbers of Serial Number and Asset Tag
  std::uint32_t extended = 0;
  std::uint8_t length = 0x28;
  std::vector<std::string> strings = {"ChannelA-DIMM0", "BANK 0", "Samsung", "ABC123    "};

  std::string bytes() const {
    std::string s(length, '\0');
    const auto put = [&s](std::size_t at, std::uint64_t value, int width) {
      for (int i = 0; i < width && at + i < s.size(); ++i) {
        s[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
      }
    };
    put(0, 17, 1);
    put(1, length, 1);
    put(2, 0x0040, 2);  // handle
    put(4, 0x003F, 2);  // array handle
    put(6, 0xFFFE, 2);  // no error information
    put(8, 64, 2);
    put(10, 64, 2);
    put(12, size, 2);
    put(14, 0x09, 1);  // DIMM
    put(16, locator, 1);
    put(17, bank, 1);
    put(18, memory_type, 1);
    put(19, 0x0080, 2);
    put(21, 3200, 2);
    put(23, maker, 1);
    put(24, serial, 1);
    put(25, asset, 1);
    put(26, part, 1);
    put(28, extended, 4);
    for (const auto& text : strings) s += text + '\0';
    if (strings.empty()) s += '\0';
    s += '\0';
    return s;
  }
};

}  // namespace corvane::testing
