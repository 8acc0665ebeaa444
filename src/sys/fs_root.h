#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvane {

/// The file-system root every `/sys`, `/proc` and `/etc` path is built on: `/` on a real
/// machine, a captured or fixture tree elsewhere (setting CORVANE_SYSROOT). Paths passed in are
/// absolute system paths such as "/proc/cpuinfo"; symlinks are followed inside the tree.
class FsRoot {
 public:
  /// Files larger than this are cut: a runaway pseudo-file must not take the memory.
  static constexpr std::size_t kMaxFileSize = 16u << 20;

  explicit FsRoot(std::filesystem::path root = "/");

  const std::filesystem::path& root() const { return root_; }

  /// The host path of a system path.
  std::filesystem::path path(std::string_view system_path) const;

  /// Whole file as text, repaired to valid UTF-8; absent when it cannot be read (`ec` says why).
  std::optional<std::string> read_text(std::string_view system_path,
                                       std::error_code* ec = nullptr) const;

  /// Whole file as raw bytes (for binary files such as SMBIOS structures).
  std::optional<std::string> read_bytes(std::string_view system_path,
                                        std::error_code* ec = nullptr) const;

  /// Entry names of a directory in the order the file system lists them (never sorted),
  /// without "." and "..". Empty when the directory cannot be listed (`ec` says why).
  std::vector<std::string> list_dir(std::string_view system_path,
                                    std::error_code* ec = nullptr) const;

  bool exists(std::string_view system_path) const;
  bool is_dir(std::string_view system_path) const;

  /// Target text of a symlink, as stored.
  std::optional<std::string> read_link(std::string_view system_path) const;

  /// The fully resolved system path (symlinks followed), expressed inside this root again,
  /// for example "/sys/devices/pci0000:00/0000:00:02.0". Absent when it does not resolve.
  std::optional<std::string> resolve(std::string_view system_path) const;

 private:
  std::filesystem::path root_;
  std::string root_text_;  // canonical root without a trailing slash ("" for "/")
};

}  // namespace corvane
