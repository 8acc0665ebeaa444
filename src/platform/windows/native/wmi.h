#pragma once
// WMI of the local computer through COM: one locator, a connection per namespace,
// forward-only enumerators, and GetDeviceProperties through ExecMethod.
#include <windows.h>

#include <memory>

#include "model/windows_seams.h"

namespace corvane::windows {

/// COM on this thread, initialised once; released after the last WMI object that needs it.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  /// S_OK (or S_FALSE) when COM may be used; the failure otherwise.
  HRESULT status() const { return status_; }

 private:
  HRESULT status_;
  bool initialised_ = false;
};

/// The namespace path a seam name stands for: "" is ROOT\CIMV2, "/" becomes "\", and a name
/// not under ROOT is put under it ("Microsoft/Windows/Storage" is
/// ROOT\Microsoft\Windows\Storage).
std::wstring namespace_path(std::string_view name);

/// The Wmi seam on COM.
class NativeWmi final : public Wmi {
 public:
  explicit NativeWmi(std::shared_ptr<ComApartment> apartment);
  ~NativeWmi() override;
  std::unique_ptr<WmiConnection> connect(std::string_view name_space) override;

 private:
  struct Locator;
  std::shared_ptr<ComApartment> apartment_;
  std::unique_ptr<Locator> locator_;
};

}  // namespace corvane::windows
