#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "sys/http_client.h"

namespace corvane {

/// What a WikiChip page says about an AMD processor. Never both empty.
struct AmdRecord {
  std::string microarchitecture;
  std::string codename;
};

/// The processor name as WikiChip names its page: "AMD" and the "<n>-Core Processor" tail
/// removed, trimmed. "AMD Ryzen 7 3700X 8-Core Processor" gives "Ryzen 7 3700X".
std::string reduce_amd_name(std::string_view cpu_name);

/// The WikiChip page address for a reduced name ("/wiki/amd/ryzen_7/3700x",
/// "/wiki/amd/epyc_7702p" after `wikichip_url`); absent for a Ryzen name of fewer than three
/// words.
std::optional<std::string> wikichip_page_url(std::string_view wikichip_url,
                                             std::string_view reduced_name);

/// The core and microarchitecture link texts of a WikiChip page; absent when it has neither.
std::optional<AmdRecord> extract_amd_record(std::string_view page);

/// Looks the processor up on WikiChip: one plain GET (no user-agent header, status not looked
/// at). Absent on any failure, a page that is not UTF-8 included, or when the page names
/// nothing. Never throws an HttpError.
std::optional<AmdRecord> parse_codename(HttpClient& http, const Settings& settings,
                                        std::string_view cpu_name);

}  // namespace corvane
