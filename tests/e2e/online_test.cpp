// A whole online run of the binary against loopback stand-ins for every service: lookups
// happen, names reach the report, and connections are reused: a host costs at most the
// CurlHttpClient::kMaxPerHost that run lookups side by side, for the whole run.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>

#include "support/loopback_server.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "sys/curl_http_client.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(OnlineRun, LookupsShareAFewConnectionsPerHost) {
  testing::LoopbackServer probe, devicehunt, pciids, ark;
  probe.page("/", 404, "not here");
  // Nothing is known to the device-search service, so known vendors fall through to the
  // repository: two hosts asked, many times each.
  devicehunt.get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("<html><body>No results</body></html>", "text/html");
  });
  pciids.get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body>\n<p class='itemname'>Name: Looked Up Device\n</body></html>",
                    "text/html");
  });
  ark.get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("[]", "application/json");
  });
  for (auto* s : {&probe, &devicehunt, &pciids, &ark}) s->start();

  testing::TempDir home;
  fs::create_directories(home.path() / ".corvane/logs");
  fs::create_directories(home.path() / ".corvane/data");
  testing::RunOptions options;
  options.args = {"-dbg"};
  options.env = testing::isolated_env(home.str());
  options.env["CORVANE_SYSROOT"] = testing::fixture("linux/laptop").string();
  options.env["CORVANE_PROBE_URL"] = probe.url() + "/";
  options.env["CORVANE_DEVICEHUNT_URL"] = devicehunt.url();
  options.env["CORVANE_PCIIDS_URL"] = pciids.url();
  options.env["CORVANE_ARK_URL"] = ark.url();
  const auto result = testing::run_binary(options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("--> [INTERNET]: Available!"), std::string::npos);
  EXPECT_NE(result.out.find("Looked Up Device"), std::string::npos);
  EXPECT_GE(devicehunt.requests().size(), 3u);
  EXPECT_GE(pciids.requests().size(), 3u);
  // Six lookups and six fallbacks, each host's side by side: no more connections than that.
  EXPECT_LE(devicehunt.connections(), static_cast<std::size_t>(CurlHttpClient::kMaxPerHost));
  EXPECT_LE(pciids.connections(), static_cast<std::size_t>(CurlHttpClient::kMaxPerHost));
}

}  // namespace
}  // namespace corvane
