#pragma once
#include "core/dump_observer.h"
#include "core/host.h"
#include "core/settings.h"
#include "model/backends.h"
#include "sys/command_runner.h"
#include "sys/console.h"
#include "sys/http_client.h"

namespace corvane {

/// The outside world as the program sees it; the real ones are made once in `main`.
struct Services {
  const Settings& settings;
  HttpClient& http;
  Console& console;
  /// The host's commands: screen clearing always runs where the program runs.
  CommandRunner& runner;
  /// The inventoried machine: its system names (the host's, or a replayed capture's; the user's
  /// directories are always the host's) and its sources.
  const HostInfo& machine;
  Backends backends;
  /// Told after every completed discovery pass (record mode); none by default.
  DumpObserver* after_dump = nullptr;
};

}  // namespace corvane
