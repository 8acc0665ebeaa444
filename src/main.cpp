// The start-up sequence: switches, directories, log, then the flags stage and the menu.
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/services.h"
#include "cli/flags.h"
#include "cli/screen.h"
#include "cli/ui.h"
#include "core/access_denied.h"
#include "core/app_info.h"
#include "core/connectivity.h"
#include "core/create_log.h"
#include "core/debugger.h"
#include "core/exit_request.h"
#include "core/host.h"
#include "core/logger.h"
#include "core/style.h"
#include "core/version_fetch.h"
#include "sys/interrupt.h"
#include "sys/process.h"
#include "sys/text.h"

namespace corvane {
namespace {

constexpr std::string_view kBlanks = "                         \r";  // 25 blanks

bool has_debug_switch(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    const auto lower = to_lower(arg);
    if (lower == "-dbg" || lower == "--debug" || lower == "-debug") return true;
  }
  return false;
}

bool is_access_denied(const std::exception& e) {
  if (dynamic_cast<const AccessDenied*>(&e)) return true;
  if (const auto* sys = dynamic_cast<const std::system_error*>(&e)) {
    return sys->code() == std::errc::permission_denied ||
           sys->code() == std::errc::operation_not_permitted;
  }
  return false;
}

int run(const std::vector<std::string>& args) {
  const auto set = make_services();
  const Services services = set->services();
  const HostInfo& host = set->host;
  auto& http = services.http;
  auto& console = services.console;

  // 1. Metadata. Only a run that shows the version fetches the version manifest: the menu's
  // title and a recorded capture show it; a dump or help run never does. The fetch runs on a
  // worker of its own from here on, and nothing waits for it until the version is shown.
  AppInfo::arch = services.machine.machine;
  const RunOutlook outlook = foresee_run(args);
  const bool shows_version = outlook.menu || !services.settings.record.empty();
  std::optional<VersionFetch> manifest;
  bool version_known = false;
  if (shows_version) {
    if (auto client = set->new_http_client()) {
      manifest.emplace(std::move(client), services.settings.version_url);
    } else {
      AppInfo::version = fetch_version(http, services.settings.version_url);
      version_known = true;
    }
  }
  // A run that shows the version after all (one the outlook did not foresee) fetches it then.
  const auto settle_version = [&] {
    if (manifest) {
      AppInfo::version = manifest->version();
    } else if (!version_known) {
      AppInfo::version = fetch_version(http, services.settings.version_url);
    }
    version_known = true;
  };
  // The child process this run will wait for runs beside the start-up from here on.
  if (outlook.clears) start_clear(host, services.runner);

  // 2. Debug switches.
  if (has_debug_switch(args)) {
    Debugger.toggle(true);
    Debugger.log_dbg("========================= BEGIN OF DEBUG =========================");
  }

  // 3. Offline mode: only the exact "--offline" counts.
  bool offline = false;
  for (const auto& arg : args) offline = offline || arg == "--offline";
  // Help shows nothing that depends on the network: it probes only when debug output shows
  // the probe's lines.
  if (!offline && (!outlook.help || Debugger.debug)) {
    offline = probe_offline(http, services.settings.probe_url);
  }

  // 4-6. Directories, root directory, log file.
  const LogDirs dirs = create_log(host);
  AppInfo::root_dir = dirs.data_dir.empty() ? AppInfo::sanitise_dir() : dirs.data_dir;
  Logger logger(dirs.log_dir.empty() ? AppInfo::root_dir : dirs.log_dir);
  // However the run ends from here on, record mode writes what was read last.
  struct FinishRun {
    ServiceSet& set;
    Logger& logger;
    Console& console;
    ~FinishRun() { set.finish(logger, console); }
  } finish_run{*set, logger, console};

  Debugger.log_dbg(color_text("--> [Corvane]: Launching...", "yellow"));
  logger.info("Launching Corvane...", "main");

  install_interrupt_handler();
  try {
    // A recorded capture names the version it was made with.
    if (!services.settings.record.empty()) settle_version();

    // 8. Flags stage.
    Debugger.log_dbg(color_text("--> [FlagParser]: Initialising...", "yellow"));
    FlagParser flags(logger, nullptr, offline, args, services, host);
    Debugger.log_dbg(color_text("--> [FlagParser]: Success!\n", "green"));

    // 9. Menu.
    Debugger.log_dbg(color_text("--> [UI]: Initialising...", "yellow"));
    UI ui(*flags.dm, logger, dirs.data_dir.empty() ? AppInfo::root_dir : dirs.data_dir, services,
          host);
    Debugger.log_dbg(color_text("--> [UI]: Successfully initialised!\n", "green"));
    Debugger.log_dbg(color_text("--> [UI]: Spawning...\n", "yellow"));
    settle_version();  // the menu's title shows it
    ui.clear();
    ui.create_ui();
  } catch (const Interrupted&) {
    console.write(kBlanks);
    logger.info("Exited successfully.", "main");
    return 0;
  } catch (const ExitRequest& request) {
    console.write(kBlanks);
    if (!request.message.empty()) std::cerr << request.message << std::endl;
    return request.status;
  } catch (const std::exception& e) {
    console.write(kBlanks);
    if (is_access_denied(e)) {
      console.write(color_text("Could not access the required data. Try running this program "
                               "using elevated privileges.",
                               "red") +
                    "\n");
      logger.critical(
          std::string("Could not access the required data. Exiting Corvane\n\t^^^^^^^^") + e.what(),
          "main");
      // A script that asked for dumps learns that none was written.
      return dumps_checked(args) ? kDumpsNotWritten : 0;
    }
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  } catch (...) {
    console.write(kBlanks);
    std::cerr << "Error: unknown failure" << std::endl;
    return 1;
  }
  // 10-11. The menu returned after logging a failure of its own.
  console.write(kBlanks);
  logger.info("Successfully launched Corvane.", "main");
  return 0;
}

}  // namespace
}  // namespace corvane

namespace {

int run_main(int argc, char** argv) {
  const std::vector<std::string> args = corvane::command_line_arguments(argc, argv);
  // The version of this build, before anything else: no probe, no manifest, no directories,
  // no log, no discovery.
  if (corvane::asks_version(args)) {
    std::fputs("corvane " CORVANE_VERSION "\n", stdout);
    return 0;
  }
  // NO_COLOR set and not empty: no colour from the first line on.
  corvane::set_color_output(!corvane::environment("NO_COLOR"));
  try {
    return corvane::run(args);
  } catch (const corvane::ExitRequest& request) {
    if (!request.message.empty()) std::cerr << request.message << std::endl;
    return request.status;
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  } catch (...) {
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) { return corvane::end_process(run_main(argc, argv)); }
