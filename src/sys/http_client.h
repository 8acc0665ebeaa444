#pragma once
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  long status = 0;   ///< final HTTP status, after redirects
  std::string body;  ///< repaired to valid UTF-8
  /// The body as sent was not valid UTF-8: `body` holds U+FFFD where its stray bytes were. A
  /// reader that must not take a repaired text (a codename cut from a page) looks here.
  bool repaired = false;
};

enum class HttpErrorKind {
  kConnect,      ///< no connection: refused, unreachable, name not resolved, TLS failure
  kTimeout,      ///< no connection within the time-out
  kReadTimeout,  ///< connected, but the answer did not arrive within the time-out
  kOther,        ///< anything else (bad URL, too many redirects, body too large, ...)
};

/// A failed request: no HTTP answer arrived. An HTTP error status is not an HttpError.
class HttpError : public std::runtime_error {
 public:
  HttpError(HttpErrorKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  HttpErrorKind kind() const { return kind_; }

 private:
  HttpErrorKind kind_;
};

/// One GET as `HttpClient::get` takes it.
struct HttpRequest {
  std::string url;
  HttpHeaders headers;
  long timeout_seconds = 5;
  bool operator==(const HttpRequest&) const = default;
};

/// How one request ended: the answer, or the exception `get` would have thrown.
struct HttpOutcome {
  std::optional<HttpResponse> response;
  std::exception_ptr error;
};

/// A request to start ahead of the `get` that will ask for it, and what its outcome makes
/// certain: `then` (may be empty) is told the outcome, on the client's own thread, and gives
/// the requests the caller will now certainly make too. It may read only its arguments.
struct HttpPrefetch {
  HttpRequest request;
  std::function<std::vector<HttpPrefetch>(const HttpOutcome&)> then;
};

/// GET with a time-out (seconds, covering the whole request) and optional headers; redirects
/// are followed and TLS is verified.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual HttpResponse get(const std::string& url, const HttpHeaders& headers = {},
                           long timeout_seconds = 5) = 0;

  /// Starts `requests` now, side by side, ahead of the `get`s that will ask for them: each
  /// later `get` of an equal request takes one such outcome (its answer, or its error thrown)
  /// instead of asking again. Only requests the caller will certainly `get` belong here. This
  /// default starts nothing, so every `get` asks when it is made, one after the other.
  virtual void prefetch(std::vector<HttpPrefetch> requests) { (void)requests; }
  /// Whether `prefetch` starts anything: callers need not plan requests for a client that
  /// asks each one when it is made.
  virtual bool prefetches() const { return false; }
};

}  // namespace corvane
