#pragma once
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "capture/capture.h"
#include "capture/scrub.h"
#include "core/dump_observer.h"
#include "core/host.h"
#include "sys/command_runner.h"
#include "sys/file_system.h"

namespace corvane {

/// Record mode: what the machine's seams answered so far, and the writer of the capture file.
class CaptureRecorder final : public DumpObserver {
 public:
  /// `file` is where the capture goes; `machine` gives its `system`.
  CaptureRecorder(std::string file, HostInfo machine);

  void note_link(const std::string& path, const std::string& target);
  /// A file's bytes, or the error reading it gave.
  void note_file(const std::string& path, const std::optional<std::string>& bytes,
                 const std::error_code& error);
  void note_dir(const std::string& path, const std::vector<std::string>& names);
  /// Whether the object at a resolved path is in already.
  bool has_object(const std::string& path) const;
  /// A run's result; only the first run of an argument vector counts, and a run that did not
  /// start is not written.
  void note_command(const std::vector<std::string>& argv, const CommandResult& raw, bool merged);
  /// A host path handed to a command stands for this system path in what is recorded.
  void note_command_path(const std::string& host_path, const std::string& system_path);

  /// A system's own recording layer writes its section of the capture: `build` gives the
  /// section as it stands each time the capture is written, until `remove_section`.
  void add_section(const std::string& key, std::function<CaptureJson()> build);
  void remove_section(const std::string& key);
  /// A section's layer noted something new.
  void mark_dirty() { dirty_ = true; }

  /// The capture as it stands, `recorded` stamped with `time` (UTC, "2025-03-07T14:05:09Z").
  CaptureJson document(const std::string& time) const;

  /// Writes the capture whole (to a temporary file renamed over the file); the reason when it
  /// could not.
  std::optional<std::string> write();
  /// Whether something was noted since the last write.
  bool dirty() const { return dirty_; }

  /// Writes, reporting a failure as one red console line and an error log record.
  void write_reporting(Logger& logger, Console& console);
  /// At the end of the run: writes when something was noted since the last write.
  void finish(Logger& logger, Console& console);
  void dump_completed(Logger& logger, Console& console) override;

  const std::string& file() const { return file_; }

 private:
  struct Command {
    std::vector<std::string> argv;
    int status = -1;
    std::string output;
    bool merged = false;
  };

  std::string file_;
  HostInfo machine_;
  std::map<std::string, std::string> links_;
  std::map<std::string, CaptureJson> files_;
  std::map<std::string, std::vector<std::string>> dirs_;
  std::vector<Command> commands_;
  std::set<std::vector<std::string>> command_argvs_;
  std::map<std::string, std::string> command_paths_;
  std::map<std::string, std::function<CaptureJson()>> sections_;
  /// MAC-named interfaces as the capture names them, in every path, link, listing and content.
  mutable InterfaceNames interfaces_;
  bool dirty_ = false;
};

/// A file system that notes, for every path asked of it, each link met while resolving the
/// path and the object it resolved to (a file with its content or error, a directory with its
/// listing), and answers what `inner` answers.
class RecordingFileSystem final : public FileSystem {
 public:
  RecordingFileSystem(const FileSystem& inner, CaptureRecorder& recorder);

  std::optional<std::string> read_bytes(std::string_view system_path,
                                        std::error_code* ec = nullptr) const override;
  std::vector<std::string> list_dir(std::string_view system_path,
                                    std::error_code* ec = nullptr) const override;
  bool exists(std::string_view system_path) const override;
  bool is_dir(std::string_view system_path) const override;
  /// What `inner` answers, noting nothing: what the program then does with such a path (read
  /// it, and fail) is noted, and a capture, which holds no such path, answers false.
  bool is_special(std::string_view system_path) const override;
  std::optional<std::string> resolve(std::string_view system_path) const override;
  std::optional<std::string> read_link(std::string_view system_path,
                                       std::error_code* ec = nullptr) const override;
  std::string command_path(std::string_view system_path) const override;

 private:
  /// Notes the links met resolving `path` and the object it resolves to.
  void note(std::string_view path, bool follow_last) const;
  void note_object(const std::string& resolved) const;

  const FileSystem& inner_;
  CaptureRecorder& recorder_;
  mutable std::set<std::string, std::less<>> noted_;
};

/// A command runner that notes every run's result bytes and answers what `inner` answers.
class RecordingRunner final : public CommandRunner {
 public:
  RecordingRunner(CommandRunner& inner, CaptureRecorder& recorder);

  CommandResult run(const std::vector<std::string>& argv, bool merge_stderr = false) override;
  CommandResult run_raw(const std::vector<std::string>& argv, bool merge_stderr = false) override;

 private:
  CommandRunner& inner_;
  CaptureRecorder& recorder_;
};

}  // namespace corvane
