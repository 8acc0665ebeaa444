#include "sys/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "sys/interrupt.h"
#include "sys/utf8.h"

namespace corvane {

void StdConsole::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::optional<std::string> StdConsole::read_line() {
  std::fflush(stdout);
  // Raw reads, so Ctrl+C (EINTR) is noticed while the program waits for an answer.
  for (;;) {
    const auto newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return to_valid_utf8(line);
    }
    if (eof_) {
      if (pending_.empty()) return std::nullopt;
      std::string line = std::move(pending_);
      pending_.clear();
      return to_valid_utf8(line);
    }
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        throw_if_interrupted();
        continue;
      }
      eof_ = true;
    } else if (n == 0) {
      eof_ = true;
    } else {
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace corvane
