#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sys/file_system.h"

namespace corvane {

/// The machine's files under a root directory: `/` on a real machine, a copied or fixture tree
/// elsewhere (setting CORVANE_SYSROOT). Symlinks are followed inside the tree; a link that
/// leads out of it does not resolve.
class FsRoot final : public FileSystem {
 public:
  explicit FsRoot(std::filesystem::path root = "/");

  const std::filesystem::path& root() const { return root_; }

  /// The host path of a system path.
  std::filesystem::path path(std::string_view system_path) const;

  std::optional<std::string> read_bytes(std::string_view system_path,
                                        std::error_code* ec = nullptr) const override;
  std::vector<std::string> list_dir(std::string_view system_path,
                                    std::error_code* ec = nullptr) const override;
  bool exists(std::string_view system_path) const override;
  bool is_dir(std::string_view system_path) const override;
  bool is_special(std::string_view system_path) const override;
  std::optional<std::string> resolve(std::string_view system_path) const override;
  std::optional<std::string> read_link(std::string_view system_path,
                                       std::error_code* ec = nullptr) const override;
  std::string command_path(std::string_view system_path) const override {
    return path(system_path).string();
  }

 private:
  std::filesystem::path root_;
  std::string root_text_;  // canonical root without a trailing slash ("" for "/")
};

}  // namespace corvane
