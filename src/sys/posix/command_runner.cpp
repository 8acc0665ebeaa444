#include "sys/command_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sys/utf8.h"

extern char** environ;

namespace corvane {

namespace {
/// No command this program runs prints more than a few KiB.
constexpr std::size_t kMaxOutput = 16u << 20;
}  // namespace

CommandResult ProcessRunner::run(const std::vector<std::string>& argv, bool merge_stderr) {
  return spawn(argv, merge_stderr, false);
}

CommandResult ProcessRunner::run_raw(const std::vector<std::string>& argv, bool merge_stderr) {
  return spawn(argv, merge_stderr, true);
}

int ProcessRunner::run_on_console(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

CommandResult ProcessRunner::spawn(const std::vector<std::string>& argv, bool merge_stderr,
                                   bool raw_output) {
  CommandResult result;
  if (argv.empty()) return result;
  int fds[2];
#ifdef __APPLE__
  // macOS has no pipe2: the flag is set right after, before any child can be started here.
  if (::pipe(fds) != 0) return result;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#else
  if (::pipe2(fds, O_CLOEXEC) != 0) return result;
#endif

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (merge_stderr) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return result;
  }

  std::string raw;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past the cap the rest is read and dropped: the child must not block on a full pipe.
    if (raw.size() < kMaxOutput) {
      raw.append(buffer, std::min(static_cast<std::size_t>(n), kMaxOutput - raw.size()));
    }
  }
  ::close(fds[0]);

  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // posix_spawnp reports a missing program only through the child's exit status 127.
  result.started = !(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 127 && raw.empty());
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.output = raw_output ? std::move(raw) : to_valid_utf8(raw);
  return result;
}

}  // namespace corvane
