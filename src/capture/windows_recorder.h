#pragma once
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/recorder.h"
#include "model/windows_seams.h"

namespace corvane {

/// The properties record mode writes of the instances of `class_name` (letter case ignored);
/// none for a class the program does not read.
std::span<const std::string_view> recorded_properties(std::string_view class_name);

/// The symbolic name of a WMI or COM failure ("WBEM_E_NOT_FOUND"); absent when unknown.
std::optional<std::string_view> hresult_name(std::uint32_t hresult);

/// What the Windows sources answered through the recording wrappers below, as the capture's
/// `windows` section: every class listed or queried (all its instances, the properties of the
/// record table, GetDeviceProperties answers on the instance asked), every device node located
/// or reached as a parent with the properties read, every CPUID leaf executed, and every USB
/// root hub opened with the I/O controls asked of it.
class WindowsRecord final {
 public:
  explicit WindowsRecord(CaptureRecorder& recorder);
  ~WindowsRecord();
  WindowsRecord(const WindowsRecord&) = delete;
  WindowsRecord& operator=(const WindowsRecord&) = delete;
  /// The section as it stands.
  CaptureJson json() const;

  /// The parts of the record the wrappers write into.
  struct Instance;
  struct Class;
  struct Namespace;
  struct Node;

  Namespace& name_space(std::string_view name);
  Class& wmi_class(Namespace& name_space, std::string_view name);
  Node& node(const std::string& id);
  void note_cpuid(std::uint32_t leaf, std::uint32_t subleaf, const CPUID_struct& registers);
  void touch() { recorder_.mark_dirty(); }
  /// The record of the root hub of the USB host controller `controller_id` (`usb_hubs`), made
  /// on first use; it stays where it is while others are added.
  CaptureJson& usb_hub(const std::string& controller_id);

 private:
  CaptureRecorder& recorder_;
  std::vector<std::unique_ptr<Namespace>> namespaces_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::map<std::string, Node*> node_index_;  // lower-cased instance ID
  std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, CPUID_struct>> leaves_;
  std::deque<std::pair<std::string, CaptureJson>> usb_hubs_;  // by controller, in order met
};

/// WMI that answers what `inner` answers and notes it in `record`.
class RecordingWmi final : public Wmi {
 public:
  RecordingWmi(Wmi& inner, WindowsRecord& record);
  std::unique_ptr<WmiConnection> connect(std::string_view name_space) override;

 private:
  Wmi& inner_;
  WindowsRecord& record_;
};

/// Device nodes that answer what `inner` answers and note each node's answers in `record`;
/// a parent is named through `inner`'s device_id.
class RecordingDeviceNodes final : public DeviceNodes {
 public:
  RecordingDeviceNodes(DeviceNodes& inner, WindowsRecord& record);

  std::uint32_t locate(std::string_view device_id, DevInst& node) override;
  std::uint32_t parent(DevInst node, DevInst& parent) override;
  std::uint32_t property(DevInst node, const DEVPROPKEY& key, std::uint32_t& type,
                         std::uint8_t* buffer, std::uint32_t& size) override;
  std::uint32_t device_id(DevInst node, std::string& id) override;

 private:
  DeviceNodes& inner_;
  WindowsRecord& record_;
  std::map<DevInst, std::string> ids_;  // handles met → instance ID
};

/// CPUID that answers what `inner` answers and notes each leaf in `record`.
class RecordingCpuid final : public Cpuid {
 public:
  RecordingCpuid(Cpuid& inner, WindowsRecord& record);
  CPUID_struct cpuid(std::uint32_t leaf, std::uint32_t subleaf) override;

 private:
  Cpuid& inner_;
  WindowsRecord& record_;
};

}  // namespace corvane
