#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sys/http_client.h"

namespace corvane {

/// Prefetched requests for a client whose requests block (WinHTTP's synchronous calls): each
/// runs through `perform` on a thread of this object, at most `max_per_host` at once to one
/// scheme, host and port; the others wait, in the order given, and each one's time-out starts
/// when it starts, as a `get` made then would. `then` follow-ups are queued from the outcome
/// before the `take` that waits for it returns. `perform` is called from several threads at
/// once and is what `get` does; what it throws is the request's error.
class BlockingPrefetcher {
 public:
  using Perform = std::function<HttpResponse(const HttpRequest&)>;

  BlockingPrefetcher(Perform perform, long max_per_host);
  /// Waits for the requests under way (each bounded by its own time-out); starts no more.
  ~BlockingPrefetcher();
  BlockingPrefetcher(const BlockingPrefetcher&) = delete;
  BlockingPrefetcher& operator=(const BlockingPrefetcher&) = delete;

  void add(std::vector<HttpPrefetch> requests);
  /// The outcome of a prefetched request equal to `request`, once it is there; absent when none
  /// was prefetched (or each was taken already).
  std::optional<HttpOutcome> take(const HttpRequest& request);

 private:
  struct Entry {
    HttpRequest request;
    bool done = false;
    HttpOutcome outcome;
  };
  struct Job {
    Entry* entry = nullptr;
    std::function<std::vector<HttpPrefetch>(const HttpOutcome&)> then;
    std::string host;
  };

  void queue(std::vector<HttpPrefetch> requests);  // under mutex_
  void release();                                  // under mutex_
  void work();
  void finish(Job job, HttpOutcome outcome);

  const Perform perform_;
  const long max_per_host_;
  std::mutex mutex_;
  std::condition_variable ready_cv_;  // a job may start, or stop
  std::condition_variable done_cv_;   // an outcome is there
  std::list<Entry> entries_;          // prefetched and not taken yet; addresses stay put
  std::deque<Job> waiting_;           // not released: their host has its fill under way
  std::deque<Job> ready_;             // released, for the next free thread
  std::map<std::string, long> per_host_;
  std::size_t idle_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace corvane
