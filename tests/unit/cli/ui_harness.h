#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/ui.h"
#include "core/exit_request.h"
#include "harness.h"
#include "model/report.h"

namespace corvane::testing {

inline const std::string kClear = "<CLEAR>";
inline const std::string kEndLog = "Failed to create UI! This should not happen. \n\t^^^^^^^^^";

inline std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Runs the menu over `answers`; true when it ended the program (Q), false when it returned.
inline bool run_menu(Rig& rig, UI& ui, std::vector<std::string> answers) {
  rig.console.input.assign(answers.begin(), answers.end());
  try {
    ui.create_ui();
  } catch (const ExitRequest& request) {
    EXPECT_EQ(request.status, 0);
    return true;
  }
  return false;
}

inline std::map<std::string, Report> small_machine() {
  return {
      {"CPU", entry_list("Test CPU @ 2.00GHz", {{"SSE", "SSE4.2"}, {"Threads", 4}})},
      {"Motherboard", {{"Model", "X100"}, {"Vendor", "ACME"}}},
      {"GPU", entry_list("Test GPU", {{"Device ID", "0x1234"}})},
      {"Network", entry_list("Test NIC", {{"Vendor ID", "0x8086"}})},
  };
}

}  // namespace corvane::testing
