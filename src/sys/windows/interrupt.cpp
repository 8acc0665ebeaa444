#include "sys/interrupt.h"

#include <windows.h>

#include <atomic>

namespace corvane {

namespace {

std::atomic<bool> g_interrupted{false};

// Runs on a thread of its own that the system starts for the event: it only raises the flag,
// which the blocking steps check, as the signal handler does on Linux.
BOOL WINAPI on_console_event(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    g_interrupted = true;
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void install_interrupt_handler() {
  // A parent may have started us with Ctrl+C ignored; it must reach us all the same.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool interrupt_requested() { return g_interrupted; }

void throw_if_interrupted() {
  if (g_interrupted) throw Interrupted{};
}

}  // namespace corvane
