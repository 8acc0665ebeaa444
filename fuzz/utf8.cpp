// Text repair: whatever bytes arrive, the result is valid UTF-8 and repairing twice changes
// nothing.
#include "sys/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto once = corvane::to_valid_utf8(in);
  if (corvane::to_valid_utf8(once) != once) std::abort();
  // nlohmann's strict UTF-8 check throws on anything invalid.
  (void)corvane::Report(once).dump();
  return 0;
}
