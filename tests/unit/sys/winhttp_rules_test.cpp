// The WinHTTP client's decisions that need no WinHTTP: they are checked here on every system;
// the calls themselves are checked under Windows (tests/windows).
#include "sys/http/winhttp_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace corvane {
namespace {

TEST(WinHttpRules, ErrorsMapToTheKindsOfTheLibcurlClient) {
  using K = HttpErrorKind;
  struct Case {
    unsigned long code;
    HttpPhase phase;
    K kind;
  } cases[] = {
      // A time-out before the request went out means no connection; after, no answer.
      {winhttp_error::kTimeout, HttpPhase::kConnect, K::kTimeout},
      {winhttp_error::kTimeout, HttpPhase::kAnswer, K::kReadTimeout},
      {winhttp_error::kSocketTimedOut, HttpPhase::kConnect, K::kTimeout},
      {winhttp_error::kSocketTimedOut, HttpPhase::kAnswer, K::kReadTimeout},
      {winhttp_error::kNameNotResolved, HttpPhase::kConnect, K::kConnect},
      {winhttp_error::kCannotConnect, HttpPhase::kConnect, K::kConnect},
      {winhttp_error::kSocketConnectionRefused, HttpPhase::kConnect, K::kConnect},
      {winhttp_error::kConnectionError, HttpPhase::kAnswer, K::kConnect},
      {winhttp_error::kSocketConnectionReset, HttpPhase::kAnswer, K::kConnect},
      {winhttp_error::kInvalidServerResponse, HttpPhase::kAnswer, K::kConnect},
      // Every way TLS can refuse a host is no connection, never an answer.
      {winhttp_error::kSecureFailure, HttpPhase::kConnect, K::kConnect},
      {winhttp_error::kSecureChannelError, HttpPhase::kConnect, K::kConnect},
      {winhttp_error::kSecureInvalidCa, HttpPhase::kConnect, K::kConnect},
      {winhttp_error::kSecureCertCnInvalid, HttpPhase::kConnect, K::kConnect},
      {winhttp_error::kSecureCertDateInvalid, HttpPhase::kConnect, K::kConnect},
      {winhttp_error::kSecureInvalidCert, HttpPhase::kConnect, K::kConnect},
      {winhttp_error::kSecureCertRevoked, HttpPhase::kConnect, K::kConnect},
      {winhttp_error::kSecureCertRevFailed, HttpPhase::kConnect, K::kConnect},
      {winhttp_error::kSecureCertWrongUsage, HttpPhase::kConnect, K::kConnect},
      {winhttp_error::kInvalidUrl, HttpPhase::kConnect, K::kOther},
      {winhttp_error::kUnrecognizedScheme, HttpPhase::kConnect, K::kOther},
      {winhttp_error::kRedirectFailed, HttpPhase::kAnswer, K::kOther},
      {winhttp_error::kHeaderSizeOverflow, HttpPhase::kAnswer, K::kOther},
      {5, HttpPhase::kConnect, K::kOther},  // ERROR_ACCESS_DENIED: nothing known
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(winhttp_error_kind(c.code, c.phase), c.kind);
  }
}

TEST(WinHttpRules, ErrorTextsNameTheCode) {
  EXPECT_EQ(winhttp_error_text(12007), "Couldn't resolve host name (WinHTTP error 12007)");
  EXPECT_EQ(winhttp_error_text(12002), "Timeout was reached (WinHTTP error 12002)");
  EXPECT_EQ(winhttp_error_text(4242), "WinHTTP error 4242");
}

TEST(WinHttpRules, EachStepGetsWhatIsLeftOfTheBound) {
  const auto start = RequestBudget::Clock::now();
  const RequestBudget budget(5, start);
  using std::chrono::milliseconds;
  struct Case {
    milliseconds elapsed;
    long step_ms;
    bool expired;
  } cases[] = {
      {milliseconds(0), 5000, false},
      {milliseconds(1200), 3800, false},
      {milliseconds(4999), 1, false},
      // Spent: still at least 1 ms, since 0 would be "wait for ever"; the caller sees expired.
      {milliseconds(5000), 1, true},
      {milliseconds(9000), 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed.count());
    EXPECT_EQ(budget.step_ms(start + c.elapsed), c.step_ms);
    EXPECT_EQ(budget.expired(start + c.elapsed), c.expired);
  }
  for (const long unbounded : {0L, -3L}) {
    const RequestBudget none(unbounded, start);
    EXPECT_EQ(none.step_ms(start + std::chrono::hours(1)), -1);
    EXPECT_FALSE(none.expired(start + std::chrono::hours(1)));
  }
}

TEST(WinHttpRules, HeadersAreLinesAndNoneCanForgeAnother) {
  EXPECT_EQ(format_request_headers({}), "");
  EXPECT_EQ(format_request_headers({{"user-agent", "Mozilla/5.0 (X)"}, {"x-empty", ""}}),
            "user-agent: Mozilla/5.0 (X)\r\nx-empty: \r\n");
  EXPECT_EQ(format_request_headers(
                {{"x-a", "1\r\nx-forged: 1"}, {"x-b\n", "2"}, {"", "3"}, {"x-c", "caf\xC3\xA9"}}),
            "x-c: caf\xC3\xA9\r\n");
}

TEST(WinHttpRules, RequestTargetKeepsPathAndQueryAndDropsTheFragment) {
  struct Case {
    const char* url;
    const char* target;
  } cases[] = {
      {"http://host", "/"},
      {"http://host:8080", "/"},
      {"https://host/a/b?c=d&e", "/a/b?c=d&e"},
      {"https://host?q=1", "/?q=1"},
      {"https://host/p#frag?not", "/p"},
      {"https://host#frag", "/"},
      {"https://user@host:1/x", "/x"},
      {"http://[::1]:80/v6", "/v6"},
      {"no scheme", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(request_target(c.url), c.target);
  }
}

TEST(WinHttpRules, AnnouncedBodySizeOnlyWhenItIsTheSizeThatArrives) {
  using Size = std::optional<unsigned long long>;
  using Text = std::optional<std::string>;
  struct Case {
    Text length;
    Text encoding;
    Size size;
  } cases[] = {
      {"1234", std::nullopt, 1234},
      {" 17 ", "identity", 17},
      {"0", "", 0},
      {"99999999999", std::nullopt, 99999999999ULL},
      {std::nullopt, std::nullopt, std::nullopt},
      {"12", "gzip", std::nullopt},
      {"12", "Deflate", std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {"12abc", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"99999999999999999999999", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length.value_or("(none)") + " / " + c.encoding.value_or("(none)"));
    EXPECT_EQ(announced_body_size({c.length, c.encoding}), c.size);
  }
}

TEST(WinHttpRules, ProxyServerAsWinHttpTakesIt) {
  struct Case {
    const char* proxy;
    std::optional<std::string> server;
  } cases[] = {
      {"proxy.example:3128", "proxy.example:3128"},
      {"http://proxy.example:3128/", "proxy.example:3128"},
      {"HTTP://user:secret@proxy.example:8080", "proxy.example:8080"},
      {"proxy.example", "proxy.example:1080"},  // libcurl's default proxy port
      {" http://proxy.example/path ", "proxy.example:1080"},
      {"http://[::1]:3128", "[::1]:3128"},
      {"[::1]", "[::1]:1080"},
      {"socks5://proxy.example:1080", std::nullopt},
      {"https://proxy.example:443", std::nullopt},
      {"http://", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy);
    EXPECT_EQ(winhttp_proxy_server(c.proxy), c.server);
  }
}

}  // namespace
}  // namespace corvane
