#include "sys/prestart_runner.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "sys/worker.h"

namespace corvane {

PrestartRunner::~PrestartRunner() {
  for (auto& started : started_) started.worker.join();
}

void PrestartRunner::start(const std::vector<std::string>& argv, bool merge_stderr) {
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto result = promise->get_future();
  std::thread worker;
  try {
    worker = start_worker([this, argv, merge_stderr, promise] {
      try {
        promise->set_value(inner_.run(argv, merge_stderr));
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
  } catch (const std::system_error&) {
    return;  // no thread to spare: the program runs when it is asked for, as any other
  }
  started_.push_back(Started{argv, merge_stderr, std::move(result), std::move(worker)});
}

CommandResult PrestartRunner::run(const std::vector<std::string>& argv, bool merge_stderr) {
  const auto it = std::find_if(started_.begin(), started_.end(), [&](const Started& started) {
    return started.argv == argv && started.merge_stderr == merge_stderr;
  });
  if (it == started_.end()) return inner_.run(argv, merge_stderr);
  it->worker.join();
  auto result = std::move(it->result);
  started_.erase(it);
  return result.get();
}

CommandResult PrestartRunner::run_raw(const std::vector<std::string>& argv, bool merge_stderr) {
  return inner_.run_raw(argv, merge_stderr);
}

}  // namespace corvane
