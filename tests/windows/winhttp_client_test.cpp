// The WinHTTP client against real servers on 127.0.0.1, run as a Windows program (under Wine
// here). The server lives in this process on a thread of its own.
#include "sys/winhttp_client.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sys/curl_http_client.h"
#include "sys/http_client.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

/// An HTTP server on 127.0.0.1 that records each request's target, headers and client port.
class Server {
 public:
  struct Seen {
    std::string target;
    httplib::Headers headers;
    int peer_port = 0;
  };

  Server() {
    server_.set_keep_alive_max_count(1000);
    // Short, so that stopping the server does not wait long on connections the client keeps.
    server_.set_keep_alive_timeout(1);
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      seen_.push_back({req.target, req.headers, req.remote_port});
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  ~Server() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  httplib::Server& routes() { return server_; }

  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::size_t connections() const {
    std::set<int> ports;
    for (const auto& s : seen()) ports.insert(s.peer_port);
    return ports.size();
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

/// A socket listening on 127.0.0.1 at a free port, which goes to `port`.
SOCKET listen_on_loopback(int& port, int backlog = 8) {
  const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd, backlog);
  int len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

/// A listening socket that never accepts: connections complete, and nothing ever answers.
class SilentListener {
 public:
  SilentListener() { fd_ = listen_on_loopback(port_); }
  ~SilentListener() { ::closesocket(fd_); }
  int port() const { return port_; }

 private:
  SOCKET fd_;
  int port_ = 0;
};

/// A server that answers every connection with fixed bytes, whatever was asked, then closes it.
class RawServer {
 public:
  explicit RawServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawServer() {
    stop_ = true;
    thread_.join();
    ::closesocket(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void serve() {
    while (!stop_) {
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(fd_, &ready);
      timeval wait{0, 100000};
      if (::select(0, &ready, nullptr, nullptr, &wait) <= 0) continue;
      const SOCKET client = ::accept(fd_, nullptr, nullptr);
      if (client == INVALID_SOCKET) continue;
      std::string request;
      char buffer[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      if (!reply_.empty()) ::send(client, reply_.data(), static_cast<int>(reply_.size()), 0);
      ::shutdown(client, SD_BOTH);
      ::closesocket(client);
    }
  }

  std::string reply_;
  SOCKET fd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

/// A port on 127.0.0.1 with nothing listening.
int closed_port() {
  const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::closesocket(fd);
  return ntohs(addr.sin_port);
}

/// Sets an environment variable (empty: unset) for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    _putenv_s(name, value.c_str());
  }
  ~ScopedEnv() { _putenv_s(name_, old_ ? old_->c_str() : ""); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

/// How a request ended: the kind of the HttpError `get` threw (none when it returned), and its
/// message or the answer's status and size.
struct Outcome {
  std::optional<HttpErrorKind> kind;
  std::string what;
};

Outcome outcome_of(HttpClient& http, const std::string& url, long timeout) {
  try {
    const auto response = http.get(url, {}, timeout);
    return {std::nullopt, "status " + std::to_string(response.status) + ", " +
                              std::to_string(response.body.size()) + " bytes"};
  } catch (const HttpError& e) {
    return {e.kind(), e.what()};
  }
}

class WinHttpClientTest : public ::testing::Test {
 protected:
  // No proxy from the machine running the tests may stand between client and server.
  ScopedEnv http_proxy_{"http_proxy", ""};
  ScopedEnv https_proxy_{"https_proxy", ""};
  ScopedEnv https_proxy_upper_{"HTTPS_PROXY", ""};
  ScopedEnv all_proxy_{"all_proxy", ""};
  ScopedEnv all_proxy_upper_{"ALL_PROXY", ""};
};

TEST_F(WinHttpClientTest, BodiesStatusesRedirectsAndHeaders) {
  Server server;
  server.routes().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("caf\xC3\xA9 \xFF", "text/html");
  });
  server.routes().Get(
      "/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/second"); });
  server.routes().Get(
      "/second", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
  server.routes().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  server.routes().Get("/empty",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  server.start();
  WinHttpClient http;
  struct Case {
    std::string path;
    long status;
    std::string body;
  } cases[] = {
      {"/ok", 200, "caf\xC3\xA9 \xEF\xBF\xBD"},  // the stray byte is replaced
      {"/old", 200, "caf\xC3\xA9 \xEF\xBF\xBD"},
      {"/missing", 404, "not here"},  // an error status is an answer, not an error
      {"/empty", 500, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto response = http.get(server.url() + c.path, {}, 5);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
  }

  http.get(server.url() + "/ok?q=caf%C3%A9#fragment",
           {{"user-agent", "Corvane-Test/1"}, {"x-test", "one"}, {"x-bad", "a\r\nx-forged: 1"}}, 5);
  const auto last = server.seen().back();
  EXPECT_EQ(last.target, "/ok?q=caf%C3%A9");
  EXPECT_EQ(last.headers.count("User-Agent"), 1u);
  EXPECT_EQ(last.headers.find("User-Agent")->second, "Corvane-Test/1");
  EXPECT_EQ(last.headers.find("x-test")->second, "one");
  EXPECT_EQ(last.headers.count("x-forged"), 0u);
  EXPECT_EQ(last.headers.count("x-bad"), 0u);
}

TEST_F(WinHttpClientTest, RequestsToOneHostShareAConnection) {
  Server server;
  server.routes().Get("/a", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("a", "text/plain");
  });
  server.start();
  WinHttpClient http;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(http.get(server.url() + "/a").body, "a");
  EXPECT_EQ(server.seen().size(), 3u);
  EXPECT_EQ(server.connections(), 1u);
}

// Requests started ahead run side by side on the client's threads, each read once by the `get`
// that asks for it; a follow-up starts only from its request's outcome.
TEST_F(WinHttpClientTest, PrefetchedRequestsRunSideBySideAndFollowUpsAfterTheirOutcome) {
  Server server;
  std::mutex mutex;
  std::condition_variable cv;
  int now = 0;
  int most = 0;
  // Each search waits, up to a bound, until all three are under way: requests made side by
  // side meet there however slow the machine, requests made one after the other never do.
  server.routes().Get(R"(/search/(\d))", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::unique_lock lock(mutex);
      most = std::max(most, ++now);
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(3), [&] { return now >= 3; });
      --now;
    }
    if (req.matches[1] == "2") {
      res.status = 404;
    } else {
      res.set_content("found " + req.matches[1].str(), "text/plain");
    }
  });
  server.routes().Get("/fallback/2", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("from the fallback", "text/plain");
  });
  server.start();

  WinHttpClient http;
  EXPECT_TRUE(http.prefetches());
  const auto fallback = [&](const HttpOutcome& o) -> std::vector<HttpPrefetch> {
    if (!o.response || o.response->status == 200) return {};
    return {HttpPrefetch{{server.url() + "/fallback/2", {}, 5}, {}}};
  };
  std::vector<HttpPrefetch> requests;
  for (int i = 0; i < 3; ++i) {
    requests.push_back({{server.url() + "/search/" + std::to_string(i), {}, 5}, fallback});
  }
  http.prefetch(requests);
  EXPECT_EQ(http.get(server.url() + "/search/0").body, "found 0");
  EXPECT_EQ(http.get(server.url() + "/search/1").body, "found 1");
  EXPECT_EQ(http.get(server.url() + "/search/2").status, 404);
  EXPECT_EQ(http.get(server.url() + "/fallback/2").body, "from the fallback");
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(most, 3);
  }
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen.back().target, "/fallback/2");
}

