// A whole online discovery of the laptop fixture, once with lookups made one after the other
// and once with them started side by side: the same debug lines, log records, console text and
// Report, the same requests, every device search in one round, fallbacks only after misses and
// each as soon as its own search missed, at most CurlHttpClient::kMaxPerHost at once per host.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/logger.h"
#include "core/settings.h"
#include "model/backends.h"
#include "report/device_manager.h"
#include "support/blocking_curl_client.h"
#include "support/debug_capture.h"
#include "support/fakes.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "sys/curl_http_client.h"
#include "sys/fs_root.h"
#include "unit/report/one_by_one_client.h"

namespace corvane {
namespace {

using testing::LoopbackServer;
using testing::OneByOne;

// Requests under way at once on one server. With `gather` set, a request waits (up to a bound)
// until that many are under way with it: requests made side by side meet there however slow
// the machine, requests made one after the other (or in rounds smaller than `gather`) never do.
struct Meter {
  std::mutex mutex;
  std::condition_variable cv;
  int now = 0;
  int most = 0;
  int gather = 0;

  void enter() {
    std::unique_lock lock(mutex);
    most = std::max(most, ++now);
    cv.notify_all();
    if (gather > 0) cv.wait_for(lock, std::chrono::seconds(2), [&] { return now >= gather; });
  }
  void leave() {
    std::lock_guard lock(mutex);
    --now;
  }
  void reset(int gather_next) {
    std::lock_guard lock(mutex);
    most = 0;
    gather = gather_next;
  }
};

struct RunOutput {
  std::string debug;
  std::string log;  // records without their time stamps
  std::string console;
  std::string report;
};

std::string read_log(const std::string& dir) {
  std::ifstream in(dir + "/corvane.log");
  std::string line, out;
  while (std::getline(in, line)) {
    const auto bar = line.find(" | ");
    out += (bar == std::string::npos ? line : line.substr(bar)) + "\n";
  }
  return out;
}

// Every test runs with both ways of starting requests ahead: libcurl's multi interface, and
// the blocking prefetcher the WinHTTP client runs its requests on.
template <class Client>
class ConcurrentLookups : public ::testing::Test {
 protected:
  ConcurrentLookups() {
    // The device search knows two devices, knows nothing of two (one a 404, one an empty
    // result page) and sends a page that does not read for one: the repository is asked for
    // the two misses and the page that does not read raises with no fallback.
    devicehunt_.get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      dh_meter_.enter();
      const std::string& p = req.path;
      if (p.ends_with("/9BC4") || p.ends_with("/C077")) {
        res.set_content("<div class='--type-device'>\nKnown " + p.substr(p.size() - 4) +
                            "</a>\n<div class='--type-vendor'>\nSome Vendor</a>\n",
                        "text/html");
      } else if (p.ends_with("/1FB0") || p.ends_with("/A808")) {
        res.status = 404;
        res.set_content("none", "text/html");
      } else if (p.ends_with("/06C8")) {
        res.set_content("<p>\n<div class='--type-device'>", "text/html");
      } else {
        res.set_content("<html>No results</html>", "text/html");
      }
      if (!held_search_.empty() && p.ends_with(held_search_)) {
        // Answered only once the repository has been asked for another device, or after a
        // bound well inside the request's time-out.
        std::unique_lock lock(order_mutex_);
        fallback_while_held_ = asked_.wait_for(
            lock, std::chrono::seconds(3), [&] { return repository_seen_.count(held_until_) > 0; });
      }
      {
        std::lock_guard lock(order_mutex_);
        searched_.insert(p.substr(p.size() - 4));
      }
      dh_meter_.leave();
    });
    pciids_.get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      pi_meter_.enter();
      {
        std::string id = req.path.substr(req.path.size() - 4);
        for (auto& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::lock_guard lock(order_mutex_);
        if (!searched_.count(id)) ++early_fallbacks_;
        repository_seen_.insert(req.path);
      }
      asked_.notify_all();
      if (req.path.ends_with("/a808")) {
        res.status = 404;
      } else {
        res.set_content("<p class='itemname'>Name: Repository " + req.path + "\n", "text/html");
      }
      pi_meter_.leave();
    });
    ark_.get(".*arksearch.*", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"([{"prodUrl": "/content/www/us/en/ark/products/1/x.html"}])",
                      "application/json");
    });
    ark_.get("/content/.*", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<span data-key=\"CodeNameText\">\n<a href='/x'>Products formerly Comet Lake</a>\n",
          "text/html");
    });
    for (auto* s : {&devicehunt_, &pciids_, &ark_}) s->start();
    settings_.devicehunt_url = devicehunt_.url();
    settings_.pciids_url = pciids_.url();
    settings_.ark_url = ark_.url();
    settings_.wikichip_url = "http://127.0.0.1:" + std::to_string(testing::closed_port());
  }

  RunOutput run(HttpClient& http) {
    testing::TempDir log_dir;
    Logger logger(log_dir.str());
    testing::FakeConsole console;
    FsRoot fs(testing::fixture("linux/laptop"));
    LinuxBackends linux{fs, runner_};
    testing::DebugCapture debug;
    DeviceManager dm(logger, {}, false,
                     Services{settings_, http, console, runner_, machine_, {.linux = &linux}},
                     machine_);
    return {debug.text(), read_log(log_dir.str()), console.output, dm.info.dump(2)};
  }

  static std::multiset<std::string> since(const LoopbackServer& s, std::size_t from) {
    std::multiset<std::string> out;
    const auto all = s.requests();
    for (std::size_t i = from; i < all.size(); ++i) out.insert(all[i].target);
    return out;
  }

  Settings settings_ = Settings::defaults();
  testing::FakeRunner runner_;
  HostInfo machine_{"Linux", "6.1.0", "", "x86_64", "/nonexistent", std::nullopt};
  Meter dh_meter_, pi_meter_;
  std::mutex order_mutex_;
  std::condition_variable asked_;          // the repository was asked
  std::set<std::string> searched_;         // device IDs the search has answered
  std::set<std::string> repository_seen_;  // paths the repository was asked for
  int early_fallbacks_ = 0;  // repository requests before their device search's answer
  // A device search (by its last four characters) held until the repository is asked for the
  // path `held_until_`; whether it was, before the bound ran out.
  std::string held_search_, held_until_;
  bool fallback_while_held_ = false;
  LoopbackServer devicehunt_, pciids_, ark_;
};

