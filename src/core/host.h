#pragma once
#include <optional>
#include <string>

namespace corvane {

/// What the process knows about where it runs, read once at start (and made by hand in tests).
struct HostInfo {
  std::string system;   ///< the system name as the OS reports it: "Linux", "Darwin", "Windows"
  std::string release;  ///< kernel release, e.g. "6.1.0-18-amd64"
  std::string version;  ///< OS version text (Windows: "10.0.19045")
  std::string machine;  ///< machine type, e.g. "x86_64"
  std::string home;     ///< the home directory
  std::optional<std::string> localappdata;  ///< %LOCALAPPDATA% (Windows), absent when unset

  /// The system name lower-cased: "linux", "darwin", "windows".
  std::string platform() const;

  /// The running machine (uname, HOME / the password database, LOCALAPPDATA).
  static HostInfo current();
};

}  // namespace corvane
