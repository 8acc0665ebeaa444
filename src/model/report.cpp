#include "model/report.h"

#include <string>
#include <vector>

namespace corvane {

bool is_empty_category(const Report& value) {
  if (value.is_array()) return value.empty() || (value[0].is_object() && value[0].empty());
  if (value.is_object()) return value.empty();
  return true;
}

bool is_filled(const Report& report, std::string_view category) {
  if (!report.is_object()) return false;
  const auto it = report.find(category);
  if (it == report.end()) return false;
  if (it->is_array() || it->is_object()) return !it->empty();
  return !it->is_null();
}

void prune_empty(Report& report) {
  if (!report.is_object()) return;
  std::vector<std::string> empty;
  for (const auto& [key, value] : report.items()) {
    if (is_empty_category(value)) empty.push_back(key);
  }
  for (const auto& key : empty) report.erase(key);
}

Report make_entry(const std::string& name, Report fields) {
  Report entry = Report::object();
  entry[name] = std::move(fields);
  return entry;
}

}  // namespace corvane
