#pragma once
#include <memory>
#include <string>
#include <thread>

#include "sys/http_client.h"

namespace corvane {

/// The version manifest's fetch (`fetch_version`), started at start-up on a worker thread of its
/// own so that nothing waits for it until the version is shown. The worker touches nothing but
/// its own client, the address and its result.
class VersionFetch {
 public:
  /// Starts fetching `url` with `http`, which only the worker uses from here on.
  VersionFetch(std::unique_ptr<HttpClient> http, std::string url);
  /// A finished fetch is joined. One still in flight is left to its worker: `left_running` then
  /// tells the end of the process not to run the static destructors under it.
  ~VersionFetch();
  VersionFetch(const VersionFetch&) = delete;
  VersionFetch& operator=(const VersionFetch&) = delete;

  /// The manifest's version, or the fallback text: waits for the fetch, which its request
  /// time-out bounds.
  std::string version();

  /// True once a fetch was dropped while still in flight: the process must end without its
  /// static destructors (see `end_process`).
  static bool left_running();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread worker_;
};

/// The end of the process with `status`. Normally returns `status` for `main` to return. When a
/// dropped fetch is still in flight, flushes the standard streams and ends the process at once,
/// so that no static destructor or library clean-up runs under the worker.
int end_process(int status);

}  // namespace corvane
