#pragma once
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  long status = 0;   ///< final HTTP status, after redirects
  std::string body;  ///< repaired to valid UTF-8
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

/// GET with a time-out (seconds, covering the whole request) and optional headers; redirects
/// are followed and TLS is verified.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual HttpResponse get(const std::string& url, const HttpHeaders& headers = {},
                           long timeout_seconds = 5) = 0;
};

}  // namespace corvane
