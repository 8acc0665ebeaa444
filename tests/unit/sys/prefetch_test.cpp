// Requests started ahead of the gets that read them: side by side, at most
// CurlHttpClient::kMaxPerHost per host on reused connections, each answered once, follow-ups
// only from an outcome, errors as `get` raises them. Both ways of running them: libcurl's multi
// interface, and the blocking prefetcher the WinHTTP client runs its requests on.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/blocking_curl_client.h"
#include "support/loopback_server.h"
#include "sys/curl_http_client.h"
#include "sys/http_client.h"

namespace corvane {
namespace {

using testing::LoopbackServer;

// Counts the requests a server works on at once. Each waits, up to a bound, until `gather` are
// under way together: requests that really run side by side all meet there, whatever the
// machine's speed; requests made one after the other never do.
class InFlight {
 public:
  explicit InFlight(int gather) : gather_(gather) {}

  void enter() {
    std::unique_lock lock(mutex_);
    ++now_;
    most_ = std::max(most_, now_);
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(2), [&] { return now_ >= gather_; });
  }
  void leave() {
    std::lock_guard lock(mutex_);
    --now_;
  }
  int most() const {
    std::lock_guard lock(mutex_);
    return most_;
  }

 private:
  const int gather_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int now_ = 0;
  int most_ = 0;
};

std::multiset<std::string> targets(const LoopbackServer& server) {
  std::multiset<std::string> out;
  for (const auto& r : server.requests()) out.insert(r.target);
  return out;
}

template <class Client>
class Prefetch : public ::testing::Test {};
using Clients = ::testing::Types<CurlHttpClient, testing::BlockingCurl>;
TYPED_TEST_SUITE(Prefetch, Clients);

TYPED_TEST(Prefetch, RunsSideBySideAtMostTheCapPerHostOnReusedConnections) {
  InFlight flight(static_cast<int>(CurlHttpClient::kMaxPerHost));
  LoopbackServer server;
  server.get("/item/.*", [&](const httplib::Request& req, httplib::Response& res) {
    flight.enter();
    res.set_content("answer " + req.path, "text/plain");
    flight.leave();
  });
  server.start();

  TypeParam http;
  const HttpHeaders headers = {{"User-Agent", "prefetch-test"}};
  // Twice the cap: two full rounds, on the first round's connections.
  const int count = 2 * static_cast<int>(CurlHttpClient::kMaxPerHost);
  std::vector<HttpPrefetch> requests;
  std::multiset<std::string> expected;
  for (int i = 0; i < count; ++i) {
    const std::string path = "/item/" + std::to_string(i);
    requests.push_back({{server.url() + path, headers, 5}, {}});
    expected.insert(path);
  }
  http.prefetch(requests);
  // Read in the order asked, each once.
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const auto r = http.get(server.url() + "/item/" + std::to_string(i), headers, 5);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "answer /item/" + std::to_string(i));
  }
  EXPECT_EQ(flight.most(), CurlHttpClient::kMaxPerHost);
  EXPECT_EQ(targets(server), expected);
  EXPECT_LE(server.connections(), static_cast<std::size_t>(CurlHttpClient::kMaxPerHost));
  for (const auto& r : server.requests()) {
    const auto ua = r.headers.find("user-agent");
    ASSERT_NE(ua, r.headers.end());
    EXPECT_EQ(ua->second, "prefetch-test");
  }

  // Taken answers are gone: asking again asks the server.
  EXPECT_EQ(http.get(server.url() + "/item/0", headers, 5).body, "answer /item/0");
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(count) + 1);
}

TYPED_TEST(Prefetch, FollowUpsComeOnlyFromOutcomesAndGetsMatchWholeRequests) {
  LoopbackServer server;
  server.page("/search/known", 200, "found");
  server.page("/search/unknown", 404, "none");
  server.page("/fallback/unknown", 200, "from the fallback");
  server.start();

  TypeParam http;
  const auto follow = [&](const std::string& id) {
    return [&server, id](const HttpOutcome& o) -> std::vector<HttpPrefetch> {
      if (!o.response || o.response->status == 200) return {};
      return {HttpPrefetch{{server.url() + "/fallback/" + id, {}, 5}, {}}};
    };
  };
  http.prefetch({{{server.url() + "/search/known", {}, 5}, follow("known")},
                 {{server.url() + "/search/unknown", {}, 5}, follow("unknown")}});

  EXPECT_EQ(http.get(server.url() + "/search/known").body, "found");
  EXPECT_EQ(http.get(server.url() + "/search/unknown").status, 404);
  EXPECT_EQ(http.get(server.url() + "/fallback/unknown").body, "from the fallback");
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  // The fallback only after the miss it follows.
  EXPECT_EQ(seen[2].target, "/fallback/unknown");
  EXPECT_EQ(targets(server),
            (std::multiset<std::string>{"/search/known", "/search/unknown", "/fallback/unknown"}));

  // Other headers or another time-out make another request: not served from the prefetch.
  http.prefetch({{{server.url() + "/search/known", {{"X-Kind", "a"}}, 5}, {}}});
  EXPECT_EQ(http.get(server.url() + "/search/known", {{"X-Kind", "a"}}, 4).body, "found");
  EXPECT_EQ(http.get(server.url() + "/search/known", {{"X-Kind", "a"}}, 5).body, "found");
  EXPECT_EQ(server.requests().size(), 5u);
}

TYPED_TEST(Prefetch, FailuresAreRaisedByTheGetThatReadsThemAsWithoutPrefetch) {
  LoopbackServer server;
  server.page("/ok", 200, "fine");
  server.start();
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/";
  const std::string unresolved = "http://name.invalid/";
  const std::string bad = "gopher://127.0.0.1/";

  const auto kind_of = [](HttpClient& http, const std::string& url) {
    try {
      http.get(url);
    } catch (const HttpError& e) {
      return static_cast<int>(e.kind());
    }
    return -1;
  };
  CurlHttpClient serial;
  TypeParam prefetched;
  prefetched.prefetch({{{refused, {}, 5}, {}},
                       {{unresolved, {}, 5}, {}},
                       {{bad, {}, 5}, {}},
                       {{server.url() + "/ok", {}, 5}, {}}});
  for (const auto& url : {refused, unresolved, bad}) {
    SCOPED_TRACE(url);
    const int expected = kind_of(serial, url);
    EXPECT_NE(expected, -1);
    EXPECT_EQ(kind_of(prefetched, url), expected);
  }
  EXPECT_EQ(prefetched.get(server.url() + "/ok").body, "fine");
  EXPECT_EQ(server.requests().size(), 1u);
}

// A client that only knows `get` asks when asked: prefetching through it changes nothing.
TEST(PrefetchDefault, ClientsWithoutItAskWhenAsked) {
  struct Plain final : HttpClient {
    std::vector<std::string> asked;
    HttpResponse get(const std::string& url, const HttpHeaders&, long) override {
      asked.push_back(url);
      return {200, url};
    }
  } plain;
  HttpClient& http = plain;
  http.prefetch({{{"http://x/1", {}, 5}, {}}});
  EXPECT_TRUE(plain.asked.empty());
  EXPECT_EQ(http.get("http://x/1").body, "http://x/1");
  EXPECT_EQ(plain.asked, std::vector<std::string>{"http://x/1"});
}

}  // namespace
}  // namespace corvane
