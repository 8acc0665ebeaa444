#pragma once
#include <stdexcept>
#include <string>

#include "model/report.h"

namespace corvane {

/// A Report value that a dump format cannot carry; the writer logs it and stops.
class UnsupportedValue : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The Report as the JSON dump holds it: four-space indent, insertion order, every non-ASCII
/// character as a lower-case \u escape. Invalid UTF-8 becomes U+FFFD. No final line break.
std::string to_json(const Report& report);

/// The Report as one XML document under a single root element; see docs/xml-dump.md for the
/// conventions. Every Report that holds maps, lists, texts, integers, reals, true/false and null
/// can be read back from it exactly. Raises UnsupportedValue for binary values and for a Report
/// that is neither a map nor null.
std::string to_xml(const Report& report);

/// The Report as an Apple XML property list 1.0, keys in insertion order. Raises
/// UnsupportedValue for what the format cannot carry: null, binary values, a non-finite real, a
/// text or key holding a control character other than tab, line feed and carriage return, and a
/// Report that is not a map (a null Report is the empty one).
std::string to_plist(const Report& report);

}  // namespace corvane
