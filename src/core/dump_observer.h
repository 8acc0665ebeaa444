#pragma once

namespace corvane {

class Console;
class Logger;

/// Told after every `dump()` of the platform manager that ran to its end (record mode writes
/// its capture then).
class DumpObserver {
 public:
  virtual ~DumpObserver() = default;
  /// `logger` and `console` are the run's, for a failure the observer reports itself.
  virtual void dump_completed(Logger& logger, Console& console) = 0;
};

}  // namespace corvane
