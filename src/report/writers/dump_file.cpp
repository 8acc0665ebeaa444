#include "report/writers/dump_file.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "report/writers/formats.h"
#include "report/writers/writers.h"
#include "sys/files.h"

namespace corvane {

DumpFile::DumpFile(const std::filesystem::path& path, bool text) : path_(text_of(path)) {
  errno = 0;
  file_ = open_file(path_, text ? "w" : "wb");
  if (!file_) fail(errno);
}

DumpFile::~DumpFile() {
  if (file_) std::fclose(file_);
}

void DumpFile::write(std::string_view data) {
  if (!file_) throw std::runtime_error("The file '" + path_ + "' is already closed");
  errno = 0;
  if (std::fwrite(data.data(), 1, data.size(), file_) != data.size()) fail(errno);
}

void DumpFile::close() {
  if (!file_) return;
  errno = 0;
  const int flushed = std::fflush(file_);
  const int flush_error = errno;
  errno = 0;
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (flushed != 0) fail(flush_error);
  if (closed != 0) fail(errno);
}

void DumpFile::fail(int error) const {
  const std::string reason =
      error != 0 ? std::generic_category().message(error) : std::string("Input/output error");
  throw std::runtime_error(reason + ": '" + path_ + "'");
}

std::string run_dump(const Report* report, const std::string& dir, Logger* logger,
                     const DumpFormat& format,
                     const std::function<void(DumpFile&, const Report&)>& form) {
  if (report == nullptr) throw ArgumentTypeError("Parameter 'dm' is not of type 'DeviceManager'!");
  std::error_code ec;
  // A NUL would cut the path short at the system call, so it would name another place.
  if (dir.empty() || dir.find('\0') != std::string::npos ||
      !std::filesystem::is_directory(path_of(dir), ec)) {
    throw ArgumentValueError("Parameter 'dir' is not a valid directory!");
  }
  if (logger == nullptr) throw ArgumentTypeError("Parameter 'logger' is not of type 'Logger'!");

  try {
    DumpFile file(path_of(dir) / format.file_name, format.text_mode);
    form(file, *report);
    file.close();
    std::string message(format.success_prefix);
    message.append("\"").append(format.file_name).append("\" into \"").append(dir).append("\"");
    logger->info(message, format.source_tag);
    return message + "\n";
  } catch (const std::exception& e) {
    std::string message(format.headline);
    message.append("\n\t^^^^^^^^^").append(e.what());
    logger->error(message, format.source_tag);
    return {};
  }
}

std::string run_dump(const Report* report, const std::string& dir, Logger* logger,
                     const DumpFormat& format, std::string (*render)(const Report&)) {
  return run_dump(report, dir, logger, format,
                  [render](DumpFile& file, const Report& report) { file.write(render(report)); });
}

void require_category_map(const Report& report) {
  if (!report.is_null() && !report.is_object()) {
    throw UnsupportedValue("The report is not a map of categories");
  }
}

}  // namespace corvane
