#include "sys/posix/name_lookup.h"

// getaddrinfo_a: glibc's asynchronous resolver, so the wait can be bounded and interrupted.
#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "sys/http_client.h"
#include "sys/interrupt.h"

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

/// One asynchronous lookup. Heap-held: glibc keeps a pointer to it until the lookup ends.
struct Lookup {
  std::string host;
  addrinfo hints{};
  gaicb request{};
  gaicb* list[1] = {&request};
};

}  // namespace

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
  std::vector<std::string> addresses;
  for (const addrinfo* ai = lookup->request.ar_result; ai; ai = ai->ai_next) {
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
  freeaddrinfo(lookup->request.ar_result);
  delete lookup;
  if (addresses.empty()) {
    throw HttpError(HttpErrorKind::kConnect, "Could not resolve host: " + host + " (" + url + ")");
  }
  std::string joined;
  for (const auto& address : addresses) joined += (joined.empty() ? "" : ",") + address;
  return joined;
}

}  // namespace corvane
