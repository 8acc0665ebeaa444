#include "core/surprise.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/app_info.h"
#include "core/style.h"

namespace corvane {

namespace {

// clang-format off
// "You Found It" in large letters, 63 columns a line.
constexpr std::array<std::string_view, 6> kBanner{{
    " __   __             _____                         _  ___  _   ",
    " \\ \\ / /___   _   _ |  ___|___   _   _  _ __    __| ||_ _|| |_ ",
    "  \\ ' // _ \\ | | | || |_  / _ \\ | | | || '_ \\  / _` | | | | __|",
    "   | || (_) || |_| ||  _|| (_) || |_| || | | || (_| | | | | |_ ",
    "   |_| \\___/  \\__,_||_|   \\___/  \\__,_||_| |_| \\__,_||___| \\__|",
    "                                                               ",
}};

// A smiling face, 30 Braille cells a row; its eyes sit in row 9 and its cheeks in row 11.
constexpr std::array<std::string_view, 14> kFace{{
    "⠀⠀⠀⠀⠀⠀⠀⠀⢀⣠⣤⣶⣶⠶⠶⠶⠶⣶⣶⣤⣄⡀⠀⠀⠀⠀⠀⠀⠀⠀",
    "⠀⠀⠀⠀⠀⣀⣴⡾⠟⠋⠉⠀⠀⠀⠀⠀⠀⠀⠀⠉⠙⠻⢷⣦⣀⠀⠀⠀⠀⠀",
    "⠀⠀⠀⣠⣾⠟⠉⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠉⠻⣷⣄⠀⠀⠀",
    "⠀⠀⣴⡿⠁⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠈⢿⣦⠀⠀",
    "⠀⣼⡟⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⢻⣧⠀",
    "⢰⣿⠁⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠈⣿⡆",
    "⢸⡟⠀⠀⠀⠀⠀⠀⠀⠀⠀⠠⠊⠉⠉⠉⠂⠠⠊⠉⠉⠉⠂⠀⠀⠀⠀⠀⢻⡇",
    "⢸⣧⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⢀⣴⣶⣄⠀⠀⣠⣶⣦⡀⠀⠀⠀⠀⠀⠀⣼⡇",
    "⠸⣿⡀⠀⠀⠀⠀⠀⠀⠀⠀⠀⢺⣿⣿⣿⠂⠐⣿⣿⣿⡗⠀⠀⠀⠀⠀⢀⣿⠇",
    "⠀⢻⣧⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠙⠛⠁⠀⠀⠈⠛⠋⠀⠀⠀⠀⠀⠀⣼⡟⠀",
    "⠀⠀⠻⣷⡀⠀⠀⠀⢕⢕⢕⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⢕⢕⢕⢕⢀⣾⠟⠀⠀",
    "⠀⠀⠀⠙⢿⣦⣀⠀⠀⠀⢦⣀⠀⠀⠀⠀⠀⠀⣀⡴⠀⠀⠀⣀⣴⡿⠋⠀⠀⠀",
    "⠀⠀⠀⠀⠀⠉⠻⢷⣦⣄⣀⠉⠛⠶⠶⠶⠶⠛⠉⣀⣠⣴⡾⠟⠉⠀⠀⠀⠀⠀",
    "⠀⠀⠀⠀⠀⠀⠀⠀⠈⠙⠛⠿⠿⠶⠶⠶⠶⠿⠿⠛⠋⠁⠀⠀⠀⠀⠀⠀⠀⠀",
}};
// clang-format on

constexpr std::size_t kCellBytes = 3;  // every Braille pattern is three bytes of UTF-8

// The cells [first, last] (1-based columns) of `row`, wrapped by `before` and `after`.
std::string recolour(std::string_view row, std::size_t first, std::size_t last,
                     std::string_view before, std::string_view after) {
  const auto start = (first - 1) * kCellBytes;
  const auto end = last * kCellBytes;
  return std::string(row.substr(0, start)) + std::string(before) +
         std::string(row.substr(start, end - start)) + std::string(after) +
         std::string(row.substr(end));
}

std::string build_surprise() {
  const std::string cyan = style_sequence("cyan");
  const std::string yellow = style_sequence("yellow");
  const std::string red = style_sequence("red");
  const std::string reset(end_formatting());

  std::string art = cyan + "\n";
  for (const auto line : kBanner) art += std::string(line) + "\n";
  art += yellow;
  for (std::size_t i = 0; i < kFace.size(); ++i) {
    const std::size_t row = i + 1;
    if (i > 0) art += "\n";
    if (row == 9) {
      art += recolour(kFace[i], 12, 23, reset, yellow);
    } else if (row == 11) {
      // The later run first, so the earlier run's byte offsets still hold.
      const auto right = recolour(kFace[i], 22, 25, red, yellow);
      art += recolour(right, 9, 11, red, yellow);
    } else {
      art += kFace[i];
    }
  }
  art += reset + "\n";
  return art;
}

}  // namespace

const std::string& surprise() {
  if (!color_output()) {
    static const std::string kPlain = build_surprise();
    return kPlain;
  }
  static const std::string kArt = build_surprise();
  return kArt;
}

}  // namespace corvane
