#pragma once
#include <string>
#include <string_view>

#include "model/report.h"

namespace corvane {

/// The tree text of one category; `color` false gives plain text (no escape character).
std::string tree(std::string_view name, const Report& data, bool color = true);

}  // namespace corvane
