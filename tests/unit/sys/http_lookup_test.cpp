// Host names as libcurl resolves them: a name that cannot resolve fails as a connection error
// naming the host, a name that does reaches the server over one kept connection, and a proxy in
// the environment is asked for the name instead.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/loopback_server.h"
#include "sys/curl_http_client.h"
#include "sys/http_client.h"

namespace corvane {
namespace {

using testing::LoopbackServer;

/// Sets (or unsets, for nullopt) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(HttpLookup, UnresolvableNameFailsAsAConnectionErrorNamingTheHost) {
  ScopedEnv http_proxy("http_proxy", std::nullopt);
  ScopedEnv all_proxy("all_proxy", std::nullopt);
  ScopedEnv all_proxy_upper("ALL_PROXY", std::nullopt);
  // A label longer than the 63 bytes a DNS name allows: no resolver can answer it, so the
  // lookup fails before any query is sent, whatever the network. A connection error, not a
  // time-out, shows that nothing waited for an answer.
  const std::string host = std::string(64, 'x') + ".invalid";
  CurlHttpClient http;
  for (const std::string& url : {"http://" + host + "/", "http://user@" + host + ":8080/x?y#z"}) {
    SCOPED_TRACE(url);
    try {
      http.get(url, {}, 5);
      FAIL() << "no error";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), HttpErrorKind::kConnect);
      EXPECT_EQ(std::string(e.what()), "Could not resolve host: " + host + " (" + url + ")");
    }
  }
}

TEST(HttpLookup, IpLiteralSkipsTheLookupAndSharesOneConnection) {
  LoopbackServer server;
  server.page("/a", 200, "a");
  server.start();
  CurlHttpClient http;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(http.get(server.url() + "/a").body, "a");
  EXPECT_EQ(server.connections(), 1u);
}

TEST(HttpLookup, ResolvedNameReachesTheServerOverOneConnection) {
  ScopedEnv http_proxy("http_proxy", std::nullopt);
  ScopedEnv all_proxy("all_proxy", std::nullopt);
  ScopedEnv all_proxy_upper("ALL_PROXY", std::nullopt);
  LoopbackServer server;
  server.page("/a", 200, "a");
  server.start();
  CurlHttpClient http;
  const std::string host_port = "localhost:" + std::to_string(server.port());
  // /etc/hosts maps localhost to 127.0.0.1, where the server listens, and often to ::1 too;
  // libcurl tries each address in turn.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(http.get("http://" + host_port + "/a").body, "a");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].headers.find("host")->second, host_port);
  EXPECT_EQ(server.connections(), 1u);
}

TEST(HttpLookup, ProxyInTheEnvironmentIsAskedForTheName) {
  LoopbackServer proxy;
  proxy.page(".*", 200, "via proxy");
  proxy.start();
  struct Case {
    const char* name;
    std::optional<std::string> http_proxy;
    std::optional<std::string> all_proxy;
    std::optional<std::string> no_proxy;
    bool through_proxy;
  } cases[] = {
      {"http_proxy", proxy.url(), std::nullopt, std::nullopt, true},
      {"all_proxy", std::nullopt, proxy.url(), std::nullopt, true},
      {"no_proxy for another domain", proxy.url(), std::nullopt, "example.com,.test", true},
      {"no_proxy domain suffix", proxy.url(), std::nullopt, "example.com, .invalid", false},
      {"no_proxy exact name", proxy.url(), std::nullopt, "name.invalid", false},
      {"no_proxy star", proxy.url(), std::nullopt, "*", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv http_proxy("http_proxy", c.http_proxy);
    ScopedEnv all_proxy("all_proxy", c.all_proxy);
    ScopedEnv all_proxy_upper("ALL_PROXY", std::nullopt);
    ScopedEnv no_proxy("no_proxy", c.no_proxy);
    ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
    CurlHttpClient http;
    if (c.through_proxy) {
      EXPECT_EQ(http.get("http://name.invalid/x", {}, 5).body, "via proxy");
    } else {
      EXPECT_THROW(http.get("http://name.invalid/x", {}, 5), HttpError);
    }
  }
}

}  // namespace
}  // namespace corvane
