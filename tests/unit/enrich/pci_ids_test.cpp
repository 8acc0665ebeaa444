/*
 * Runs PCIIDs lookups through a real CurlHttpClient against two loopback servers that play the
 * device search service and the ID repository. A test sets the status and body each server answers
 * with, calls get_item, then compares the returned name, the recorded requests and the captured
 * debug text. The search service is asked first, and the repository follows when the search yields
 * no device and the caller named a vendor. The pages are shared with the servers' handlers, so
 * they are changed under a lock.
 */
#include "enrich/pci_ids.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>

#include "core/app_info.h"
#include "support/loopback_server.h"
#include "sys/curl_http_client.h"
#include "unit/enrich/web_fixture.h"

namespace corvane {
namespace {

using testing::DebugCapture;
using testing::LoopbackServer;
using testing::web::dbg;
using testing::web::web_fixture;

// Services answer browsers: this exact text is what the program presents itself as.
const std::string kBrowserUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/15.5 Safari/605.1.15";

// Each service that is asked logs this once, so a lookup that falls through to the repository
// shows it twice. The IDs appear as the caller gave them, not upper-cased as in the search path.
std::string attempt_line(const std::string& dev, const std::string& ven) {
  return dbg("--> [DH/PID]: Attempting to find a match for:\n\t* Device ID: " + dev +
                 "\n\t* Vendor ID: " + ven,
             "yellow");
}

// The type tells the two services apart: the searched bus, such as "pci", when the search found
// the device, and "PCI" when the repository did.
std::string obtained_line(const std::string& device, const std::string& dev, const std::string& ven,
                          const std::string& type) {
  return dbg("--> [DH/PID]: Obtained device '" + device +
                 "' using the following data:" + "\n\t* Device ID: " + dev +
                 "\n\t* Vendor ID: " + ven + "\n\t* Type: " + type + "\n",
             "green");
}

// Expected when the search answers 404; a page with status 200 but no markers logs nothing in its
// place.
const std::string kFailedLine =
    dbg("--> [DH/PID]: Failed to fetch device with provided data – ignoring!\n", "red");

// Two services on their own hosts, each answering with whatever page the test sets.
class PciIdsTest : public ::testing::Test {
 protected:
  // pci_ is constructed before this runs, so the lookup has to read the URLs from settings_ at
  // call time. A copy taken in its constructor would miss both these values and those that single
  // tests set later.
  void SetUp() override {
    serve(devicehunt_, dh_page_);
    serve(pciids_, pi_page_);
    devicehunt_.start();
    pciids_.start();
    settings_.devicehunt_url = devicehunt_.url();
    settings_.pciids_url = pciids_.url();
  }

  struct Page {
    // Taken by both the handler and set(), because a request is answered on the server's side
    // while the test's own thread replaces the page.
    std::mutex mutex;
    int status = 404;
    std::string body = "<html><body>Not Found</body></html>\n";
  };

  // The handler holds a reference to the page, so a later set() changes the next answer without
  // registering anything again. The page therefore has to outlive the server.
  static void serve(LoopbackServer& server, Page& page) {
    server.get(".*", [&page](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(page.mutex);
      res.status = page.status;
      res.set_content(page.body, "text/html; charset=utf-8");
    });
  }
  static void set(Page& page, int status, std::string body) {
    std::lock_guard lock(page.mutex);
    page.status = status;
    page.body = std::move(body);
  }

