#pragma once
#include <string>

namespace corvane {

/// Ends the program from deep inside: thrown, never `exit()`, and turned by `main` into the
/// closing steps and this status. `message`, when set, goes to the error stream. Not a
/// std::exception, so handlers of ordinary failures never swallow it.
struct ExitRequest {
  int status = 0;
  std::string message;
};

}  // namespace corvane
