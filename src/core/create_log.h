#pragma once
#include <string>

#include "core/host.h"

namespace corvane {

/// Log and data directories, whether this call created them or found them. The data directory
/// is "" only on macOS when it was not wanted; the caller then falls back to the program's own
/// directory.
struct LogDirs {
  std::string log_dir;
  std::string data_dir;
};

/// Prepares the per-user directories for the host's system. A directory that cannot be made,
/// or an unknown system, throws ExitRequest{1} with the one line for the error stream, e.g.
/// "Cannot create the directory '/nowhere/.corvane': No such file or directory".
LogDirs create_log(const HostInfo& host, bool create_dump = true);

LogDirs create_log_osx(const HostInfo& host, bool create_dump);
LogDirs create_log_win(const HostInfo& host);
LogDirs create_log_linux(const HostInfo& host);

}  // namespace corvane
