/*
 * Loads saved web pages and builds expected debug lines for the tests of online lookups.
 */
#pragma once
#include <fstream>
#include <sstream>
#include <string>

#include "core/debugger.h"
#include "core/style.h"
#include "support/debug_capture.h"
#include "support/loopback_server.h"

namespace corvane::testing::web {

/// A page under tests/fixtures/web.
inline std::string web_fixture(const std::string& name) {
  std::ifstream in(std::string(CORVANE_FIXTURES_DIR) + "/web/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file counts as missing too, so a wrong name fails here and not as a puzzling mismatch
  // later.
  if (text.str().empty()) throw std::runtime_error("missing fixture " + name);
  return text.str();
}

/// One debug line as `log_dbg` writes it.
inline std::string dbg(const std::string& text, const std::string& color) {
  return color_text(text, color) + "\n";
}

}  // namespace corvane::testing::web
