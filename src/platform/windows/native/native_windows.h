#pragma once
#include <memory>

#include "model/windows_seams.h"

namespace corvane::windows {

/// The live machine's WMI, device nodes and CPUID. COM is initialised in the constructor; its
/// failures reach the callers as WmiError values from the Wmi seam, never as exceptions from
/// here.
class NativeWindows {
 public:
  NativeWindows();
  ~NativeWindows();
  NativeWindows(const NativeWindows&) = delete;
  NativeWindows& operator=(const NativeWindows&) = delete;

  /// The live machine's three sources, valid while this object lives.
  WindowsBackends backends();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::windows
