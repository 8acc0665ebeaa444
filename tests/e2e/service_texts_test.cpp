// What the services and the machine's ID files say reaches the dump as it was said: lookup names
// with their blanks, no codename cut from a page that is not UTF-8, odd ID texts stored, and one
// unreadable interface costing only itself. Each run is the real binary, online against
// loopback services, dumping JSON.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "enrich/web_text.h"
#include "support/loopback_server.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "unit/linux/sysfs_tree.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

std::string web_page(const std::string& name) {
  return testing::read_file(testing::fixture("web/" + name));
}

/// The services of one online run: a probe that answers, the rest as the test sets them before
/// `start()`. Unset hosts answer 404 to everything.
struct Hosts {
  testing::LoopbackServer probe, devicehunt, pciids, ark, wikichip;

  void start() {
    probe.page("/", 404, "not here");
    for (auto* s : {&probe, &devicehunt, &pciids, &ark, &wikichip}) s->start();
  }
};

struct Run {
  testing::RunResult result;
  ordered_json report;  // info_dump.json; null when it was not written
};

/// One non-interactive online run over the file-system root `sysroot`, with debug output.
Run run_online(const Hosts& services, const std::string& sysroot) {
  testing::TempDir home, out;
  fs::create_directories(home.path() / ".corvane/logs");
  fs::create_directories(home.path() / ".corvane/data");
  testing::RunOptions options;
  options.args = {"-dbg", "--no-interactive", "-J", out.str()};
  options.env = testing::isolated_env(home.str());
  options.env["CORVANE_SYSROOT"] = sysroot;
  options.env["CORVANE_PROBE_URL"] = services.probe.url() + "/";
  options.env["CORVANE_DEVICEHUNT_URL"] = services.devicehunt.url();
  options.env["CORVANE_PCIIDS_URL"] = services.pciids.url();
  options.env["CORVANE_ARK_URL"] = services.ark.url();
  options.env["CORVANE_WIKICHIP_URL"] = services.wikichip.url();
  Run run{testing::run_binary(options), nullptr};
  const auto dump = out.path() / "info_dump.json";
  if (fs::exists(dump)) run.report = ordered_json::parse(testing::read_file(dump));
  return run;
}

std::vector<std::string> names(const ordered_json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& entry : list) out.push_back(entry.begin().key());
  return out;
}

