#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "core/logger.h"
#include "platform/platform_manager.h"
#include "report/device_manager.h"

namespace corvane {

/// A dump writer: (device manager, directory, logger) → success text + "\n", or "" when it
/// failed after its argument checks; raises when it refuses its arguments.
using DumpCommand = std::string (*)(const Report*, const std::string&, Logger*);

/// One row of the flag table. The first alias is the canonical name.
struct FlagRecord {
  std::vector<std::string> aliases;
  DumpCommand command;
};

/// The flag table: --help, --text, --json, --xml, --plist with their aliases, in that order.
const std::vector<FlagRecord>& flag_table();

/// One dump asked for on the command line.
struct DumpRequest {
  std::string type;                 ///< canonical flag name, or "UNKNOWN"
  std::string original;             ///< the argument as typed
  std::optional<std::string> path;  ///< absent when no value followed the flag
  DumpCommand command;
};

/// "." → the working directory (absolute); "~/rest" → `home` joined with rest; anything else
/// unchanged (a lone "~" included).
std::string parse_path(std::string_view path, const std::string& home);

/// The canonical name of the first flag with an alias equal to `arg` ignoring case;
/// "UNKNOWN" when none.
std::string dump_type(std::string_view arg);

/// "XML", "TXT", "JSON", "Plist" or "UNKNOWN TYPE" for a flag type.
std::string dump_desc(std::string_view type);

/// The writer of the flag whose aliases hold `type` exactly; a writer that does nothing
/// otherwise.
DumpCommand dump_func(std::string_view type);

/// True for "--help" and "-h" in any case: only a whole argument asks for help.
bool is_help_alias(std::string_view arg);

/// True when an argument is exactly "--version" or "-V": the run prints the program's version
/// and ends before anything else happens, whatever the other arguments are.
bool asks_version(const std::vector<std::string>& args);

/// The category names of an "--off-data" value such as "{Memory, Network}": braces removed,
/// split at ", ", each piece matched ignoring case. Pieces that name no category are left
/// out, and each category is listed once.
std::vector<std::string> parse_off_data(std::string_view value);

/// One request per argument that starts with "-"; its path is the next argument when that
/// does not start with "-".
std::vector<DumpRequest> read_requests(const std::vector<std::string>& args,
                                       const std::string& home);

/// The help page, without the screen clearing that comes before it.
std::string help_page();

/// Completes one request that lacks a valid type or an existing directory. Interactive: asks
/// until both are valid (true). Not interactive: reports what is wrong and drops the request
/// (false). Raises EndOfInput when the console's input ends at a question.
bool complete_request(DumpRequest& request, bool interactive, Console& console,
                      const std::string& home);

/// Exit status of a "--no-interactive" run that asked for dumps and did not write every one of
/// them, so that scripts can tell it from success (0).
inline constexpr int kDumpsNotWritten = 2;

/// True when the program's arguments make a run whose status tells whether its dumps were
/// written: the exact "--no-interactive", no help asked, and at least one dump request once
/// the "--off-data" pairs and the run switches are set aside.
bool dumps_checked(const std::vector<std::string>& args);

/// What a run with these arguments will need, read ahead of the flags stage so that the child
/// process it waits for can start beside the start-up, and so that nothing is fetched or probed
/// for a run that never shows it. Only time rides on it: what was not foreseen is done when it
/// is asked for, and what was foreseen in vain is reaped at the end.
struct RunOutlook {
  bool menu = false;    ///< no help and no dump requests: the run reaches the menu
  bool help = false;    ///< the help page, which needs neither discovery nor the network
  bool clears = false;  ///< help, and a run that reaches the menu
};

/// The outlook of a run with `args`: help, dump requests and the menu as the flags stage tells
/// them apart.
RunOutlook foresee_run(const std::vector<std::string>& args);

/// Writes every completed request in order with its "[   OK   ]"/"[ FAILED ]" lines and log
/// records; a request that fails does not stop the others. True when every one was written.
bool write_dumps(const std::vector<DumpRequest>& completed, const Report* report, Logger& logger,
                 Console& console);

/// The whole command-line stage, run by the constructor: discovery, pruning, then either the
/// dumps the flags ask for (ending the program) or a return to the menu. Ends the program by
/// raising ExitRequest.
class FlagParser {
 public:
  /// `dm` is absent when the start-up sequence builds the parser: it is built here, which
  /// runs the discovery. A given `dm` is used as it is (its discovery already ran).
  FlagParser(Logger& logger, std::unique_ptr<DeviceManager> dm, bool offline,
             std::vector<std::string> args, Services services, HostInfo host);

  /// Clears the screen and prints the help page.
  void help();

  std::unique_ptr<DeviceManager> dm;
  bool interactive = true;
  std::vector<DumpRequest> missing;
  std::vector<DumpRequest> completed;

 private:
  void take_off_data();
  void remove_run_switches();
  void handle_requests();

  Logger& logger_;
  bool offline_;
  bool dumps_checked_;
  std::vector<std::string> args_;
  std::vector<std::string> toggled_off_;
  Services services_;
  HostInfo host_;
};

}  // namespace corvane
