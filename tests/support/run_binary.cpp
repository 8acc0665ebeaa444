/*
 * Runs a program as a child process and collects its output, exit status and peak memory.
 * run_binary merges the environment, spawns the child on pipes, writes any input, then polls
 * stdout and stderr until both close or the time runs out, and reaps the child last. isolated_env
 * builds a map that a caller can pass as the env of the options.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "support/loopback_server.h"

extern char** environ;

namespace corvane::testing {

RunResult run_binary(const RunOptions& options, const std::string& program) {
  RunResult result;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the parent's pipe ends out of the child, which would otherwise hold the
  // write end of its own stdin and never see it end. The duplicates placed on the standard streams
  // do not inherit the flag.
  if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC)) {
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.input) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Splits at the first equals sign, so a value may contain more of them: "A=b=c" gives A and
    // "b=c".
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : options.env) {
    if (v == "\x01") {
      env.erase(k);
    } else {
      env[k] = v;
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The pointers are taken only once env_strings is complete, because growing that vector could
  // move the texts they point to.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  // Another user: through setpriv, which drops to it before running the program.
  std::vector<std::string> argv_strings{program};
  std::string real_program = program;
  if (options.uid >= 0) {
    const std::string id = std::to_string(options.uid);
    // The program becomes an argument of setpriv, and the caller's arguments are appended after
    // it.
    argv_strings = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", program};
    real_program = "/usr/bin/setpriv";
  }
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, real_program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The child's pipe ends are closed here as well: stdout and stderr reach their end only when no
  // process holds a write end.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return result;
  }
  // With SIGPIPE ignored, a child that exits without reading its input makes write fail, which
  // ends the loop, instead of killing the test process.
  if (options.input) {
    ::signal(SIGPIPE, SIG_IGN);
    const std::string& text = *options.input;
    std::size_t off = 0;
    while (off < text.size()) {
      const ssize_t n = ::write(in_pipe[1], text.data() + off, text.size() - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
  }
  const bool hold_stdin = !options.interrupt_when.empty();
  bool interrupted = false;
  if (!hold_stdin) ::close(in_pipe[1]);

  // One deadline covers the whole loop, so output that keeps trickling in does not extend it.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up also leads to a read, which returns either remaining data or the zero that marks
      // the end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[8192];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll skips a negative descriptor, and the cleanup after the loop does not close it a
        // second time.
        fds[i].fd = -1;
        --open_count;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      }
      // Searches all output so far, so a text split across two reads is still found. The flag
      // limits this to one signal.
      if (hold_stdin && !interrupted && result.out.find(options.interrupt_when) != std::string::npos) {
        interrupted = true;
        ::kill(pid, SIGINT);
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  if (hold_stdin) ::close(in_pipe[1]);
  int wstatus = 0;
  rusage usage{};
  ::wait4(pid, &wstatus, 0, &usage);
  result.max_rss_kib = usage.ru_maxrss;
  // A timeout gives -1 even if the child managed to exit normally before the kill.
  result.status = (!result.timed_out && WIFEXITED(wstatus)) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

std::map<std::string, std::string> isolated_env(const std::string& home) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port());
  return {
      {"HOME", home},
      {"CORVANE_PROBE_URL", dead},
      {"CORVANE_VERSION_URL", dead + "/version.json"},
      {"CORVANE_ISSUES_URL", dead + "/issues"},
      {"CORVANE_DEVICEHUNT_URL", dead},
      {"CORVANE_PCIIDS_URL", dead},
      {"CORVANE_ARK_URL", dead},
      {"CORVANE_WIKICHIP_URL", dead},
  };
}

}  // namespace corvane::testing
