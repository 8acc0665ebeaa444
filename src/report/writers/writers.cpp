#include "report/writers/writers.h"

namespace corvane {

// Written by the report-writer work; until then nothing is written.
std::string dump_txt(const DeviceManager*, const std::string&, Logger*) { return {}; }
std::string dump_json(const DeviceManager*, const std::string&, Logger*) { return {}; }
std::string dump_xml(const DeviceManager*, const std::string&, Logger*) { return {}; }
std::string dump_plist(const DeviceManager*, const std::string&, Logger*) { return {}; }

}  // namespace corvane
