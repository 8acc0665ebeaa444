#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The three sources of the Windows discovery, as interfaces: WMI, the Configuration Manager's
// device nodes and the CPUID instruction. The native implementations (COM, cfgmgr32, the
// compiler's intrinsic) and the capture replay answer the same calls; nothing here names an OS
// header, so the discovery logic builds and runs everywhere.

namespace corvane {

/// A failed WMI operation: the HRESULT and WMI's text. `what()` is "{message} ({hresult})",
/// the HRESULT as "0x" and eight upper-case hexadecimal digits, or the HRESULT alone when the
/// message is empty. Every WMI failure reaches the caller as this exception.
class WmiError : public std::runtime_error {
 public:
  WmiError(std::uint32_t hresult, const std::string& message)
      : std::runtime_error(format(hresult, message)), hresult_(hresult), message_(message) {}

  std::uint32_t hresult() const { return hresult_; }
  const std::string& message() const { return message_; }

  /// "0x80041002".
  static std::string hex(std::uint32_t hresult) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(hresult));
    return buffer;
  }

 private:
  static std::string format(std::uint32_t hresult, const std::string& message) {
    return message.empty() ? hex(hresult) : message + " (" + hex(hresult) + ")";
  }

  std::uint32_t hresult_;
  std::string message_;
};

/// HRESULTs that the replay and the callers name.
inline constexpr std::uint32_t kWbemNotFound = 0x80041002;
inline constexpr std::uint32_t kWbemInvalidNamespace = 0x8004100E;
inline constexpr std::uint32_t kWbemInvalidClass = 0x80041010;
inline constexpr std::uint32_t kWbemInvalidQuery = 0x80041017;

/// WMI's CIM type codes (`CIMTYPE`), as a property read reports them; 0 when not known.
inline constexpr std::uint16_t kCimSint16 = 2;
inline constexpr std::uint16_t kCimSint32 = 3;
inline constexpr std::uint16_t kCimReal32 = 4;
inline constexpr std::uint16_t kCimReal64 = 5;
inline constexpr std::uint16_t kCimString = 8;
inline constexpr std::uint16_t kCimBoolean = 11;
inline constexpr std::uint16_t kCimObject = 13;
inline constexpr std::uint16_t kCimSint8 = 16;
inline constexpr std::uint16_t kCimUint8 = 17;
inline constexpr std::uint16_t kCimUint16 = 18;
inline constexpr std::uint16_t kCimUint32 = 19;
inline constexpr std::uint16_t kCimSint64 = 20;
inline constexpr std::uint16_t kCimUint64 = 21;
inline constexpr std::uint16_t kCimDatetime = 101;
inline constexpr std::uint16_t kCimReference = 102;
inline constexpr std::uint16_t kCimChar16 = 103;
/// Added to an element type for an array of it.
inline constexpr std::uint16_t kCimArray = 0x2000;

/// One element of a WMI array: text, integer, real or truth value.
using WmiScalar = std::variant<std::string, std::int64_t, double, bool>;

/// A property value in its WMI type. 64-bit integers arrive as decimal text, as WMI's
/// automation layer hands them over; the caller converts. Texts are valid UTF-8.
struct WmiValue {
  std::variant<std::monostate, std::string, std::int64_t, double, bool, std::vector<WmiScalar>>
      value;
  /// The property's CIM type as WMI declares it (kCim…), 0 when the source does not say.
  std::uint16_t cim_type = 0;

  bool is_null() const { return std::holds_alternative<std::monostate>(value); }
  const std::string* text() const { return std::get_if<std::string>(&value); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value); }
  const std::vector<WmiScalar>* list() const { return std::get_if<std::vector<WmiScalar>>(&value); }
};

/// One property object that `GetDeviceProperties` returns: the key asked, its DEVPROPTYPE code
/// and `Data` (text for 18, list of texts for 8210, bytes as integers for numeric types);
/// absent when the device has no value for the key (type 0).
struct WmiDeviceProperty {
  std::string key_name;
  std::uint32_t type = 0;
  std::optional<WmiValue> data;
};

