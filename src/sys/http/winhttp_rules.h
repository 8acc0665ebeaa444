#pragma once
// The decisions of the WinHTTP client that need no WinHTTP call: how its errors map to the
// client's error kinds, what is left of a request's time, how headers and the request target
// are written, and which proxy a request goes through. They build and are tested everywhere.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "sys/http_client.h"

namespace corvane {

/// The WinHTTP error codes told apart here (the ERROR_WINHTTP_* values of winhttp.h).
namespace winhttp_error {
inline constexpr unsigned long kTimeout = 12002;
inline constexpr unsigned long kInternalError = 12004;
inline constexpr unsigned long kInvalidUrl = 12005;
inline constexpr unsigned long kUnrecognizedScheme = 12006;
inline constexpr unsigned long kNameNotResolved = 12007;
inline constexpr unsigned long kOperationCancelled = 12017;
inline constexpr unsigned long kCannotConnect = 12029;
inline constexpr unsigned long kConnectionError = 12030;
inline constexpr unsigned long kResendRequest = 12032;
inline constexpr unsigned long kSecureCertDateInvalid = 12037;
inline constexpr unsigned long kSecureCertCnInvalid = 12038;
inline constexpr unsigned long kClientAuthCertNeeded = 12044;
inline constexpr unsigned long kSecureInvalidCa = 12045;
inline constexpr unsigned long kSecureCertRevFailed = 12057;
inline constexpr unsigned long kInvalidServerResponse = 12152;
inline constexpr unsigned long kRedirectFailed = 12156;
inline constexpr unsigned long kSecureChannelError = 12157;
inline constexpr unsigned long kSecureInvalidCert = 12169;
inline constexpr unsigned long kSecureCertRevoked = 12170;
inline constexpr unsigned long kSecureFailure = 12175;
inline constexpr unsigned long kSecureCertWrongUsage = 12179;
inline constexpr unsigned long kHeaderSizeOverflow = 12182;
inline constexpr unsigned long kSecureFailureProxy = 12188;
// Wine's WinHTTP passes some socket errors through as they are (the WSAE* values of winsock).
inline constexpr unsigned long kSocketConnectionReset = 10054;
inline constexpr unsigned long kSocketTimedOut = 10060;
inline constexpr unsigned long kSocketConnectionRefused = 10061;
}  // namespace winhttp_error

/// Where a request was when a WinHTTP call failed.
enum class HttpPhase {
  kConnect,  ///< sending: name look-up, connection, TLS handshake, the request itself
  kAnswer,   ///< the request went out: waiting for or reading the answer
};

/// The client's error kind for a failed WinHTTP call, told apart as for libcurl: no connection
/// (refused, name not resolved, TLS refused or not trusted, connection dropped) is kConnect; a
/// time-out is kTimeout before the request went out and kReadTimeout after; everything else
/// (bad URL, too many redirects, ...) is kOther.
HttpErrorKind winhttp_error_kind(unsigned long code, HttpPhase phase);

/// A short reading of a WinHTTP error code, worded like libcurl's messages so that logs read
/// the same on every system; unknown codes are named by number.
std::string winhttp_error_text(unsigned long code);

/// One request's whole-time bound, from its start. Each blocking step is given what is left,
/// and the clock is checked again between steps, so a server that drips its answer still ends
/// at the bound.
class RequestBudget {
 public:
  using Clock = std::chrono::steady_clock;

  /// `timeout_seconds` of 0 or less: no bound.
  RequestBudget(long timeout_seconds, Clock::time_point start);

  /// The time-out for the next step in milliseconds: what is left, at least 1 while the request
  /// is bounded (a 0 would mean "wait for ever" to WinHTTP); -1, "no time-out", when unbounded.
  long step_ms(Clock::time_point now) const;
  /// Whether the bound has passed.
  bool expired(Clock::time_point now) const;

 private:
  std::optional<Clock::time_point> deadline_;
};

/// The request's headers as WinHTTP takes them, "Name: value" lines each ended by CRLF. A pair
/// with an empty name, or with a CR or LF anywhere, is left out: it could only forge a header
/// of its own.
std::string format_request_headers(const HttpHeaders& headers);

/// What goes on the request line for `url`: the path and query, "/" when the URL has no path,
/// without the fragment, which never leaves the client. Empty when `url` has no "://".
std::string request_target(std::string_view url);

/// What is known of an answer's body before it is read, from its headers.
struct BodyHeaders {
  std::optional<std::string> content_length;    ///< absent when the header is
  std::optional<std::string> content_encoding;  ///< absent when the header is
};

/// How many bytes of body the answer announces, when that is what will arrive: absent for no
/// or an unreadable Content-Length, and for an encoded body (the length is that of the encoded
/// form, and WinHTTP may hand over the decoded one).
std::optional<unsigned long long> announced_body_size(const BodyHeaders& headers);

/// The proxy server for WinHTTP from a proxy named the way libcurl reads it ("host",
/// "host:port", "http://user:pw@host:port/"): "host:port", with libcurl's default port 1080
/// when none is written. Absent for a proxy WinHTTP cannot speak to (a scheme other than http,
/// such as socks5 or https).
std::optional<std::string> winhttp_proxy_server(std::string_view proxy);

}  // namespace corvane
