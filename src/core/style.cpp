#include "core/style.h"

#include <array>
#include <utility>

namespace corvane {

namespace {
constexpr std::array<std::pair<std::string_view, const char*>, 9> kStyles{{
    {"pink", "\x1b[95m"},
    {"blue", "\x1b[94m"},
    {"cyan", "\x1b[96m"},
    {"green", "\x1b[92m"},
    {"yellow", "\x1b[93m"},
    {"red", "\x1b[91m"},
    {"bold", "\x1b[1m"},
    {"underline", "\x1b[4m"},
    {"end_formatting", "\x1b[0m"},
}};

// Program-wide, like the debug switch: set once at start, before anything is written.
bool g_color_output = true;
}  // namespace

void set_color_output(bool on) { g_color_output = on; }
bool color_output() { return g_color_output; }

const char* style_sequence(std::string_view name) {
  for (const auto& [style, sequence] : kStyles) {
    if (style == name) return g_color_output ? sequence : "";
  }
  return nullptr;
}

std::string_view end_formatting() { return g_color_output ? kEndFormatting : std::string_view(); }

std::string color_text(std::string_view text, std::string_view color) {
  if (!g_color_output) return std::string(text);
  const char* sequence = style_sequence(color);
  std::string out = sequence ? sequence : "\x1b[92m";
  out += text;
  out += kEndFormatting;
  return out;
}

std::string format_text(std::string_view text, std::string_view formatting) {
  std::string out(text);
  if (!g_color_output) return out;
  std::size_t start = 0;
  while (start <= formatting.size()) {
    auto end = formatting.find('+', start);
    if (end == std::string_view::npos) end = formatting.size();
    if (const char* sequence = style_sequence(formatting.substr(start, end - start))) {
      out.insert(0, sequence);
    }
    start = end + 1;
  }
  out += kEndFormatting;
  return out;
}

std::string ok_tag() { return "[" + color_text("   OK   ", "green") + "]"; }
std::string failed_tag() { return "[" + color_text(" FAILED ", "red") + "]"; }

}  // namespace corvane