TEST_F(WinHttpClientTest, FailuresTakeTheirKinds) {
  Server server;
  server.routes().Get(
      "/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  server.routes().Get("/huge", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(CurlHttpClient::kMaxBody + 1, 'x'), "text/plain");
  });
  server.start();
  WinHttpClient http;
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  // A label longer than DNS allows: no resolver can answer it, whatever the network.
  const std::string unresolvable = "http://" + std::string(64, 'x') + ".invalid/";
  struct Case {
    std::string url;
    HttpErrorKind kind;
  } cases[] = {
      {refused, HttpErrorKind::kConnect},
      {unresolvable, HttpErrorKind::kConnect},
      {server.url() + "/loop", HttpErrorKind::kOther},
      {server.url() + "/huge", HttpErrorKind::kOther},
      {"ftp://127.0.0.1/", HttpErrorKind::kOther},
      {"not a url", HttpErrorKind::kOther},
      // TLS spoken to a plain HTTP port: a connection error, not a wait for the time-out.
      {"https://127.0.0.1:" + std::to_string(server.port()) + "/loop", HttpErrorKind::kConnect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto outcome = outcome_of(http, c.url, 30);
    EXPECT_EQ(outcome.kind, c.kind) << outcome.what;
  }
  // The client is still usable afterwards.
  server.routes().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  EXPECT_EQ(http.get(server.url() + "/ok").status, 200);
}

