#include "sys/posix/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "sys/http_client.h"
#include "sys/interrupt.h"
#include "sys/worker.h"

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

/// The resolver's addresses as `look_up` joins them; "" when there is none.
std::string join_addresses(const addrinfo* first) {
  std::vector<std::string> addresses;
  for (const addrinfo* ai = first; ai; ai = ai->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    std::string address;
    if (ai->ai_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr, text,
                sizeof text);
      address = text;
    } else if (ai->ai_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr, text,
                sizeof text);
      address = std::string("[") + text + "]";
    } else {
      continue;
    }
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
      addresses.push_back(std::move(address));
    }
  }
  std::string joined;
  for (const auto& address : addresses) joined += (joined.empty() ? "" : ",") + address;
  return joined;
}

#if defined(__GLIBC__)
/// One asynchronous lookup. Heap-held: glibc keeps a pointer to it until the lookup ends.
struct Lookup {
  std::string host;
  addrinfo hints{};
  gaicb request{};
  gaicb* list[1] = {&request};
};

#endif

/// Waits in short slices until `done` says so, the time-out passes or Ctrl+C is pressed, so
/// Ctrl+C is noticed however the signal meets the wait. Gives whether it was done.
template <typename Done>
bool wait_sliced(long timeout_ms, const std::string& url, Done done) {
  const auto start = Clock::now();
  constexpr long kSliceMs = 100;
  while (true) {
    const long waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const bool late = timeout_ms > 0 && waited >= timeout_ms;
    if (late || interrupt_requested()) {
      if (!late) throw Interrupted{};
      throw HttpError(
          HttpErrorKind::kTimeout,
          "Resolving timed out after " + std::to_string(waited) + " milliseconds (" + url + ")");
    }
    const long slice = timeout_ms > 0 ? std::min(kSliceMs, timeout_ms - waited) : kSliceMs;
    if (done(std::chrono::milliseconds(slice))) return true;
  }
}

}  // namespace

std::string look_up_on_thread(const std::string& host, const std::string& url, long timeout_ms) {
  // The resolver's own call cannot be bounded: it runs on a thread of its own, which owns its
  // half of the shared state and is left to finish alone when the wait gives up.
  struct Shared {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::string joined;
  };
  auto shared = std::make_shared<Shared>();
  start_worker([shared, host] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    std::string joined;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) == 0) {
      joined = join_addresses(result);
      freeaddrinfo(result);
    }
    const std::lock_guard lock(shared->mutex);
    shared->done = true;
    shared->joined = std::move(joined);
    shared->ended.notify_all();
  }).detach();
  wait_sliced(timeout_ms, url, [&](std::chrono::milliseconds slice) {
    std::unique_lock lock(shared->mutex);
    return shared->ended.wait_for(lock, slice, [&] { return shared->done; });
  });
  const std::lock_guard lock(shared->mutex);
  if (shared->joined.empty()) {
    throw HttpError(HttpErrorKind::kConnect, "Could not resolve host: " + host + " (" + url + ")");
  }
  return shared->joined;
}

#if !defined(__GLIBC__)
// Systems without glibc's asynchronous resolver (macOS) bound the lookup through a thread.
std::string look_up(const std::string& host, const std::string& url, long timeout_ms) {
  return look_up_on_thread(host, url, timeout_ms);
}
#else
// getaddrinfo_a: glibc's asynchronous resolver, so the wait can be bounded and interrupted
// without a thread left behind.
std::string look_up(const std::string& host, const std::string& url, long timeout_ms) {
  auto* lookup = new Lookup;
  lookup->host = host;
  lookup->hints.ai_family = AF_UNSPEC;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->request.ar_name = lookup->host.c_str();
  lookup->request.ar_request = &lookup->hints;
  if (getaddrinfo_a(GAI_NOWAIT, lookup->list, 1, nullptr) != 0) {
    delete lookup;
    throw HttpError(HttpErrorKind::kConnect, "Could not resolve host: " + host + " (" + url + ")");
  }
  const auto start = Clock::now();
  // Waits in short slices, so Ctrl+C is noticed however the signal meets the wait.
  constexpr long kSliceMs = 100;
  int status = EAI_INPROGRESS;
  while ((status = gai_error(&lookup->request)) == EAI_INPROGRESS) {
    const long waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const bool late = timeout_ms > 0 && waited >= timeout_ms;
    if (late || interrupt_requested()) {
      // A lookup glibc cannot cancel still writes into `lookup`: it is left to glibc for good.
      const int cancelled = gai_cancel(&lookup->request);
      if (cancelled == EAI_ALLDONE && lookup->request.ar_result) {
        freeaddrinfo(lookup->request.ar_result);
      }
      if (cancelled != EAI_NOTCANCELED) delete lookup;
      if (!late) throw Interrupted{};
      throw HttpError(
          HttpErrorKind::kTimeout,
          "Resolving timed out after " + std::to_string(waited) + " milliseconds (" + url + ")");
    }
    const long slice = timeout_ms > 0 ? std::min(kSliceMs, timeout_ms - waited) : kSliceMs;
    const timespec wait{slice / 1000, (slice % 1000) * 1000000};
    const gaicb* const pending[1] = {&lookup->request};
    gai_suspend(pending, 1, &wait);
  }
  if (status != 0) {
    delete lookup;
    throw HttpError(HttpErrorKind::kConnect, "Could not resolve host: " + host + " (" + url + ")");
  }
  const std::string joined = join_addresses(lookup->request.ar_result);
  freeaddrinfo(lookup->request.ar_result);
  delete lookup;
  if (joined.empty()) {
    throw HttpError(HttpErrorKind::kConnect, "Could not resolve host: " + host + " (" + url + ")");
  }
  return joined;
}
#endif

}  // namespace corvane
