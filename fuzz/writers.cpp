// The tree renderer and the dump formats over arbitrary Reports: any bytes in keys and texts,
// deep nesting, every kind of value. CBOR is only the way to spell such a Report in bytes.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "model/report.h"
#include "report/tree.h"
#include "report/writers/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::Report report;
  try {
    // The decoder throws for some malformed sizes even when told not to.
    report = corvane::Report::from_cbor(data, data + size, true, false);
  } catch (const std::exception&) {
    return 0;
  }
  if (report.is_discarded()) return 0;
  if (report.is_object()) {
    for (const auto& [name, value] : report.items()) {
      (void)corvane::tree(name, value, true);
      (void)corvane::tree(name, value, false);
    }
  }
  for (auto* format : {&corvane::to_json, &corvane::to_xml, &corvane::to_plist}) {
    try {
      (void)format(report);
    } catch (const corvane::UnsupportedValue&) {
      // A value the format cannot carry is a refused write, not a crash.
    }
  }
  return 0;
}
