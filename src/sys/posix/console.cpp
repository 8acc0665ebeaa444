#include "sys/console.h"

#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "sys/interrupt.h"
#include "sys/utf8.h"

namespace corvane {

namespace {

// Waits until stdin can be read. SIGINT stays blocked from the flag check until pselect
// unblocks it atomically for the wait, so a Ctrl+C that lands just before the wait is not lost
// (a plain read() would then block for good).
void wait_for_input() {
  sigset_t block;
  sigset_t old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigprocmask(SIG_BLOCK, &block, &old);
  if (!interrupt_requested()) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(STDIN_FILENO, &readable);
    ::pselect(STDIN_FILENO + 1, &readable, nullptr, nullptr, nullptr, &old);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  throw_if_interrupted();
}

}  // namespace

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
    wait_for_input();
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
