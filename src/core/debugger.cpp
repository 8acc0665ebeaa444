#include "core/debugger.h"

#include <cstdio>
#include <string>

namespace corvane {

DebuggerInst Debugger;

void DebuggerInst::log_dbg(std::string_view contents) {
  if (!debug) return;
  if (out_) {
    *out_ << contents << '\n';
    return;
  }
  std::string line(contents);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace corvane
