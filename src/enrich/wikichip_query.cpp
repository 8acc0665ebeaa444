#include "enrich/wikichip_query.h"

#include <vector>

#include "core/app_info.h"
#include "enrich/regex.h"
#include "enrich/web_text.h"
#include "sys/text.h"

namespace corvane {

namespace {

// The anchor patterns say "\w", never "(\w|\d)": "\d" lies inside "\w", so the alternation
// would not change what matches, but it would give a run of n digits 2^n ways to fail: one
// crafted href would exhaust the engine's match limit and hide every anchor after it.
const Regex& name_tail() {
  static const Regex kRegex(R"re((\d{1,2}?(-Core\s?)?(Processor)))re");
  return kRegex;
}

const Regex& core_anchor() {
  static const Regex kRegex(
      R"re(\<a\s?href=\"\/wiki\/amd\/cores\/\w+\s?\w+?\"[^>]+\>[^<]+?\<\/a\>)re");
  return kRegex;
}

const Regex& microarchitecture_anchor() {
  static const Regex kRegex(
      R"re(\<a\s?href=\"\/wiki\/amd\/microarchitectures\/\w+\s?\w+?\"[^>]+\>[^<]+?\<\/a\>)re");
  return kRegex;
}

const Regex& microarchitecture_anchor_second_choice() {
  static const Regex kRegex(
      R"re(\<a\s?href=\"\/wiki\/amd\/\w+\s?\w+?\s?\(microarch\)\"[^>]+\>[^<]+?\<\/a\>)re");
  return kRegex;
}

// The link text of a whole-anchor match: between its first ">" and its last "<".
std::string link_text(std::optional<std::string_view> anchor) {
  if (!anchor) return {};
  const auto open = anchor->find('>');
  const auto close = anchor->rfind('<');
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open) {
    return {};
  }
  return std::string(anchor->substr(open + 1, close - open - 1));
}

std::vector<std::string_view> split_at_spaces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(' ', start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// Spaces become "_" as WikiChip spells page names; what may not stand in a path is encoded so
// that a stray "#" or "?" cannot cut the address short.
std::string page_segment(std::string_view text) {
  return path_segment(replace_all(text, " ", "_"));
}

}  // namespace

std::string reduce_amd_name(std::string_view cpu_name) {
  const std::string without_vendor = replace_all(cpu_name, "AMD", "");
  return std::string(trim(name_tail().remove_all(without_vendor)));
}

std::optional<std::string> wikichip_page_url(std::string_view wikichip_url,
                                             std::string_view reduced_name) {
  std::string url = replace_all(wikichip_url, " ", "_") + "/wiki/amd";
  if (to_lower(reduced_name).find("ryzen") != std::string::npos) {
    const auto pieces = split_at_spaces(reduced_name);
    if (pieces.size() < 3) return std::nullopt;
    url += "/" + page_segment(to_lower(std::string(pieces[0]) + "_" + std::string(pieces[1])));
    url += "/" + page_segment(to_lower(pieces[2]));
  } else {
    url += "/" + page_segment(to_lower(reduced_name));
  }
  return url;
}

std::optional<AmdRecord> extract_amd_record(std::string_view page) {
  AmdRecord record;
  record.codename = link_text(core_anchor().search(page));
  record.microarchitecture = link_text(microarchitecture_anchor().search(page));
  if (record.microarchitecture.empty()) {
    record.microarchitecture = link_text(microarchitecture_anchor_second_choice().search(page));
  }
  if (record.codename.empty() && record.microarchitecture.empty()) return std::nullopt;
  return record;
}

std::optional<AmdRecord> parse_codename(HttpClient& http, const Settings& settings,
                                        std::string_view cpu_name) {
  const auto url = wikichip_page_url(settings.wikichip_url, reduce_amd_name(cpu_name));
  if (!url) return std::nullopt;
  HttpResponse response;
  try {
    // WikiChip is asked plainly: no user-agent header. A 404 page is read like any other.
    response = http.get(*url, {}, requests_timeout);
  } catch (const HttpError&) {
    return std::nullopt;
  }
  // A page that is not UTF-8 is not read at all: link texts cut from its repair could carry
  // U+FFFD into the codename.
  if (response.repaired) return std::nullopt;
  return extract_amd_record(response.body);
}

}  // namespace corvane
