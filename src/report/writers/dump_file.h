#pragma once
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/logger.h"
#include "model/report.h"

namespace corvane {

/// An output file opened for writing (created or truncated). Every failure raises
/// std::runtime_error with the system's error text and the path.
class DumpFile {
 public:
  /// `text` opens in the platform's text mode (native line ends), otherwise as bytes.
  DumpFile(const std::filesystem::path& path, bool text);
  ~DumpFile();
  DumpFile(const DumpFile&) = delete;
  DumpFile& operator=(const DumpFile&) = delete;

  void write(std::string_view data);
  /// Flushes and closes; a full disk often shows only here.
  void close();

 private:
  [[noreturn]] void fail(int error) const;

  std::FILE* file_ = nullptr;
  std::string path_;
};

/// What sets one writer apart from the others.
struct DumpFormat {
  std::string_view file_name;       ///< "info_dump.txt"
  std::string_view source_tag;      ///< log source: "text", "json", "xml", "plist"
  std::string_view success_prefix;  ///< "Successfully dumped " (the plist says "... info ")
  std::string_view headline;        ///< "Failed to dump to TXT!"
  bool text_mode;
};

/// The course every writer shares: the argument checks (raised), then open the file, let
/// `form` write the Report into it, close, log and return the success text; any failure after
/// the checks is logged with the headline and gives "".
std::string run_dump(const Report* report, const std::string& dir, Logger* logger,
                     const DumpFormat& format,
                     const std::function<void(DumpFile&, const Report&)>& form);

/// `run_dump` for a format that renders the whole Report as one text before writing it.
std::string run_dump(const Report* report, const std::string& dir, Logger* logger,
                     const DumpFormat& format, std::string (*render)(const Report&));

/// Raises UnsupportedValue unless `report` is a map of categories or null (the empty Report).
void require_category_map(const Report& report);

}  // namespace corvane
