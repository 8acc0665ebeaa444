#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "model/report.h"

namespace corvane::testing {

/// The name of each entry of a device list, in the list's order.
inline std::vector<std::string> names(const Report& list) {
  std::vector<std::string> out;
  for (const auto& entry : list) out.push_back(entry.begin().key());
  return out;
}

inline std::size_t occurrences(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

/// The "Device ID" of each entry of a device list, in the list's order.
inline std::vector<std::string> device_ids(const Report& list) {
  std::vector<std::string> out;
  for (const auto& entry : list) out.push_back(entry.front()["Device ID"]);
  return out;
}

}  // namespace corvane::testing
