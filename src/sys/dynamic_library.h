#pragma once
#include <string>

namespace corvane {

/// A shared library opened at run time, closed when this goes. Its functions and variables are
/// looked up by name, so nothing of it is needed to build the program.
class DynamicLibrary {
 public:
  /// Opens the library at `path` (resolving every symbol now); `loaded()` tells whether it
  /// could, `error()` why not.
  explicit DynamicLibrary(const std::string& path);
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  /// The system's reason the library could not be opened; "" when it was.
  const std::string& error() const { return error_; }
  /// The address of the function or variable `name`; nullptr when the library has none (or
  /// was not opened).
  void* symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
  std::string error_;
};

/// The address of the function or variable `name` among the libraries the running process
/// already has; nullptr when none of them has it.
void* process_symbol(const char* name);

}  // namespace corvane
