#define PCRE2_CODE_UNIT_WIDTH 8
#include "enrich/regex.h"

#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace corvane {

namespace {
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
}  // namespace

Regex::Regex(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                        PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (!code_) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::invalid_argument("bad pattern at " + std::to_string(offset) + ": " +
                                reinterpret_cast<const char*>(message));
  }
  // Without JIT support the interpreter runs the same pattern, only slower.
  pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
}

Regex::~Regex() { pcre2_code_free(code_); }

std::optional<std::pair<std::size_t, std::size_t>> Regex::match_at(std::string_view subject,
                                                                   std::size_t offset) const {
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create_from_pattern(code_, nullptr));
  if (!data) return std::nullopt;
  // An empty view may have a null data(); PCRE2 wants a real pointer even for length 0.
  const char* begin = subject.empty() ? "" : subject.data();
  const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(begin), subject.size(), offset, 0,
                             data.get(), nullptr);
  if (rc < 0) return std::nullopt;  // no match, or the match limit was hit
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  if (ovector[1] < ovector[0]) return std::nullopt;  // \K tricks; none of our patterns use them
  return std::pair<std::size_t, std::size_t>{ovector[0], ovector[1]};
}

std::optional<std::string_view> Regex::search(std::string_view subject) const {
  const auto found = match_at(subject, 0);
  if (!found) return std::nullopt;
  return subject.substr(found->first, found->second - found->first);
}

std::string Regex::remove_all(std::string_view subject) const {
  std::string out;
  std::size_t kept_from = 0;
  std::size_t offset = 0;
  while (offset <= subject.size()) {
    const auto found = match_at(subject, offset);
    if (!found) break;
    out.append(subject.substr(kept_from, found->first - kept_from));
    kept_from = found->second;
    if (found->second > found->first) {
      offset = found->second;
      continue;
    }
    // An empty match: step over one whole character so the search moves on.
    offset = found->second + 1;
    while (offset < subject.size() &&
           (static_cast<unsigned char>(subject[offset]) & 0xC0) == 0x80) {
      ++offset;
    }
  }
  out.append(subject.substr(std::min(kept_from, subject.size())));
  return out;
}

std::vector<std::string_view> Regex::find_all(std::string_view subject) const {
  std::vector<std::string_view> found;
  std::size_t offset = 0;
  while (offset <= subject.size()) {
    const auto match = match_at(subject, offset);
    if (!match) break;
    found.push_back(subject.substr(match->first, match->second - match->first));
    offset = match->second > match->first ? match->second : match->second + 1;
    while (offset < subject.size() &&
           (static_cast<unsigned char>(subject[offset]) & 0xC0) == 0x80) {
      ++offset;
    }
  }
  return found;
}

}  // namespace corvane
