#include "sys/winhttp_client.h"

// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "sys/curl_http_client.h"
#include "sys/http/url.h"
#include "sys/http/winhttp_rules.h"
#include "sys/interrupt.h"
#include "sys/utf8.h"

namespace corvane {

static_assert(winhttp_error::kTimeout == ERROR_WINHTTP_TIMEOUT);
static_assert(winhttp_error::kInternalError == ERROR_WINHTTP_INTERNAL_ERROR);
static_assert(winhttp_error::kInvalidUrl == ERROR_WINHTTP_INVALID_URL);
static_assert(winhttp_error::kUnrecognizedScheme == ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
static_assert(winhttp_error::kNameNotResolved == ERROR_WINHTTP_NAME_NOT_RESOLVED);
static_assert(winhttp_error::kOperationCancelled == ERROR_WINHTTP_OPERATION_CANCELLED);
static_assert(winhttp_error::kCannotConnect == ERROR_WINHTTP_CANNOT_CONNECT);
static_assert(winhttp_error::kConnectionError == ERROR_WINHTTP_CONNECTION_ERROR);
static_assert(winhttp_error::kResendRequest == ERROR_WINHTTP_RESEND_REQUEST);
static_assert(winhttp_error::kSecureCertDateInvalid == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID);
static_assert(winhttp_error::kSecureCertCnInvalid == ERROR_WINHTTP_SECURE_CERT_CN_INVALID);
static_assert(winhttp_error::kClientAuthCertNeeded == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED);
static_assert(winhttp_error::kSecureInvalidCa == ERROR_WINHTTP_SECURE_INVALID_CA);
static_assert(winhttp_error::kSecureCertRevFailed == ERROR_WINHTTP_SECURE_CERT_REV_FAILED);
static_assert(winhttp_error::kInvalidServerResponse == ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
static_assert(winhttp_error::kRedirectFailed == ERROR_WINHTTP_REDIRECT_FAILED);
static_assert(winhttp_error::kSecureChannelError == ERROR_WINHTTP_SECURE_CHANNEL_ERROR);
static_assert(winhttp_error::kSecureInvalidCert == ERROR_WINHTTP_SECURE_INVALID_CERT);
static_assert(winhttp_error::kSecureCertRevoked == ERROR_WINHTTP_SECURE_CERT_REVOKED);
static_assert(winhttp_error::kSecureFailure == ERROR_WINHTTP_SECURE_FAILURE);
static_assert(winhttp_error::kSecureCertWrongUsage == ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE);
static_assert(winhttp_error::kHeaderSizeOverflow == ERROR_WINHTTP_HEADER_SIZE_OVERFLOW);
static_assert(winhttp_error::kSecureFailureProxy == ERROR_WINHTTP_SECURE_FAILURE_PROXY);

namespace {

using Clock = RequestBudget::Clock;

/// A WinHTTP handle closed once, by its owner.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HINTERNET h) : h_(h) {}
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  void reset() {
    if (h_) WinHttpCloseHandle(h_);
    h_ = nullptr;
  }
  HINTERNET h_ = nullptr;
};

/// UTF-8 to the UTF-16 WinHTTP takes; text is made valid first, so nothing is dropped silently.
std::wstring widen(const std::string& text) {
  const std::string valid = to_valid_utf8(text);
  if (valid.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, valid.data(), static_cast<int>(valid.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, valid.data(), static_cast<int>(valid.size()), wide.data(), n);
  return wide;
}

[[noreturn]] void fail(HttpErrorKind kind, const std::string& what, const std::string& url) {
  throw HttpError(kind, what + " (" + url + ")");
}

[[noreturn]] void fail_call(HttpPhase phase, const std::string& url) {
  const DWORD code = GetLastError();
  fail(winhttp_error_kind(code, phase), winhttp_error_text(code), url);
}

/// Gives the next blocking step what is left of the request's time. The receive-response
/// time-out is separate from the receive time-out: without it WinHTTP waits its own 90 seconds
/// for a server that accepted the request and stays silent.
bool set_step_timeouts(HINTERNET request, const RequestBudget& budget) {
  const long ms = budget.step_ms(Clock::now());
  const int step = ms < 0 ? -1 : static_cast<int>(std::min<long>(ms, 0x7fffffff));
  DWORD response = static_cast<DWORD>(step);
  return WinHttpSetTimeouts(request, step, step, step, step) &&
         WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response,
                          sizeof response);
}

/// A response header as text; absent when the answer has none.
std::optional<std::string> query_header(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  const int n = WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), text.data(), n,
                      nullptr, nullptr);
  return text;
}

/// A WinHTTP session with the connection handles opened under it.
struct Route {
  Handle session;
  /// One connection handle per host and port, kept for the session: WinHTTP keeps the
  /// connections under it alive between requests.
  std::map<std::pair<std::wstring, INTERNET_PORT>, Handle> connections;

