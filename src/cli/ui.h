#pragma once
#include <string>
#include <string_view>

#include "core/host.h"
#include "core/logger.h"
#include "platform/platform_manager.h"
#include "report/device_manager.h"

namespace corvane {

/// The interactive menu: a loop over screens driven by whole lines read from the console.
class UI {
 public:
  UI(DeviceManager& dm, Logger& logger, std::string dump_dir, Services services, HostInfo host);

  /// Runs the menu until the user quits (raises ExitRequest{0}), or returns after logging a
  /// failure of the main menu itself or the end of the console's input.
  void create_ui();
  void clear();
  void title();

  /// The macOS warning shown when a SMC emulator kernel extension is loaded; "" when none is.
  /// Raises std::runtime_error when the listing command cannot be run.
  std::string smc_disclaimer();

  /// The writers with the menu's dump directory.
  std::string dump_txt();
  std::string dump_json();
  std::string dump_xml();
  std::string dump_plist();

  const std::string& dump_dir() const { return dump_dir_; }
  const std::string& state() const { return state_; }

 private:
  enum class Screen { kMenu, kDiscovery };

  std::string main_menu();
  std::string discovery();
  Screen handle(const std::string& answer, Screen current);
  void run_dump(char letter);
  void pause(std::string_view question);
  void directory_prompt();
  void toggle_screen();
  void apply_changes();
  void print(std::string_view text);
  std::string board_name() const;
  bool is_off(const std::string& category) const;
  void log_failure(const std::exception& e);

  DeviceManager& dm_;
  Logger& logger_;
  std::string dump_dir_;
  Services services_;
  HostInfo host_;
  std::string state_ = "menu";
  /// The OS description, read once: it does not change while the menu runs.
  std::string os_description_;
};

}  // namespace corvane
