#include "enrich/ark_query.h"

#include <pugixml.hpp>

#include "core/app_info.h"
#include "core/debugger.h"
#include "core/style.h"
#include "enrich/web_text.h"
#include "sys/text.h"

namespace corvane {

namespace {

constexpr std::string_view kSearchPath = "/libs/apps/intel/arksearch/autocomplete";
constexpr std::string_view kStartPage = "/content/www/us/en/ark.html";
constexpr std::string_view kCodenameMarker = "data-key=\"CodeNameText\"";

// The start page's address goes into the query with only ":" and "/" encoded, as the
// service's own pages send it.
std::string encode_start_page(std::string_view url) {
  return replace_all(replace_all(url, ":", "%3A"), "/", "%2F");
}

struct TextCollector : pugi::xml_tree_walker {
  std::string text;
  bool for_each(pugi::xml_node& node) override {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) text += node.value();
    return true;
  }
};

}  // namespace

std::string simplified_name(std::string_view cpu_name) {
  Debugger.log_dbg(color_text("--> [CodenameManager]: Adjusting CPU name for query...", "yellow"));
  std::string result(trim(cpu_name.substr(0, cpu_name.find('@'))));
  constexpr std::pair<std::string_view, std::string_view> kReplacements[] = {
      {"(R)", "®"}, {"(TM)", "™"}, {"(C)", "©"}, {"(P)", "℗"}, {"(G)", "℠"}, {"CPU", ""},
  };
  for (const auto& [from, to] : kReplacements) result = replace_all(result, from, to);
  result = std::string(trim(result));
  Debugger.log_dbg(color_text("--> [CodenameManager]: Modified '" + std::string(cpu_name) +
                                  "' to '" + result + "' for query...",
                              "yellow"));
  return result;
}

std::string english_search_template(std::string_view ark_url) {
  return std::string(ark_url) + std::string(kSearchPath) +
         "?_charset_=UTF-8&locale=en_us&currentPageUrl=" +
         encode_start_page(std::string(ark_url) + std::string(kStartPage)) + "&input_query={0}";
}

std::string french_search_template(std::string_view url_template) {
  return replace_all(replace_all(replace_all(url_template, "en_us", "fr_fr"), "%2Fus", "%2Ffr"),
                     "%2Fen", "%2Ffr");
}

std::string french_page_url(std::string_view url) {
  return replace_all(replace_all(url, "/us", "/fr"), "/en", "/fr");
}

std::optional<std::string> codename_candidate(std::string_view page) {
  const auto lines = split_lines(page);
  std::optional<std::string> candidate;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].find(kCodenameMarker) != std::string_view::npos) {
      candidate = std::string(trim(lines[i + 1]));
    }
  }
  return candidate;
}

std::string anchor_text(std::string_view candidate) {
  pugi::xml_document doc;
  // As a fragment, so that text beside the element is kept and can be refused below.
  if (!doc.load_buffer(candidate.data(), candidate.size(),
                       pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8)) {
    return {};
  }
  // One element and nothing else: text or a second element beside it is not well-formed XML.
  pugi::xml_node element;
  for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element || element) return {};
    element = node;
  }
  if (!element || std::string_view(element.name()) != "a") return {};
  TextCollector collector;
  element.traverse(collector);
  return collector.text;
}

std::optional<std::string> ArkQuery::search_once(std::string_view search_term,
                                                 std::string_view url_template) {
  const std::string url =
      replace_all(url_template, "{0}", percent_encode(search_term, kQueryValueSafe));
  try {
    auto response = http_.get(url, useragent_header(), requests_timeout);
    // JSON is UTF-8: a reply with stray bytes is no JSON, whatever its repair would parse as.
    if (response.repaired) return std::string();
    return std::move(response.body);
  } catch (const HttpError&) {
    return std::nullopt;
  }
}

std::optional<nlohmann::json> ArkQuery::quick_search(std::string_view search_term) {
  return quick_search(search_term, english_search_template(settings_.ark_url));
}

std::optional<nlohmann::json> ArkQuery::quick_search(std::string_view search_term,
                                                     std::string_view url_template) {
  // Only a reply that is not JSON earns the French retry; a failed request does not.
  const std::string french = french_search_template(url_template);
  for (const std::string_view attempt : {url_template, std::string_view(french)}) {
    const auto body = search_once(search_term, attempt);
    if (!body) return std::nullopt;
    auto reply = nlohmann::json::parse(*body, nullptr, /*allow_exceptions=*/false);
    if (!reply.is_discarded()) return reply;
    if (french == url_template) break;  // already the French template
  }
  return std::nullopt;
}

std::optional<nlohmann::json> ArkQuery::iark_search(std::string_view search_term) {
  Debugger.log_dbg(color_text("--> [CodenameManager]: Attempting to fetch codename for '" +
                                  std::string(search_term) + "'...",
                              "yellow"));
  auto reply = quick_search(search_term);
  if (!reply || !reply->is_array() || reply->empty()) return std::nullopt;
  return std::move(reply->front());
}

std::string ArkQuery::get_full_ark_url(std::string_view prod_url) const {
  return settings_.ark_url + std::string(prod_url);
}

std::optional<std::string> ArkQuery::get_codename(const std::string& ark_url, bool tried) {
  HttpResponse response;
  try {
    response = http_.get(ark_url, useragent_header(), requests_timeout);
  } catch (const HttpError& error) {
    if (error.kind() == HttpErrorKind::kReadTimeout) {
      Debugger.log_dbg(
          color_text("--> [iARK]: Intel's ARK page returned no data – aborting!\n", "red"));
    }
    return std::nullopt;
  }
  // A page that is not UTF-8 has no text to cut a codename from: a repaired one could name
  // "Comet\uFFFDLake", and a wrong codename misleads more than none.
  if (response.repaired) return std::nullopt;
  const auto candidate = codename_candidate(response.body);
  if (!candidate) {
    if (tried) return std::string();
    return get_codename(french_page_url(ark_url), true);
  }
  return anchor_text(*candidate);
}

}  // namespace corvane
