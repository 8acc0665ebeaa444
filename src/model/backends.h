#pragma once
#include "sys/command_runner.h"
#include "sys/file_system.h"

namespace corvane {

/// What Linux discovery reads: /sys, /proc and /etc, and a few commands.
struct LinuxBackends {
  const FileSystem& fs;
  CommandRunner& runner;
};

/// WMI, device nodes and CPUID (model/windows_seams.h).
struct WindowsBackends;
/// The I/O Kit registry and sysctl (model/io_registry.h).
struct MacBackends;

/// The sources of the machine being inventoried, one bundle per system. Only the bundle of the
/// machine's own system is set: the host's, or a replayed capture's.
struct Backends {
  const LinuxBackends* linux = nullptr;
  const WindowsBackends* windows = nullptr;
  const MacBackends* macos = nullptr;
};

}  // namespace corvane
