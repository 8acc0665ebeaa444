#include "core/create_log.h"

#include "core/debugger.h"
#include "core/exit_request.h"
#include "core/style.h"
#include "sys/process.h"

namespace corvane {

namespace {

std::string describe(const std::error_code& error, const std::string& path) {
  return "[Errno " + std::to_string(error.value()) + "] " + error.message() + ": '" + path + "'";
}

/// The one line on the error stream when a per-user directory cannot be made.
std::string cannot_create(const std::string& path, const std::string& reason) {
  return "Cannot create the directory '" + path + "': " + reason;
}

/// Creates `path` when it is missing, with the three debug lines, and returns the path, made or
/// found alike: the run that makes the directories uses them at once. Failure ends the program
/// with status 1.
std::string ensure(const std::string& path, const std::string& attempt, const std::string& success,
                   const std::string& failure) {
  if (is_directory(path)) return path;
  if (!attempt.empty()) Debugger.log_dbg(color_text(attempt, "yellow"));
  if (const auto error = make_directory(path)) {
    if (!failure.empty()) {
      Debugger.log_dbg(color_text(failure + "\n\t^^^^^^^" + describe(error, path), "red"));
    }
    // Outside debug mode the red line is not shown, and a run that ends before its log exists
    // must still say why: one line on the error stream, whatever the mode.
    throw ExitRequest{1, cannot_create(path, error.message())};
  }
  if (!success.empty()) Debugger.log_dbg(color_text(success, "green"));
  return path;
}

}  // namespace

LogDirs create_log_osx(const HostInfo& host, bool create_dump) {
  const std::string bundle_id = "Corvane";
  const std::string lib_logs = host.home + "/Library/Logs";
  const std::string lib_app = host.home + "/Library/Application Support";
  LogDirs dirs;
  const std::string log_path = lib_logs + "/" + bundle_id;
  dirs.log_dir =
      ensure(log_path,
             "--> [LogCreatorOSX]: Creating log directory in '" + lib_logs + "' called '" +
                 bundle_id + "'...",
             "--> [LogCreatorOSX]: Successfully created log directory '" + log_path + "'!",
             "--> [LogCreatorOSX]: Failed to create log directory '" + log_path + "'!");
  if (create_dump) {
    const std::string data_path = lib_app + "/" + bundle_id;
    dirs.data_dir = ensure(
        data_path,
        "--> [LogCreatorOSX]: Creating directory for app data in '" + lib_app + "' called '" +
            bundle_id + "'...",
        "--> [LogCreatorOSX]: Successfully created direcotry for app data '" + data_path + "'!",
        "--> [LogCreatorOSX]: Failed to create directory for app data '" + data_path + "'!");
  }
  return dirs;
}

LogDirs create_log_win(const HostInfo& host) {
  const std::string app_id = "Corvane";
  if (!host.localappdata) {
    // Without LOCALAPPDATA the directories have no place: end like any failed creation.
    Debugger.log_dbg(color_text("--> [LogCreatorWin]: Failed to create '" + app_id +
                                    "' entry in %LOCALAPPDATA%!\n\t^^^^^^^LOCALAPPDATA is not set",
                                "red"));
    throw ExitRequest{1, cannot_create("%LOCALAPPDATA%\\" + app_id, "LOCALAPPDATA is not set")};
  }
  const std::string parent = *host.localappdata + "\\" + app_id;
  ensure(parent, "--> [LogCreatorWin]: Creating '" + app_id + "' entry in %LOCALAPPDATA%...",
         "--> [LogCreatorWin]: Successfully created parent entry in %LOCALAPPDATA%!",
         "--> [LogCreatorWin]: Failed to create '" + app_id + "' entry in %LOCALAPPDATA%!");
  LogDirs dirs;
  for (const std::string sub : {"Logs", "Data"}) {
    const std::string where = "'%LOCALAPPDATA%\\" + app_id + "'";
    auto path =
        ensure(parent + "\\" + sub,
               "--> [LogCreatorWin]: Creating '" + sub + "' entry in " + where + "...",
               "--> [LogCreatorWin]: Successfully created '" + sub + "' entry in " + where + "!",
               "--> [LogCreatorWin]: Failed to create '" + sub + "' entry in " + where + "!");
    (sub == "Logs" ? dirs.log_dir : dirs.data_dir) = std::move(path);
  }
  return dirs;
}

LogDirs create_log_linux(const HostInfo& host) {
  const std::string app_id = ".corvane";
  const std::string path = host.home + "/" + app_id;
  ensure(path, "", "", "");
  LogDirs dirs;
  for (const std::string sub : {"logs", "data"}) {
    auto result =
        ensure(path + "/" + sub,
               "--> [LogCreatorLinux]: Creating '" + app_id + "/" + sub + "' entry in " +
                   host.home + "...",
               "--> [LogCreatorLinux]: Successfully created '/" + sub + "' entry at " + path + "!",
               "--> [LogCreatorLinux]: Failed to create '/" + sub + "' entry in " + path + "!");
    (sub == "logs" ? dirs.log_dir : dirs.data_dir) = std::move(result);
  }
  return dirs;
}

LogDirs create_log(const HostInfo& host, bool create_dump) {
  const auto platform = host.platform();
  if (platform == "darwin") return create_log_osx(host, create_dump);
  if (platform == "windows") return create_log_win(host);
  if (platform == "linux") return create_log_linux(host);
  const std::string message = "Unknown OS/kernel type \u2013 this is not supposed to happen.";
  Debugger.log_dbg(color_text("--> [LogCreator]: " + message, "red"));
  throw ExitRequest{1, message};
}

}  // namespace corvane