using Clients = ::testing::Types<CurlHttpClient, testing::BlockingCurl>;
TYPED_TEST_SUITE(ConcurrentLookups, Clients);

TYPED_TEST(ConcurrentLookups, SameOutputAndRequestsAsOneByOne) {
  OneByOne serial_http;
  const RunOutput serial = this->run(serial_http);
  const auto serial_dh = this->since(this->devicehunt_, 0);
  const auto serial_pi = this->since(this->pciids_, 0);
  const auto serial_ark = this->since(this->ark_, 0);
  EXPECT_EQ(this->dh_meter_.most, 1);

  EXPECT_EQ(this->early_fallbacks_, 0);
  {
    std::lock_guard lock(this->order_mutex_);
    this->searched_.clear();
  }

  const std::size_t dh_from = this->devicehunt_.requests().size();
  const std::size_t pi_from = this->pciids_.requests().size();
  const std::size_t ark_from = this->ark_.requests().size();
  // All six device searches meet: one round, not two.
  this->dh_meter_.reset(/*gather_next=*/6);
  this->pi_meter_.reset(0);
  TypeParam http;
  const RunOutput concurrent = this->run(http);

  EXPECT_EQ(concurrent.debug, serial.debug);
  EXPECT_EQ(concurrent.log, serial.log);
  EXPECT_EQ(concurrent.console, serial.console);
  EXPECT_EQ(concurrent.report, serial.report);
  EXPECT_EQ(this->since(this->devicehunt_, dh_from), serial_dh);
  EXPECT_EQ(this->since(this->pciids_, pi_from), serial_pi);
  EXPECT_EQ(this->since(this->ark_, ark_from), serial_ark);

  // What the run asked: every device search; the repository only for the two misses (not for
  // the known devices, nor for the page that did not read).
  EXPECT_EQ(serial_dh, (std::multiset<std::string>{
                           "/search/type/pci/vendor/8086/device/9BC4",
                           "/search/type/pci/vendor/10DE/device/1FB0",
                           "/search/type/pci/vendor/8086/device/2723",
                           "/search/type/pci/vendor/8086/device/06C8",
                           "/search/type/usb/vendor/046D/device/C077",
                           "/search/type/pci/vendor/144D/device/A808",
                       }));
  EXPECT_EQ(serial_pi, (std::multiset<std::string>{"/read/PC/10de/1fb0", "/read/PC/8086/2723",
                                                   "/read/PC/144d/a808"}));
  EXPECT_EQ(this->early_fallbacks_, 0);  // each fallback only after its device search's answer
  EXPECT_NE(concurrent.report.find("Known 9BC4"), std::string::npos);
  EXPECT_NE(concurrent.report.find("Repository /read/PC/8086/2723"), std::string::npos);
  EXPECT_NE(concurrent.report.find("Comet Lake"), std::string::npos);

  EXPECT_EQ(this->dh_meter_.most, 6);  // every search side by side
  EXPECT_LE(this->dh_meter_.most, CurlHttpClient::kMaxPerHost);
  EXPECT_LE(this->pi_meter_.most, CurlHttpClient::kMaxPerHost);
  // 1: the serial run
  EXPECT_LE(this->devicehunt_.connections(), 1u + CurlHttpClient::kMaxPerHost);
}

// The fallback of one missed search starts as soon as that search has missed, not after the
// other devices' searches: the first device's search (the GPU 9BC4, which the device search
// knows) is answered only once the repository has been asked for the network card, whose
// search (2723) misses later in the run's order.
TYPED_TEST(ConcurrentLookups, AFallbackStartsWhileAnEarlierDevicesSearchIsUnanswered) {
  this->held_search_ = "/9BC4";
  this->held_until_ = "/read/PC/8086/2723";
  TypeParam http;
  const RunOutput out = this->run(http);

  EXPECT_TRUE(this->fallback_while_held_);
  EXPECT_EQ(this->early_fallbacks_, 0);
  EXPECT_NE(out.report.find("Known 9BC4"), std::string::npos);
  EXPECT_NE(out.report.find("Repository /read/PC/8086/2723"), std::string::npos);
  // The held search's lines still come first: the run reads the answers in its own order.
  const auto first = out.debug.find("Obtained device 'Known 9BC4'");
  const auto fallback = out.debug.find("Obtained device 'Repository /read/PC/8086/2723'");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(fallback, std::string::npos);
  EXPECT_LT(first, fallback);
}

}  // namespace
}  // namespace corvane
