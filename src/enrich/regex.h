#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace corvane {

/// A compiled PCRE2 pattern with Unicode semantics: `\w`, `\d` and `\s` cover all of Unicode,
/// so names on the web pages match in any script. Subjects may hold invalid UTF-8; such bytes
/// simply never match a character class.
class Regex {
 public:
  /// Throws std::invalid_argument when `pattern` does not compile.
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  /// The leftmost match in `subject`, or absent. A search that exceeds the engine's match
  /// limit (only a crafted page gets there) counts as no match.
  std::optional<std::string_view> search(std::string_view subject) const;

  /// `subject` with every non-overlapping match removed.
  std::string remove_all(std::string_view subject) const;

  /// Every non-overlapping match, left to right. Look-behind sees the whole subject, so a
  /// match may start right where the previous one ended.
  std::vector<std::string_view> find_all(std::string_view subject) const;

 private:
  /// Leftmost match at or after `offset`: {start, end}; absent when none.
  std::optional<std::pair<std::size_t, std::size_t>> match_at(std::string_view subject,
                                                              std::size_t offset) const;

  pcre2_real_code_8* code_ = nullptr;
};

}  // namespace corvane
