#include "sys/dynamic_library.h"

#include <windows.h>

#include <utility>

namespace corvane {

namespace {

std::string last_error_text(const std::string& path) {
  return path + ": cannot be loaded (error " + std::to_string(::GetLastError()) + ")";
}

}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& path) {
  handle_ = ::LoadLibraryA(path.c_str());
  if (handle_ == nullptr) error_ = last_error_text(path);
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

void* DynamicLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void* process_symbol(const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA(nullptr), name));
}

}  // namespace corvane
