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

/// A failed USB hub request or a hub that will not open: the Win32 error code and its text.
/// `what()` is "{message} (error {code})", or "error {code}" when there is no text.
class UsbHubError : public std::runtime_error {
 public:
  UsbHubError(std::uint32_t code, const std::string& message)
      : std::runtime_error(message.empty() ? "error " + std::to_string(code)
                                           : message + " (error " + std::to_string(code) + ")"),
        code_(code),
        message_(message) {}
  std::uint32_t code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  std::uint32_t code_;
  std::string message_;
};

/// Win32 error codes that the replay and the callers name.
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorGenFailure = 31;
inline constexpr std::uint32_t kErrorNotSupported = 50;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorFileNotFound = 2;

/// `IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX`: what sits in a port.
struct UsbConnectionInfo {
  /// `USB_CONNECTION_STATUS`: 0 nothing connected, 1 a device connected, others a failure of
  /// the device (enumeration failed, over-current, …).
  std::uint32_t status = 0;
  /// The attached device's descriptor: `idVendor`, `idProduct`.
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  /// `USB_DEVICE_SPEED`: 0 low, 1 full, 2 high, 3 SuperSpeed.
  std::uint8_t speed = 0;
  bool device_is_hub = false;
};

/// `IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2`: the protocols a port supports
/// (`USB_PROTOCOLS`) and how the attached device runs (its flags).
struct UsbPortProtocols {
  bool usb110 = false;
  bool usb200 = false;
  bool usb300 = false;
  /// `DeviceIsOperatingAtSuperSpeedPlusOrHigher`: 10 Gbit/s or more.
  bool super_speed_plus = false;
};

/// `IOCTL_USB_GET_PORT_CONNECTOR_PROPERTIES` with `CompanionIndex` 0.
struct UsbConnectorInfo {
  /// `USB_PORT_PROPERTIES`: `PortIsUserConnectable` (bit 0), `PortConnectorIsTypeC` (bit 3).
  bool user_connectable = false;
  bool type_c = false;
  /// The port of the other protocol that shares the connector: its number on its hub (0 when
  /// there is none) and that hub's symbolic link name ("USB#ROOT_HUB30#…#{f18a0e88-…}").
  std::uint16_t companion_port = 0;
  std::string companion_hub;
};

/// `IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME`: the attached device's driver key
/// ("{36fc9e60-c465-11cf-8056-444553540000}\0012") and the device instance ID of the node
/// whose `DEVPKEY_Device_Driver` it is ("" when no present node has it).
struct UsbDriverKey {
  std::string key;
  std::string node;
};

/// One opened root hub. Every request throws UsbHubError when the hub answers with a failure
/// or too short an answer; ports are numbered from 1.
class UsbHub {
 public:
  virtual ~UsbHub() = default;
  /// The hub's symbolic link name as `IOCTL_USB_GET_ROOT_HUB_NAME` gives it, without the "\\?\"
  /// prefix; other hubs' connector properties name it so.
  virtual std::string name() const = 0;
  /// `IOCTL_USB_GET_NODE_INFORMATION`: `bNumberOfPorts` of its hub descriptor.
  virtual unsigned port_count() = 0;
  virtual UsbConnectionInfo connection(unsigned port) = 0;
  virtual UsbPortProtocols protocols(unsigned port) = 0;
  virtual UsbConnectorInfo connector(unsigned port) = 0;
  virtual UsbDriverKey driver_key(unsigned port) = 0;
};

/// The USB hub I/O controls of the machine's host controllers.
class UsbHubs {
 public:
  virtual ~UsbHubs() = default;
  /// The root hub of the host controller whose device instance ID is `controller_id` (a PNP
  /// device ID), opened through the controller's device interface. Throws UsbHubError when the
  /// controller or its hub cannot be opened (no interface, access denied).
  virtual std::unique_ptr<UsbHub> open_root_hub(std::string_view controller_id) = 0;
};

/// What the Windows manager reads through. `hubs` may be absent: then no hub answers and the
/// USB controllers are listed without ports.
struct WindowsBackends {
  Wmi& wmi;
  DeviceNodes& nodes;
  Cpuid& cpuid;
  UsbHubs* hubs = nullptr;
};

}  // namespace corvane
