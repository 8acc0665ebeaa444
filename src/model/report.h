#pragma once
#include <nlohmann/json.hpp>
#include <string_view>

namespace corvane {

/// The Report and every value inside it: ordered maps (insertion order kept at every level),
/// lists of single-key entries, texts, integers and null.
using Report = nlohmann::ordered_json;

/// A list category is empty when it has no entries or its first entry is an empty map; a map
/// category when it has no fields. Anything else (a text, null) counts as empty too.
bool is_empty_category(const Report& value);

/// For `dump()`: no value, an empty list and an empty map are unfilled; a list with any entry,
/// even an empty map, is filled.
bool is_filled(const Report& report, std::string_view category);

/// Removes every empty category, in place.
void prune_empty(Report& report);

/// A report entry: {name: fields}.
Report make_entry(const std::string& name, Report fields);

}  // namespace corvane
