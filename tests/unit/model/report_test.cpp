#include <gtest/gtest.h>

#include "model/report.h"

namespace corvane {
namespace {

TEST(Report, EmptyCategoryRule) {
  struct Case {
    const char* name;
    Report value;
    bool empty;
  } cases[] = {
      {"empty list", Report::array(), true},
      {"first entry empty map", Report::array({Report::object(), {{"DIMM", {{"Type", "DDR4"}}}}}),
       true},
      {"real entry", Report::array({{{"GPU", Report::object()}}}), false},
      {"empty map", Report::object(), true},
      {"map with a field", {{"Model", "X"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_empty_category(c.value), c.empty);
  }
  Report report = {{"CPU", Report::array({{{"i7", {{"Threads", 8}}}}})},
                   {"Memory", Report::array({Report::object()})},
                   {"Motherboard", Report::object()},
                   {"GPU", Report::array()}};
  // A list holding an empty map is "filled" for discovery but empty for display.
  EXPECT_TRUE(is_filled(report, "Memory"));
  EXPECT_FALSE(is_filled(report, "GPU"));
  EXPECT_FALSE(is_filled(report, "Motherboard"));
  EXPECT_FALSE(is_filled(report, "Audio"));
  prune_empty(report);
  EXPECT_EQ(report.dump(), R"({"CPU":[{"i7":{"Threads":8}}]})");
}

}  // namespace
}  // namespace corvane
