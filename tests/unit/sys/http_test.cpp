#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "core/app_info.h"
#include "core/connectivity.h"
#include "support/debug_capture.h"
#include "support/loopback_server.h"
#include "sys/curl_http_client.h"
#include "sys/http_client.h"

namespace corvane {
namespace {

using testing::LoopbackServer;

TEST(VersionManifest, FoundMissingNotJsonAndServerDown) {
  LoopbackServer server;
  server.page("/ok.json", 200, R"({"version": "v1.2.3", "other": 1})", "application/json");
  server.page("/noversion.json", 200, R"({"name": "x"})", "application/json");
  server.page("/html", 200, "<html>not json</html>");
  server.page("/array.json", 200, R"(["version"])", "application/json");
  server.start();
  CurlHttpClient http;
  EXPECT_EQ(fetch_version(http, server.url() + "/ok.json"), "v1.2.3");
  EXPECT_EQ(fetch_version(http, server.url() + "/noversion.json"), "v0.0.0-bugged");
  EXPECT_EQ(fetch_version(http, server.url() + "/html"), "v0.0.0-bugged");
  EXPECT_EQ(fetch_version(http, server.url() + "/array.json"), "v0.0.0-bugged");
  EXPECT_EQ(fetch_version(http, "http://127.0.0.1:" + std::to_string(testing::closed_port())),
            "v0.0.0-bugged");
  // The manifest goes without the user-agent header.
  for (const auto& r : server.requests()) {
    const auto ua = r.headers.find("user-agent");
    EXPECT_TRUE(ua == r.headers.end() || ua->second.find("Mozilla") == std::string::npos);
  }
}

TEST(ConnectivityProbe, AnyHttpAnswerIsOnlineRefusedIsOffline) {
  LoopbackServer server;
  server.page("/404", 404, "nope");
  server.page("/500", 500, "broken");
  server.start();
  CurlHttpClient http;
  const std::string online =
      "--> [INTERNET]: Testing connection...\n--> [INTERNET]: Available!\n\n";
  const std::string offline =
      "--> [INTERNET]: Testing connection...\n--> [INTERNET]: Not available!\n\n";
  struct Case {
    std::string url;
    bool offline;
  } cases[] = {
      {server.url() + "/404", false},
      {server.url() + "/500", false},
      {"http://127.0.0.1:" + std::to_string(testing::closed_port()), true},
      {"http://name.invalid/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    testing::DebugCapture debug;
    EXPECT_EQ(probe_offline(http, c.url), c.offline);
    EXPECT_EQ(debug.text(), c.offline ? offline : online);
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    const auto ua = request.headers.find("user-agent");
    ASSERT_NE(ua, request.headers.end());
    EXPECT_EQ(ua->second,
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
              "Gecko) Version/15.5 Safari/605.1.15");
  }
}

TEST(HttpClient, RedirectsFollowedAndOneConnectionReused) {
  LoopbackServer server;
  server.get("/old",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
  server.page("/new", 200, "caf\xC3\xA9 \xFF");
  server.start();
  CurlHttpClient http;
  for (int i = 0; i < 3; ++i) {
    const auto response = http.get(server.url() + "/old", {{"x-test", "1"}}, 5);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "caf\xC3\xA9 \xEF\xBF\xBD");  // invalid byte replaced
  }
  EXPECT_EQ(server.requests().size(), 6u);
  EXPECT_EQ(server.connections(), 1u);
}

TEST(HttpClient, ServerThatNeverAnswersIsCutAtTheTimeout) {
  LoopbackServer server;
  // The answer comes 3 s after the 5 s time-out: a client that did not cut the request would
  // get it, and a busy machine still cuts well before it.
  server.get("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(8000));
    res.set_content("late", "text/plain");
  });
  server.start();
  CurlHttpClient http;
  const auto start = std::chrono::steady_clock::now();
  try {
    http.get(server.url() + "/slow", {}, requests_timeout);
    FAIL() << "no time-out";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpErrorKind::kReadTimeout);
  }
  // Not before the time-out (curl's clock may round a little).
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
}

}  // namespace
}  // namespace corvane