  Route() = default;
  Route(Route&&) = default;
  Route& operator=(Route&&) = default;
  ~Route() {
    connections.clear();  // children before the session that holds them
  }
};

}  // namespace

/// The sessions of this client by proxy server ("" for direct). The proxy belongs to the
/// session, where every WinHTTP honours it; the environment rarely changes within a run, so
/// this is one session in practice.
struct WinHttpClient::Session {
  std::mutex mutex;  // prefetched requests open routes and connections from several threads
  std::map<std::wstring, Route> routes;
};

WinHttpClient::WinHttpClient() : session_(std::make_unique<Session>()) {}

WinHttpClient::~WinHttpClient() {
  prefetcher_.reset();  // its requests end before the session closes
}

void WinHttpClient::prefetch(std::vector<HttpPrefetch> requests) {
  if (requests.empty()) return;
  if (!prefetcher_) {
    prefetcher_ = std::make_unique<BlockingPrefetcher>(
        [this](const HttpRequest& r) { return fetch(r.url, r.headers, r.timeout_seconds); },
        CurlHttpClient::kMaxPerHost);
  }
  prefetcher_->add(std::move(requests));
}

HttpResponse WinHttpClient::get(const std::string& url, const HttpHeaders& headers,
                                long timeout_seconds) {
  if (prefetcher_) {
    if (auto outcome = prefetcher_->take(HttpRequest{url, headers, timeout_seconds})) {
      if (outcome->error) std::rethrow_exception(outcome->error);
      return std::move(*outcome->response);
    }
  }
  return fetch(url, headers, timeout_seconds);
}