/// One instance of a WMI class.
class WmiObject {
 public:
  virtual ~WmiObject() = default;
  /// The property `name` (letter case ignored). Throws WmiError when the instance has no such
  /// property; a property that holds NULL is the null value.
  virtual WmiValue get(std::string_view name) const = 0;
  /// The method `GetDeviceProperties` of a `Win32_PnPEntity`: one property object per key, in
  /// the order asked. Throws WmiError when the call fails.
  virtual std::vector<WmiDeviceProperty> get_device_properties(
      const std::vector<std::string>& keys) const = 0;
};

using WmiObjects = std::vector<std::shared_ptr<const WmiObject>>;

/// A connection to one WMI namespace of the local computer.
class WmiConnection {
 public:
  virtual ~WmiConnection() = default;
  /// Every instance of the class `name`, in WMI's enumeration order. Throws WmiError.
  virtual WmiObjects instances(std::string_view name) = 0;
  /// The instances a WQL query selects, in enumeration order. Throws WmiError.
  virtual WmiObjects query(std::string_view wql) = 0;
};

/// WMI on the local computer.
class Wmi {
 public:
  virtual ~Wmi() = default;
  /// Connects to `name_space` ("" is the default namespace, which holds the `Win32_` classes;
  /// "Microsoft/Windows/Storage" the storage classes). Throws WmiError.
  virtual std::unique_ptr<WmiConnection> connect(std::string_view name_space) = 0;
};

/// Windows' 128-bit identifier; the integers in little-endian order, 16 bytes.
struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};
  bool operator==(const GUID&) const = default;
};
static_assert(sizeof(GUID) == 16);

/// Windows' device property key: a format identifier and a property ID, 20 bytes.
struct DEVPROPKEY {
  GUID fmtid;
  std::uint32_t pid = 0;
  bool operator==(const DEVPROPKEY&) const = default;
};
static_assert(sizeof(DEVPROPKEY) == 20);

/// A device-node handle (`DEVINST`).
using DevInst = std::uint32_t;

/// Configuration Manager result codes (`CONFIGRET`) that the program and the replay name.
inline constexpr std::uint32_t kCrSuccess = 0;
inline constexpr std::uint32_t kCrOutOfMemory = 2;
inline constexpr std::uint32_t kCrInvalidDevNode = 5;
inline constexpr std::uint32_t kCrNoSuchDevNode = 13;
inline constexpr std::uint32_t kCrBufferSmall = 26;
inline constexpr std::uint32_t kCrNoSuchValue = 37;

/// The three Configuration Manager functions of `cfgmgr32.dll`, always with flags 0. Each
/// returns the function's CONFIGRET.
class DeviceNodes {
 public:
  virtual ~DeviceNodes() = default;
  /// `CM_Locate_DevNodeA`: the node of a device instance ID; `node` is set on success.
  virtual std::uint32_t locate(std::string_view device_id, DevInst& node) = 0;
  /// `CM_Get_Parent`: the parent of `node`; `parent` is set on success.
  virtual std::uint32_t parent(DevInst node, DevInst& parent) = 0;
  /// `CM_Get_DevNode_PropertyW`. `buffer` may be null; `size` is the buffer's size in bytes on
  /// entry and the value's size on return. Too small a buffer gives CR_BUFFER_SMALL (26) with
  /// `size` set to the size needed; success gives the type code, the bytes and their size.
  virtual std::uint32_t property(DevInst node, const DEVPROPKEY& key, std::uint32_t& type,
                                 std::uint8_t* buffer, std::uint32_t& size) = 0;
  /// `CM_Get_Device_IDW`: the device instance ID of `node` (UTF-8), set on success. Record mode
  /// names the parents it meets through it.
  virtual std::uint32_t device_id(DevInst node, std::string& id) = 0;
};

/// The registers after the CPUID instruction, in this order.
struct CPUID_struct {
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
};

/// The processor's CPUID instruction.
class Cpuid {
 public:
  virtual ~Cpuid() = default;
  /// The registers after CPUID ran with EAX = `leaf` and ECX = `subleaf`.
  virtual CPUID_struct cpuid(std::uint32_t leaf, std::uint32_t subleaf) = 0;
};

/// What the Windows manager reads through.
struct WindowsBackends {
  Wmi& wmi;
  DeviceNodes& nodes;
  Cpuid& cpuid;
};

}  // namespace corvane
