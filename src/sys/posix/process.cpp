#include "sys/process.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "sys/dynamic_library.h"
#include "sys/utf8.h"

namespace corvane {

SystemNames system_names() {
  SystemNames names;
  utsname uts{};
  if (::uname(&uts) == 0) {
    names.system = uts.sysname;
    names.release = uts.release;
    names.version = uts.version;
    names.machine = uts.machine;
  }
  return names;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string home_directory() {
  if (auto home = environment("HOME")) return *home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return {};
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(to_valid_utf8(argv[i]));
  return args;
}

std::string executable_path() {
  if (const auto call =
          reinterpret_cast<NsGetExecutablePath>(process_symbol("_NSGetExecutablePath"))) {
    return executable_path_via(call);
  }
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::error_code make_directory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return {};
  return {errno, std::generic_category()};
}

void prepare_process() { std::signal(SIGPIPE, SIG_IGN); }

std::tm local_time(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  return local;
}

std::tm utc_time(std::time_t when) {
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  return utc;
}

}  // namespace corvane
