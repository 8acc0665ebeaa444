#include "sys/console.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "sys/interrupt.h"
#include "sys/utf8.h"
#include "sys/windows/wide.h"

namespace corvane {

namespace {

bool g_vt = false;

bool is_console(HANDLE handle, DWORD& mode) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

/// The text without its escape sequences (CSI sequences and two-byte escapes such as ESC c),
/// for a console that would show them as characters.
std::string without_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

void write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    // A closed or broken output drops the rest, as a closed stdout does on Linux.
    if (WriteFile(handle, bytes.data(), chunk, &written, nullptr) == 0 || written == 0) return;
    bytes.remove_prefix(written);
  }
}

/// After a console read came back empty: the Ctrl+C handler runs on a thread of its own and
/// may raise its flag a moment after the read returned.
void await_interrupt_flag() {
  for (int i = 0; i < 20 && !interrupt_requested(); ++i) Sleep(10);
  throw_if_interrupted();
}

}  // namespace

namespace win32 {

void prepare_console() {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (is_console(out, mode)) {
    g_vt = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(out,
                          mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  } else {
    // A file or a pipe takes the bytes as they are, escapes included, as on Linux.
    g_vt = true;
  }
}

bool console_has_vt() { return g_vt; }

}  // namespace win32

void StdConsole::write(std::string_view text) {
  // Text the C library still holds (debug output) goes first.
  std::fflush(stdout);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!is_console(out, mode)) {
    write_all(out, text);
    return;
  }
  const std::wstring wide = win32::widen(g_vt ? std::string(text) : without_escapes(text));
  std::size_t done = 0;
  while (done < wide.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
    if (WriteConsoleW(out, wide.data() + done, chunk, &written, nullptr) == 0 || written == 0) {
      return;
    }
    done += written;
  }
}

std::optional<std::string> StdConsole::read_line() {
  std::fflush(stdout);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool console = is_console(in, mode);
  // A surrogate pair split between two console reads is joined with the next read.
  std::wstring carry;
  for (;;) {
    const auto newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Ctrl+Z at the start of a console line is Windows' end of input.
      if (console && !line.empty() && line.front() == '\x1a') {
        eof_ = true;
        pending_.clear();
        return std::nullopt;
      }
      return to_valid_utf8(line);
    }
    if (eof_) {
      if (pending_.empty()) return std::nullopt;
      std::string line = std::move(pending_);
      pending_.clear();
      return to_valid_utf8(line);
    }
    throw_if_interrupted();
    if (console) {
      wchar_t buffer[4096];
      DWORD read = 0;
      const BOOL ok = ReadConsoleW(in, buffer, 4096, &read, nullptr);
      if (ok == 0 || read == 0) {
        // Ctrl+C ends a console read with nothing read.
        await_interrupt_flag();
        if (ok == 0) eof_ = true;
        continue;
      }
      carry.append(buffer, read);
      std::size_t usable = carry.size();
      if (usable > 0 && carry[usable - 1] >= 0xD800 && carry[usable - 1] <= 0xDBFF) --usable;
      pending_ += win32::narrow(std::wstring_view(carry).substr(0, usable));
      carry.erase(0, usable);
    } else {
      char buffer[4096];
      DWORD read = 0;
      if (ReadFile(in, buffer, sizeof buffer, &read, nullptr) == 0 || read == 0) {
        eof_ = true;
      } else {
        pending_.append(buffer, read);
      }
      throw_if_interrupted();
    }
  }
}

}  // namespace corvane
