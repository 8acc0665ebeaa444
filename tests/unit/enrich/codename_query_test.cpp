// The pure steps of the ARK and WikiChip lookups: the search names, the addresses, the anchors.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "enrich/ark_query.h"
#include "enrich/web_text.h"
#include "enrich/wikichip_query.h"

namespace corvane {
namespace {

// From the "@" on, the name is dropped, and blanks at both ends are trimmed, so a name that starts
// with "@" becomes empty. The marks are replaced by exact spelling: (TM) becomes ™, but (tm) stays
// as it is.
TEST(ArkSimplifiedName, AdjustsTheNameForTheSearch) {
  const std::pair<std::string, std::string> cases[] = {
      {"Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz", "Intel® Core™ i7-8700K"},
      {"Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz", "Intel® Core™ i5-8250U"},
      // "CPU" taken from the middle leaves both its neighbours' blanks.
      {"Intel(R) Xeon(R) CPU E5-2670 0 @ 2.60GHz", "Intel® Xeon®  E5-2670 0"},
      {"  Intel(R) Pentium(R) Silver N5000  ", "Intel® Pentium® Silver N5000"},
      {"Intel(C)(P)(G)(tm) CPU", "Intel©℗℠(tm)"},
      {"@ 2.00GHz", ""},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(simplified_name(name), expected);
  }
}

// The whole candidate has to be one closed anchor with a quoted href. Tags inside it are dropped
// and entities decoded; a second anchor, trailing text, a missing end tag or an unquoted href
// gives an empty string.
TEST(ArkAnchorText, OnlyAWellFormedAnchorGivesText) {
  const std::pair<std::string, std::string> cases[] = {
      {"<a href=\"/codename/82879\">Products formerly Kaby Lake</a>",
       "Products formerly Kaby Lake"},
      {"<a href='/x?a=1&amp;b=2'>Ice &amp; Lake</a>", "Ice & Lake"},
      {"<a href=\"/x\">Products formerly <b>Comet</b> Lake</a>", "Products formerly Comet Lake"},
      {"<a href=\"/x\"/>", ""},
      {"", ""},
      {"<span>Coffee Lake</span>", ""},
      {"Coffee Lake", ""},
      {"<a href=\"/x\">Coffee Lake</a> <a>Second</a>", ""},
      {"<a href=\"/x\">Coffee Lake</a> trailing", ""},
      {"<a href=\"/x\">Coffee Lake", ""},
      {"<a href=/x>Coffee Lake</a>", ""},
  };
  for (const auto& [candidate, expected] : cases) {
    SCOPED_TRACE(candidate);
    EXPECT_EQ(anchor_text(candidate), expected);
  }
}

// A Ryzen name becomes two words joined by an underscore, then the third word as its own path
// segment, and the rest is ignored: "Ryzen 7 PRO 4750U ..." gives ryzen_7/pro. Without a third
// word there is no address. Other names join all their words, each blank becoming one underscore,
// and # and ? are escaped so that they stay part of the path.
TEST(WikiChipQuery, NameReductionAndAddress) {
  struct Case {
    std::string cpu;
    std::string reduced;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"AMD Ryzen 7 3700X 8-Core Processor", "Ryzen 7 3700X", "/wiki/amd/ryzen_7/3700x"},
      {"AMD EPYC 7702P 64-Core Processor", "EPYC 7702P", "/wiki/amd/epyc_7702p"},
      {"AMD Ryzen Threadripper 3990X 64-Core Processor", "Ryzen Threadripper 3990X",
       "/wiki/amd/ryzen_threadripper/3990x"},
      {"AMD Ryzen 7 PRO 4750U with Radeon Graphics", "Ryzen 7 PRO 4750U with Radeon Graphics",
       "/wiki/amd/ryzen_7/pro"},
      {"AMD Phenom(tm) II X4 965 Processor", "Phenom(tm) II X4 965 Processor",
       "/wiki/amd/phenom(tm)_ii_x4_965_processor"},
      {"AMD Ryzen 5", "Ryzen 5", std::nullopt},
      {"AMD Opteron 6-Core Processor #1?", "Opteron  #1?", "/wiki/amd/opteron__%231%3F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cpu);
    EXPECT_EQ(reduce_amd_name(c.cpu), c.reduced);
    // Built from the expected reduced name and not from the result above, so a fault in the
    // reduction does not also show up as a wrong address.
    const auto url = wikichip_page_url("http://w", c.reduced);
    EXPECT_EQ(url, c.path ? std::optional<std::string>("http://w" + *c.path) : std::nullopt);
  }
}

// An anchor counts only with something between the href's closing quote and the ">", and with a
// name longer than one letter. One that does not count is passed over, and the search goes on to
// later anchors.
TEST(WikiChipQuery, AnchorsThatDoNotCount) {
  struct Case {
    const char* name;
    std::string page;
    std::string codename;
    std::string microarchitecture;
  };
  const Case cases[] = {
      {"nothing between the quote and \">\"",
       "<a href=\"/wiki/amd/cores/matisse\">No</a>\n"
       "<a href=\"/wiki/amd/cores/matisse\" title=\"m\">Matisse</a>",
       "Matisse", ""},
      {"a one-letter name", "<a href=\"/wiki/amd/cores/m\" title=\"m\">M</a>", "", ""},
      {"a digit run that makes backtracking expensive",
       "<a href=\"/wiki/amd/cores/" + std::string(60, '7') +
           "x\">n</a>\n"
           "<a href=\"/wiki/amd/cores/matisse\" title=\"m\">Matisse</a>",
       "Matisse", ""},
      {"two names with one blank",
       "<a href=\"/wiki/amd/microarchitectures/zen 2\" t=\"\">Zen 2</a>", "", "Zen 2"},
      {"first choice wins over the second",
       "<a href=\"/wiki/amd/zen (microarch)\" t=\"\">Zen</a>\n"
       "<a href=\"/wiki/amd/microarchitectures/zen_2\" t=\"\">Zen 2</a>",
       "", "Zen 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = extract_amd_record(c.page);
    // No record at all and a record with an empty field both read as "", so these rows do not tell
    // the two apart.
    EXPECT_EQ(record ? record->codename : "", c.codename);
    EXPECT_EQ(record ? record->microarchitecture : "", c.microarchitecture);
  }
}

}  // namespace
}  // namespace corvane
