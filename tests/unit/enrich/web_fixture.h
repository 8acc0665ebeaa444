#pragma once
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
  if (text.str().empty()) throw std::runtime_error("missing fixture " + name);
  return text.str();
}

/// The server's record of requests once it holds at least `count` of them. The server writes
/// its record after sending the answer, so the client can be a moment ahead of it.
inline std::vector<LoopbackServer::Recorded> requests_seen(const LoopbackServer& server,
                                                           std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  auto requests = server.requests();
  while (requests.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    requests = server.requests();
  }
  return requests;
}

/// One debug line as `log_dbg` writes it.
inline std::string dbg(const std::string& text, const std::string& color) {
  return color_text(text, color) + "\n";
}

}  // namespace corvane::testing::web
