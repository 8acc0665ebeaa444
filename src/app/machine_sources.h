#pragma once
#include <memory>
#include <optional>

#include "capture/capture.h"
#include "core/dump_observer.h"
#include "core/host.h"
#include "core/settings.h"
#include "model/backends.h"

namespace corvane {

class CaptureRecorder;
class Console;
class Logger;

/// The inventoried machine: the host itself, or the capture named by CORVANE_CAPTURE; with
/// CORVANE_RECORD, its sources are recorded as they are read.
class MachineSources {
 public:
  /// Reads the capture when one is named; a bad one throws ExitRequest (status 1, one line).
  MachineSources(const Settings& settings, const HostInfo& host);
  ~MachineSources();
  MachineSources(const MachineSources&) = delete;
  MachineSources& operator=(const MachineSources&) = delete;

  /// The machine's names: the capture's `system` (the user's directories stay the host's),
  /// or the host's.
  const HostInfo& info() const { return machine_; }
  bool replaying() const { return capture_.has_value(); }

  /// The machine's sources: the capture's replay when one is read, `live` (the host's) else;
  /// wrapped for recording in record mode. Call once.
  Backends backends(Backends live);

  /// Told after every completed discovery pass: the recorder in record mode, else nothing.
  DumpObserver* after_dump();
  /// The end of the run: record mode writes what was read since the last write.
  void finish(Logger& logger, Console& console) noexcept;

 private:
  struct Replay;
  struct Recording;

  HostInfo machine_;
  std::optional<Capture> capture_;
  std::unique_ptr<Replay> replay_;
  std::unique_ptr<CaptureRecorder> recorder_;
  std::unique_ptr<Recording> recording_;
};

}  // namespace corvane
