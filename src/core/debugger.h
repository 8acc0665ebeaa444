#pragma once
#include <ostream>
#include <string_view>

namespace corvane {

/// The program's debug output: console only, shown only in debug mode. Callers colour their
/// lines themselves with `color_text`.
class DebuggerInst {
 public:
  bool debug = false;

  void toggle(bool on) { debug = on; }
  /// Writes `contents` and a line break when debug output is on; nothing otherwise.
  void log_dbg(std::string_view contents = "\n");
  /// Where the lines go (stdout unless a test says otherwise).
  void set_output(std::ostream& out) { out_ = &out; }

 private:
  std::ostream* out_ = nullptr;
};

/// The one instance, program-wide.
extern DebuggerInst Debugger;

}  // namespace corvane
