#pragma once
#include <stdexcept>
#include <string>

#include "core/logger.h"
#include "model/report.h"

namespace corvane {

/// Raised by a writer when the device manager or the logger it is given is absent.
class ArgumentTypeError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// Raised by a writer when the directory it is given does not name an existing directory.
class ArgumentValueError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// The four dump writers: "info_dump.txt", "info_dump.json", "info_dump.xml" and
/// "info_dump.plist" in `dir` (used as given, no "~" expansion), replaced if present.
///
/// The argument checks run first, in this order, and raise to the caller before any file is
/// touched: a null `report` (ArgumentTypeError, naming the device manager that owns it), a `dir`
/// that is not an existing directory (ArgumentValueError), a null `logger` (ArgumentTypeError).
/// Afterwards nothing is raised: the result is the success text followed by "\n" (the text itself
/// is logged), or "" when the file could not be written or the Report holds a value the format
/// cannot carry (logged as an error, the file left empty or partly written).
std::string dump_txt(const Report* report, const std::string& dir, Logger* logger);
std::string dump_json(const Report* report, const std::string& dir, Logger* logger);
std::string dump_xml(const Report* report, const std::string& dir, Logger* logger);
std::string dump_plist(const Report* report, const std::string& dir, Logger* logger);

}  // namespace corvane