TEST_F(WinHttpClientTest, AnswersCutShortAreErrors) {
  // An answer that ends before its announced length, and a connection closed with no answer
  // at all: neither may pass for a whole (empty or short) page.
  RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
  RawServer nothing("");
  WinHttpClient http;
  struct Case {
    std::string url;
    HttpErrorKind kind;
  } cases[] = {
      {cut.url(), HttpErrorKind::kOther},
      {nothing.url(), HttpErrorKind::kConnect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto outcome = outcome_of(http, c.url, 5);
    EXPECT_EQ(outcome.kind, c.kind) << outcome.what;
  }
}

TEST_F(WinHttpClientTest, ASilentServerIsCutAtTheBound) {
  SilentListener silent;
  WinHttpClient http;
  const auto start = Clock::now();
  const auto outcome = outcome_of(http, "http://127.0.0.1:" + std::to_string(silent.port()), 2);
  EXPECT_EQ(outcome.kind, HttpErrorKind::kReadTimeout) << outcome.what;
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  // WinHTTP's own waits for an answer are 30 and 90 seconds: ending well before them shows
  // that the bound, not a default, cut the request.
  EXPECT_LT(took, std::chrono::seconds(25));
}

TEST_F(WinHttpClientTest, AServerThatTakesNoConnectionIsCutAtTheBound) {
  // A listener whose queue of waiting connections is full: the system drops further attempts,
  // so a connection never comes about.
  int port = 0;
  const SOCKET listener = listen_on_loopback(port, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(port));
  std::vector<SOCKET> queued;
  for (int i = 0; i < 4; ++i) {
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    u_long non_blocking = 1;
    ::ioctlsocket(s, FIONBIO, &non_blocking);
    ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    queued.push_back(s);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  WinHttpClient http;
  const auto start = Clock::now();
  const auto outcome = outcome_of(http, "http://127.0.0.1:" + std::to_string(port) + "/", 2);
  const auto took = Clock::now() - start;
  EXPECT_EQ(outcome.kind, HttpErrorKind::kTimeout) << outcome.what;
  EXPECT_LT(took, std::chrono::seconds(25));
  for (const SOCKET s : queued) ::closesocket(s);
  ::closesocket(listener);
}

TEST_F(WinHttpClientTest, ADripOfBytesDoesNotResetTheClock) {
  Server server;
  server.routes().Get("/drip", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 40) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return sink.write("x", 1);
    });
  });
  server.start();
  WinHttpClient http;
  // The whole drip takes 12 seconds; a clock that each byte reset would let it all arrive.
  const auto outcome = outcome_of(http, server.url() + "/drip", 2);
  EXPECT_EQ(outcome.kind, HttpErrorKind::kReadTimeout) << outcome.what;
}

TEST_F(WinHttpClientTest, ProxyFromTheEnvironmentUnlessExempt) {
  Server proxy;
  proxy.routes().Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("via proxy", "text/plain");
  });
  proxy.start();
  Server direct;
  direct.routes().Get("/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("direct", "text/plain");
  });
  direct.start();
  WinHttpClient http;
  ScopedEnv http_proxy("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
  // The proxy gets the whole URL (the port written out or not), for a name only it needs to
  // resolve.
  EXPECT_EQ(http.get("http://name.invalid/x?y").body, "via proxy");
  ASSERT_EQ(proxy.seen().size(), 1u);
  const std::string target = proxy.seen()[0].target;
  EXPECT_TRUE(target == "http://name.invalid/x?y" || target == "http://name.invalid:80/x?y")
      << target;
  {
    ScopedEnv no_proxy("no_proxy", "localhost, 127.0.0.1");
    EXPECT_EQ(http.get(direct.url() + "/x").body, "direct");
  }
  {
    ScopedEnv socks("http_proxy", "socks5://127.0.0.1:1");
    const auto outcome = outcome_of(http, direct.url() + "/x", 5);
    EXPECT_EQ(outcome.kind, HttpErrorKind::kOther) << outcome.what;
  }
  EXPECT_EQ(proxy.seen().size(), 1u);
}

}  // namespace
}  // namespace corvane
