#include "cli/flags.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>

#include "cli/screen.h"
#include "core/debugger.h"
#include "core/exit_request.h"
#include "core/style.h"
#include "report/writers/writers.h"
#include "sys/files.h"
#include "sys/text.h"

namespace corvane {

namespace {

constexpr std::string_view kFlagsSource = "flags";

std::string dump_nothing(const Report*, const std::string&, Logger*) { return {}; }

bool contains(const std::vector<std::string>& args, std::string_view wanted) {
  return std::find(args.begin(), args.end(), wanted) != args.end();
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path_of(path), ec);
}

bool is_run_switch(std::string_view arg) {
  const auto lower = to_lower(arg);
  return lower.find("--no-interactive") != std::string::npos ||
         lower.find("--offline") != std::string::npos || lower == "-dbg" || lower == "--debug" ||
         lower == "-debug";
}

std::string in_quotes(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

const std::vector<FlagRecord>& flag_table() {
  // Help never becomes a dump request: it ends the run before requests are read.
  static const std::vector<FlagRecord> kTable{
      {{"--help", "-H"}, &dump_nothing}, {{"--text", "--txt", "-tx", "-T"}, &dump_txt},
      {{"--json", "-J"}, &dump_json},    {{"--xml", "-X"}, &dump_xml},
      {{"--plist", "-P"}, &dump_plist},
  };
  return kTable;
}

std::string parse_path(std::string_view path, const std::string& home) {
  if (path == ".") {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string(path) : text_of(cwd);
  }
  if (path.starts_with("~/")) {
    // The home directory takes the place of "~"; the rest stays as typed, "/" included, which
    // every system reads as a separator.
    if (home.empty()) return std::string(path.substr(2));
    constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
    std::string expanded = home;
    while (expanded.size() > 1 && (expanded.back() == '/' || expanded.back() == kSeparator)) {
      expanded.pop_back();
    }
    if (expanded == "/") expanded.clear();
    return expanded + std::string(path.substr(1));
  }
  return std::string(path);
}

std::string dump_type(std::string_view arg) {
  const auto lower = to_lower(arg);
  for (const auto& record : flag_table()) {
    for (const auto& alias : record.aliases) {
      if (to_lower(alias) == lower) return record.aliases.front();
    }
  }
  return "UNKNOWN";
}

std::string dump_desc(std::string_view type) {
  const auto lower = to_lower(type);
  const auto has = [&lower](std::string_view part) {
    return lower.find(part) != std::string::npos;
  };
  if (has("-x")) return "XML";
  if (has("-t")) return "TXT";
  if (has("-j")) return "JSON";
  if (has("-p")) return "Plist";
  return "UNKNOWN TYPE";
}

DumpCommand dump_func(std::string_view type) {
  for (const auto& record : flag_table()) {
    if (std::find(record.aliases.begin(), record.aliases.end(), type) != record.aliases.end()) {
      return record.command;
    }
  }
  return &dump_nothing;
}

bool is_help_alias(std::string_view arg) {
  const auto lower = to_lower(arg);
  return lower == "--help" || lower == "-h";
}

std::vector<std::string> parse_off_data(std::string_view value) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"cpu", "CPU"},       {"gpu", "GPU"},         {"motherboard", "Motherboard"},
      {"memory", "Memory"}, {"network", "Network"}, {"audio", "Audio"},
      {"input", "Input"},   {"storage", "Storage"},     {"usb", "USB"},
  };
  std::string text;
  for (const char c : value) {
    if (c != '{' && c != '}') text += c;
  }
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find(", ", start);
    const auto piece = to_lower(std::string_view(text).substr(start, end - start));
    for (const auto& [key, name] : kNames) {
      if (piece == key && !contains(names, name)) names.emplace_back(name);
    }
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return names;
}

