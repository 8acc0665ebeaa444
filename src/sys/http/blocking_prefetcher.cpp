#include "sys/http/blocking_prefetcher.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "sys/http/url.h"

namespace corvane {

namespace {

// Requests are counted per scheme, host and port.
std::string blocking_host_key(const std::string& url) {
  const auto u = parse_url(url);
  return u ? u->scheme + "://" + u->host + ":" + std::to_string(u->port) : url;
}

}  // namespace

BlockingPrefetcher::BlockingPrefetcher(Perform perform, long max_per_host)
    : perform_(std::move(perform)), max_per_host_(std::max(1L, max_per_host)) {}

BlockingPrefetcher::~BlockingPrefetcher() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  ready_cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void BlockingPrefetcher::add(std::vector<HttpPrefetch> requests) {
  {
    std::lock_guard lock(mutex_);
    queue(std::move(requests));
  }
  ready_cv_.notify_all();
}

std::optional<HttpOutcome> BlockingPrefetcher::take(const HttpRequest& request) {
  std::unique_lock lock(mutex_);
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.request == request; });
  if (it == entries_.end()) return std::nullopt;
  done_cv_.wait(lock, [&] { return it->done; });
  HttpOutcome outcome = std::move(it->outcome);
  entries_.erase(it);
  return outcome;
}

void BlockingPrefetcher::queue(std::vector<HttpPrefetch> requests) {
  for (auto& r : requests) {
    entries_.push_back(Entry{std::move(r.request), false, {}});
    Entry* entry = &entries_.back();
    waiting_.push_back(Job{entry, std::move(r.then), blocking_host_key(entry->request.url)});
  }
  release();
}

// Moves every job whose host has room to `ready_`, in order, with a thread free for each.
void BlockingPrefetcher::release() {
  if (stop_) return;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (per_host_[it->host] < max_per_host_) {
      ++per_host_[it->host];
      ready_.push_back(std::move(*it));
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  while (idle_ < ready_.size()) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // No thread for the rest: they are forgotten, and their `get`s ask for themselves.
      while (idle_ < ready_.size()) {
        const Job job = std::move(ready_.back());
        ready_.pop_back();
        --per_host_[job.host];
        entries_.remove_if([&](const Entry& e) { return &e == job.entry; });
      }
      return;
    }
    ++idle_;
  }
}

void BlockingPrefetcher::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      ready_cv_.wait(lock, [&] { return stop_ || !ready_.empty(); });
      if (stop_) return;
      job = std::move(ready_.front());
      ready_.pop_front();
      --idle_;
    }
    HttpOutcome outcome;
    try {
      outcome.response = perform_(job.entry->request);
    } catch (...) {
      outcome.error = std::current_exception();
    }
    finish(std::move(job), std::move(outcome));
  }
}

// Keeps the outcome for its `take`, after queueing what it makes certain: a `get` that has read
// this outcome finds those already under way.
void BlockingPrefetcher::finish(Job job, HttpOutcome outcome) {
  std::vector<HttpPrefetch> next;
  if (job.then) {
    try {
      next = job.then(outcome);
    } catch (...) {
      next.clear();  // a follow-up that cannot be worked out is left to the caller's `get`
    }
  }
  {
    std::lock_guard lock(mutex_);
    --per_host_[job.host];
    ++idle_;
    job.entry->outcome = std::move(outcome);
    job.entry->done = true;
    queue(std::move(next));
    release();
  }
  ready_cv_.notify_all();
  done_cv_.notify_all();
}

}  // namespace corvane
