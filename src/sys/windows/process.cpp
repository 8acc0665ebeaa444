#include "sys/process.h"

#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <cwchar>
#include <memory>

#include "sys/utf8.h"
#include "sys/windows/wide.h"

namespace corvane {

namespace {

/// The real version numbers: GetVersionEx answers what the manifest claims, RtlGetVersion what
/// runs.
std::string version_text(DWORD& major) {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return {};
  auto* get_version = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (get_version == nullptr) return {};
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (get_version(&info) != 0) return {};
  major = info.dwMajorVersion;
  return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
         std::to_string(info.dwBuildNumber);
}

/// The processor architecture as Windows names it (PROCESSOR_ARCHITECTURE): the machine's,
/// also when this program runs emulated.
std::string architecture() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "AMD64";
    case PROCESSOR_ARCHITECTURE_ARM64:
      return "ARM64";
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "x86";
    case PROCESSOR_ARCHITECTURE_ARM:
      return "ARM";
    case PROCESSOR_ARCHITECTURE_IA64:
      return "IA64";
    default:
      return {};
  }
}

}  // namespace

SystemNames system_names() {
  SystemNames names;
  names.system = "Windows";
  DWORD major = 0;
  names.version = version_text(major);
  if (major != 0) names.release = std::to_string(major);
  names.machine = architecture();
  return names;
}

std::optional<std::string> environment(const char* name) {
  const wchar_t* value = _wgetenv(win32::widen(name).c_str());
  if (value == nullptr || *value == L'\0') return std::nullopt;
  return win32::narrow(value);
}

std::string home_directory() {
  if (auto profile = environment("USERPROFILE")) return *profile;
  const auto drive = environment("HOMEDRIVE");
  const auto path = environment("HOMEPATH");
  if (drive && path) return *drive + *path;
  return {};
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  int count = 0;
  std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count),
                                                     &LocalFree);
  if (wide) {
    for (int i = 1; i < count; ++i) args.push_back(win32::narrow(wide.get()[i]));
    return args;
  }
  for (int i = 1; i < argc; ++i) args.push_back(to_valid_utf8(argv[i]));
  return args;
}

std::string executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return win32::narrow(buffer);
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool is_directory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(win32::widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::error_code make_directory(const std::string& path) {
  if (CreateDirectoryW(win32::widen(path).c_str(), nullptr) != 0) return {};
  return {static_cast<int>(GetLastError()), std::system_category()};
}

void prepare_process() { win32::prepare_console(); }

std::tm local_time(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

std::tm utc_time(std::time_t when) {
  std::tm utc{};
  gmtime_s(&utc, &when);
  return utc;
}

}  // namespace corvane
