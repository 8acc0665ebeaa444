#include "cli/screen.h"

#include <string>
#include <vector>

#include "core/app_info.h"
#include "core/style.h"

namespace corvane {

namespace {

/// The program whose output clears the screen; none where escape sequences do it, nor on
/// Windows, where `cls` acts on the console itself and has no output to collect early.
const std::vector<std::string>* clear_command(const std::string& platform) {
  static const std::vector<std::string> kLinux{"clear"};
  if (platform == "linux") return &kLinux;
  return nullptr;
}

}  // namespace

void start_clear(const HostInfo& host, CommandRunner& runner) {
  if (const auto* command = clear_command(host.platform())) runner.start(*command);
}

void clear(const HostInfo& host, CommandRunner& runner, Console& console) {
  const auto platform = host.platform();
  if (platform == "linux") {
    console.write(runner.run(*clear_command(platform)).output);
  } else if (platform == "darwin") {
    // Reset the terminal, drop the scroll-back, and reset again for terminals that keep the
    // first reset's screen in the scroll-back.
    console.write(
        "\x1b"
        "c"
        "\x1b[3J"
        "\x1b"
        "c");
  } else if (platform == "windows") {
    // cls clears the console it is attached to: run on the console, never through a pipe.
    runner.run_on_console({"cmd", "/c", "cls"});
  }
}

std::string title() {
  const std::string& name = AppInfo::name;
  const std::size_t side = name.size() < 53 ? (53 - name.size()) / 2 : 0;
  const std::string rule(55, '#');
  const std::string blanks(side, ' ');
  return color_text("  " + rule, "cyan") + "\n" +
         color_text(" #" + blanks + name + blanks + "#", "cyan") + "\n" + color_text(rule, "cyan") +
         "\n\n\n";
}

std::string read_answer(Console& console, std::string_view question) {
  console.write(question);
  auto answer = console.read_line();
  if (!answer) throw EndOfInput();
  return std::move(*answer);
}

}  // namespace corvane
