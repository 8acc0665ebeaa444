#include "report/writers/dump_file.h"
#include "report/writers/formats.h"
#include "report/writers/writers.h"

namespace corvane {

std::string to_json(const Report& report) {
  if (report.is_null()) return "{}";
  // Text read from the system is repaired at read time; a stray byte that slips through still
  // must not cost the whole dump.
  return report.dump(4, ' ', true, Report::error_handler_t::replace);
}

std::string dump_json(const Report* report, const std::string& dir, Logger* logger) {
  static constexpr DumpFormat kFormat{"info_dump.json", "json", "Successfully dumped ",
                                      "Failed to dump to JSON!", true};
  return run_dump(report, dir, logger, kFormat, to_json);
}

}  // namespace corvane
