#include "capture/recorder.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "capture/base64.h"
#include "capture/errno_names.h"
#include "capture/path_walk.h"
#include "capture/scrub.h"
#include "core/app_info.h"
#include "core/logger.h"
#include "core/style.h"
#include "sys/console.h"
#include "sys/files.h"
#include "sys/process.h"
#include "sys/utf8.h"

namespace corvane {

namespace {

bool is_utf8(const std::string& bytes) { return to_valid_utf8(bytes) == bytes; }

/// Bytes as the format writes them: the text itself when it is valid UTF-8, else base64.
void put_bytes(CaptureJson& object, const char* text_key, const char* base64_key,
               const std::string& bytes) {
  if (is_utf8(bytes)) {
    object[text_key] = bytes;
  } else {
    object[base64_key] = base64_encode(bytes);
  }
}

std::string utc_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::tm utc = utc_time(now);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

CaptureRecorder::CaptureRecorder(std::string file, HostInfo machine)
    : file_(std::move(file)), machine_(std::move(machine)) {}

void CaptureRecorder::note_link(const std::string& path, const std::string& target) {
  if (links_.emplace(interfaces_.scrub(path), interfaces_.scrub(target)).second) dirty_ = true;
}

void CaptureRecorder::note_file(const std::string& path, const std::optional<std::string>& bytes,
                                const std::error_code& error) {
  if (has_object(path)) return;
  CaptureJson value;
  if (bytes) {
    const std::string kept = interfaces_.scrub(scrub_identifiers(path, *bytes));
    if (is_utf8(kept)) {
      value = kept;
    } else {
      value = CaptureJson{{"base64", base64_encode(kept)}};
    }
  } else {
    value = CaptureJson{{"error", errno_name(error)}};
  }
  files_.emplace(interfaces_.scrub(path), std::move(value));
  dirty_ = true;
}

void CaptureRecorder::note_dir(const std::string& path, const std::vector<std::string>& names) {
  if (has_object(path)) return;
  std::vector<std::string> kept;
  kept.reserve(names.size());
  for (const auto& name : names) kept.push_back(interfaces_.scrub(name));
  dirs_.emplace(interfaces_.scrub(path), std::move(kept));
  dirty_ = true;
}

bool CaptureRecorder::has_object(const std::string& path) const {
  const std::string key = interfaces_.scrub(path);
  return files_.contains(key) || dirs_.contains(key);
}

void CaptureRecorder::note_command_path(const std::string& host_path,
                                        const std::string& system_path) {
  if (host_path != system_path) command_paths_.emplace(host_path, system_path);
}

void CaptureRecorder::note_command(const std::vector<std::string>& argv, const CommandResult& raw,
                                   bool merged) {
  if (!raw.started || argv.empty()) return;
  std::vector<std::string> recorded = argv;
  for (auto& arg : recorded) {
    if (const auto it = command_paths_.find(arg); it != command_paths_.end()) arg = it->second;
    arg = interfaces_.scrub(arg);
  }
  if (!command_argvs_.insert(recorded).second) return;
  std::string output = raw.output;
  // `sudo cat FILE` hands over a file's content: it is written as the file itself would be.
  const auto n = recorded.size();
  if (n >= 2 && recorded[n - 2] == "cat") {
    output = scrub_identifiers(recorded[n - 1], std::move(output));
  }
  output = interfaces_.scrub(output);
  commands_.push_back(Command{std::move(recorded), raw.status, std::move(output), merged});
  dirty_ = true;
}

void CaptureRecorder::add_section(const std::string& key, std::function<CaptureJson()> build) {
  sections_[key] = std::move(build);
  dirty_ = true;
}

void CaptureRecorder::remove_section(const std::string& key) { sections_.erase(key); }

CaptureJson CaptureRecorder::document(const std::string& time) const {
  CaptureJson doc = CaptureJson::object();
  doc["corvane_capture"] = kCaptureVersion;
  doc["recorded"] = {{"program", AppInfo::name}, {"version", AppInfo::version}, {"time", time}};
  CaptureJson system = {{"name", machine_.system}, {"release", machine_.release}};
  if (!machine_.version.empty()) system["version"] = machine_.version;
  system["machine"] = machine_.machine;
  doc["system"] = std::move(system);
  CaptureJson commands = CaptureJson::array();
  for (const auto& command : commands_) {
    CaptureJson record = {{"argv", command.argv}, {"status", command.status}};
    put_bytes(record, "stdout", "stdout_base64", command.output);
    if (command.merged) record["merged"] = true;
    commands.push_back(std::move(record));
  }
  doc["commands"] = std::move(commands);
  // Only the Linux sources are recorded at the seams here; a capture of another system has
  // its own section from its own recording layer.
  if (machine_.platform() == "linux") {
    CaptureJson linux = CaptureJson::object();
    linux["files"] = CaptureJson::object();
    for (const auto& [path, value] : files_) linux["files"][path] = value;
    linux["symlinks"] = CaptureJson::object();
    for (const auto& [path, target] : links_) linux["symlinks"][path] = target;
    linux["dirs"] = CaptureJson::object();
    for (const auto& [path, names] : dirs_) linux["dirs"][path] = names;
    doc["linux"] = std::move(linux);
  }
  for (const auto& [key, build] : sections_) doc[key] = build();
  return doc;
}

std::optional<std::string> CaptureRecorder::write() {
  const std::string text =
      document(utc_now()).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  const std::string temporary = file_ + ".tmp";
  std::FILE* out = open_file(temporary, "wb");
  if (out == nullptr) return std::generic_category().message(errno);
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  const int write_error = written ? 0 : errno;
  if (std::fclose(out) != 0 || !written) {
    const int error = write_error != 0 ? write_error : errno;
    remove_file(temporary);
    return std::generic_category().message(error);
  }
  if (const auto error = replace_file(temporary, file_)) {
    remove_file(temporary);
    return error.message();
  }
  dirty_ = false;
  return std::nullopt;
}

void CaptureRecorder::write_reporting(Logger& logger, Console& console) {
  const auto failure = write();
  if (!failure) return;
  console.write(color_text("Could not write the capture " + file_ + ": " + *failure, "red") + "\n");
  logger.error("Could not write the capture " + file_ + "\n\t^^^^^^^^^" + *failure, "capture");
}

void CaptureRecorder::finish(Logger& logger, Console& console) {
  if (dirty_) write_reporting(logger, console);
}

void CaptureRecorder::dump_completed(Logger& logger, Console& console) {
  write_reporting(logger, console);
}

RecordingFileSystem::RecordingFileSystem(const FileSystem& inner, CaptureRecorder& recorder)
    : inner_(inner), recorder_(recorder) {}

void RecordingFileSystem::note(std::string_view path, bool follow_last) const {
  std::string key = (follow_last ? "+" : "-") + std::string(path);
  if (!noted_.insert(std::move(key)).second) return;
  const auto resolved = walk_path(path, follow_last, [this](const std::string& built) {
    auto target = inner_.read_link(built);
    if (target && !target->empty()) recorder_.note_link(built, *target);
    return target;
  });
  if (resolved) note_object(*resolved);
}

void RecordingFileSystem::note_object(const std::string& resolved) const {
  if (recorder_.has_object(resolved)) return;
  // Only a path whose last component was kept as it is can still be a link.
  if (auto target = inner_.read_link(resolved); target && !target->empty()) {
    recorder_.note_link(resolved, *target);
    return;
  }
  if (inner_.is_dir(resolved)) {
    // A listing that fails is written as an empty one: the format has no listing error.
    recorder_.note_dir(resolved, inner_.list_dir(resolved));
  } else if (inner_.exists(resolved)) {
    std::error_code ec;
    const auto bytes = inner_.read_bytes(resolved, &ec);
    recorder_.note_file(resolved, bytes, ec);
  }
}

std::optional<std::string> RecordingFileSystem::read_bytes(std::string_view system_path,
                                                           std::error_code* ec) const {
  note(system_path, true);
  return inner_.read_bytes(system_path, ec);
}

std::vector<std::string> RecordingFileSystem::list_dir(std::string_view system_path,
                                                       std::error_code* ec) const {
  note(system_path, true);
  return inner_.list_dir(system_path, ec);
}

bool RecordingFileSystem::exists(std::string_view system_path) const {
  note(system_path, true);
  return inner_.exists(system_path);
}

bool RecordingFileSystem::is_dir(std::string_view system_path) const {
  note(system_path, true);
  return inner_.is_dir(system_path);
}

bool RecordingFileSystem::is_special(std::string_view system_path) const {
  return inner_.is_special(system_path);
}

std::optional<std::string> RecordingFileSystem::resolve(std::string_view system_path) const {
  note(system_path, true);
  return inner_.resolve(system_path);
}

std::optional<std::string> RecordingFileSystem::read_link(std::string_view system_path,
                                                          std::error_code* ec) const {
  note(system_path, false);
  return inner_.read_link(system_path, ec);
}

std::string RecordingFileSystem::command_path(std::string_view system_path) const {
  auto host_path = inner_.command_path(system_path);
  recorder_.note_command_path(host_path, std::string(system_path));
  return host_path;
}

RecordingRunner::RecordingRunner(CommandRunner& inner, CaptureRecorder& recorder)
    : inner_(inner), recorder_(recorder) {}

CommandResult RecordingRunner::run_raw(const std::vector<std::string>& argv, bool merge_stderr) {
  auto result = inner_.run_raw(argv, merge_stderr);
  recorder_.note_command(argv, result, merge_stderr);
  return result;
}

CommandResult RecordingRunner::run(const std::vector<std::string>& argv, bool merge_stderr) {
  auto result = run_raw(argv, merge_stderr);
  result.output = to_valid_utf8(result.output);
  return result;
}

}  // namespace corvane
