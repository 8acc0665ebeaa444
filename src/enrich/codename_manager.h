#pragma once
#include <string>
#include <string_view>

#include "core/settings.h"
#include "sys/http_client.h"

namespace corvane {

/// A processor's codename from the web. All work happens in the constructor; `codename` is
/// read afterwards ("" when none was found). Never raises to its caller.
class CodenameManager {
 public:
  CodenameManager(std::string_view name, std::string_view vendor, HttpClient& http,
                  const Settings& settings);

  std::string codename;
};

}  // namespace corvane