HttpResponse WinHttpClient::fetch(const std::string& url, const HttpHeaders& headers,
                                  long timeout_seconds) {
  const RequestBudget budget(timeout_seconds, Clock::now());
  const auto u = parse_url(url);
  if (!u) fail(HttpErrorKind::kOther, "URL using bad/illegal format or unsupported protocol", url);

  std::wstring proxy;
  if (const std::string named = proxy_from_env(*u); !named.empty()) {
    const auto server = winhttp_proxy_server(named);
    if (!server) fail(HttpErrorKind::kOther, "Unsupported proxy scheme: " + named, url);
    proxy = widen(*server);
  }

  std::unique_lock routes_lock(session_->mutex);
  Route& route = session_->routes[proxy];
  if (!route.session) {
    // The proxy comes from the environment only, as for libcurl. No agent name: a request
    // carries the user-agent its caller gives, or none.
    route.session =
        Handle(proxy.empty() ? WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY,
                                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)
                             : WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                           WINHTTP_NO_PROXY_BYPASS, 0));
    if (!route.session) {
      fail(HttpErrorKind::kOther, "HTTP client unavailable: " + winhttp_error_text(GetLastError()),
           url);
    }
    // As many connections to one host as requests the client runs at once to it; HTTP/2 where
    // the server offers it (Windows 10, 1607 and later: an older one refuses the option and
    // stays with HTTP/1.1).
    DWORD per_server = static_cast<DWORD>(CurlHttpClient::kMaxPerHost);
    WinHttpSetOption(route.session.get(), WINHTTP_OPTION_MAX_CONNS_PER_SERVER, &per_server,
                     sizeof per_server);
    DWORD protocols = WINHTTP_PROTOCOL_FLAG_HTTP2;
    WinHttpSetOption(route.session.get(), WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &protocols,
                     sizeof protocols);
  }

  const std::wstring host = widen(u->host);
  const auto port = static_cast<INTERNET_PORT>(u->port);
  auto& connection = route.connections[{host, port}];
  if (!connection) {
    connection = Handle(WinHttpConnect(route.session.get(), host.c_str(), port, 0));
    if (!connection) fail_call(HttpPhase::kConnect, url);
  }
  routes_lock.unlock();  // the handles stay: routes and connections live as long as the client

  const std::wstring target = widen(request_target(url));
  const Handle request(WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          u->scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
  if (!request) fail_call(HttpPhase::kConnect, url);
  HINTERNET req = request.get();

  // libcurl's limits: 30 redirects, also from https to http. No compressed answers are asked
  // for: a body as sent keeps its Content-Length, and that is what tells a cut answer.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
  DWORD max_redirects = 30;
  if (!WinHttpSetOption(req, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy) ||
      !WinHttpSetOption(req, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &max_redirects,
                        sizeof max_redirects)) {
    fail_call(HttpPhase::kConnect, url);
  }
  if (const std::string block = format_request_headers(headers); !block.empty()) {
    const std::wstring wide = widen(block);
    if (!WinHttpAddRequestHeaders(req, wide.c_str(), static_cast<DWORD>(wide.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      fail_call(HttpPhase::kConnect, url);
    }
  }

  // Look-up, connection, TLS and sending each get what is left; then the answer does.
  if (!set_step_timeouts(req, budget)) fail_call(HttpPhase::kConnect, url);
  if (!WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                          0)) {
    fail_call(HttpPhase::kConnect, url);
  }
  throw_if_interrupted();
  const auto check_time = [&] {
    if (budget.expired(Clock::now())) {
      fail(HttpErrorKind::kReadTimeout, winhttp_error_text(winhttp_error::kTimeout), url);
    }
    if (!set_step_timeouts(req, budget)) fail_call(HttpPhase::kAnswer, url);
  };
  check_time();
  if (!WinHttpReceiveResponse(req, nullptr)) fail_call(HttpPhase::kAnswer, url);

  HttpResponse response;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    fail_call(HttpPhase::kAnswer, url);
  }
  response.status = static_cast<long>(status);
  const auto announced = announced_body_size({query_header(req, WINHTTP_QUERY_CONTENT_LENGTH),
                                              query_header(req, WINHTTP_QUERY_CONTENT_ENCODING)});
  if (announced && *announced > CurlHttpClient::kMaxBody) {
    fail(HttpErrorKind::kOther, "response body too large", url);
  }

  // Read as it arrives, the clock checked between pieces: a drip of bytes does not reset it.
  std::string body;
  for (;;) {
    throw_if_interrupted();
    check_time();
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(req, &available)) fail_call(HttpPhase::kAnswer, url);
    if (available == 0) break;
    if (body.size() + available > CurlHttpClient::kMaxBody) {
      fail(HttpErrorKind::kOther, "response body too large", url);
    }
    const std::size_t old = body.size();
    body.resize(old + available);
    DWORD read = 0;
    if (!WinHttpReadData(req, body.data() + old, available, &read)) {
      fail_call(HttpPhase::kAnswer, url);
    }
    body.resize(old + read);
    if (read == 0) break;
  }
  // A connection that closes early ends the body as its end would: only the announced length
  // tells a cut answer from a whole one.
  if (announced && body.size() < *announced) {
    fail(HttpErrorKind::kOther, "Transferred a partial file", url);
  }
  response.body = to_valid_utf8(body);
  response.repaired = response.body != body;
  return response;
}

}  // namespace corvane
