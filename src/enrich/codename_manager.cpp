#include "enrich/codename_manager.h"

namespace corvane {

// Filled in by the web-enrichment work.
CodenameManager::CodenameManager(std::string_view, std::string_view, HttpClient&,
                                 const Settings&) {}

}  // namespace corvane
