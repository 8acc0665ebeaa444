#pragma once
#include <filesystem>
#include <string>

#include "model/report.h"
#include "support/temp_dir.h"

namespace corvane::testing {

inline std::filesystem::path golden_path(const std::string& name) {
  return std::filesystem::path(CORVANE_SOURCE_DIR) / "tests/golden/report" / name;
}

/// A golden file's bytes; fails the test when the file is missing.
inline std::string golden(const std::string& name) {
  const auto path = golden_path(name);
  if (!std::filesystem::exists(path)) throw std::runtime_error("missing golden " + path.string());
  return read_file(path);
}

/// The sample Report the writer goldens were made from (insertion order kept).
inline Report sample_report() { return Report::parse(golden("sample_report.json")); }

}  // namespace corvane::testing
