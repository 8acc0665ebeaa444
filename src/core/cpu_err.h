#pragma once
#include <string_view>

#include "sys/console.h"

namespace corvane {

/// The one fatal report: CPU discovery could not read even the basics. Prints the three
/// outputs and ends the program with status 0 (throws ExitRequest). Callers log it first.
[[noreturn]] void cpu_err(std::string_view error, Console& console, std::string_view issues_url);

}  // namespace corvane
