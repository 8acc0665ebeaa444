#include "sys/http/winhttp_rules.h"

#include <algorithm>
#include <charconv>

#include "sys/text.h"

namespace corvane {

namespace {

struct ErrorRow {
  unsigned long code;
  HttpErrorKind kind;  ///< the kind when a time-out does not decide it
  const char* text;
};

constexpr HttpErrorKind kConnect = HttpErrorKind::kConnect;
constexpr HttpErrorKind kOther = HttpErrorKind::kOther;

// A certificate the system does not trust, or a handshake that fails, is no connection at all:
// the caller must not take an answer from that host.
constexpr ErrorRow kErrors[] = {
    {winhttp_error::kTimeout, HttpErrorKind::kTimeout, "Timeout was reached"},
    {winhttp_error::kInternalError, kOther, "Internal error in the HTTP library"},
    {winhttp_error::kInvalidUrl, kOther, "URL using bad/illegal format or missing URL"},
    {winhttp_error::kUnrecognizedScheme, kOther, "Unsupported protocol"},
    {winhttp_error::kNameNotResolved, kConnect, "Couldn't resolve host name"},
    {winhttp_error::kOperationCancelled, kOther, "Operation was cancelled"},
    {winhttp_error::kCannotConnect, kConnect, "Couldn't connect to server"},
    {winhttp_error::kConnectionError, kConnect, "Connection to the server was reset or closed"},
    {winhttp_error::kResendRequest, kOther, "The server asked for the request to be sent again"},
    {winhttp_error::kSecureCertDateInvalid, kConnect,
     "SSL peer certificate is expired or not yet valid"},
    {winhttp_error::kSecureCertCnInvalid, kConnect,
     "SSL peer certificate does not match the host name"},
    {winhttp_error::kClientAuthCertNeeded, kConnect, "SSL server asked for a client certificate"},
    {winhttp_error::kSecureInvalidCa, kConnect,
     "SSL peer certificate is issued by an authority that is not trusted"},
    {winhttp_error::kSecureCertRevFailed, kConnect,
     "SSL peer certificate's revocation could not be checked"},
    {winhttp_error::kInvalidServerResponse, kConnect, "Server returned an invalid or no answer"},
    {winhttp_error::kRedirectFailed, kOther, "Number of redirects hit maximum amount"},
    {winhttp_error::kSecureChannelError, kConnect, "SSL connect error"},
    {winhttp_error::kSecureInvalidCert, kConnect, "SSL peer certificate is invalid"},
    {winhttp_error::kSecureCertRevoked, kConnect, "SSL peer certificate has been revoked"},
    {winhttp_error::kSecureFailure, kConnect, "SSL connect error"},
    {winhttp_error::kSecureCertWrongUsage, kConnect,
     "SSL peer certificate is not meant for a server"},
    {winhttp_error::kHeaderSizeOverflow, kOther, "Server answered with too large headers"},
    {winhttp_error::kSecureFailureProxy, kConnect, "SSL connect error with the proxy"},
    {winhttp_error::kSocketConnectionReset, kConnect, "Connection reset by the server"},
    {winhttp_error::kSocketTimedOut, HttpErrorKind::kTimeout, "Timeout was reached"},
    {winhttp_error::kSocketConnectionRefused, kConnect, "Couldn't connect to server"},
};

const ErrorRow* find_error(unsigned long code) {
  const auto it = std::find_if(std::begin(kErrors), std::end(kErrors),
                               [code](const ErrorRow& row) { return row.code == code; });
  return it == std::end(kErrors) ? nullptr : it;
}

}  // namespace

HttpErrorKind winhttp_error_kind(unsigned long code, HttpPhase phase) {
  if (code == winhttp_error::kTimeout || code == winhttp_error::kSocketTimedOut) {
    return phase == HttpPhase::kConnect ? HttpErrorKind::kTimeout : HttpErrorKind::kReadTimeout;
  }
  const ErrorRow* row = find_error(code);
  return row ? row->kind : kOther;
}

std::string winhttp_error_text(unsigned long code) {
  const ErrorRow* row = find_error(code);
  const std::string number = "WinHTTP error " + std::to_string(code);
  return row ? std::string(row->text) + " (" + number + ")" : number;
}

RequestBudget::RequestBudget(long timeout_seconds, Clock::time_point start) {
  if (timeout_seconds > 0) deadline_ = start + std::chrono::seconds(timeout_seconds);
}

long RequestBudget::step_ms(Clock::time_point now) const {
  if (!deadline_) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - now).count();
  return static_cast<long>(std::max<decltype(left)>(1, left));
}

bool RequestBudget::expired(Clock::time_point now) const { return deadline_ && now >= *deadline_; }

std::string format_request_headers(const HttpHeaders& headers) {
  std::string block;
  for (const auto& [name, value] : headers) {
    if (name.empty() || name.find_first_of("\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
      continue;
    }
    block += name + ": " + value + "\r\n";
  }
  return block;
}

std::string request_target(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return {};
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find('#'));
  const auto start = rest.find_first_of("/?");
  if (start == std::string_view::npos) return "/";
  std::string target(rest.substr(start));
  if (target.front() == '?') target.insert(0, "/");
  return target;
}

std::optional<unsigned long long> announced_body_size(const BodyHeaders& headers) {
  if (headers.content_encoding) {
    const std::string encoding = to_lower(trim(*headers.content_encoding));
    if (!encoding.empty() && encoding != "identity") return std::nullopt;
  }
  if (!headers.content_length) return std::nullopt;
  const std::string_view text = trim(*headers.content_length);
  unsigned long long size = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return size;
}

std::optional<std::string> winhttp_proxy_server(std::string_view proxy) {
  proxy = trim(proxy);
  if (const auto sep = proxy.find("://"); sep != std::string_view::npos) {
    if (to_lower(proxy.substr(0, sep)) != "http") return std::nullopt;
    proxy.remove_prefix(sep + 3);
  }
  proxy = proxy.substr(0, proxy.find_first_of("/?#"));
  if (const auto at = proxy.rfind('@'); at != std::string_view::npos) proxy.remove_prefix(at + 1);
  if (proxy.empty()) return std::nullopt;
  // The port follows the last colon outside brackets (an IPv6 address holds colons of its own).
  const auto close = proxy.rfind(']');
  const auto colon = proxy.rfind(':');
  const bool has_port = colon != std::string_view::npos &&
                        (close == std::string_view::npos || colon > close) &&
                        (proxy.front() == '[' || proxy.find(':') == colon);
  std::string server(proxy);
  if (!has_port) server += ":1080";
  return server;
}

}  // namespace corvane
