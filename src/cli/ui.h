#pragma once
#include <string>

#include "core/host.h"
#include "core/logger.h"
#include "platform/platform_manager.h"
#include "report/device_manager.h"

namespace corvane {

/// The interactive menu: a loop over screens driven by whole lines read from the console.
class UI {
 public:
  UI(DeviceManager& dm, Logger& logger, std::string dump_dir, Services services, HostInfo host);

  /// Runs the menu until the user quits (ExitRequest{0}) or showing the main menu fails
  /// (returns).
  void create_ui();
  void clear();

 private:
  DeviceManager& dm_;
  Logger& logger_;
  std::string dump_dir_;
  Services services_;
  HostInfo host_;
  std::string state_ = "menu";
};

}  // namespace corvane
