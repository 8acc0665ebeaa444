#include "core/connectivity.h"

#include "core/app_info.h"
#include "core/debugger.h"

namespace corvane {

bool probe_offline(HttpClient& http, const std::string& url) {
  Debugger.log_dbg("--> [INTERNET]: Testing connection...");
  try {
    http.get(url, useragent_header(), requests_timeout);
  } catch (const HttpError&) {
    Debugger.log_dbg("--> [INTERNET]: Not available!\n");
    return true;
  }
  Debugger.log_dbg("--> [INTERNET]: Available!\n");
  return false;
}

}  // namespace corvane
