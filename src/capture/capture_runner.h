#pragma once
#include <string>
#include <vector>

#include "capture/capture.h"
#include "sys/command_runner.h"

namespace corvane {

/// A captured machine's commands: each run is answered from the capture's `commands` records,
/// the first whose argument vector equals the run's; a vector without a record cannot be
/// started, as on a machine that lacks the program.
class CaptureRunner final : public CommandRunner {
 public:
  /// `commands` is a checked `commands` list.
  explicit CaptureRunner(const CaptureJson& commands);

  CommandResult run(const std::vector<std::string>& argv, bool merge_stderr = false) override;
  CommandResult run_raw(const std::vector<std::string>& argv, bool merge_stderr = false) override;

 private:
  struct Record {
    std::vector<std::string> argv;
    int status = -1;
    std::string out;  ///< standard output (with standard error already in it when merged)
    std::string err;
  };

  const Record* find(const std::vector<std::string>& argv) const;

  std::vector<Record> records_;
};

}  // namespace corvane