TEST(ServiceTexts, LookupNamesKeepTheirBlanksInEveryCategory) {
  struct Case {
    const char* name;
    std::string looked_up;  // the line after each marker, as the device-search page has it
  };
  const Case cases[] = {
      {"leading blanks", "   GPU0 leading"},
      {"blanks at both ends", "  NET both  "},
      {"tab inside and at the end", "Tab\tname\t"},
      {"carriage return at the end", "CR name\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hosts services;
    // Every device is known, under the same name; its vendor too (Storage shows the vendor).
    const std::string page = "<html><body>\n<div class=\"--type-device\">\n" + c.looked_up +
                             "</div>\n<div class=\"--type-vendor\">\n" + c.looked_up +
                             "</div>\n</body></html>\n";
    services.devicehunt.page(".*", 200, page);
    services.ark.page(".*", 200, "[]", "application/json");
    services.start();

    const auto run = run_online(services, testing::fixture("linux/laptop").string());
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    ASSERT_TRUE(run.report.is_object()) << run.result.out;
    const auto& report = run.report;
    EXPECT_EQ(names(report["GPU"]), std::vector<std::string>(2, c.looked_up));
    EXPECT_EQ(names(report["Network"]), std::vector<std::string>{c.looked_up});
    EXPECT_EQ(names(report["Audio"]), std::vector<std::string>{c.looked_up});
    // The USB mouse is the one input device named by the lookup.
    EXPECT_EQ(names(report["Input"]).back(), c.looked_up);
    EXPECT_EQ(names(report["Storage"]),
              std::vector<std::string>{c.looked_up + " SAMSUNG MZVLB512HAJQ-000L7"});
    EXPECT_TRUE(services.pciids.requests().empty());
  }
}

TEST(ServiceTexts, APageThatIsNotUtf8GivesNoCodename) {
  const std::string intel =
      "processor\t: 0\nvendor_id\t: GenuineIntel\n"
      "model name\t: Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz\n"
      "flags\t\t: fpu sse sse2 ssse3 sse4_1 sse4_2\ncpu cores\t: 6\n\n";
  const std::string amd =
      "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD Ryzen 7 3700X 8-Core Processor\n"
      "flags\t\t: fpu sse sse2 ssse3 sse4_1 sse4_2\ncpu cores\t: 8\n\n";
  const std::string ark_page = web_page("ark_product_en.html");
  const std::string wikichip_page = web_page("wikichip_ryzen_7_3700x.html");
  struct Case {
    const char* name;
    const std::string* cpuinfo;
    std::string page;      // the ARK product page or the WikiChip page
    std::string codename;  // "" when the CPU entry must have no "Codename"
  };
  const Case cases[] = {
      {"ARK page in UTF-8", &intel, ark_page, "Coffee Lake"},
      {"ARK page, invalid byte in the codename", &intel,
       replace_all(ark_page, "Coffee Lake", "Coffee\xffLake"), ""},
      {"ARK page, invalid byte elsewhere", &intel, replace_all(ark_page, "</html>", "\xc3(</html>"),
       ""},
      {"WikiChip page in UTF-8", &amd, wikichip_page, "Matisse"},
      {"WikiChip page, invalid byte in the codename", &amd,
       replace_all(wikichip_page, ">Matisse<", ">Mat\xffisse<"), ""},
      {"WikiChip page, invalid byte elsewhere", &amd, wikichip_page + "<p>\xe2\x82</p>\n", ""},
  };
  const std::string product_path =
      "/content/www/us/en/ark/products/126684/"
      "intel-core-i7-8700k-processor-12m-cache-up-to-4-70-ghz.html";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir root;
    root.write("proc/cpuinfo", *c.cpuinfo);
    Hosts services;
    services.ark.page("/libs/apps/intel/arksearch/autocomplete", 200,
                      web_page("ark_search_i7_8700k.json"), "application/json");
    services.ark.page(product_path, 200, c.page);
    services.wikichip.page("/wiki/amd/ryzen_7/3700x", 200, c.page);
    services.start();

    const auto run = run_online(services, root.str());
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    ASSERT_TRUE(run.report.is_object()) << run.result.out;
    const auto& cpu = run.report["CPU"].front().begin().value();
    if (c.codename.empty()) {
      EXPECT_FALSE(cpu.contains("Codename")) << cpu.dump();
    } else {
      EXPECT_EQ(cpu.value("Codename", ""), c.codename);
    }
    // The Intel route reports a codename it located, also an empty one; a page that does not
    // decode locates nothing. (The WikiChip route writes no such line.)
    if (c.cpuinfo == &intel) {
      EXPECT_EQ(run.result.out.find("Successfully located codename") != std::string::npos,
                !c.codename.empty());
    }
    // The page was fetched, in English only: a page that does not decode is no reason for the
    // French edition.
    const auto& asked = c.cpuinfo == &intel ? services.ark : services.wikichip;
    const auto requests = asked.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().path, c.cpuinfo == &intel ? product_path : "/wiki/amd/ryzen_7/3700x");
  }
}

