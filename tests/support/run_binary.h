#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

struct RunResult {
  int status = -1;  ///< exit status; -1 when killed by a signal or timed out
  bool timed_out = false;
  std::string out;
  std::string err;
  long max_rss_kib = 0;  ///< peak resident memory of the child
};

struct RunOptions {
  std::vector<std::string> args;
  /// Text written to stdin, then stdin is closed. Absent: stdin is /dev/null.
  std::optional<std::string> input;
  /// Added to (or replacing in) the environment; a value of "\x01" removes the variable.
  std::map<std::string, std::string> env;
  std::string cwd;
  int timeout_seconds = 30;
  /// Run as this user and group id (needs root); -1 keeps ours.
  int uid = -1;
  /// When set, stdin stays open after `input` and SIGINT is sent once stdout holds this text.
  std::string interrupt_when;
};

/// Runs the real corvane binary (or `program` when given) and waits for it.
RunResult run_binary(const RunOptions& options, const std::string& program = CORVANE_BINARY);

/// Environment that keeps a run offline-fast and away from the real services: every service
/// address points at a closed loopback port and HOME at `home`.
std::map<std::string, std::string> isolated_env(const std::string& home);

}  // namespace corvane::testing
