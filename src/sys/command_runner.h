#pragma once
#include <string>
#include <vector>

namespace corvane {

struct CommandResult {
  bool started = false;  ///< false when the program was not found or could not be run
  int status = -1;       ///< exit status; -1 when it did not exit normally
  std::string output;    ///< stdout (and stderr when merged), repaired to valid UTF-8;
                         ///< byte for byte from `run_raw`
};

/// Runs a program found on PATH with an argument vector: no shell is ever involved.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual CommandResult run(const std::vector<std::string>& argv, bool merge_stderr = false) = 0;
  /// Like `run`, but the output is kept byte for byte: for binary output such as SMBIOS
  /// structures, which the UTF-8 repair would corrupt. The default suits runners whose `run`
  /// already hands back the bytes it was given (test tables).
  virtual CommandResult run_raw(const std::vector<std::string>& argv, bool merge_stderr = false) {
    return run(argv, merge_stderr);
  }
  /// Tells that `run` with these arguments will follow: a runner may start the program now and
  /// hand its result to that `run`. Runners that answer from a table ignore it (the default).
  virtual void start(const std::vector<std::string>& argv, bool merge_stderr = false) {
    (void)argv;
    (void)merge_stderr;
  }
  /// Runs a program on the user's console: its output goes to the console, not back here. For
  /// commands that act on the console they are attached to (`cls` clears that console, so its
  /// captured output would clear nothing). Returns the exit status, -1 when it did not run.
  /// The default runs it through `run` and drops the output: runners without a console of
  /// their own (test tables, captures) only note the call.
  virtual int run_on_console(const std::vector<std::string>& argv) { return run(argv).status; }
};

/// The real runner: posix_spawnp (CreateProcessW on Windows) with stdout captured through a
/// pipe; stdin is inherited (sudo asks for its password on the terminal).
class ProcessRunner final : public CommandRunner {
 public:
  CommandResult run(const std::vector<std::string>& argv, bool merge_stderr = false) override;
  CommandResult run_raw(const std::vector<std::string>& argv, bool merge_stderr = false) override;
  int run_on_console(const std::vector<std::string>& argv) override;

 private:
  CommandResult spawn(const std::vector<std::string>& argv, bool merge_stderr, bool raw_output);
};

}  // namespace corvane
