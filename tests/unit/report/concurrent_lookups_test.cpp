// A whole online discovery of the laptop fixture, once with lookups made one after the other
// and once with them started side by side: the same debug lines, log records, console text and
// Report, the same requests, fallbacks only after misses, at most four at once per host.
// Then every shipped machine of the three systems, both ways: the lookups started ahead are
// exactly the device searches the run makes, and the services receive the same requests.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/machine_sources.h"
#include "core/logger.h"
#include "core/settings.h"
#include "report/device_manager.h"
#include "support/debug_capture.h"
#include "support/fakes.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "sys/curl_http_client.h"
#include "sys/fs_root.h"

namespace corvane {
namespace {

using testing::LoopbackServer;

// Requests under way at once on one server. With `gather` set, a request waits (up to a bound)
// for a second one to be under way with it: requests made side by side meet there however
// slow the machine, requests made one after the other never do.
struct Meter {
  std::mutex mutex;
  std::condition_variable cv;
  int now = 0;
  int most = 0;
  bool gather = false;

  void enter() {
    std::unique_lock lock(mutex);
    most = std::max(most, ++now);
    cv.notify_all();
    if (gather) cv.wait_for(lock, std::chrono::seconds(2), [&] { return now >= 2; });
  }
  void leave() {
    std::lock_guard lock(mutex);
    --now;
  }
  void reset(bool gather_next) {
    std::lock_guard lock(mutex);
    most = 0;
    gather = gather_next;
  }
};

// Lookups one after the other: a client that only has `get`.
class OneByOne final : public HttpClient {
 public:
  HttpResponse get(const std::string& url, const HttpHeaders& headers, long timeout) override {
    return inner_.get(url, headers, timeout);
  }

 private:
  CurlHttpClient inner_;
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
      }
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
  std::set<std::string> searched_;  // device IDs the search has answered
  int early_fallbacks_ = 0;         // repository requests before their device search's answer
  LoopbackServer devicehunt_, pciids_, ark_;
};

TEST_F(ConcurrentLookups, SameOutputAndRequestsAsOneByOne) {
  OneByOne serial_http;
  const RunOutput serial = run(serial_http);
  const auto serial_dh = since(devicehunt_, 0);
  const auto serial_pi = since(pciids_, 0);
  const auto serial_ark = since(ark_, 0);
  EXPECT_EQ(dh_meter_.most, 1);

  EXPECT_EQ(early_fallbacks_, 0);
  {
    std::lock_guard lock(order_mutex_);
    searched_.clear();
  }

  const std::size_t dh_from = devicehunt_.requests().size();
  const std::size_t pi_from = pciids_.requests().size();
  const std::size_t ark_from = ark_.requests().size();
  dh_meter_.reset(/*gather_next=*/true);
  pi_meter_.reset(false);
  CurlHttpClient http;
  const RunOutput concurrent = run(http);

  EXPECT_EQ(concurrent.debug, serial.debug);
  EXPECT_EQ(concurrent.log, serial.log);
  EXPECT_EQ(concurrent.console, serial.console);
  EXPECT_EQ(concurrent.report, serial.report);
  EXPECT_EQ(since(devicehunt_, dh_from), serial_dh);
  EXPECT_EQ(since(pciids_, pi_from), serial_pi);
  EXPECT_EQ(since(ark_, ark_from), serial_ark);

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
  EXPECT_EQ(early_fallbacks_, 0);  // each fallback only after its device search's answer
  EXPECT_NE(concurrent.report.find("Known 9BC4"), std::string::npos);
  EXPECT_NE(concurrent.report.find("Repository /read/PC/8086/2723"), std::string::npos);
  EXPECT_NE(concurrent.report.find("Comet Lake"), std::string::npos);

  EXPECT_GE(dh_meter_.most, 2);  // side by side
  EXPECT_LE(dh_meter_.most, CurlHttpClient::kMaxPerHost);
  EXPECT_LE(pi_meter_.most, CurlHttpClient::kMaxPerHost);
  EXPECT_LE(devicehunt_.connections(), 1u + CurlHttpClient::kMaxPerHost);  // 1: the serial run
}

// Lookups started ahead, as the program's own client starts them; notes the path of every
// request it is asked to start.
class Ahead final : public HttpClient {
 public:
  HttpResponse get(const std::string& url, const HttpHeaders& headers, long timeout) override {
    return inner_.get(url, headers, timeout);
  }
  void prefetch(std::vector<HttpPrefetch> requests) override {
    for (const auto& r : requests) started.insert(r.request.url.substr(base_.size()));
    inner_.prefetch(std::move(requests));
  }
  bool prefetches() const override { return true; }

