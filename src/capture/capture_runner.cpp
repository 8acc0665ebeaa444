/*
 * Replays recorded command results without starting a process. The constructor decodes each record
 * once, run_raw looks the argument vector up and returns the recorded bytes, and run passes that
 * output through a UTF-8 conversion.
 */
#include "capture/capture_runner.h"

#include "capture/base64.h"
#include "sys/utf8.h"

namespace corvane {

namespace {

// The text key wins when both are present. Neither key, or base64 that does not decode, gives
// empty output.
std::string bytes_of(const CaptureJson& record, const char* text_key, const char* base64_key) {
  if (const auto it = record.find(text_key); it != record.end()) return it->get<std::string>();
  if (const auto it = record.find(base64_key); it != record.end()) {
    return base64_decode(it->get<std::string>()).value_or("");
  }
  return {};
}

}  // namespace

CaptureRunner::CaptureRunner(const CaptureJson& commands) {
  if (!commands.is_array()) return;
  for (const auto& command : commands) {
    records_.push_back(Record{command.at("argv").get<std::vector<std::string>>(),
                              command.at("status").get<int>(),
                              bytes_of(command, "stdout", "stdout_base64"),
                              bytes_of(command, "stderr", "stderr_base64")});
  }
}

const CaptureRunner::Record* CaptureRunner::find(const std::vector<std::string>& argv) const {
  for (const auto& record : records_) {
    if (record.argv == argv) return &record;
  }
  return nullptr;
}

CommandResult CaptureRunner::run_raw(const std::vector<std::string>& argv, bool merge_stderr) {
  const Record* record = find(argv);
  if (record == nullptr) return CommandResult{};
  // Merging appends all of standard error after standard output; the order in which the two were
  // once interleaved is not kept.
  return CommandResult{true, record->status,
                       merge_stderr ? record->out + record->err : record->out};
}

CommandResult CaptureRunner::run(const std::vector<std::string>& argv, bool merge_stderr) {
  auto result = run_raw(argv, merge_stderr);
  result.output = to_valid_utf8(result.output);
  return result;
}

}  // namespace corvane
