#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/logger.h"
#include "platform/platform_manager.h"
#include "report/device_manager.h"

namespace corvane {

/// The whole command-line stage, run by the constructor: discovery, pruning, then either the
/// dumps the flags ask for (ending the program) or a return to the menu.
class FlagParser {
 public:
  FlagParser(Logger& logger, std::unique_ptr<DeviceManager> dm, bool offline,
             std::vector<std::string> args, Services services, HostInfo host);

  std::unique_ptr<DeviceManager> dm;

 private:
  Logger& logger_;
  bool offline_;
  std::vector<std::string> args_;
  Services services_;
  HostInfo host_;
};

}  // namespace corvane
