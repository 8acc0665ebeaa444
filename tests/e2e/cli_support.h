#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/logger.h"
#include "core/settings.h"
#include "report/device_manager.h"
#include "report/tree.h"
#include "report/writers/writers.h"
#include "support/fakes.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "sys/fs_root.h"
#include "sys/http_client.h"

namespace corvane::testing {

/// The user ID of `nobody`, whom the tests run the binary as where root would read too much.
inline constexpr int kNobody = 65534;

/// What every run prints last: 25 blanks and a carriage return.
inline const std::string kBlanks = std::string(25, ' ') + "\r";

/// A machine small enough that discovery finds only a processor and never asks anything.
inline constexpr const char* kCpuinfo =
    "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Test CPU @ 2.00GHz\n"
    "flags\t\t: fpu sse sse2 ssse3 sse4_1 sse4_2\ncpu cores\t: 1\n\n";

/// One run's world: HOME with the per-user directories made (so nothing is written next to
/// the binary), a tiny file-system root for discovery, and a working directory.
struct Sandbox {
  TempDir home;
  TempDir root;
  TempDir work;

  Sandbox() {
    std::filesystem::create_directories(home.path() / ".corvane" / "logs");
    std::filesystem::create_directories(home.path() / ".corvane" / "data");
    root.write("proc/cpuinfo", kCpuinfo);
  }

  std::string data_dir() const { return (home.path() / ".corvane" / "data").string(); }
  std::string log() const { return read_file(home.path() / ".corvane" / "logs" / "corvane.log"); }

  RunResult run(std::vector<std::string> args, std::optional<std::string> input = std::nullopt,
                const std::string& sysroot = {}) const {
    RunOptions options;
    options.args = std::move(args);
    options.input = std::move(input);
    options.env = isolated_env(home.str());
    options.env["CORVANE_SYSROOT"] = sysroot.empty() ? root.str() : sysroot;
    options.cwd = work.str();
    return run_binary(options);
  }
};

inline std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace corvane::testing
