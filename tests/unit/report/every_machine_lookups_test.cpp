// Every shipped machine of the three systems, looked up one after the other and started ahead:
// the lookups started ahead are exactly the device searches the run makes, and the services
// receive the same requests.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/machine_sources.h"
#include "core/host.h"
#include "core/logger.h"
#include "core/settings.h"
#include "model/backends.h"
#include "report/device_manager.h"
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

TEST_F(EveryMachine, MacUsbControllersAndDevicesAreLookedUpAhead) {
  // iMac19,1: the two xHCI controllers by PCI IDs, the devices in their ports by USB IDs; the
  // keyboard and mouse behind the keyboard's hub are not ports' devices.
  const Shipped mac{"imac19-1", testing::fixture("captures/macos/imac19-1.json"), {}};
  Ahead ahead_http(web_.url());
  const auto requests = run(ahead_http, mac, {"online", {}, false});
  for (const char* search :
       {"/search/type/pci/vendor/8086/device/A36D", "/search/type/pci/vendor/8086/device/15D4",
        "/search/type/usb/vendor/05AC/device/1006", "/search/type/usb/vendor/05AC/device/8514",
        "/search/type/usb/vendor/174C/device/2362"}) {
    EXPECT_EQ(ahead_http.started.count(search), 1u) << search;
    EXPECT_EQ(requests.count(search), 1u) << search;
  }
  EXPECT_FALSE(any_contains(requests, "/device/0220"));  // the keyboard behind the hub
}

}  // namespace
}  // namespace corvane
