#include "cli/screen.h"

#include "core/app_info.h"
#include "core/style.h"

namespace corvane {

void clear(const HostInfo& host, CommandRunner& runner, Console& console) {
  const auto platform = host.platform();
  if (platform == "linux") {
    console.write(runner.run({"clear"}).output);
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