std::vector<DumpRequest> read_requests(const std::vector<std::string>& args,
                                       const std::string& home) {
  std::vector<DumpRequest> requests;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!args[i].starts_with("-")) continue;
    DumpRequest request;
    request.type = dump_type(args[i]);
    request.original = args[i];
    if (i + 1 < args.size() && !args[i + 1].starts_with("-")) {
      request.path = parse_path(args[i + 1], home);
    }
    request.command = dump_func(request.type);
    requests.push_back(std::move(request));
  }
  return requests;
}

bool complete_request(DumpRequest& request, bool interactive, Console& console,
                      const std::string& home) {
  if (request.type == "UNKNOWN") {
    if (!interactive) {
      console.write(in_quotes(request.original) + " is not a valid dump type!\n\n");
      if (request.path && !request.path->empty()) return false;
    } else {
      for (;;) {
        const auto answer =
            read_answer(console, in_quotes(request.original) +
                                     " is not a valid dump type!\nPlease retype a new flag: ");
        console.write("\n\n");
        const auto type = dump_type(answer);
        // "--help" names no writer: taking it would report a dump that never happens.
        if (type != "UNKNOWN" && type != "--help") {
          request.type = type;
          request.command = dump_func(type);
          break;
        }
        request.original = "UNKNOWN";
      }
    }
  }

  const bool absent = !request.path || request.path->empty();
  if (!absent && is_directory(*request.path)) return true;
  const std::string name = request.type == "UNKNOWN" ? request.original : request.type;
  if (!interactive) {
    console.write(absent ? in_quotes(name) + " is missing an accommodating path!\n\n\n"
                         : in_quotes(*request.path) + " is an invalid path!\n\n\n");
    return false;
  }
  std::string question =
      absent ? in_quotes(name) + " is missing an accommodating path!\nPlease enter a path: "
             : in_quotes(*request.path) + " is an invalid path! Please enter a new, valid path: ";
  for (;;) {
    request.path = parse_path(read_answer(console, question), home);
    console.write("\n\n\n");
    if (is_directory(*request.path)) return true;
    question = in_quotes(*request.path) + " is an invalid path! Please enter a new, valid path: ";
  }
}

namespace {

/// Whether the arguments hold a dump request once the "--off-data" pairs and the run switches
/// are set aside.
bool has_requests(const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--off-data") {
      ++i;  // its value goes with it
    } else if (!is_run_switch(args[i])) {
      rest.push_back(args[i]);
    }
  }
  return !read_requests(rest, {}).empty();
}

}  // namespace

bool dumps_checked(const std::vector<std::string>& args) {
  if (!contains(args, "--no-interactive") || std::any_of(args.begin(), args.end(), is_help_alias)) {
    return false;
  }
  return has_requests(args);
}

RunOutlook foresee_run(const std::vector<std::string>& args) {
  if (std::any_of(args.begin(), args.end(), is_help_alias)) {
    return {.menu = false, .help = true, .clears = true};
  }
  const bool menu = !has_requests(args);
  return {.menu = menu, .help = false, .clears = menu};
}

bool write_dumps(const std::vector<DumpRequest>& completed, const Report* report, Logger& logger,
                 Console& console) {
  bool all_written = true;
  for (const auto& request : completed) {
    const auto desc = dump_desc(request.type);
    const std::string path = request.path.value_or("");
    console.write(ok_tag() + "   Attempting to dump " + desc + " to " + path + "...\n");
    logger.info("Attempting to dump " + desc + " file to " + path + "...", kFlagsSource);
    std::string error;
    try {
      // An empty result is a writer that failed after its checks (it logged why): that is
      // reported as the failure it is, never as a stored file.
      if (request.command(report, path, &logger).empty()) error = "no file was written";
    } catch (const std::exception& e) {
      error = e.what();
      if (error.empty()) error = "unknown error";
    }
    if (!error.empty()) {
      console.write(failed_tag() + "   Failed to dump to " + desc + " file in " + path + "...\n");
      logger.error("Failed to dump to " + desc + "!\n\t^^^^^^^^^^^^" + error, kFlagsSource);
      all_written = false;
      continue;
    }
    console.write(ok_tag() + "   Successfully dumped hardware information to " + desc +
                  " file! Stored in " + path + "\n\n");
    logger.info("Successfully dumped hardware information to " + desc + " file! Stored in " + path,
                kFlagsSource);
  }
  return all_written;
}

