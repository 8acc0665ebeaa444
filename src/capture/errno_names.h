#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace corvane {

/// The error of an errno name such as "EACCES" (generic category); absent for a name this
/// program does not know.
std::optional<std::error_code> errno_from_name(std::string_view name);

/// The errno name of an error ("EACCES"); "EIO" for one without a name here.
std::string errno_name(const std::error_code& error);

}  // namespace corvane
