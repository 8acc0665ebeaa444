#include "core/version_fetch.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <system_error>

#include "core/app_info.h"
#include "sys/worker.h"

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_LEAK_CHECK 1
#endif
#endif
#ifdef CORVANE_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace corvane {

namespace {
std::atomic<bool> g_left_running{false};
}  // namespace

struct VersionFetch::State {
  std::unique_ptr<HttpClient> http;
  std::string url;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::string version;
};

VersionFetch::VersionFetch(std::unique_ptr<HttpClient> http, std::string url)
    : state_(std::make_shared<State>()) {
  state_->http = std::move(http);
  state_->url = std::move(url);
  // The worker holds the state too: dropped in flight, it still finds everything it uses.
  auto work = [state = state_] {
    std::string version;
    try {
      version = fetch_version(*state->http, state->url);
    } catch (...) {
      // Ctrl+C ends the request early; the interrupt itself is the main thread's to handle.
      version = std::string(AppInfo::kFallbackVersion);
    }
    // The client's connections are closed here, before the fetch counts as finished, so that a
    // joined worker has nothing left to do.
    state->http.reset();
    const std::lock_guard lock(state->mutex);
    state->version = std::move(version);
    state->done = true;
    state->finished.notify_all();
  };
  try {
    worker_ = start_worker(work);
  } catch (const std::system_error&) {
    work();  // no thread to spare: fetched here, as a run without workers would
  }
}

VersionFetch::~VersionFetch() {
  bool done = false;
  {
    const std::lock_guard lock(state_->mutex);
    done = state_->done;
  }
  if (done) {
    if (worker_.joinable()) worker_.join();
    return;
  }
  g_left_running = true;
  worker_.detach();
}

std::string VersionFetch::version() {
  std::unique_lock lock(state_->mutex);
  state_->finished.wait(lock, [this] { return state_->done; });
  return state_->version;
}

bool VersionFetch::left_running() { return g_left_running; }

int end_process(int status) {
  if (!VersionFetch::left_running()) return status;
  // Whatever the run wrote is out before the process ends under the worker.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
#ifdef CORVANE_LEAK_CHECK
  // The exit-time leak check is skipped by _Exit: it runs here instead.
  __lsan_do_leak_check();
#endif
  std::_Exit(status);
}

}  // namespace corvane