FlagParser::FlagParser(Logger& logger, std::unique_ptr<DeviceManager> dm_in, bool offline,
                       std::vector<std::string> args, Services services, HostInfo host)
    : dm(std::move(dm_in)),
      logger_(logger),
      offline_(offline),
      dumps_checked_(dumps_checked(args)),
      args_(std::move(args)),
      services_(services),
      host_(std::move(host)) {
  take_off_data();

  const bool help_asked = std::any_of(args_.begin(), args_.end(), is_help_alias);
  if (!help_asked) {
    services_.console.write(
        color_text("--> Analyzing hardware... (this might take a while, don't panic)", "red") +
        "\n");
    if (!dm) {
      try {
        dm = std::make_unique<DeviceManager>(logger_, toggled_off_, offline_, services_,
                                             services_.machine);
      } catch (ExitRequest& request) {
        // The fatal CPU report ends the run before any dump is written.
        if (dumps_checked_ && request.status == 0) request.status = kDumpsNotWritten;
        throw;
      }
    }
    prune_empty(dm->info);
  }

  interactive = !contains(args_, "--no-interactive");
  remove_run_switches();

  if (help_asked) {
    help();
    throw ExitRequest{0, {}};
  }
  handle_requests();
}

void FlagParser::take_off_data() {
  auto it = std::find(args_.begin(), args_.end(), "--off-data");
  if (it == args_.end()) return;
  if (std::next(it) == args_.end()) {
    Debugger.log_dbg(color_text("--> No data for '--off-data'!", "red"));
    throw ExitRequest{1, {}};
  }
  toggled_off_ = parse_off_data(*std::next(it));
  it = args_.erase(it, std::next(it, 2));
  // Only the first value is honoured; later ones go with their values, so that neither is
  // read as a dump flag or a path.
  while ((it = std::find(it, args_.end(), "--off-data")) != args_.end()) {
    it = args_.erase(it, std::next(it) == args_.end() ? args_.end() : std::next(it, 2));
  }
}

void FlagParser::remove_run_switches() {
  const bool triggered = !interactive || contains(args_, "--offline") || contains(args_, "-dbg") ||
                         contains(args_, "-debug") || contains(args_, "--debug");
  if (!triggered) return;
  std::vector<std::string> kept;
  for (auto& arg : args_) {
    services_.console.write("ARGS:  " + arg + "\n");
    if (!is_run_switch(arg)) kept.push_back(std::move(arg));
  }
  args_ = std::move(kept);
}

void FlagParser::handle_requests() {
  auto requests = read_requests(args_, host_.home);
  if (requests.empty()) return;
  for (auto& request : requests) {
    const bool ready = request.type != "UNKNOWN" && request.path && !request.path->empty();
    (ready ? completed : missing).push_back(std::move(request));
  }
  if (!missing.empty()) {
    while (!missing.empty()) {
      DumpRequest request = std::move(missing.front());
      missing.erase(missing.begin());
      try {
        if (complete_request(request, interactive, services_.console, host_.home)) {
          completed.push_back(std::move(request));
        }
      } catch (const EndOfInput&) {
        // Nobody is left to answer: end like a run with wrong flags, writing nothing.
        throw ExitRequest{0, {}};
      }
    }
    // Not interactive, every missing request was dropped: nothing is written at all.
    if (!interactive) throw ExitRequest{kDumpsNotWritten, {}};
  }
  const bool all_written =
      write_dumps(completed, dm ? &dm->info : nullptr, logger_, services_.console);
  logger_.info("Successfully exited after dumping.\n\n", kFlagsSource);
  throw ExitRequest{all_written || !dumps_checked_ ? 0 : kDumpsNotWritten, {}};
}

void FlagParser::help() {
  clear(host_, services_.runner, services_.console);
  services_.console.write(help_page());
}

}  // namespace corvane
