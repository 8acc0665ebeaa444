#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "enrich/codename_manager.h"
#include "enrich/pci_ids.h"
#include "support/loopback_server.h"
#include "sys/curl_http_client.h"
#include "unit/enrich/codename_fixture.h"
#include "unit/enrich/web_fixture.h"

namespace corvane {
namespace {

using testing::DebugCapture;
using testing::LoopbackServer;
using testing::web::dbg;
using testing::web::intel_lines_before_fetch;
using testing::web::k8700K;
using testing::web::kSearchPath;

// The one test that waits for a time-out. The client asks for the program's 5 s; a wrapper
// shortens the wait so the suite stays quick, while the real client and server do the rest.
class ShortTimeoutClient : public HttpClient {
 public:
  explicit ShortTimeoutClient(HttpClient& real) : real_(real) {}
  HttpResponse get(const std::string& url, const HttpHeaders& headers, long timeout) override {
    asked.push_back(timeout);
    return real_.get(url, headers, 1);
  }
  std::vector<long> asked;

 private:
  HttpClient& real_;
};

TEST(WebServerThatNeverAnswers, LookupsGiveUpAfterTheTimeOut) {
  LoopbackServer server;
  const std::string slow_page = "/content/www/us/en/ark/products/1/slow.html";
  server.get(kSearchPath, [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("[{\"prodUrl\": \"" + slow_page + "\"}]", "application/json");
  });
  server.get("/(search|content)/.*", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_content("too late", "text/html");
  });
  server.start();
  Settings settings;
  settings.devicehunt_url = server.url();
  settings.ark_url = server.url();
  CurlHttpClient curl;
  ShortTimeoutClient http(curl);

  try {
    PCIIDs(http, settings).get_item("1c82", "10de");
    ADD_FAILURE() << "no error raised";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpErrorKind::kReadTimeout);
  }

  DebugCapture debug;
  EXPECT_EQ(CodenameManager(k8700K, "GenuineIntel", http, settings).codename, "");
  EXPECT_EQ(debug.text(),
            intel_lines_before_fetch(k8700K, "Intel® Core™ i7-8700K") +
                dbg("--> [iARK]: Intel's ARK page returned no data – aborting!\n", "red"));
  EXPECT_EQ(http.asked, (std::vector<long>{5, 5, 5}));
}

}  // namespace
}  // namespace corvane
