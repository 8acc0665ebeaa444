#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/host.h"
#include "sys/command_runner.h"
#include "sys/console.h"

namespace corvane {

/// Clears the terminal the way each system does it: the `clear` program on Linux and `cls` on
/// Windows (their output is what clears, so it is passed on to the console), the reset
/// sequences on macOS. Nothing on any other system.
void clear(const HostInfo& host, CommandRunner& runner, Console& console);

/// Starts the program whose output `clear` writes, so that the first clearing only collects
/// it (`CommandRunner::start`).
void start_clear(const HostInfo& host, CommandRunner& runner);

/// The program banner: three cyan lines of number signs around the program name, then two
/// empty lines.
std::string title();

/// Writes `question` and returns the line typed after it; raises EndOfInput when the console has
/// no more lines.
std::string read_answer(Console& console, std::string_view question);

/// The console's input ended while a question waited for its answer.
class EndOfInput : public std::runtime_error {
 public:
  EndOfInput() : std::runtime_error("the console's input ended") {}
};

}  // namespace corvane
