#pragma once
#include <string>

namespace corvane {

/// The first thing wrong with a capture file: where (a JSON pointer into the document, "" for the
/// whole document) and what. Reported as "CORVANE_CAPTURE: {file}: {pointer}: {message}".
struct CaptureProblem {
  std::string pointer;
  std::string message;
};

}  // namespace corvane
