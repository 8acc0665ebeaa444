#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "enrich/wikichip_query.h"
#include "sys/http_client.h"

namespace corvane {

/// A processor's codename from the web (Intel ARK, WikiChip) or, for Apple silicon, from the
/// built-in `ARM_CPU` table. All work happens in the constructor, which may block on up to four
/// HTTP fetches; `codename` is read afterwards ("" when none was found). Never raises to its
/// caller and writes nothing to the log file, only debug lines.
class CodenameManager {
 public:
  CodenameManager(std::string_view name, std::string_view vendor, HttpClient& http,
                  const Settings& settings);

  std::string codename;

 private:
  void codename_init();
  /// Each route sets `codename` or leaves it as it was.
  std::optional<std::string> codename_intel();
  std::optional<AmdRecord> codename_amd();
  void codename_apple_arm();

  std::string name_;
  std::string vendor_;
  HttpClient& http_;
  const Settings& settings_;
};

}  // namespace corvane