  explicit Ahead(std::string base) : base_(std::move(base)) {}
  std::multiset<std::string> started;

 private:
  std::string base_;
  CurlHttpClient inner_;
};

namespace fs = std::filesystem;

// A shipped machine: a capture of any system, or a Linux fixture tree.
struct Shipped {
  std::string label;
  fs::path capture;
  fs::path tree;
  std::string uname = "x86_64";  // for a tree: its machine type, what `uname -m` says there
};

// A tree's machine type, as its recorded capture names it (x86_64 when it has none).
std::string tree_machine(const fs::path& tree) {
  const auto recorded =
      testing::fixture("captures/linux") / (tree.filename().string() + ".json");
  if (!fs::exists(recorded)) return "x86_64";
  std::ifstream in(recorded);
  return nlohmann::json::parse(in)["system"]["machine"].get<std::string>();
}

std::vector<fs::path> sorted_entries(const fs::path& dir, bool directories) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (directories ? entry.is_directory() : entry.path().extension() == ".json") {
      out.push_back(entry.path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Shipped> shipped_machines() {
  std::vector<Shipped> out;
  const fs::path source(CORVANE_SOURCE_DIR);
  for (const char* system : {"linux", "macos", "windows"}) {
    for (const auto& file : sorted_entries(testing::fixture("captures") / system, false)) {
      out.push_back({std::string(system) + "/" + file.filename().string(), file, {}});
    }
  }
  for (const auto& file : sorted_entries(source / "docs/captures", false)) {
    out.push_back({"docs/" + file.filename().string(), file, {}});
  }
  for (const auto& tree : sorted_entries(testing::fixture("linux"), true)) {
    out.push_back({"tree " + tree.filename().string(), {}, tree, tree_machine(tree)});
  }
  return out;
}

// What the run is told: the categories switched off and offline.
struct Variant {
  const char* label;
  std::vector<std::string> off_data;
  bool offline;
};

class EveryMachine : public ::testing::Test {
 protected:
  EveryMachine() {
    // One stand-in for every service, each told apart by its paths. The device search knows a
    // device whose ID ends in an even digit, answers 404 for an odd one and a page without
    // results for B, D and F; the repository knows every device but those ending in f. So
    // every machine meets hits, misses with and without fallbacks.
    web_.get(".*", [](const httplib::Request& req, httplib::Response& res) {
      const std::string& p = req.path;
      const char last = p.empty() ? ' ' : p.back();
      if (p.starts_with("/search/type/")) {
        if (std::string_view("02468ACE").find(last) != std::string_view::npos) {
          res.set_content("<div class='--type-device'>\nDevice " + p + "</a>\n", "text/html");
        } else if (std::string_view("13579").find(last) != std::string_view::npos) {
          res.status = 404;
        } else {
          res.set_content("<html>No results</html>", "text/html");
        }
      } else if (p.starts_with("/read/PC/") && last != 'f') {
        res.set_content("<p class='itemname'>Name: Repository " + p + "\n", "text/html");
      } else {
        res.status = 404;
      }
    });
    web_.start();
    for (auto* url : {&settings_.devicehunt_url, &settings_.pciids_url, &settings_.ark_url,
                      &settings_.wikichip_url}) {
      *url = web_.url();
    }
  }

  // The requests the services receive for one discovery of `machine`, by path.
  std::multiset<std::string> run(HttpClient& http, const Shipped& machine,
                                 const Variant& variant) {
    const std::size_t from = web_.requests().size();
    {
      testing::TempDir home;
      Logger logger{Logger::Discard{}};
      testing::FakeConsole console;
      testing::FakeRunner host_runner;
      Settings settings = settings_;
      // A tree runs with its own machine's type, as the program takes it for one.
      HostInfo host{"Linux", "6.1.0", "", machine.tree.empty() ? "x86_64" : machine.uname,
                    home.str(), std::nullopt};
      if (!machine.tree.empty()) {
        FsRoot fs(machine.tree);
        testing::FakeRunner runner;
        LinuxBackends linux{fs, runner};
        DeviceManager dm(logger, variant.off_data, variant.offline,
                         Services{settings, http, console, host_runner, host, {.linux = &linux}},
                         host);
      } else {
        settings.capture = machine.capture.string();
        MachineSources sources(settings, host);
        const Backends backends = sources.backends({});
        DeviceManager dm(logger, variant.off_data, variant.offline,
                         Services{settings, http, console, host_runner, sources.info(), backends},
                         sources.info());
      }
    }
    std::multiset<std::string> out;
    const auto all = web_.requests();
    for (std::size_t i = from; i < all.size(); ++i) out.insert(all[i].target);
    return out;
  }

  Settings settings_ = Settings::defaults();
  LoopbackServer web_;
};

std::multiset<std::string> device_searches(const std::multiset<std::string>& requests) {
  std::multiset<std::string> out;
  for (const auto& r : requests) {
    if (r.starts_with("/search/type/")) out.insert(r);
  }
  return out;
}

bool any_contains(const std::multiset<std::string>& requests, std::string_view part) {
  return std::any_of(requests.begin(), requests.end(),
                     [part](const std::string& r) { return r.find(part) != std::string::npos; });
}

TEST_F(EveryMachine, LookupsStartedAheadAreTheRunsOwn) {
  // "CPU" switched off leaves the Mac's maker untold: then the sound devices of Apple silicon
  // are looked up too, and the plan must follow that as well.
  const Variant variants[] = {
      {"online", {}, false},
      {"CPU switched off", {"CPU"}, false},
      {"offline", {}, true},
  };
  const auto machines = shipped_machines();
  ASSERT_GE(machines.size(), 30u);
  std::size_t searches = 0;
  for (const auto& machine : machines) {
    for (const auto& variant : variants) {
      SCOPED_TRACE(machine.label + ", " + variant.label);
      OneByOne serial_http;
      const auto serial = run(serial_http, machine, variant);
      Ahead ahead_http(web_.url());
      const auto ahead = run(ahead_http, machine, variant);

      EXPECT_EQ(ahead, serial);
      // The plan is exactly the run's device searches: none it does not make, none left out.
      EXPECT_EQ(ahead_http.started, device_searches(serial));
      if (variant.offline) {
        EXPECT_TRUE(serial.empty());
      }
      searches += device_searches(serial).size();
    }
  }
  EXPECT_GE(searches, 100u);  // the machines do look devices up
}

TEST_F(EveryMachine, AppleSiliconLooksUpNoSoundDevice) {
  // Mac Pro (2023): a sound card in a slot, its HD Audio function (1102:0012, class 04) and
  // its codec (1102:0011) in the registry; the Mac lists no Audio on Apple silicon.
  const Shipped mac{"macpro14-8", testing::fixture("captures/macos/macpro14-8.json"), {}};
  const Variant online{"online", {}, false};
  for (const bool started_ahead : {false, true}) {
    SCOPED_TRACE(started_ahead ? "ahead" : "one by one");
    OneByOne serial_http;
    Ahead ahead_http(web_.url());
    const auto requests =
        started_ahead ? run(ahead_http, mac, online) : run(serial_http, mac, online);
    EXPECT_TRUE(any_contains(requests, "/vendor/14E4/device/4425"));  // the Wi-Fi is named
    for (const char* part : {"/device/0012", "/device/0011", "/read/PC/1102"}) {
      EXPECT_FALSE(any_contains(requests, part)) << part;
    }
    EXPECT_FALSE(any_contains(ahead_http.started, "/vendor/1102/"));
  }
  // Told nothing of the maker, the same Mac looks both up: the capture holds them.
  OneByOne serial_http;
  const auto untold = run(serial_http, mac, {"CPU switched off", {"CPU"}, false});
  EXPECT_TRUE(any_contains(untold, "/vendor/1102/device/0012"));
  EXPECT_TRUE(any_contains(untold, "/vendor/1102/device/0011"));
}

}  // namespace
}  // namespace corvane
