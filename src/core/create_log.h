#pragma once
#include <string>

#include "core/host.h"

namespace corvane {

/// Log and data directories; each is "" when this call created it (or, on macOS, when the data
/// directory was not wanted), so the caller falls back to the program's own directory.
struct LogDirs {
  std::string log_dir;
  std::string data_dir;
};

/// Prepares the per-user directories for the host's system. A directory that cannot be made,
/// or an unknown system, throws ExitRequest{1}.
LogDirs create_log(const HostInfo& host, bool create_dump = true);

LogDirs create_log_osx(const HostInfo& host, bool create_dump);
LogDirs create_log_win(const HostInfo& host);
LogDirs create_log_linux(const HostInfo& host);

}  // namespace corvane
