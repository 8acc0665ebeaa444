#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "capture/capture.h"
#include "sys/file_system.h"

namespace corvane {

/// A captured Linux machine's files: answers from the `linux` section's three tables
/// (`files`, `symlinks`, `dirs`) and never from the host.
class CaptureFileSystem final : public FileSystem {
 public:
  /// `section` is a checked `linux` section (null: a machine with no files at all).
  explicit CaptureFileSystem(const CaptureJson& section);

  std::optional<std::string> read_bytes(std::string_view system_path,
                                        std::error_code* ec = nullptr) const override;
  std::vector<std::string> list_dir(std::string_view system_path,
                                    std::error_code* ec = nullptr) const override;
  bool exists(std::string_view system_path) const override;
  bool is_dir(std::string_view system_path) const override;
  std::optional<std::string> resolve(std::string_view system_path) const override;
  std::optional<std::string> read_link(std::string_view system_path,
                                       std::error_code* ec = nullptr) const override;

 private:
  struct File {
    std::string bytes;
    std::error_code error;  ///< set for a file that exists but cannot be read
  };
  enum class Kind { kNone, kFile, kDir };
  struct Resolved {
    std::string path;       ///< valid when `error` is clear
    std::error_code error;  ///< ELOOP
  };

  /// Walks `path` from "/", replacing links; the last component is kept as it is when
  /// `follow_last` is false.
  Resolved walk(std::string_view path, bool follow_last) const;
  Kind kind(const std::string& resolved) const;

  std::map<std::string, File, std::less<>> files_;
  std::map<std::string, std::string, std::less<>> symlinks_;
  std::map<std::string, std::vector<std::string>, std::less<>> dirs_;
  /// Every directory that some key lies under → the names below it that the capture knows,
  /// sorted by byte value.
  std::map<std::string, std::set<std::string>, std::less<>> children_;
};

}  // namespace corvane
