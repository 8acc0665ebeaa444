#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvane {

/// The machine's files as discovery sees them. Paths are absolute system paths such as
/// "/proc/cpuinfo"; symlinks are followed. A real tree answers through `FsRoot`, a machine
/// capture through its replay.
class FileSystem {
 public:
  /// Files larger than this are cut: a runaway pseudo-file must not take the memory.
  static constexpr std::size_t kMaxFileSize = 16u << 20;

  virtual ~FileSystem() = default;

  /// Whole file as raw bytes (for binary files such as SMBIOS structures), at most
  /// kMaxFileSize; absent when it cannot be read (`ec` says why).
  virtual std::optional<std::string> read_bytes(std::string_view system_path,
                                                std::error_code* ec = nullptr) const = 0;

  /// Entry names of a directory in the order the system lists them (never sorted), without
  /// "." and "..". Empty when the directory cannot be listed (`ec` says why).
  virtual std::vector<std::string> list_dir(std::string_view system_path,
                                            std::error_code* ec = nullptr) const = 0;

  virtual bool exists(std::string_view system_path) const = 0;
  virtual bool is_dir(std::string_view system_path) const = 0;

  /// True when the path (symlinks followed) is neither a regular file nor a directory: a named
  /// pipe, socket or device node, which `read_bytes` refuses and a command such as `cat` would
  /// wait on for good. A capture holds none.
  virtual bool is_special(std::string_view /*system_path*/) const { return false; }

  /// The fully resolved system path (symlinks followed), for example
  /// "/sys/devices/pci0000:00/0000:00:02.0". Absent when it does not resolve.
  virtual std::optional<std::string> resolve(std::string_view system_path) const = 0;

  /// The target of the symbolic link at `system_path` (the links before its last component
  /// followed), exactly as stored; absent when that is no link (`ec` says why: EINVAL for
  /// anything else that exists).
  virtual std::optional<std::string> read_link(std::string_view system_path,
                                               std::error_code* ec = nullptr) const = 0;

  /// The path to hand a command run on this machine (such as `sudo cat`) for a system path.
  virtual std::string command_path(std::string_view system_path) const {
    return std::string(system_path);
  }

  /// Whole file as text, repaired to valid UTF-8; absent when it cannot be read.
  std::optional<std::string> read_text(std::string_view system_path,
                                       std::error_code* ec = nullptr) const;
};

}  // namespace corvane
