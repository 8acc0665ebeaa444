/*
 * Runs CodenameManager with the real curl client against two loopback servers, one in the place of
 * Intel's ARK and one in the place of WikiChip. A test first sets the pages by path, then runs a
 * lookup and checks the codename, the requests that arrived and, in most tests, the debug text.
 * The servers keep their request lists for the whole test, so loops over cases compare against a
 * count taken before each run or a running total. Pages stay set until they are replaced, which is
 * why the loops set them again for each row.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/app_info.h"
#include "enrich/codename_manager.h"
#include "enrich/web_text.h"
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
using testing::web::web_fixture;

// Read from the header the program itself sends, so the expected value follows any change to it.
const std::string kUserAgent = useragent_header().front().second;
// The search fixture has to lead to this path: the tests serve the product page here and expect
// the request to arrive at it.
const std::string kProductPath =
    "/content/www/us/en/ark/products/126684/"
    "intel-core-i7-8700k-processor-12m-cache-up-to-4-70-ghz.html";
// The same product with us/en replaced by fr/fr, which is where the lookup goes when the English
// page lacks the marker.
const std::string kFrenchProductPath =
    "/content/www/fr/fr/ark/products/126684/"
    "intel-core-i7-8700k-processor-12m-cache-up-to-4-70-ghz.html";

// A loopback host whose pages the test sets by path; the search path answers by its locale.
class Site {
 public:
  // One handler takes every GET, and it is registered before the server starts. After construction
  // the site is running and its port is known.
  Site() {
    server_.get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::string key = req.path;
      // Only the locale is added to the key, so the English search is found under the search path
      // followed by "?en_us". Other parameters do not affect which page is served.
      if (req.has_param("locale")) key += "?" + req.get_param_value("locale");
      // The handler runs on the server's side while the test may be calling set(), so both take
      // the lock before touching pages_.
      std::lock_guard lock(mutex_);
      const auto it = pages_.find(key);
      // A path nobody set answers 404 with an HTML body. For a search, that also counts as a reply
      // that is not JSON.
      if (it == pages_.end()) {
        res.status = 404;
        res.set_content("<html><body><h1>Not Found</h1></body></html>\n", "text/html");
        return;
      }
      res.status = it->second.first;
      res.set_content(it->second.second, "text/html; charset=utf-8");
    });
    server_.start();
  }
  // Setting a key again replaces its page and status, so a loop can reuse one path for several
  // rows.
  void set(const std::string& key, std::string body, int status = 200) {
    std::lock_guard lock(mutex_);
    pages_[key] = {status, std::move(body)};
  }
  LoopbackServer& server() { return server_; }
  const LoopbackServer& server() const { return server_; }

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> pages_;
  // Declared last so that it is destroyed first, while the mutex and the pages its handler uses
  // still exist.
  LoopbackServer server_;
};

class CpuCodenameTest : public ::testing::Test {
 protected:
  // The addresses can only be filled in here, after both sites have been constructed and their
  // servers have ports.
  CpuCodenameTest() {
    settings_.ark_url = ark_.server().url();
    settings_.wikichip_url = wikichip_.server().url();
  }
  // The lookup is finished once the constructor returns, so the result is read straight from the
  // temporary manager. Each call makes a new manager but uses the same HTTP client.
  std::string run(const std::string& name, const std::string& vendor) {
    return CodenameManager(name, vendor, http_, settings_).codename;
  }
  // The raw query expected for the i7-8700K, still percent-encoded. `region_path` has to come
  // encoded already, as in "us%2Fen"; ® appears as its UTF-8 bytes %C2%AE, ™ as %E2%84%A2, and a
  // blank as %20.
  std::string search_query(const std::string& locale, const std::string& region_path) const {
    return "_charset_=UTF-8&locale=" + locale + "&currentPageUrl=http%3A%2F%2F127.0.0.1%3A" +
           std::to_string(ark_.server().port()) + "%2Fcontent%2Fwww%2F" + region_path +
           "%2Fark.html&input_query=Intel%C2%AE%20Core%E2%84%A2%20i7-8700K";
  }

  Site ark_;
  Site wikichip_;
  Settings settings_;
  CurlHttpClient http_;
};

// The success line of the Intel lookup. The Apple one is worded without "provided", so it is
// spelled out in its own test.
std::string located_line(const std::string& codename, const std::string& name) {
  return dbg("--> [CpuCodenameManager]: Successfully located codename '" + codename +
                 "' for provided '" + name + "'!\n",
             "green");
}

TEST_F(CpuCodenameTest, IntelCodenameFromTheEnglishProductPage) {
  ark_.set(kSearchPath + "?en_us", web_fixture("ark_search_i7_8700k.json"));
  ark_.set(kProductPath, web_fixture("ark_product_en.html"));
  DebugCapture debug;

  EXPECT_EQ(run(k8700K, "GenuineIntel"), "Coffee Lake");

  const auto requests = ark_.server().requests();
  // An assertion that ends the test, because the lines below index both entries.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, kSearchPath);
  EXPECT_EQ(requests[0].query, search_query("en_us", "us%2Fen"));
  EXPECT_EQ(requests[1].target, kProductPath);
  for (const auto& request : requests) {
    ASSERT_EQ(request.headers.count("user-agent"), 1u);
    EXPECT_EQ(request.headers.find("user-agent")->second, kUserAgent);
  }
  // Search and product page come over one connection.
  EXPECT_EQ(ark_.server().connections(), 1u);
  EXPECT_TRUE(wikichip_.server().requests().empty());
  EXPECT_EQ(debug.text(), intel_lines_before_fetch(k8700K, "Intel® Core™ i7-8700K") +
                              located_line("Coffee Lake", k8700K));
}

// The French search is tried only when the English reply cannot be parsed as JSON. A reply that
// parses but holds no usable product, such as [], ends the lookup after one search.
TEST_F(CpuCodenameTest, IntelSearchFallsBackToFrenchOnlyForANonJsonReply) {
  struct Case {
    const char* name;
    std::string english;
    std::string french;
    std::size_t searches;
    std::string codename;
  };
  const std::string page_not_json = "<!DOCTYPE html><html><body>Access Denied</body></html>\n";
  // In the row with the stray byte the literal is split after \xff, because a hex escape would
  // otherwise take the digits of 8700 as part of itself.
  const Case cases[] = {
      {"English JSON", web_fixture("ark_search_i7_8700k.json"), "", 1, "Coffee Lake"},
      {"English not JSON, French JSON", page_not_json, web_fixture("ark_search_i7_8700k.json"), 2,
       "Coffee Lake"},
      {"neither JSON", page_not_json, page_not_json, 2, ""},
      // JSON is UTF-8: a stray byte, even inside a string, makes the reply no JSON.
      {"English not UTF-8, French JSON",
       replace_all(web_fixture("ark_search_i7_8700k.json"), "i7-8700K", "i7-\xff" "8700K"),
       web_fixture("ark_search_i7_8700k.json"), 2, "Coffee Lake"},
      {"empty array", "[]", "", 1, ""},
      {"not an array", "{\"prodUrl\": \"/content/www/us/en/ark.html\"}", "", 1, ""},
      {"first object without prodUrl", "[{\"label\": \"x\"}]", "", 1, ""},
  };
  ark_.set(kProductPath, web_fixture("ark_product_en.html"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both locales are set for every row, so that no French reply is left over from the row
    // before.
    ark_.set(kSearchPath + "?en_us", c.english);
    ark_.set(kSearchPath + "?fr_fr", c.french);
    const auto before = ark_.server().requests().size();

    EXPECT_EQ(run(k8700K, "GenuineIntel"), c.codename);

    // The searches plus one product page when a codename is expected: the row with French JSON
    // makes 2 + 1 = 3 requests, the one with neither JSON 2 + 0 = 2.
    const std::size_t expected = c.searches + (c.codename.empty() ? 0 : 1);
    const auto requests = ark_.server().requests();
    ASSERT_EQ(requests.size(), before + expected);
    EXPECT_EQ(requests[before].query, search_query("en_us", "us%2Fen"));
    if (c.searches == 2) {
      EXPECT_EQ(requests[before + 1].query, search_query("fr_fr", "fr%2Ffr"));
    }
  }
}

// The search succeeds in every row and only the two product pages vary. The French edition is
// fetched when the English page decodes but has no usable marker, not when the text found at the
// marker is useless.
TEST_F(CpuCodenameTest, IntelProductPageEditions) {
  struct Case {
    const char* name;
    std::string english;
    std::string french;
    // The product pages expected to be fetched, in order. A French page is set in every row, so a
    // list with only the English path shows that it was left alone.
    std::vector<std::string> paths;
    std::string codename;
    bool located = true;  // false: the page gave no result at all, so no success line
  };
  // Only the marker is renamed. The codename itself stays in the page, so finding it without the
  // marker would be noticed.
  const std::string en_without_marker =
      replace_all(web_fixture("ark_product_en.html"), "CodeNameText", "CodeName");
  // The candidate is taken from the line after the marker. A marker on the last line has none, so
  // it counts as missing and the French edition is asked too, whereas a <span> on the next line is
  // a candidate that fails and ends the lookup with an empty codename.
  const Case cases[] = {
      {"marker only in the French edition",
       en_without_marker,
       web_fixture("ark_product_fr.html"),
       {kProductPath, kFrenchProductPath},
       "Coffee Lake"},
      {"marker in neither edition",
       en_without_marker,
       replace_all(web_fixture("ark_product_fr.html"), "CodeNameText", "CodeName"),
       {kProductPath, kFrenchProductPath},
       ""},
      {"English page's candidate is no anchor",
       "<div data-key=\"CodeNameText\">\n<span>x</span>\n",
       web_fixture("ark_product_fr.html"),
       {kProductPath},
       ""},
      // A page that is not UTF-8 is not decoded at all: no codename, no French edition.
      {"English page not UTF-8 inside the codename",
       replace_all(web_fixture("ark_product_en.html"), "Coffee Lake", "Coffee\xffLake"),
       web_fixture("ark_product_fr.html"),
       {kProductPath},
       "",
       false},
      {"English page not UTF-8 away from the codename",
       replace_all(web_fixture("ark_product_en.html"), "</html>", "\xc3(</html>"),
       web_fixture("ark_product_fr.html"),
       {kProductPath},
       "",
       false},
      {"French edition not UTF-8",
       en_without_marker,
       replace_all(web_fixture("ark_product_fr.html"), "Coffee Lake", "Coffee\xffLake"),
       {kProductPath, kFrenchProductPath},
       "",
       false},
      {"marker on the last line only",
       "<div data-key=\"CodeNameText\">",
       "<div data-key=\"CodeNameText\">",
       {kProductPath, kFrenchProductPath},
       ""},
  };
  ark_.set(kSearchPath + "?en_us", web_fixture("ark_search_i7_8700k.json"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ark_.set(kProductPath, c.english);
    ark_.set(kFrenchProductPath, c.french);
    const auto before = ark_.server().requests().size();
    // Opened inside the loop, so that each row's debug text starts empty.
    DebugCapture debug;

    EXPECT_EQ(run(k8700K, "GenuineIntel"), c.codename);

    const auto requests = ark_.server().requests();
    // The 1 is the search, and the product pages follow it: with two paths, three new requests.
    ASSERT_EQ(requests.size(), before + 1 + c.paths.size());
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
      EXPECT_EQ(requests[before + 1 + i].target, c.paths[i]);
    }
    // An empty codename is still reported as located: the page was read.
    EXPECT_EQ(debug.text(), intel_lines_before_fetch(k8700K, "Intel® Core™ i7-8700K") +
                                (c.located ? located_line(c.codename, k8700K) : ""));
  }
}

// The connection failure must not escape the lookup. The codename is empty, and the debug text
// stops after the line announcing the fetch, with no success line.
TEST_F(CpuCodenameTest, IntelSearchThatCannotConnectGivesNothing) {
  settings_.ark_url = "http://127.0.0.1:" + std::to_string(testing::closed_port());
  DebugCapture debug;
  EXPECT_EQ(run(k8700K, "GenuineIntel"), "");
  EXPECT_EQ(debug.text(), intel_lines_before_fetch(k8700K, "Intel® Core™ i7-8700K"));
}

TEST_F(CpuCodenameTest, AmdCodenameFromWikiChip) {
  struct Case {
    const char* name;
    std::string cpu;
    std::string path;
    std::string page;
    int status;
    std::string codename;
  };
  // A core anchor gives the codename, and the microarchitecture stands in when there is none. The
  // three 3700X rows share one path, so each replaces the page of the one before.
  const Case cases[] = {
      {"core anchor before microarchitecture", "AMD Ryzen 7 3700X 8-Core Processor",
       "/wiki/amd/ryzen_7/3700x", web_fixture("wikichip_ryzen_7_3700x.html"), 200, "Matisse"},
      {"microarchitecture only", "AMD Ryzen 9 5900X 12-Core Processor", "/wiki/amd/ryzen_9/5900x",
       "<td><a href=\"/wiki/amd/microarchitectures/zen_3\" title=\"zen 3\">Zen 3</a></td>\n", 200,
       "Zen 3"},
      {"microarchitecture, second choice", "AMD EPYC 7702P 64-Core Processor",
       "/wiki/amd/epyc_7702p",
       "<a href=\"/wiki/amd/cores\" title=\"c\">Cores</a>\n"
       "<a href=\"/wiki/amd/zen 2 (microarch)\" title=\"zen 2\">Zen 2</a>\n",
       200, "Zen 2"},
      {"404 page without anchors", "AMD Ryzen 5 9999X 6-Core Processor", "/wiki/amd/ryzen_5/9999x",
       web_fixture("wikichip_missing.html"), 404, ""},
      // The status is not looked at: a page that names a core counts whatever it comes with.
      {"anchors on an error page", "AMD Athlon Silver 3050U with Radeon Graphics",
       "/wiki/amd/athlon_silver_3050u_with_radeon_graphics",
       "<a href=\"/wiki/amd/cores/dali\" title=\"amd/cores/dali\">Dali</a>\n", 500, "Dali"},
      // A page that is not UTF-8 gives nothing, wherever its stray byte stands.
      {"not UTF-8 inside the link text", "AMD Ryzen 7 3700X 8-Core Processor",
       "/wiki/amd/ryzen_7/3700x",
       replace_all(web_fixture("wikichip_ryzen_7_3700x.html"), ">Matisse<", ">Mat\xffisse<"), 200,
       ""},
      {"not UTF-8 away from the anchors", "AMD Ryzen 7 3700X 8-Core Processor",
       "/wiki/amd/ryzen_7/3700x",
       web_fixture("wikichip_ryzen_7_3700x.html") + "<p>\xe2\x82</p>\n", 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wikichip_.set(c.path, c.page, c.status);
    const auto before = wikichip_.server().requests().size();

    EXPECT_EQ(run(c.cpu, "AuthenticAMD"), c.codename);

    const auto requests = wikichip_.server().requests();
    // One request per lookup, whatever the status or content: nothing is retried and no second
    // address is tried.
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().target, c.path);
    // WikiChip is asked without the browser's user-agent.
    EXPECT_EQ(requests.back().headers.count("user-agent"), 0u);
  }
  EXPECT_TRUE(ark_.server().requests().empty());
}

// These names are looked up without any request. Case is ignored, as "apple m1 ultra" shows, and
// the longer names must win over the "Apple M1" they contain: "Apple M1 Max" gives T6001, not
// T8103.
TEST_F(CpuCodenameTest, AppleSiliconFromTheTable) {
  struct Case {
    std::string cpu;
    std::string codename;
  };
  const Case cases[] = {
      {"Apple M1 Max", "Firestorm/Icestorm (APL1105) - T6001"},
      {"Apple M1 Pro", "Firestorm/Icestorm (APL1103) - T6000"},
      {"apple m1 ultra", "Firestorm/Icestorm (APL1W06) - T6002"},
      {"Apple M1", "Firestorm/Icestorm (APL1102) - T8103"},
      // No codename or part number is known for M2: the text ends in the dash and a blank.
      {"Apple M2", "Avalanche/Blizzard () - "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cpu);
    DebugCapture debug;
    EXPECT_EQ(run(c.cpu, "Apple"), c.codename);
    EXPECT_EQ(debug.text(), dbg("--> [CpuCodenameManager]: Successfully located codename '" +
                                    c.codename + "' for '" + c.cpu + "'!\n",
                                "green"));
  }
  DebugCapture debug;
  // An Apple vendor with a chip that has no entry gives an empty codename and a red line, still
  // without asking either server.
  EXPECT_EQ(run("Apple A14 Bionic", "Apple"), "");
  EXPECT_EQ(
      debug.text(),
      dbg("--> [CpuCodenameManager]: Failed to locate codename for 'Apple A14 Bionic'!\n", "red"));
  EXPECT_TRUE(ark_.server().requests().empty());
  EXPECT_TRUE(wikichip_.server().requests().empty());
}

// The vendor string alone chooses the lookup. "IntelAMD" contains both names and goes to ARK, so
// Intel is matched first; an empty or unknown vendor sends nothing.
TEST_F(CpuCodenameTest, RouteByVendor) {
  // An empty array is valid JSON, which holds the Intel lookup to one request. An unset page would
  // answer with HTML and set off the French search, making two.
  ark_.set(kSearchPath + "?en_us", "[]");
  struct Case {
    const char* vendor;
    std::size_t ark_requests;
    std::size_t wikichip_requests;
  };
  const Case cases[] = {
      {"GenuineIntel", 1, 0},
      {"AuthenticAMD", 0, 1},
      {"IntelAMD", 1, 0},
      {"Apple", 0, 0},
      {"", 0, 0},
      {"CentaurHauls", 0, 0},
  };
  std::size_t ark_total = 0;
  std::size_t wikichip_total = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vendor);
    DebugCapture debug;
    // The CPU name contains all three vendor words, so a choice made by the name instead of the
    // vendor would show up in the counts.
    run("Intel AMD Apple processor 3700X", c.vendor);
    ark_total += c.ark_requests;
    wikichip_total += c.wikichip_requests;
    EXPECT_EQ(ark_.server().requests().size(), ark_total);
    EXPECT_EQ(wikichip_.server().requests().size(), wikichip_total);
    // Apple is routed but makes no request, so it has to be named separately. Turning the literal
    // into a std::string makes this compare the text and not two pointers.
    const bool routed =
        c.ark_requests + c.wikichip_requests > 0 || c.vendor == std::string("Apple");
    EXPECT_EQ(
        debug.text().find("Failed to match against supported CPU vendors") == std::string::npos,
        routed);
    // An unknown vendor ends before any lookup begins, so this red line is the entire debug text.
    if (!routed) {
      EXPECT_EQ(debug.text(), dbg("--> [CpuCodenameManager]: Failed to match against supported "
                                  "CPU vendors – aborting!\n",
                                  "red"));
    }
  }
}

}  // namespace
}  // namespace corvane
