// Services that misbehave: every request still ends within its bound and nothing crashes.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "support/loopback_server.h"
#include "sys/curl_http_client.h"
#include "sys/http_client.h"

namespace corvane {
namespace {

using testing::LoopbackServer;

TEST(HostileHttp, HugeBodiesRedirectLoopsAndPlainPortForHttps) {
  LoopbackServer server;
  server.get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(10u << 20, 'x'), "text/html");
  });
  server.get("/huge", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(CurlHttpClient::kMaxBody + 1, 'x'), "text/html");
  });
  server.get("/loop", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/loop");
  });
  server.page("/bytes", 200, "\xC3(\xA0\xA1 \xF0\x28\x8C\x28");
  server.start();
  CurlHttpClient http;

  // Sizes are what is checked here: a busy machine under AddressSanitizer gets time enough.
  EXPECT_EQ(http.get(server.url() + "/big", {}, 60).body.size(), 10u << 20);
  try {
    http.get(server.url() + "/huge", {}, 60);
    FAIL();
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpErrorKind::kOther);
  }
  EXPECT_THROW(http.get(server.url() + "/loop"), HttpError);
  const auto bytes = http.get(server.url() + "/bytes").body;
  EXPECT_EQ(bytes.find('\xA0'), std::string::npos);
  // TLS spoken to a plain HTTP port fails as a connection error, not by waiting for the
  // time-out.
  try {
    http.get("https://127.0.0.1:" + std::to_string(server.port()) + "/bytes");
    FAIL() << "no error";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpErrorKind::kConnect) << e.what();
  }
  // The client is still usable afterwards.
  EXPECT_EQ(http.get(server.url() + "/bytes").status, 200);
}

TEST(HostileHttp, ADripOfBytesDoesNotResetTheClock) {
  LoopbackServer server;
  server.get("/drip", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink& sink) {
      if (offset > 200) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return sink.write("x", 1);
    });
  });
  server.start();
  CurlHttpClient http;
  // The whole drip takes a minute; a clock that each byte reset would let it all arrive.
  try {
    http.get(server.url() + "/drip", {}, 2);
    FAIL() << "no time-out";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpErrorKind::kReadTimeout) << e.what();
  }
}

}  // namespace
}  // namespace corvane
