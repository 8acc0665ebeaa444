#include "platform/linux/dmi_decode.h"

#include <gtest/gtest.h>

#include "unit/linux/type17_builder.h"

namespace corvane::linux {
namespace {

using testing::Type17;

struct Expect {
  const char* name;
  Type17 structure;
  std::optional<std::string> value;  // absent: the field fails
};

Type17 with_size(std::uint16_t size, std::uint32_t extended = 0) {
  Type17 t;
  t.size = size;
  t.extended = extended;
  return t;
}

TEST(DmiDecode, CapacityFromSizeAndExtendedSize) {
  Type17 old_layout = with_size(0x7FFF, 65536);
  old_layout.length = 0x1C;  // SMBIOS 2.6: the structure ends before Extended Size
  const std::vector<Expect> cases = {
      {"8 GiB in megabytes", with_size(0x2000), "8192MB"},
      {"empty slot", with_size(0x0000), "0MB"},
      {"bit 15 selects kilobytes", with_size(0x8000 | 512), "512KB"},
      {"unknown size", with_size(0xFFFF), "UNKNOWN SIZE"},
      {"64 GiB through Extended Size", with_size(0x7FFF, 65536), "65536MB"},
      {"Extended Size bit 31 is reserved", with_size(0x7FFF, 0x80000000u | 131072), "131072MB"},
      {"Extended Size past Length", old_layout, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = memory_capacity(c.structure.bytes());
    EXPECT_EQ(got.value, c.value);
    EXPECT_EQ(got.error.empty(), c.value.has_value());
  }
}

TEST(DmiDecode, MemoryTypeFromTheTable) {
  const auto typed = [](std::uint8_t code) {
    Type17 t;
    t.memory_type = code;
    return t;
  };
  const std::vector<Expect> cases = {
      {"DDR4", typed(0x1A), "DDR4"},
      {"DDR3", typed(0x18), "DDR3"},
      {"LPDDR3", typed(0x1D), "LPDDR3"},
      {"the table's own UNKNOWN", typed(0x02), "UNKNOWN"},
      {"Reserved", typed(0x15), "Reserved"},
      {"LPDDR4", typed(0x1E), "LPDDR4"},
      {"logical non-volatile device", typed(0x1F), "Logical non-volatile device"},
      {"HBM", typed(0x20), "HBM"},
      {"HBM2", typed(0x21), "HBM2"},
      {"DDR5", typed(0x22), "DDR5"},
      {"LPDDR5", typed(0x23), "LPDDR5"},
      {"HBM3, last row", typed(0x24), "HBM3"},
      {"0 is no code", typed(0x00), std::nullopt},
      {"0x25, past the table", typed(0x25), std::nullopt},
      {"0xFF", typed(0xFF), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(memory_type(c.structure.bytes()).value, c.value);
  }
  EXPECT_EQ(memory_type(typed(0x25).bytes()).error, "memory type 37 (0x25) is not in MEMORY_TYPE");
}

TEST(DmiDecode, StringEntries) {
  const std::vector<std::string_view> set = {"DIMM_A1", "BANK 0", "Samsung", "ABC123   "};
  struct Case {
    const char* name;
    std::vector<std::string_view> strings;
    unsigned n;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
      {"0 means no string", set, 0, "Unknown"}, {"first", set, 1, "DIMM_A1"},
      {"blanks are kept", set, 4, "ABC123   "}, {"past the set", set, 5, std::nullopt},
      {"empty set", {}, 1, std::nullopt},       {"byte above 127", {"Hyni\xf8x"}, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(get_string_entry(c.strings, c.n).value, c.value);
  }
  EXPECT_EQ(get_string_entry(set, 5).error, "string 5 is past the string set of 4 strings");
  EXPECT_EQ(get_string_entry({"Hyni\xf8x"}, 1).error, "string 1 holds the non-ASCII byte 0xF8");
}

TEST(DmiDecode, StringSetEndsAtTheDoubleZero) {
  Type17 t;
  t.strings = {"A", "B"};
  // Whatever follows the closing zeros (a second structure, padding) names no string.
  const auto bytes = t.bytes() + std::string("Stray\0", 6);
  EXPECT_EQ(string_set(bytes), (std::vector<std::string_view>{"A", "B"}));

  t.strings = {};
  EXPECT_TRUE(string_set(t.bytes()).empty());
  EXPECT_TRUE(string_set("").empty());
  EXPECT_TRUE(string_set("\x11").empty());
  EXPECT_TRUE(string_set(std::string("\x11\xff\0\0", 4)).empty()) << "Length past the end";
  EXPECT_EQ(string_set(std::string("\x11\x04\0\0Tail", 8)), (std::vector<std::string_view>{"Tail"}))
      << "a set cut off without its zeros still yields what is there";
}

TEST(DmiDecode, StringFieldsOfAShortStructure) {
  Type17 t;
  const auto full = t.bytes();
  const auto strings = string_set(full);
  EXPECT_EQ(string_field(full, strings, type17::kPartNumber).value, "ABC123    ");
  EXPECT_EQ(string_field(full, strings, type17::kManufacturer).value, "Samsung");

  // Cut inside the formatted part: Length still says 0x28, the file ends at 20 bytes.
  const auto cut = full.substr(0, 20);
  EXPECT_FALSE(string_field(cut, string_set(cut), type17::kPartNumber));
  EXPECT_EQ(string_field(cut, string_set(cut), type17::kPartNumber).error,
            "structure of 20 bytes ends before the 1-byte field at offset 26");
  EXPECT_EQ(string_field(cut, string_set(cut), type17::kDeviceLocator).value, std::nullopt)
      << "the locator's string set is gone with the rest";
  EXPECT_FALSE(memory_capacity(full.substr(0, 13)));
  EXPECT_FALSE(memory_type(""));
}

TEST(DmiDecode, DimmIsFoundInAnyCaseAmongBinaryBytes) {
  Type17 t;
  struct Case {
    const char* name;
    std::vector<std::string> strings;
    bool dimm;
  };
  const std::vector<Case> cases = {
      {"intel locator", {"ChannelA-DIMM0"}, true},
      {"lower case", {"dimm_a1"}, true},
      {"mixed case after Latin-1 bytes",
       {"\xe9\xff"
        "DiMm 1"},
       true},
      {"soldered", {"Controller0-ChannelA", "BANK 0"}, false},
      {"split by a zero", {"DI", "MM"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.strings = c.strings;
    EXPECT_EQ(mentions_dimm(t.bytes()), c.dimm);
  }
}

TEST(DmiDecode, MemorySlotByItsSizeAndType) {
  const auto slot = [](std::uint16_t size, std::uint8_t memory_type, std::uint8_t length = 0x28) {
    Type17 t;
    t.size = size;
    t.memory_type = memory_type;
    t.length = length;
    t.strings = {"Controller0-ChannelA", "BANK 0", "Micron", "MT53E1G32D2FW-046"};
    return t;
  };
  struct Case {
    const char* name;
    Type17 structure;
    bool slot;
  };
  const std::vector<Case> cases = {
      {"soldered LPDDR4", slot(0x1000, 0x1E), true},
      {"empty slot: Size 0, type Unknown", slot(0x0000, 0x02), true},
      {"size past the Size word", slot(0x7FFF, 0x22), true},
      {"kilobytes", slot(0x8000 | 512, 0x07), true},
      {"a code past the table", slot(0x2000, 0x40), true},
      {"size unknown", slot(0xFFFF, 0x1A), false},
      {"ROM", slot(0x0010, 0x08), false},
      {"FLASH", slot(0x0010, 0x09), false},
      {"EEPROM", slot(0x0010, 0x0A), false},
      {"FEPROM", slot(0x0010, 0x0B), false},
      {"EPROM", slot(0x0010, 0x0C), false},
      {"CDRAM, next to EPROM", slot(0x0010, 0x0D), true},
      {"RAM, next to ROM", slot(0x0010, 0x07), true},
      {"Length ends before Memory Type", slot(0x2000, 0x1A, 0x12), false},
      {"Length ends before Size", slot(0x2000, 0x1A, 0x0C), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describes_memory_slot(c.structure.bytes()), c.slot);
  }
  EXPECT_FALSE(describes_memory_slot(""));
  EXPECT_FALSE(describes_memory_slot(slot(0x2000, 0x1A).bytes().substr(0, 18)))
      << "file cut before Memory Type";
}

}  // namespace
}  // namespace corvane::linux
