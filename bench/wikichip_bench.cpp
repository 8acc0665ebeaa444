// The three WikiChip anchor searches over a processor page of realistic size (~330 KB), with
// PCRE2 (what the program uses) against std::regex (ECMAScript), and over a hostile page.
#include <benchmark/benchmark.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "enrich/wikichip_query.h"

namespace {

// state.range(0): 1 for the real page (the first two searches stop at the infobox), 0 for the
// same page with the counted anchors renamed (all three searches read the whole page).
std::string page(const benchmark::State& state) {
  std::ifstream in(std::string(CORVANE_FIXTURES_DIR) + "/web/wikichip_ryzen_7_3700x.html");
  std::ostringstream text;
  text << in.rdbuf();
  std::string page = text.str();
  if (state.range(0) == 0) {
    for (const std::string from : {"/wiki/amd/cores/", "/wiki/amd/microarchitectures/"}) {
      for (auto at = page.find(from); at != std::string::npos; at = page.find(from, at)) {
        page.replace(at, from.size(), "/wiki/amd/other/x/");
      }
    }
  }
  return page;
}

void BM_Pcre2ThreeSearches(benchmark::State& state) {
  const std::string text = page(state);
  for (auto _ : state) benchmark::DoNotOptimize(corvane::extract_amd_record(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Pcre2ThreeSearches)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_StdRegexThreeSearches(benchmark::State& state) {
  const std::string text = page(state);
  // The anchor patterns for std::regex, in the "(\w|\d)" form, with "\<" and "\>" spelled as
  // plain characters: identity escapes of punctuation are not accepted by every ECMAScript
  // implementation.
  const std::regex patterns[] = {
      std::regex(R"re(<a\s?href="\/wiki\/amd\/cores\/(\w|\d)+\s?(\w|\d)+?"[^>]+>[^<]+?<\/a>)re"),
      std::regex(
          R"re(<a\s?href="\/wiki\/amd\/microarchitectures\/(\w|\d)+\s?(\w|\d)+?"[^>]+>[^<]+?<\/a>)re"),
      std::regex(
          R"re(<a\s?href="\/wiki\/amd\/(\w|\d)+\s?(\w|\d)+?\s?\(microarch\)"[^>]+>[^<]+?<\/a>)re"),
  };
  for (auto _ : state) {
    for (const auto& pattern : patterns) {
      std::smatch match;
      benchmark::DoNotOptimize(std::regex_search(text, match, pattern));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StdRegexThreeSearches)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A page built to make a backtracking engine work hard: long digit runs where a core's name
// goes, and no anchor that matches. With "(\w|\d)" in place of "\w" this hits PCRE2's
// match limit at the first anchor (~100 ms, and every later anchor goes unseen).
void BM_Pcre2HostilePage(benchmark::State& state) {
  std::string text;
  while (text.size() < 300'000) {
    text += "<a href=\"/wiki/amd/cores/" + std::string(40, '7') + "x\">n</a>\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(corvane::extract_amd_record(text));
}
BENCHMARK(BM_Pcre2HostilePage)->Unit(benchmark::kMillisecond);

}  // namespace
