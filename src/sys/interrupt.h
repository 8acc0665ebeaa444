#pragma once

namespace corvane {

/// Thrown where a blocking step notices Ctrl+C; `main` turns it into the interrupt exit. It is
/// not a std::exception on purpose, so handlers of ordinary failures never swallow it.
struct Interrupted {};

/// Installs the SIGINT handler (without SA_RESTART, so a blocked read returns).
void install_interrupt_handler();
bool interrupt_requested();
/// Throws Interrupted when Ctrl+C was pressed.
void throw_if_interrupted();

}  // namespace corvane
