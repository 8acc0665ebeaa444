// The web-page readers: whatever a service sends, they return or raise their one documented
// error, and never read outside the page.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "enrich/ark_query.h"
#include "enrich/pci_ids.h"
#include "enrich/wikichip_query.h"
#include "sys/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Bodies reach the readers repaired, as the HTTP client hands them over.
  const std::string page =
      corvane::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    (void)corvane::parse_device_search_page(page);
  } catch (const std::runtime_error&) {
  }
  try {
    (void)corvane::parse_repository_page(page);
  } catch (const std::runtime_error&) {
  }
  if (const auto candidate = corvane::codename_candidate(page)) {
    (void)corvane::anchor_text(*candidate);
  }
  (void)corvane::anchor_text(page);
  (void)corvane::extract_amd_record(page);
  const auto reduced = corvane::reduce_amd_name(page);
  (void)corvane::wikichip_page_url("https://w", reduced);
  (void)corvane::simplified_name(page);
  return 0;
}
