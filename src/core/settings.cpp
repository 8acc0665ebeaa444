#include "core/settings.h"

#include <utility>

#include "sys/process.h"

namespace corvane {

namespace {
// This project's own published repository.
constexpr const char* kIssues = "https://github.com/corvane/corvane/issues";
constexpr const char* kVersionManifest =
    "https://raw.githubusercontent.com/corvane/corvane/main/src/util/version.json";

void override_from(const char* name, std::string& value) {
  if (auto env = environment(name)) value = std::move(*env);
}
}  // namespace

Settings Settings::defaults() {
  return Settings{
      .probe_url = "https://www.google.com",
      .version_url = kVersionManifest,
      .issues_url = kIssues,
      .devicehunt_url = "https://devicehunt.com",
      .pciids_url = "https://pci-ids.ucw.cz",
      .ark_url = "https://ark.intel.com",
      .wikichip_url = "https://en.wikichip.org",
      .sysroot = std::string(1, '/'),
      .capture = {},
      .record = {},
      .iokit_lib = "/System/Library/Frameworks/IOKit.framework/IOKit",
      .corefoundation_lib = "/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation",
  };
}

Settings Settings::from_env() {
  Settings s = defaults();
  override_from("CORVANE_PROBE_URL", s.probe_url);
  override_from("CORVANE_VERSION_URL", s.version_url);
  override_from("CORVANE_ISSUES_URL", s.issues_url);
  override_from("CORVANE_DEVICEHUNT_URL", s.devicehunt_url);
  override_from("CORVANE_PCIIDS_URL", s.pciids_url);
  override_from("CORVANE_ARK_URL", s.ark_url);
  override_from("CORVANE_WIKICHIP_URL", s.wikichip_url);
  override_from("CORVANE_SYSROOT", s.sysroot);
  override_from("CORVANE_CAPTURE", s.capture);
  override_from("CORVANE_RECORD", s.record);
  override_from("CORVANE_IOKIT_LIB", s.iokit_lib);
  override_from("CORVANE_COREFOUNDATION_LIB", s.corefoundation_lib);
  return s;
}

}  // namespace corvane
