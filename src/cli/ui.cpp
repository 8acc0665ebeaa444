#include "cli/ui.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/screen.h"
#include "core/app_info.h"
#include "core/exit_request.h"
#include "core/os_version.h"
#include "core/style.h"
#include "core/surprise.h"
#include "model/io_registry.h"
#include "report/tree.h"
#include "report/writers/writers.h"
#include "sys/files.h"
#include "sys/text.h"

namespace corvane {

namespace {

constexpr std::string_view kUiSource = "ui";
constexpr std::string_view kSelect = "\n\nPlease select an option: ";
constexpr std::string_view kReturn = " Press [enter] to return...";

struct Option {
  char letter;
  std::string_view text;
};

constexpr Option kMenuOptions[] = {
    {'D', "Discover hardware"}, {'T', "Dump as TXT"},   {'J', "Dump as JSON"},
    {'X', "Dump as XML"},       {'P', "Dump as Plist"}, {'C', "Change dump directory"},
    {'A', "Toggle data"},       {'Q', "Quit"},
};

constexpr Option kDiscoveryOptions[] = {
    {'R', "Return"},      {'T', "Dump as TXT"},   {'J', "Dump as JSON"},
    {'X', "Dump as XML"}, {'P', "Dump as Plist"}, {'C', "Change dump directory"},
    {'A', "Toggle data"}, {'Q', "Quit"},
};

// The toggle letters; B is the board, named per system.
constexpr Option kToggles[] = {
    {'C', "CPU"},     {'G', "GPU"},   {'B', "Motherboard"}, {'M', "Memory"},
    {'N', "Network"}, {'A', "Audio"}, {'I', "Input"},       {'S', "Storage"},
    {'U', "USB"},
};

std::string option_line(const Option& option) {
  return color_text(std::string(1, option.letter) + ". ", "yellow") + std::string(option.text) +
         "\n";
}

std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// "d", "D", "d." and "D." all choose D; anything longer, shorter or padded chooses nothing.
std::optional<char> chosen_letter(std::string_view answer) {
  if (answer.size() == 1 || (answer.size() == 2 && answer[1] == '.')) {
    const char c = answer[0];
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return c;
  }
  return std::nullopt;
}

}  // namespace

UI::UI(DeviceManager& dm, Logger& logger, std::string dump_dir, Services services, HostInfo host)
    : dm_(dm),
      logger_(logger),
      dump_dir_(std::move(dump_dir)),
      services_(services),
      host_(std::move(host)),
      os_description_(os_ver(services_.machine,
                             services_.backends.linux ? &services_.backends.linux->fs : nullptr)) {}

void UI::clear() { corvane::clear(host_, services_.runner, services_.console); }

void UI::title() { services_.console.write(corvane::title()); }

void UI::print(std::string_view text) { services_.console.write(std::string(text) + "\n"); }

std::string UI::dump_txt() { return corvane::dump_txt(&dm_.info, dump_dir_, &logger_); }
std::string UI::dump_json() { return corvane::dump_json(&dm_.info, dump_dir_, &logger_); }
std::string UI::dump_xml() { return corvane::dump_xml(&dm_.info, dump_dir_, &logger_); }
std::string UI::dump_plist() { return corvane::dump_plist(&dm_.info, dump_dir_, &logger_); }

void UI::log_failure(const std::exception& e) {
  logger_.critical(
      std::string("Failed to create UI! This should not happen. \n\t^^^^^^^^^") + e.what(),
      kUiSource);
}

// Screens follow one another in this loop rather than calling each other, so a long session
// never deepens the stack.
void UI::create_ui() {
  Screen screen = Screen::kMenu;
  for (;;) {
    std::string answer;
    try {
      answer = screen == Screen::kMenu ? main_menu() : discovery();
    } catch (const EndOfInput& e) {
      log_failure(e);
      return;
    } catch (const std::exception& e) {
      log_failure(e);
      // A main menu that cannot be shown would fail again on every retry.
      if (screen == Screen::kMenu) return;
      screen = Screen::kMenu;
      continue;
    }
    try {
      screen = handle(answer, screen);
    } catch (const EndOfInput& e) {
      log_failure(e);
      return;
    } catch (const std::exception& e) {
      log_failure(e);
      screen = Screen::kMenu;
    }
  }
}

std::string UI::main_menu() {
  logger_.info("Creating UI...", kUiSource);
  clear();
  title();
  if (services_.machine.platform() == "darwin") {
    const auto disclaimer = smc_disclaimer();
    if (!disclaimer.empty()) print(disclaimer + "\n");
  }
  auto& console = services_.console;
  console.write("Program      :  " + color_text(AppInfo::name, "green") + "\n");
  console.write("Version      :  " + color_text(AppInfo::version, "green") + "\n");
  console.write("Platform     :  " + color_text(os_description_, "green") + "\n");
  console.write("Architecture :  " + color_text(AppInfo::arch, "green") + "\n");
  console.write("Current dump :  " + color_text(dump_dir_, "cyan") + "\n\n\n");
  for (const auto& option : kMenuOptions) {
    if (option.letter == 'Q') console.write("\n\n");
    console.write(option_line(option));
  }
  logger_.info("UI creation ran successfully.", kUiSource);
  state_ = "menu";
  return read_answer(console, kSelect);
}

std::string UI::discovery() {
  logger_.info("Attempting to discover hardware...", kUiSource);
  try {
    for (const auto& [name, value] : dm_.info.items()) {
      if (name.empty() || is_empty_category(value) || is_off(name)) continue;
      print(tree(name, value));
    }
  } catch (const std::exception& e) {
    logger_.critical(
        std::string("Failed to discover hardware! This should not happen.\n\t^^^^^^^^^") + e.what(),
        kUiSource);
    throw;
  }
  print(" ");
  for (const auto& option : kDiscoveryOptions) services_.console.write(option_line(option));
  logger_.info("Successfully ran 'discovery'.", kUiSource);
  state_ = "discovery";
  return read_answer(services_.console, kSelect);
}

UI::Screen UI::handle(const std::string& answer, Screen current) {
  if (to_lower(answer) == "yee") {
    clear();
    print(surprise());
    logger_.info("Easter-egg discovered", kUiSource);
    pause(color_text("Press [enter] to return... ", "yellow"));
    return Screen::kMenu;
  }
  const auto letter = chosen_letter(answer);
  const auto& options = current == Screen::kMenu ? kMenuOptions : kDiscoveryOptions;
  const bool valid =
      letter && std::any_of(std::begin(options), std::end(options),
                            [&letter](const Option& option) { return option.letter == *letter; });
  if (!valid) {
    clear();
    print("Invalid option!\n");
    pause(color_text("Press [enter] to return... ", "yellow"));
    return Screen::kMenu;
  }
  clear();
  title();
  switch (*letter) {
    case 'D':
      return Screen::kDiscovery;
    case 'R':
      return Screen::kMenu;
    case 'C':
      directory_prompt();
      return Screen::kMenu;
    case 'A':
      toggle_screen();
      return state_ == "discovery" ? Screen::kDiscovery : Screen::kMenu;
    case 'Q':
      clear();
      logger_.info("Successfully exited.\n\n");
      throw ExitRequest{0, {}};
    default:
      run_dump(*letter);
      return Screen::kMenu;
  }
}

void UI::run_dump(char letter) {
  std::string result;
  std::string desc;
  switch (letter) {
    case 'T':
      desc = "TXT";
      result = dump_txt();
      break;
    case 'J':
      desc = "JSON";
      result = dump_json();
      break;
    case 'X':
      desc = "XML";
      result = dump_xml();
      break;
    default:
      desc = "Plist";
      result = dump_plist();
      break;
  }
  // A writer gives no text only when it failed after its checks (it logged why); saying
  // "executed" then would hide that nothing was stored.
  if (result.empty()) {
    print(failed_tag() + "   Failed to dump to " + desc + " file in " + dump_dir_ + "...\n");
  } else {
    print(result);
  }
  pause(color_text("Press [enter] to return... ", "yellow"));
}

void UI::pause(std::string_view question) { read_answer(services_.console, question); }

void UI::directory_prompt() {
  for (;;) {
    clear();
    title();
    const auto answer =
        read_answer(services_.console, "Please enter the directory (or 'Q' to exit.): ");
    std::string cleaned;
    for (const char c : trim(answer)) {
      if (c == '~') {
        cleaned += host_.home;
      } else if (c != '"' && c != '\'') {
        cleaned += c;
      }
    }
    if (cleaned.empty()) {
      clear();
      title();
      pause(color_text("Please specify a directory! Press [enter] to retry... ", "yellow"));
      continue;
    }
    if (to_lower(cleaned) == "q") return;
    std::error_code ec;
    if (!std::filesystem::is_directory(path_of(cleaned), ec)) {
      clear();
      title();
      pause(color_text("Invalid directory! Press [enter] to retry... ", "yellow"));
      continue;
    }
    dump_dir_ = cleaned;
    return;
  }
}

std::string UI::board_name() const {
  return services_.machine.platform() == "darwin" ? "Vendor" : "Motherboard";
}

bool UI::is_off(const std::string& category) const {
  return std::find(dm_.off_data.begin(), dm_.off_data.end(), category) != dm_.off_data.end();
}

void UI::toggle_screen() {
  for (;;) {
    clear();
    title();
    for (const auto& option : kToggles) {
      const std::string category = option.letter == 'B' ? board_name() : std::string(option.text);
      print(std::string("[") + (is_off(category) ? " " : "X") + "] (" + option.letter + ") - " +
            category);
    }
    const auto answer = read_answer(services_.console,
                                    "Please select an option to toggle (or 'R'/'Q' to return): ");
    const auto lower = to_lower(answer);
    if (lower == "r" || lower == "q") {
      apply_changes();
      return;
    }
    const auto upper = to_upper(answer);
    const auto* option = std::find_if(
        std::begin(kToggles), std::end(kToggles),
        [&upper](const Option& o) { return upper.size() == 1 && upper[0] == o.letter; });
    if (option == std::end(kToggles)) {
      pause(color_text("Invalid option! Press [enter] to retry...", "red"));
      continue;
    }
    const std::string category = option->letter == 'B' ? board_name() : std::string(option->text);
    auto& off = dm_.off_data;
    if (const auto it = std::find(off.begin(), off.end(), category); it != off.end()) {
      off.erase(it);
    } else {
      off.push_back(category);
    }
  }
}

void UI::apply_changes() {
  clear();
  title();
  print(color_text("Please wait while we adjust settings...\n", "green"));
  std::vector<std::string> retrieve;
  std::vector<std::string> remove;
  for (const auto& option : kToggles) {
    const std::string category = option.letter == 'B' ? board_name() : std::string(option.text);
    const bool filled = is_filled(dm_.info, category);
    if (!is_off(category) && !filled) retrieve.push_back(category);
    if (is_off(category) && filled) remove.push_back(category);
  }
  if (!retrieve.empty()) {
    print("Attempting to retrieve dumps for: " + join(retrieve) + "...\n");
    bool retrieved = true;
    try {
      dm_.manager->dump();
    } catch (const std::exception& e) {
      retrieved = false;
      logger_.error(std::string("Unable to retrieve dumps.\n\t^^^^^^^^^") + e.what(), kUiSource);
    }
    if (!retrieved) {
      pause(color_text("[ FAILED ] Unable to retrieve dumps.", "red") + std::string(kReturn));
    } else if (remove.empty()) {
      pause(color_text("[   OK   ] Successfully retrieved additional dumps.\n", "green") +
            std::string(kReturn));
    }
  }
  if (!remove.empty()) {
    print("Attempting to delete info for: " + join(remove) + "...\n");
    for (const auto& name : remove) {
      dm_.info.erase(name);
      print(color_text("[   OK   ] Successfully deleted info for '" + name + "'!", "green"));
    }
    pause(color_text("[   OK   ] Successfully deleted selected info.\n", "green") +
          std::string(kReturn));
  }
}

std::string UI::smc_disclaimer() {
  const std::string_view release = services_.machine.release;
  const auto major_text = release.substr(0, release.find('.'));
  int major = 0;
  std::from_chars(major_text.data(), major_text.data() + major_text.size(), major);
  const std::vector<std::string> argv =
      major > 19 ? std::vector<std::string>{"kmutil", "showloaded", "--list-only",
                                            "--variant-suffix", "release"}
                 : std::vector<std::string>{"kextstat", "-l"};
  // The inventoried Mac's commands: a replayed capture answers them, not the host.
  auto& runner = services_.backends.macos ? services_.backends.macos->runner : services_.runner;
  const auto result = runner.run(argv, true);
  if (!result.started) throw std::runtime_error("could not run " + argv.front());
  const auto listing = to_lower(result.output);
  if (listing.find("fakesmc") == std::string::npos &&
      listing.find("virtualsmc") == std::string::npos) {
    return {};
  }
  return color_text(format_text("DISCLAIMER:", "bold+underline"), "red") + "\n" +
         color_text(
             "THIS IS BEING RUN ON A HACKINTOSH.\nINFORMATION EXTRACTED MIGHT NOT BE COMPLETELY "
             "ACCURATE.",
             "red");
}

}  // namespace corvane
