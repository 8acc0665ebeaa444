#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// The user's terminal: text out, whole lines in. End of input is a value, never a crash.
class Console {
 public:
  virtual ~Console() = default;
  virtual void write(std::string_view text) = 0;
  /// One line without its line break; absent at end of input.
  virtual std::optional<std::string> read_line() = 0;
};

/// stdin/stdout. A write to a closed stdout is dropped (SIGPIPE is ignored by `main`).
class StdConsole final : public Console {
 public:
  void write(std::string_view text) override;
  std::optional<std::string> read_line() override;

 private:
  std::string pending_;
  bool eof_ = false;
};

}  // namespace corvane