  // The order of these members matters, since they are destroyed in reverse: first pci_, then the
  // client it uses, which drops its connections before the servers go, and last the pages that the
  // handlers refer to.
  Page dh_page_;
  Page pi_page_;
  LoopbackServer devicehunt_;
  LoopbackServer pciids_;
  Settings settings_;
  CurlHttpClient http_;
  PCIIDs pci_{http_, settings_};
};

TEST_F(PciIdsTest, DeviceKnownToTheSearchServiceTakesOneRequest) {
  set(dh_page_, 200, web_fixture("devicehunt_10de_1c82.html"));
  DebugCapture debug;

  const PciName name = pci_.get_item("1c82", "10de");

  EXPECT_EQ(name.device, "GP107 [GeForce GTX 1050 Ti]");
  // The name line keeps the page's indentation: nothing is trimmed.
  EXPECT_EQ(name.vendor, "        NVIDIA Corporation");
  const auto requests = devicehunt_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/search/type/pci/vendor/10DE/device/1C82");
  // Has to stop the test on failure, because the next line dereferences the iterator that find
  // returns.
  ASSERT_EQ(requests[0].headers.count("user-agent"), 1u);
  EXPECT_EQ(requests[0].headers.find("user-agent")->second, kBrowserUserAgent);
  EXPECT_TRUE(pciids_.requests().empty());
  EXPECT_EQ(debug.text(), attempt_line("1c82", "10de") +
                              obtained_line("GP107 [GeForce GTX 1050 Ti]", "1c82", "10de", "pci"));
}

TEST_F(PciIdsTest, DeviceUnknownThereIsAskedOfTheRepository) {
  struct Case {
    const char* name;
    int dh_status;
    std::string dh_page;
    // Bus passed as the third argument; it becomes part of the search path, as "usb" does in
    // /search/type/usb/.
    const char* types;
    std::string expected_dh_target;
    // What is logged between the two attempts: the failure line after a 404, nothing after a
    // readable page that names no device.
    std::string expected_lines_between;
  };
  const Case cases[] = {
      {"search answers 404", 404, "<html><body>Not Found</body></html>\n", "pci",
       "/search/type/pci/vendor/10DE/device/1C82", kFailedLine},
      // The repository is always asked in its PCI section, whatever bus was searched.
      {"search page without markers", 200, web_fixture("devicehunt_no_result.html"), "usb",
       "/search/type/usb/vendor/10DE/device/1C82", ""},
  };
  set(pi_page_, 200, web_fixture("pciids_10de_1c82.html"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set(dh_page_, c.dh_status, c.dh_page);
    // The servers record requests for the whole test, so each case compares with the count before
    // its own lookup.
    const auto dh_before = devicehunt_.requests().size();
    const auto pi_before = pciids_.requests().size();
    DebugCapture debug;

    const PciName name = pci_.get_item("1c82", "10de", c.types);

    EXPECT_EQ(name.device, "GP107 [GeForce GTX 1050 Ti]");
    // The repository's answer fills in the device alone, even though the vendor's ID was known.
    EXPECT_FALSE(name.vendor);
    const auto dh = devicehunt_.requests();
    const auto pi = pciids_.requests();
    ASSERT_EQ(dh.size(), dh_before + 1);
    ASSERT_EQ(pi.size(), pi_before + 1);
    EXPECT_EQ(dh.back().target, c.expected_dh_target);
    // IDs go to the repository exactly as given: lower case stays lower case.
    EXPECT_EQ(pi.back().target, "/read/PC/10de/1c82");
    EXPECT_EQ(pi.back().headers.find("user-agent")->second, kBrowserUserAgent);
    EXPECT_EQ(debug.text(),
              attempt_line("1c82", "10de") + c.expected_lines_between +
                  attempt_line("1c82", "10de") +
                  obtained_line("GP107 [GeForce GTX 1050 Ti]", "1c82", "10de", "PCI"));
  }
}

// Leaving the vendor out searches for "any", which is upper-cased to ANY in the path like a real
// ID. The repository page is set to a good answer, so an empty result shows that it was not asked.
TEST_F(PciIdsTest, UnknownVendorNeverReachesTheRepository) {
  set(pi_page_, 200, web_fixture("pciids_10de_1c82.html"));
  DebugCapture debug;

  EXPECT_TRUE(pci_.get_item("c52b").empty());

  const auto requests = devicehunt_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/search/type/pci/vendor/ANY/device/C52B");
  EXPECT_TRUE(pciids_.requests().empty());
  EXPECT_EQ(debug.text(), attempt_line("c52b", "any") + kFailedLine);
}

TEST_F(PciIdsTest, RepositoryAnswerWithoutAName) {
  set(pi_page_, 404, "<html><body><h1>Not Found</h1></body></html>\n");
  EXPECT_TRUE(pci_.get_item("1c82", "10de").empty());
  set(pi_page_, 200, "<html><body><p>No such item.</p></body></html>\n");
  EXPECT_TRUE(pci_.get_item("1c82", "10de").empty());
  // Two requests show that both lookups got as far as the repository, so the empty names come from
  // its answers and not from an earlier stop.
  EXPECT_EQ(pciids_.requests().size(), 2u);
}

// A name is the line after its marker, cut at the next tag: "RTL8111<b>x</b>" gives "RTL8111". The
// marker is matched without regard to case or to the kind of quotes around it.
TEST_F(PciIdsTest, DeviceSearchPageShapes) {
  struct Case {
    const char* name;
    std::string page;
    // No value means that no marker counted, while an empty string means that a marker was
    // followed by an empty line.
    std::optional<std::string> device;
    std::optional<std::string> vendor;
  };
  const Case cases[] = {
      {"marker in upper case", "<P CLASS=\"--TYPE-DEVICE\">\nRTL8111<b>x</b>\n", "RTL8111",
       std::nullopt},
      {"leading and trailing blanks stay", "<p class='--type-device'>\n   I211 Gigabit  \n",
       "   I211 Gigabit  ", std::nullopt},
      {"name after the marker, not an earlier identical line",
       "<li>Old name</li>\n<li>Old name</li>\n<h3 class=\"--type-device\">\nNew name</h3>\n",
       "New name", std::nullopt},
      {"vendor marker before any device is ignored",
       "<a class=\"--type-vendor\">\nNav vendor</a>\n<p class=\"--type-device\">\nDev</p>\n", "Dev",
       std::nullopt},
      {"later markers overwrite",
       "<p class=\"--type-device\">\nA</p>\n<p class=\"--type-vendor\">\nV1</p>\n"
       "<p class=\"--type-device\">\nB</p>\n<p class=\"--type-vendor\">\nV2</p>\n",
       "B", "V2"},
      {"marker followed only by the final line feed", "<p class=\"--type-device\">\n", "",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set(dh_page_, 200, c.page);
    // The vendor "any" keeps the repository out, so the result depends on the search page alone.
    const PciName name = pci_.get_item("8168", "any");
    EXPECT_EQ(name.device, c.device);
    EXPECT_EQ(name.vendor, c.vendor);
  }
}

// A marker promises a following line, so a page that ends on one raises instead of passing for an
// unknown device. The repository's label includes the blank after the colon, which is why
// "Name:GP107" raises too.
TEST_F(PciIdsTest, PageOfUnexpectedShapeRaises) {
  struct Case {
    const char* name;
    bool repository;
    std::string page;
  };
  const Case cases[] = {
      {"device marker on the last line", false, "<html>\n<p class=\"--type-device\">"},
      {"vendor marker on the last line", false,
       "<p class=\"--type-device\">\nDev</p>\n<p class=\"--type-vendor\">"},
      {"name line without its label", true, "<p class='itemname'>Name:GP107\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.repository) {
      set(dh_page_, 404, "");
      set(pi_page_, 200, c.page);
    } else {
      set(dh_page_, 200, c.page);
    }
    EXPECT_THROW(pci_.get_item("1c82", "10de"), std::runtime_error);
  }
  // A vendor marker that does not count is never followed, so it cannot end the page badly.
  set(dh_page_, 200, "<html>\n<a class=\"--type-vendor\">");
  // The vendor must stay "any" here: pci_ids' repository page still holds the last case's line
  // without a label, and asking for it would raise.
  EXPECT_TRUE(pci_.get_item("1c82", "any").empty());
}

// The name runs from the label to the next label or the end of the line and keeps its blanks, so
// "Name: Foo Name: Bar" gives "Foo ". The class itemname is found in either case, but the label is
// not: "name: x Name: Kept " skips the first and gives "Kept ".
TEST_F(PciIdsTest, RepositoryNameLines) {
  struct Case {
    const char* name;
    std::string page;
    std::string device;
  };
  const Case cases[] = {
      {"the last name line wins", web_fixture("pciids_10de_1c82.html"),
       "GP107 [GeForce GTX 1050 Ti]"},
      {"a second label ends the name", "<td class='itemname'>Name: Foo Name: Bar\n", "Foo "},
      {"label matched with its capital", "<td class='ItemName'>name: x Name: Kept \n", "Kept "},
  };
  set(dh_page_, 404, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set(pi_page_, 200, c.page);
    EXPECT_EQ(pci_.get_item("1c82", "10de").device, c.device);
  }
}

// Characters with a meaning in a URL are escaped, "/" as %2F, "?" as %3F and "#" as %23, so an ID
// stays one path segment. Dots within a longer ID are left as they are; an ID made up of dots has
// each one written as %2E.
TEST_F(PciIdsTest, IdsCannotReshapeTheRequestPath) {
  set(pi_page_, 200, web_fixture("pciids_10de_1c82.html"));
  pci_.get_item("1c82/../x?y", "10de#z");
  EXPECT_EQ(devicehunt_.requests().at(0).target,
            "/search/type/pci/vendor/10DE%23Z/device/1C82%2F..%2FX%3FY");
  EXPECT_EQ(pciids_.requests().at(0).target, "/read/PC/10de%23z/1c82%2F..%2Fx%3Fy");
  // A whole ID of dots would otherwise be resolved away by the client, climbing the path.
  pci_.get_item("..", ".");
  EXPECT_EQ(devicehunt_.requests().at(1).target, "/search/type/pci/vendor/%2E/device/%2E%2E");
  EXPECT_EQ(pciids_.requests().at(1).target, "/read/PC/%2E/%2E%2E");
}

// The configured host answers with a 301 to devicehunt_. The target recorded there shows that the
// client went on to the new host with the path intact.
TEST_F(PciIdsTest, RedirectsAreFollowed) {
  LoopbackServer moved;
  moved.get("/search/.*", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(devicehunt_.url() + req.path, 301);
  });
  moved.start();
  settings_.devicehunt_url = moved.url();
  set(dh_page_, 200, web_fixture("devicehunt_10de_1c82.html"));
  // A client of its own, closed before `moved` stops, so no kept-alive connection holds it up.
  CurlHttpClient http;
  PCIIDs pci(http, settings_);

  EXPECT_EQ(pci.get_item("1c82", "10de").device, "GP107 [GeForce GTX 1050 Ti]");
  EXPECT_EQ(devicehunt_.requests().at(0).target, "/search/type/pci/vendor/10DE/device/1C82");
}

// A failed connection leaves get_item as an HttpError and ends the lookup, unlike a 404, after
// which the repository would be asked.
TEST_F(PciIdsTest, RefusedConnectionRaises) {
  settings_.devicehunt_url = "http://127.0.0.1:" + std::to_string(testing::closed_port());
  // Caught by hand because the error's kind is checked as well as its type.
  try {
    pci_.get_item("1c82", "10de");
    FAIL() << "no error raised";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpErrorKind::kConnect);
  }
  EXPECT_TRUE(pciids_.requests().empty());
}

// Each of the three lookups misses in the search and goes on to the repository, giving three
// requests per host. A client that opened a new connection for each lookup would count three
// connections instead of one.
TEST_F(PciIdsTest, ARunsLookupsShareOneConnectionPerHost) {
  set(dh_page_, 404, "");
  set(pi_page_, 200, web_fixture("pciids_10de_1c82.html"));
  for (const char* dev : {"1c82", "1c8d", "10f0"}) pci_.get_item(dev, "10de");

  EXPECT_EQ(devicehunt_.requests().size(), 3u);
  EXPECT_EQ(pciids_.requests().size(), 3u);
  EXPECT_EQ(devicehunt_.connections(), 1u);
  EXPECT_EQ(pciids_.connections(), 1u);
}

}  // namespace
}  // namespace corvane