TEST(ServiceTexts, OddIdTextsAreStoredAndAnUnreadableInterfaceCostsOnlyItself) {
  testing::TempDir root;
  root.write("proc/cpuinfo",
             "processor\t: 0\nvendor_id\t: Other\nmodel name\t: Test CPU\n"
             "flags\t\t: fpu sse sse2\ncpu cores\t: 1\n\n");
  testing::SysfsTree t(root);
  // ID files of other forms than "0x" and four hex digits: kept as read, trimmed.
  t.class_entry("drm", "card0", t.pci("pci0000:00/0000:00:02.0", "8086", "0x9bc4"));
  t.class_entry("sound", "card0", t.pci("pci0000:00/0000:00:1f.3", "0x8086", "0x06c81"));
  const auto odd_nic = t.pci("pci0000:00/0000:00:1f.6", "0x8086", "");
  t.write(odd_nic + "/vendor", "  \n");
  // An interface whose vendor file cannot be read (a directory stands there), between readable
  // ones, and not last in the listing (which the kernel does not sort).
  const auto broken = t.pci("pci0000:00/0000:07:00.0", "0x8086", "0x1539");
  fs::remove(root.path() / broken / "vendor");
  t.mkdir(broken + "/vendor");
  t.class_entry("net", "eno1", odd_nic);
  std::string broken_name = "enp7s0";
  t.class_entry("net", broken_name, broken);
  for (int n = 1; n <= 3; ++n) {
    t.class_entry("net", "enp" + std::to_string(n) + "s0",
                  t.pci("pci0000:00/0000:0" + std::to_string(n) + ":00.0", "0x10ec",
                        "0x816" + std::to_string(n)));
  }
  const auto last_listed = [&] {
    std::string last;
    for (const auto& e : fs::directory_iterator(root.path() / "sys/class/net")) {
      last = e.path().filename().string();
    }
    return last;
  };
  for (int n = 8; last_listed() == broken_name && n < 40; ++n) {
    fs::remove(root.path() / "sys/class/net" / broken_name);
    fs::remove_all(root.path() / broken / "net" / broken_name);
    broken_name = "enp" + std::to_string(n) + "s0";
    t.class_entry("net", broken_name, broken);
  }
  ASSERT_NE(last_listed(), broken_name);

  Hosts services;
  // No service knows anything: fallback names, or the built-in lists' names where they know
  // the IDs as the lookups took them.
  services.start();
  const auto run = run_online(services, root.str());
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  ASSERT_TRUE(run.report.is_object()) << run.result.out;
  const auto& report = run.report;

  ASSERT_EQ(names(report["GPU"]), std::vector<std::string>{"Unknown GPU Device"});
  EXPECT_EQ(report["GPU"][0]["Unknown GPU Device"]["Vendor"], "8086");
  ASSERT_EQ(names(report["Audio"]), std::vector<std::string>{"Unknown Sound Device"});
  EXPECT_EQ(report["Audio"][0]["Unknown Sound Device"]["Device ID"], "0x06c81");
  // Every interface but the unreadable one, in the listing's order.
  std::vector<std::string> nic_ids;
  for (const auto& e : report["Network"]) nic_ids.push_back(e.begin().value()["Device ID"]);
  std::sort(nic_ids.begin(), nic_ids.end());
  EXPECT_EQ(nic_ids, (std::vector<std::string>{"", "0x8161", "0x8162", "0x8163"}));
  for (const auto& e : report["Network"]) {
    if (e.begin().value()["Device ID"] == "") {
      EXPECT_EQ(e.begin().value()["Vendor"], "");
    }
  }
  // The odd texts are looked up as they are, without their first two characters.
  std::vector<std::string> searched;
  for (const auto& r : services.devicehunt.requests()) searched.push_back(r.path);
  for (const char* path : {"/search/type/pci/vendor/86/device/9BC4",
                           "/search/type/pci/vendor/8086/device/06C81"}) {
    EXPECT_NE(std::find(searched.begin(), searched.end(), path), searched.end()) << path;
  }
  // Only the read that failed is reported.
  const auto& out = run.result.out;
  EXPECT_NE(out.find("Failed to obtain IDs of current NICs"), std::string::npos);
  EXPECT_EQ(out.find("Failed to obtain IDs of current NICs"),
            out.rfind("Failed to obtain IDs of current NICs"));
  EXPECT_EQ(out.find("Failed to obtain IDs – critical!"), std::string::npos);
  EXPECT_EQ(out.find("Failed to obtain IDs of current Audio controller"), std::string::npos);
}

}  // namespace
}  // namespace corvane
