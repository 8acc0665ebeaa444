#pragma once
#include <string>

#include "unit/enrich/web_fixture.h"

namespace corvane::testing::web {

/// Where the ARK search answers, and the Intel CPU the ARK lookups look for.
inline const std::string kSearchPath = "/libs/apps/intel/arksearch/autocomplete";
inline const std::string k8700K = "Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz";

/// The debug lines of an Intel lookup up to its first fetch.
inline std::string intel_lines_before_fetch(const std::string& name, const std::string& term) {
  return dbg("--> [CodenameManager]: Adjusting CPU name for query...", "yellow") +
         dbg("--> [CodenameManager]: Modified '" + name + "' to '" + term + "' for query...",
             "yellow") +
         dbg("--> [CodenameManager]: Attempting to fetch codename for '" + term + "'...", "yellow");
}

}  // namespace corvane::testing::web
