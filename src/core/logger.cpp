#include "core/logger.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "sys/files.h"
#include "sys/process.h"

namespace corvane {

namespace {
const char* level_name(Logger::Level level) {
  switch (level) {
    case Logger::Level::kInfo:
      return "INFO";
    case Logger::Level::kWarning:
      return "WARNING";
    case Logger::Level::kError:
      return "ERROR";
    case Logger::Level::kCritical:
      return "CRITICAL";
  }
  return "INFO";
}
}  // namespace

Logger::Logger(const std::string& path) {
  file_path_ = path;
  if (!file_path_.empty() && file_path_.back() != '/' && file_path_.back() != kPathSeparator) {
    file_path_ += kPathSeparator;
  }
  file_path_ += "corvane.log";
  // Bytes as written: the same "\n" line ends on every system, so one log reads alike wherever
  // it was made.
  file_ = open_file(file_path_, "ab");
  if (!file_) {
    throw std::runtime_error("Could not open the log file '" + file_path_ +
                             "': " + std::strerror(errno));
  }
}

Logger::~Logger() {
  if (file_) std::fclose(file_);
}

std::string Logger::format_record(std::string_view time, std::string_view file, Level level,
                                  std::string_view message) {
  std::string record;
  record.reserve(time.size() + file.size() + message.size() + 16);
  record.append(time).append(" | ").append(file).append(" | ").append(level_name(level));
  record.append(": ").append(message);
  return record;
}

void Logger::write(Level level, std::string_view message, std::string_view file) {
  if (held_) return;
  threshold_ = level;
  if (!file_) return;
  const std::time_t now = std::time(nullptr);
  const std::tm local = local_time(now);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%m/%d/%Y %I:%M:%S %p", &local);
  auto record = format_record(stamp, file.empty() ? "UNKNOWN" : file, level, message);
  record += '\n';
  std::fwrite(record.data(), 1, record.size(), file_);
  // Flushed per record: the log must hold everything up to a crash or a kill.
  std::fflush(file_);
}

void Logger::info(std::string_view message, std::string_view file) {
  write(Level::kInfo, message, file);
}
void Logger::warning(std::string_view message, std::string_view file) {
  write(Level::kWarning, message, file);
}
void Logger::error(std::string_view message, std::string_view file) {
  write(Level::kError, message, file);
}
void Logger::critical(std::string_view message, std::string_view file) {
  write(Level::kCritical, message, file);
}

}  // namespace corvane
