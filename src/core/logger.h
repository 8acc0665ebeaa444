#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace corvane {

/// The run's log file "corvane.log", appended to across runs. One record per call:
/// "{time} | {source tag} | {LEVEL}: {message}".
class Logger {
 public:
  enum class Level { kInfo, kWarning, kError, kCritical };

  /// Opens "corvane.log" in `path` for appending; throws std::runtime_error when it cannot.
  explicit Logger(const std::string& path);
  /// Tag for a logger that keeps no records.
  struct Discard {};
  /// A logger whose records go nowhere: for a pass whose output nobody sees.
  explicit Logger(Discard) {}
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void info(std::string_view message, std::string_view file = "UNKNOWN");
  void warning(std::string_view message, std::string_view file = "UNKNOWN");
  void error(std::string_view message, std::string_view file = "UNKNOWN");
  void critical(std::string_view message, std::string_view file = "UNKNOWN");

  /// The level of the last call; diagnostics below it would not reach the file.
  Level threshold() const { return threshold_; }

  /// While it lives, calls write nothing and leave the threshold as it was: for a pass over
  /// the categories whose output nobody sees.
  class Hold {
   public:
    explicit Hold(Logger& logger) : logger_(logger), was_(logger.held_) { logger.held_ = true; }
    ~Hold() { logger_.held_ = was_; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    Logger& logger_;
    bool was_;
  };
  const std::string& file_path() const { return file_path_; }

  /// One record as written, without its line break.
  static std::string format_record(std::string_view time, std::string_view file, Level level,
                                   std::string_view message);

 private:
  void write(Level level, std::string_view message, std::string_view file);

  std::FILE* file_ = nullptr;
  std::string file_path_;
  Level threshold_ = Level::kInfo;
  bool held_ = false;
};

}  // namespace corvane
