#include "report/tree.h"
#include "report/writers/dump_file.h"
#include "report/writers/formats.h"
#include "report/writers/writers.h"

namespace corvane {

std::string dump_txt(const Report* report, const std::string& dir, Logger* logger) {
  static constexpr DumpFormat kFormat{"info_dump.txt", "text", "Successfully dumped ",
                                      "Failed to dump to TXT!", true};
  return run_dump(report, dir, logger, kFormat, [](DumpFile& file, const Report& report) {
    if (report.is_null()) return;
    require_category_map(report);
    // Written category by category: a failure keeps the trees already written.
    for (auto it = report.begin(); it != report.end(); ++it) {
      file.write(tree(it.key(), it.value(), false));
      file.write("\n");
    }
  });
}

}  // namespace corvane
