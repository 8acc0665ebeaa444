#pragma once
#include <string>

namespace corvane {

/// Addresses of the outside services and the file-system root, read from the environment
/// once in `main`. Service addresses are scheme + host (no trailing slash) unless noted.
struct Settings {
  std::string probe_url;       ///< CORVANE_PROBE_URL: any HTTPS page that answers quickly
  std::string version_url;     ///< CORVANE_VERSION_URL: the version manifest (a full URL)
  std::string issues_url;      ///< CORVANE_ISSUES_URL: the issue tracker (a full URL)
  std::string devicehunt_url;  ///< CORVANE_DEVICEHUNT_URL
  std::string pciids_url;      ///< CORVANE_PCIIDS_URL
  std::string ark_url;         ///< CORVANE_ARK_URL
  std::string wikichip_url;    ///< CORVANE_WIKICHIP_URL
  std::string sysroot;         ///< CORVANE_SYSROOT: the file-system root, "/" by default
  std::string capture;         ///< CORVANE_CAPTURE: a capture file to replay; "" for none
  std::string record;          ///< CORVANE_RECORD: where record mode writes; "" for off
  /// CORVANE_IOKIT_LIB: the I/O Kit library macOS discovery binds by name. A test hook: the
  /// tests point it (and the next one) at a stand-in library.
  std::string iokit_lib;
  /// CORVANE_COREFOUNDATION_LIB: the Core Foundation library, a test hook like the one above.
  std::string corefoundation_lib;

  /// The built-in defaults: the public services' real addresses.
  static Settings defaults();
  /// The defaults, each replaced by its environment variable when that is set and not empty.
  static Settings from_env();
};

}  // namespace corvane
