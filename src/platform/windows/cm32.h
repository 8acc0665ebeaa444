#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/windows_seams.h"

namespace corvane::windows {

/// A GUID from its usual text form "{B725F130-47EF-101A-A5F1-02608C9EEBAC}" (braces optional);
/// absent when the text is not one.
std::optional<GUID> parse_guid(std::string_view text);

/// One row of `props`: the name in the device-node property record and the published key.
struct DeviceProperty {
  std::string_view name;
  std::string_view fmtid;  ///< the format identifier in its text form
  std::uint32_t pid;
  std::string_view published;  ///< Windows' name of the key, e.g. "DEVPKEY_NAME"
};

/// The device properties that `get_info` reads, in order.
extern const std::span<const DeviceProperty> props;

/// The key of a `props` row.
DEVPROPKEY property_key(const DeviceProperty& row);

/// What a property read returned: the type code, the buffer and the size the call reported.
struct PropertyData {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> buff;
  std::uint32_t size = 0;
};

/// The status record of a CM32 operation.
struct StatusRecord {
  bool success = false;              ///< "status": "success" or "failure"
  std::uint32_t code = 0;            ///< "code": the CONFIGRET
  std::string reason;                ///< "reason", failures only: "out of memory" or "error"
  std::optional<PropertyData> data;  ///< successful property reads only
  DevInst devInst = 0;               ///< the node read (property reads) or found (locate, parent)
};

/// The device-node property reader over the three Configuration Manager functions.
class CM32 {
 public:
  explicit CM32(DeviceNodes& nodes) : nodes_(&nodes) {}

  /// The node of the device instance ID `pDeviceID` (a PNP device ID), into `pdnDevInst`.
  StatusRecord CM_Locate_DevNodeA(DevInst& pdnDevInst, std::string_view pDeviceID);
  /// The parent of `dnDevInst`, into `pdnDevInst`.
  StatusRecord CM_Get_Parent(DevInst& pdnDevInst, DevInst dnDevInst);
  /// One property of a node, with the buffer-size protocol: a first call without a buffer, then
  /// calls with a zero-filled buffer of four times the reported size while the function asks
  /// for more (at most a few times, so a value that keeps growing cannot hold the run).
  StatusRecord CM_Get_DevNode_PropertyW(DevInst dnDevInst, const DEVPROPKEY& propKey);

 private:
  DeviceNodes* nodes_;
};

/// A buffer's whole content as UTF-16LE, into UTF-8; unpaired surrogates (and a trailing odd
/// byte) become U+FFFD. NULs stay, so a list's members stay separated.
std::string utf16le_to_utf8(std::span<const std::uint8_t> buffer);

/// A property buffer as the record stores it: decoded, every NUL and every space removed (a
/// list's members then stand one after the other without separator).
std::string clean_property(std::span<const std::uint8_t> buffer);

/// The device-node property record: property name → cleaned text, for the rows of `props`
/// that could be read.
using PropertyRecord = std::map<std::string, std::string, std::less<>>;

/// Reads every row of `props` for the node `pdnDevInst`.
PropertyRecord get_info(DevInst pdnDevInst, CM32& cm32);

}  // namespace corvane::windows
