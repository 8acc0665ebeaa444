#include "platform/macos/cpu_features.h"

#include <iterator>

#include "sys/text.h"

namespace corvane {

std::string mac_sse_level(std::string_view feature_line) {
  // Lowest step first; the feature line names each step as the step itself is called.
  constexpr std::string_view kSteps[] = {"SSE", "SSE2", "SSE3", "SSE4.1", "SSE4.2"};
  std::size_t highest = 0;  // one past the highest step found
  for (std::size_t start = 0; start <= feature_line.size();) {
    auto end = feature_line.find(' ', start);
    if (end == std::string_view::npos) end = feature_line.size();
    const auto item = to_upper(feature_line.substr(start, end - start));
    start = end + 1;
    for (std::size_t step = highest; step < std::size(kSteps); ++step) {
      if (item == kSteps[step]) highest = step + 1;
    }
  }
  return highest == 0 ? std::string() : std::string(kSteps[highest - 1]);
}

}  // namespace corvane
