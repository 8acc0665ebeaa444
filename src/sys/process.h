#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>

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

}  // namespace corvane
