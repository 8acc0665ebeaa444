#pragma once
#include <memory>

#include "model/windows_seams.h"

namespace corvane::windows {

/// The live machine's Windows sources: WMI through COM, the Configuration Manager of
/// cfgmgr32.dll, the CPUID instruction and the USB hubs' I/O controls. Only reads: every rule about what is read lives in
/// the discovery code above the seams.
class NativeWindows {
 public:
  /// Initialises COM for this thread. A failure is kept and raised as a WmiError by every WMI
  /// connection, never thrown from here.
  NativeWindows();
  ~NativeWindows();
  NativeWindows(const NativeWindows&) = delete;
  NativeWindows& operator=(const NativeWindows&) = delete;

  /// The live machine's sources, valid while this object lives.
  WindowsBackends backends();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::windows
