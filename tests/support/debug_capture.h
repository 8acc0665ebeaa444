#pragma once
#include <iostream>
#include <sstream>
#include <string>

#include "core/debugger.h"

namespace corvane::testing {

/// Turns debug output on and captures it for the life of the object.
class DebugCapture {
 public:
  DebugCapture() {
    Debugger.toggle(true);
    Debugger.set_output(out_);
  }
  ~DebugCapture() {
    Debugger.toggle(false);
    Debugger.set_output(std::cout);
  }
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  std::string text() const { return out_.str(); }
  void clear() { out_.str(""); }

 private:
  std::ostringstream out_;
};

}  // namespace corvane::testing
