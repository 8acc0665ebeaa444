#pragma once
// Owners for the COM resources the native layer holds: interface pointers, BSTRs, VARIANTs
// and SAFEARRAYs, each released exactly once whatever path the code leaves by.
#include <oaidl.h>
#include <oleauto.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

namespace corvane::windows {

/// An owned COM interface pointer.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_ != nullptr) ptr_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }

  /// Takes over a reference the caller owns.
  static ComPtr adopt(T* raw) {
    ComPtr out;
    out.ptr_ = raw;
    return out;
  }

  void reset() {
    if (ptr_ != nullptr) std::exchange(ptr_, nullptr)->Release();
  }
  /// The slot an API writes a new reference into (the old one released first).
  T** put() {
    reset();
    return &ptr_;
  }
  /// The same slot as `void**`, for CoCreateInstance and QueryInterface.
  void** put_void() { return reinterpret_cast<void**>(put()); }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

/// An owned BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::wstring_view text)
      : bstr_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(bstr_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  BSTR get() const { return bstr_; }
  /// Hands the string to a callee that frees it (a SAFEARRAY element, a VARIANT).
  BSTR release() { return std::exchange(bstr_, nullptr); }
  BSTR* put() {
    SysFreeString(std::exchange(bstr_, nullptr));
    return &bstr_;
  }

 private:
  BSTR bstr_ = nullptr;
};

/// An owned VARIANT, cleared on destruction.
class Variant {
 public:
  Variant() { VariantInit(&value_); }
  ~Variant() { VariantClear(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

  VARIANT* get() { return &value_; }
  const VARIANT& operator*() const { return value_; }
  /// Cleared, ready to be written into.
  VARIANT* put() {
    VariantClear(&value_);
    return &value_;
  }

 private:
  VARIANT value_;
};

/// An owned SAFEARRAY (destroyed unless handed on).
class SafeArray {
 public:
  explicit SafeArray(SAFEARRAY* array = nullptr) : array_(array) {}
  ~SafeArray() {
    if (array_ != nullptr) SafeArrayDestroy(array_);
  }
  SafeArray(const SafeArray&) = delete;
  SafeArray& operator=(const SafeArray&) = delete;

  SAFEARRAY* get() const { return array_; }
  SAFEARRAY* release() { return std::exchange(array_, nullptr); }

 private:
  SAFEARRAY* array_;
};

/// A SAFEARRAY's elements locked for reading (SafeArrayAccessData) while this lives.
class SafeArrayData {
 public:
  explicit SafeArrayData(SAFEARRAY* array) : array_(array) {
    if (FAILED(SafeArrayAccessData(array_, &data_))) data_ = nullptr;
  }
  ~SafeArrayData() {
    if (data_ != nullptr) SafeArrayUnaccessData(array_);
  }
  SafeArrayData(const SafeArrayData&) = delete;
  SafeArrayData& operator=(const SafeArrayData&) = delete;

  void* get() const { return data_; }

 private:
  SAFEARRAY* array_;
  void* data_ = nullptr;
};

/// UTF-16 from Windows as UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);
/// UTF-8 as UTF-16 for Windows; invalid bytes become U+FFFD.
std::wstring to_wide(std::string_view text);

}  // namespace corvane::windows
