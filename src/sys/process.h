#pragma once
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace corvane {

/// What the operating system reports about itself: the system name ("Linux", "Darwin",
/// "Windows"), the kernel release, the version text and the machine type ("x86_64", "AMD64").
/// Empty texts when the system does not say.
struct SystemNames {
  std::string system;
  std::string release;
  std::string version;
  std::string machine;
};

/// The running system's names.
SystemNames system_names();

/// An environment variable's value; absent when unset or empty.
std::optional<std::string> environment(const char* name);

/// The user's home directory: HOME, else the user database; "" when neither says.
std::string home_directory();

/// The program's arguments, without the program's own name, as valid UTF-8. On Windows they are
/// read as UTF-16 from the system: `argv` there is in the ANSI code page.
std::vector<std::string> command_line_arguments(int argc, char** argv);

/// The running executable's full path; "" when the system does not tell. On macOS dyld's
/// `_NSGetExecutablePath` tells it (bound by name), elsewhere the system's own way.
std::string executable_path();

/// `_NSGetExecutablePath`: fills `buffer` and gives 0, or gives -1 and sets `size` to the size
/// needed when the buffer is too small.
using NsGetExecutablePath = int (*)(char* buffer, std::uint32_t* size);

/// The executable's path as `call` tells it, with links and dot components resolved when they
/// can be; "" when it tells nothing.
std::string executable_path_via(NsGetExecutablePath call);

/// Whether `path` names a directory.
bool is_directory(const std::string& path);

/// Creates one directory (its parent must exist); the system's error when it cannot.
std::error_code make_directory(const std::string& path);

/// Process-wide preparation before anything else runs: a write to a closed output must fail
/// as an error, not end the program.
void prepare_process();

/// `when` as local calendar time.
std::tm local_time(std::time_t when);
/// `when` as UTC calendar time.
std::tm utc_time(std::time_t when);

/// The separator the system's own paths use ("\\" on Windows); "/" is understood everywhere.
inline constexpr char kPathSeparator =
    static_cast<char>(std::filesystem::path::preferred_separator);

}  // namespace corvane
