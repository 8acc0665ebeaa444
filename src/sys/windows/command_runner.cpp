#include "sys/command_runner.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "sys/utf8.h"
#include "sys/windows/wide.h"

namespace corvane {

namespace {

/// No command this program runs prints more than a few KiB.
constexpr std::size_t kMaxOutput = 16u << 20;

/// One argument quoted so that the child's CommandLineToArgvW gives it back unchanged.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += *it;
  }
  line += L'"';
}

std::wstring command_line(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const auto& arg : argv) {
    if (!line.empty()) line += L' ';
    append_quoted(line, win32::widen(arg));
  }
  return line;
}

class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  void reset() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_;
};

int wait_for(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(process, &code) == 0) return -1;
  return static_cast<int>(code);
}

}  // namespace

CommandResult ProcessRunner::run(const std::vector<std::string>& argv, bool merge_stderr) {
  return spawn(argv, merge_stderr, false);
}

CommandResult ProcessRunner::run_raw(const std::vector<std::string>& argv, bool merge_stderr) {
  return spawn(argv, merge_stderr, true);
}

int ProcessRunner::run_on_console(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::fflush(stdout);
  std::wstring line = command_line(argv);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &info) == 0) {
    return -1;
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  return wait_for(process.get());
}

CommandResult ProcessRunner::spawn(const std::vector<std::string>& argv, bool merge_stderr,
                                   bool raw_output) {
  CommandResult result;
  if (argv.empty()) return result;
  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  Handle read_end;
  Handle write_end;
  if (CreatePipe(read_end.out(), write_end.out(), &inherit, 0) == 0) return result;
  // Only the child's end is inherited.
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
  Handle null_device;
  if (!merge_stderr) {
    *null_device.out() = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end.get();
  startup.hStdError = merge_stderr ? write_end.get() : null_device.get();
  // No shell: the first element is the program, found the way CreateProcessW finds programs
  // (the program's folder, the system folders, PATH; ".exe" added).
  std::wstring line = command_line(argv);
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &info);
  // The child holds its own copies; ours must go, or the pipe never reports its end.
  write_end.reset();
  null_device.reset();
  if (started == 0) return result;
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  std::string raw;
  char buffer[8192];
  for (;;) {
    DWORD n = 0;
    if (ReadFile(read_end.get(), buffer, sizeof buffer, &n, nullptr) == 0 || n == 0) break;
    // Past the cap the rest is read and dropped: the child must not block on a full pipe.
    if (raw.size() < kMaxOutput) {
      raw.append(buffer, std::min(static_cast<std::size_t>(n), kMaxOutput - raw.size()));
    }
  }
  result.started = true;
  result.status = wait_for(process.get());
  result.output = raw_output ? std::move(raw) : to_valid_utf8(raw);
  return result;
}

}  // namespace corvane
