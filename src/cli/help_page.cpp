// The help page: the flags, what each does, and an example.
#include "cli/flags.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

std::string help_page() {
  const std::string title = "Corvane CLI Help Page";
  const std::size_t width = title.size() + 22;
  std::string page = "  " + std::string(width, '#') + "\n";
  page += " #" + std::string(10, ' ') + title + std::string(10, ' ') + "#\n";
  page += std::string(width, '#') + " \n\n\n";
  page +=
      "<executable> \n"
      "  | [--help/-H] \n"
      "  | [--text/--txt/-tx/-T] \n"
      "  | [--json/-J] \n"
      "  | [--xml/-X] \n"
      "  | [--plist/-P]\n"
      "  | [--no-interactive]\n"
      "  | [--offline]\n"
      "  | [--version/-V]\n"
      "\n";
  static constexpr std::pair<std::string_view, std::string_view> kLines[] = {
      {"[--help]", "prints this help page"},
      {"[--text]  <path>",
       "dumps hardware information into a TXT file, inside of the specified directory"},
      {"[--json]  <path>",
       "dumps hardware information into a JSON file, inside of the specified directory"},
      {"[--xml]   <path>",
       "dumps hardware information into an XML file, inside of the specified directory"},
      {"[--plist] <path>",
       "dumps hardware information into a plist file, inside of the specified directory"},
      {"[--off-data] \"{data}\"",
       "disables detecting particular data (such as CPU, GPU, etc.) - must supply array under "
       "string."},
      {"[--no-interactive]",
       "disables dynamic prompts for missing/invalid values (such as invalid dump types and "
       "[missing] paths)"},
      {"[--offline]",
       "runs the application in OFFLINE mode, regardless of whether or not an internet "
       "connection is available"},
      {"[--version/-V]", "prints the version of this program and exits"},
      {"[-dbg/-debug/--debug]", "runs the application in DEBUG mode."},
  };
  std::size_t left_width = 0;
  for (const auto& [left, right] : kLines) left_width = std::max(left_width, left.size());
  for (const auto& [left, right] : kLines) {
    page += std::string(left) + std::string(left_width - left.size(), ' ') + " \u2014 " +
            std::string(right) + "\n";
  }
  page +=
      "\n\nExample:\n"
      "  <executable> -T ~/Downloads/myfolder -J ~/Downloads -X ~/Documents -P . --off-data "
      "\"{Memory, Network}\"\n";
  return page;
}

}  // namespace corvane
