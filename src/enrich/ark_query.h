#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "sys/http_client.h"

namespace corvane {

/// The processor name as Intel ARK's search knows it: cut before "@", "(R)"/"(TM)"/... turned
/// into their symbols, "CPU" dropped. Only the ends are trimmed, so a "CPU" removed from the
/// middle leaves two spaces.
std::string simplified_name(std::string_view cpu_name);

/// The English search address for `ark_url`, with "{0}" where the percent-encoded term goes.
std::string english_search_template(std::string_view ark_url);
/// The French edition of a search template ("en_us" → "fr_fr", "%2Fus"/"%2Fen" → "%2Ffr").
std::string french_search_template(std::string_view url_template);
/// The French edition of a product page address ("/us" and "/en" → "/fr").
std::string french_page_url(std::string_view url);

/// The line after the last "data-key="CodeNameText"" marker that has a line after it,
/// trimmed; absent when there is none.
std::optional<std::string> codename_candidate(std::string_view page);
/// The text content of a candidate that is one well-formed `a` element; "" for anything else.
std::string anchor_text(std::string_view candidate);

/// Intel ARK: the processor search and its product pages. Failures give absent results; none
/// raises.
class ArkQuery {
 public:
  ArkQuery(HttpClient& http, const Settings& settings) : http_(http), settings_(settings) {}

  /// The parsed reply of a search with the English template, retried once with the French one
  /// when the reply is not JSON; absent when neither is JSON or the request fails.
  std::optional<nlohmann::json> quick_search(std::string_view search_term);
  /// The same with a template of the caller's ("{0}" marks the term).
  std::optional<nlohmann::json> quick_search(std::string_view search_term,
                                             std::string_view url_template);
  /// The first object of the search reply; absent when the reply is absent, empty or not an
  /// array.
  std::optional<nlohmann::json> iark_search(std::string_view search_term);
  /// The ARK base address followed by `prod_url` (a path beginning with "/").
  std::string get_full_ark_url(std::string_view prod_url) const;
  /// The product page's codename text (possibly empty), trying the French edition when the
  /// English page has no candidate; absent when a page cannot be fetched or is not UTF-8.
  std::optional<std::string> get_codename(const std::string& ark_url, bool tried = false);

 private:
  /// The reply body of one search request; absent when the request fails, "" (no JSON) when
  /// the body is not UTF-8.
  std::optional<std::string> search_once(std::string_view search_term,
                                         std::string_view url_template);

  HttpClient& http_;
  const Settings& settings_;
};

}  // namespace corvane
