#pragma once
#include <future>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "sys/command_runner.h"

namespace corvane {

/// A runner that starts a program before its output is wanted: `start` runs it through the
/// inner runner on a worker thread, and the first `run` asking for the same arguments and
/// stream choice takes that result instead of running the program again. Everything else
/// passes straight to the inner runner. Used from one thread; the inner runner must allow
/// calls from several.
class PrestartRunner final : public CommandRunner {
 public:
  explicit PrestartRunner(CommandRunner& inner) : inner_(inner) {}
  /// Waits for the programs started and never asked for.
  ~PrestartRunner() override;
  PrestartRunner(const PrestartRunner&) = delete;
  PrestartRunner& operator=(const PrestartRunner&) = delete;

  CommandResult run(const std::vector<std::string>& argv, bool merge_stderr = false) override;
  CommandResult run_raw(const std::vector<std::string>& argv, bool merge_stderr = false) override;
  void start(const std::vector<std::string>& argv, bool merge_stderr = false) override;

 private:
  struct Started {
    std::vector<std::string> argv;
    bool merge_stderr;
    std::future<CommandResult> result;
    std::thread worker;
  };

  CommandRunner& inner_;
  std::list<Started> started_;
};

}  // namespace corvane
