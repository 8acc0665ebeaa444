#include "report/tree.h"

#include <gtest/gtest.h>

#include <string>

#include "golden.h"

namespace corvane {
namespace {

using testing::golden;

constexpr std::string_view kCyan = "\x1b[96m";
constexpr std::string_view kReset = "\x1b[0m";

Report memory_example() {
  return Report::parse(R"j([
    {"ABC123 (Part Number)": {"Type": "DDR4",
                              "Slot": {"Channel": "ChannelA-DIMM0", "Bank": "BANK 0"},
                              "Capacity": "8192MB"}},
    {},
    {"ABC123 (Part Number)": {"Type": "DDR4",
                              "Slot": {"Channel": "ChannelB-DIMM0", "Bank": "BANK 2"},
                              "Capacity": "8192MB"}}
  ])j");
}
Report motherboard_example() { return Report::parse(R"j({"Model": "X100", "Vendor": "ACME"})j"); }
Report input_example() {
  return Report::parse(R"j([
    {"Keyboard A": {}},
    {"Mouse B": {"Device ID": "0x273", "Vendor": "0x5ac"}}
  ])j");
}

struct Example {
  const char* name;
  Report data;
  const char* golden;
};

std::vector<Example> worked_examples() {
  return {{"Memory", memory_example(), "tree_memory.txt"},
          {"Motherboard", motherboard_example(), "tree_motherboard.txt"},
          {"Input", input_example(), "tree_input.txt"}};
}

TEST(Tree, WorkedExamplesMatchGoldensInPlainForm) {
  for (const auto& example : worked_examples()) {
    SCOPED_TRACE(example.name);
    const std::string plain = tree(example.name, example.data, false);
    EXPECT_EQ(plain, golden(example.golden));
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  }
}

// The colour form is the plain form with every glyph (and nothing else) inside a cyan run.
TEST(Tree, ColourFormWrapsEveryGlyphAndNothingElse) {
  for (const auto& example : worked_examples()) {
    SCOPED_TRACE(example.name);
    const std::string coloured = tree(example.name, example.data);
    std::string unwrapped;
    std::string outside_runs;
    for (std::size_t pos = 0; pos < coloured.size();) {
      const auto start = coloured.find(kCyan, pos);
      if (start == std::string::npos) {
        unwrapped += coloured.substr(pos);
        outside_runs += coloured.substr(pos);
        break;
      }
      const auto end = coloured.find(kReset, start);
      ASSERT_NE(end, std::string::npos);
      unwrapped += coloured.substr(pos, start - pos);
      outside_runs += coloured.substr(pos, start - pos);
      unwrapped += coloured.substr(start + kCyan.size(), end - start - kCyan.size());
      pos = end + kReset.size();
    }
    EXPECT_EQ(unwrapped, golden(example.golden));
    // Box-drawing characters are U+2500..U+257F: E2 94 xx or E2 95 xx in UTF-8.
    EXPECT_EQ(outside_runs.find("\xE2\x94"), std::string::npos);
    EXPECT_EQ(outside_runs.find("\xE2\x95"), std::string::npos);
    EXPECT_EQ(outside_runs.find('\x1b'), std::string::npos);
  }
  EXPECT_EQ(tree("Motherboard", motherboard_example()),
            "\x1b[96m\u2500 \x1b[0mMotherboard\n"
            "  \x1b[96m\u251c\u2500\u2500 \x1b[0mModel: X100\n"
            "  \x1b[96m\u2514\u2500\u2500 \x1b[0mVendor: ACME\n");
}

TEST(Tree, EdgeCases) {
  struct Case {
    const char* name;
    Report data;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"list without entries", Report::array(), "\u2500 X\n"},
      {"list of empty maps only", Report::parse("[{}, {}]"), "\u2500 X\n"},
      {"empty map", Report::object(), "\u2500 X\n"},
      {"text is not a category", "text", ""},
      {"null is not a category", nullptr, ""},
      {"integer is not a category", 5, ""},
      {"empty key skipped, the field before it is last",
       Report::parse(R"j({"A": "1", "B": "2", "": "hidden"})j"),
       "\u2500 X\n  \u251c\u2500\u2500 A: 1\n  \u2514\u2500\u2500 B: 2\n"},
      {"empty display name skipped with its fields",
       Report::parse(R"j([{"A": {"F": "1"}}, {"": {"G": "2"}}])j"),
       "\u2500 X\n  \u2514\u2500\u2500 A\n      \u2514\u2500\u2500 F: 1\n"},
      {"integer in decimal, null as None, other scalars as JSON",
       Report::parse(R"j({"Threads": 6, "Big": 18446744073709551615, "Neg": -3,
                         "NE Cores": null, "On": true, "List": ["a", 1]})j"),
       "\u2500 X\n"
       "  \u251c\u2500\u2500 Threads: 6\n"
       "  \u251c\u2500\u2500 Big: 18446744073709551615\n"
       "  \u251c\u2500\u2500 Neg: -3\n"
       "  \u251c\u2500\u2500 NE Cores: None\n"
       "  \u251c\u2500\u2500 On: true\n"
       "  \u2514\u2500\u2500 List: [\"a\",1]\n"},
      {"three nested levels, four columns each",
       Report::parse(R"j({"A": {"B": {"C": {"D": "x"}}, "E": "y"}})j"),
       "\u2500 X\n"
       "  \u2514\u2500\u2500 A\n"
       "      \u251c\u2500\u2500 B\n"
       "      \u2502   \u2514\u2500\u2500 C\n"
       "      \u2502       \u2514\u2500\u2500 D: x\n"
       "      \u2514\u2500\u2500 E: y\n"},
      {"texts drawn unchanged", Report::parse(R"j({"K\"ey": "a\\b\tc"})j"),
       "\u2500 X\n  \u2514\u2500\u2500 K\"ey: a\\b\tc\n"},
      {"non-map list element drawn as its value", Report::parse(R"j(["loose", {"A": "1"}])j"),
       "\u2500 X\n  \u251c\u2500\u2500 loose\n  \u2514\u2500\u2500 A: 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tree("X", c.data, false), c.expected);
  }
}

TEST(Tree, HostileInputDoesNotBreakTheRenderer) {
  Report deep = "leaf";
  for (int i = 0; i < 2000; ++i) deep = Report{{"level", std::move(deep)}};
  const std::string text = tree("Deep", deep, false);
  EXPECT_NE(text.find("level: leaf\n"), std::string::npos);

  const std::string invalid_utf8 = "\xff\xfe\xc3";
  const std::string long_text(1 << 20, 'x');
  Report odd = Report::object();
  odd[invalid_utf8] = invalid_utf8;
  odd["long"] = long_text;
  odd["controls"] = std::string("a\0b\x01\x7f", 5);
  odd["list"] = Report::parse(R"j([1, null])j");
  odd["list"].push_back(invalid_utf8);
  const std::string out = tree("Odd", odd, false);
  EXPECT_NE(out.find(invalid_utf8 + ": " + invalid_utf8 + "\n"), std::string::npos);
  EXPECT_NE(out.find(long_text), std::string::npos);
  EXPECT_NE(out.find(std::string("controls: a\0b\x01\x7f\n", 16)), std::string::npos);
}

}  // namespace
}  // namespace corvane
