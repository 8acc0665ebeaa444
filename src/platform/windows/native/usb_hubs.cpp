#include "platform/windows/native/usb_hubs.h"

#include <windows.h>
// windows.h first: the others use its types; winioctl.h before usbioctl.h, whose codes it builds.
#include <winioctl.h>
// clang-format off
#include <cfgmgr32.h>
#include <usbioctl.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/windows/native/com_handles.h"

namespace corvane::windows {

namespace {

// GUID_DEVINTERFACE_USB_HOST_CONTROLLER (usbiodef.h), written out so that no GUID library is
// needed at link time.
const ::GUID kHostControllerInterface = {
    0x3abf6f2d, 0x71c4, 0x462a, {0x8a, 0x92, 0x1e, 0x68, 0x61, 0xe6, 0xaf, 0x27}};

// USB_PORT_PROPERTIES bits as Microsoft documents them; this MinGW names only the first two.
constexpr ULONG kPortIsUserConnectable = 1U << 0;
constexpr ULONG kPortConnectorIsTypeC = 1U << 3;
// USB_NODE_CONNECTION_INFORMATION_EX_V2_FLAGS: DeviceIsOperatingAtSuperSpeedPlusOrHigher.
constexpr ULONG kOperatingAtSuperSpeedPlus = 1U << 2;
// ERROR_INVALID_DATA: an answer shorter than its structure.
constexpr DWORD kShortAnswer = 13;

/// Windows' text for a Win32 error code, without its line break.
std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = to_utf8(std::wstring_view(buffer, length));
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

[[noreturn]] void raise(DWORD code) { throw UsbHubError(code, error_text(code)); }

/// A file handle that is closed once.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

std::unique_ptr<Handle> open_device(const std::wstring& path) {
  auto handle = std::make_unique<Handle>(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE,
                                                     nullptr, OPEN_EXISTING, 0, nullptr));
  if (!handle->valid()) raise(GetLastError());
  return handle;
}

/// Sends `code` with `buffer` as input and output; the bytes returned, or the failure raised.
DWORD control(HANDLE device, DWORD code, void* buffer, DWORD size) {
  DWORD returned = 0;
  if (!DeviceIoControl(device, code, buffer, size, buffer, size, &returned, nullptr)) {
    raise(GetLastError());
  }
  return returned;
}

/// The first member of a list of texts ended by two NULs; "" when the list is empty.
std::wstring first_of_list(const std::vector<wchar_t>& list) {
  return list.empty() ? std::wstring() : std::wstring(list.data());
}

/// The device interface path of the host controller `controller_id`.
std::wstring controller_interface(std::string_view controller_id) {
  std::wstring id = to_wide(controller_id);
  ::GUID guid = kHostControllerInterface;
  ULONG length = 0;
  CONFIGRET code = CM_Get_Device_Interface_List_SizeW(&length, &guid, id.data(),
                                                      CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
  if (code != CR_SUCCESS || length <= 1) raise(ERROR_FILE_NOT_FOUND);
  std::vector<wchar_t> list(length + 1, L'\0');
  code = CM_Get_Device_Interface_ListW(&guid, id.data(), list.data(), length,
                                       CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
  if (code != CR_SUCCESS) raise(ERROR_FILE_NOT_FOUND);
  return first_of_list(list);
}

/// A variable-length answer: the fixed part first tells the whole size (`ActualLength`), then
/// the request is sent again with room for all of it.
template <typename Fixed>
std::vector<std::uint8_t> sized_request(HANDLE hub, DWORD code, const Fixed& query) {
  Fixed first = query;
  const DWORD got = control(hub, code, &first, sizeof first);
  if (got < offsetof(Fixed, ActualLength) + sizeof first.ActualLength) raise(kShortAnswer);
  const std::size_t size = std::max<std::size_t>(first.ActualLength, sizeof(Fixed));
  std::vector<std::uint8_t> buffer(size + sizeof(wchar_t), 0);
  std::memcpy(buffer.data(), &query, sizeof query);
  const DWORD again = control(hub, code, buffer.data(), static_cast<DWORD>(size));
  if (again < sizeof(Fixed) - sizeof(WCHAR)) raise(kShortAnswer);
  return buffer;
}

/// The node whose driver key is `key`: the present USB devices are searched, as Windows keeps
/// no index from driver keys to nodes. "" when none has it.
std::string node_of_driver_key(const std::wstring& key) {
  const wchar_t* filter = L"USB";
  const ULONG flags = CM_GETIDLIST_FILTER_ENUMERATOR | CM_GETIDLIST_FILTER_PRESENT;
  ULONG length = 0;
  if (CM_Get_Device_ID_List_SizeW(&length, filter, flags) != CR_SUCCESS || length == 0) return {};
  std::vector<wchar_t> ids(length + 1, L'\0');
  if (CM_Get_Device_ID_ListW(filter, ids.data(), length, flags) != CR_SUCCESS) return {};
  for (const wchar_t* id = ids.data(); *id != L'\0'; id += wcslen(id) + 1) {
    DEVINST node = 0;
    if (CM_Locate_DevNodeW(&node, const_cast<wchar_t*>(id), CM_LOCATE_DEVNODE_NORMAL) !=
        CR_SUCCESS) {
      continue;
    }
    wchar_t driver[256] = {};
    ULONG size = sizeof driver;
    if (CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_DRIVER, nullptr, driver, &size, 0) !=
        CR_SUCCESS) {
      continue;
    }
    if (_wcsicmp(driver, key.c_str()) == 0) return to_utf8(id);
  }
  return {};
}

class NativeHub final : public UsbHub {
 public:
  NativeHub(std::unique_ptr<Handle> hub, std::string name)
      : hub_(std::move(hub)), name_(std::move(name)) {}

  std::string name() const override { return name_; }

  unsigned port_count() override {
    USB_NODE_INFORMATION info{};
    const DWORD got = control(hub_->get(), IOCTL_USB_GET_NODE_INFORMATION, &info, sizeof info);
    if (got < offsetof(USB_NODE_INFORMATION, u) + offsetof(USB_HUB_INFORMATION, HubDescriptor) +
                  offsetof(USB_HUB_DESCRIPTOR, bNumberOfPorts) + 1) {
      raise(kShortAnswer);
    }
    return info.u.HubInformation.HubDescriptor.bNumberOfPorts;
  }

  UsbConnectionInfo connection(unsigned port) override {
    // Room for the pipes of a busy device; only the fixed part is read.
    std::vector<std::uint8_t> buffer(sizeof(USB_NODE_CONNECTION_INFORMATION_EX) +
                                     32 * sizeof(USB_PIPE_INFO));
    auto* info = reinterpret_cast<USB_NODE_CONNECTION_INFORMATION_EX*>(buffer.data());
    info->ConnectionIndex = port;
    const DWORD got = control(hub_->get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX,
                              buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got < offsetof(USB_NODE_CONNECTION_INFORMATION_EX, PipeList)) raise(kShortAnswer);
    UsbConnectionInfo out;
    out.status = static_cast<std::uint32_t>(info->ConnectionStatus);
    out.vendor = info->DeviceDescriptor.idVendor;
    out.product = info->DeviceDescriptor.idProduct;
    out.speed = info->Speed;
    out.device_is_hub = info->DeviceIsHub != FALSE;
    return out;
  }

  UsbPortProtocols protocols(unsigned port) override {
    USB_NODE_CONNECTION_INFORMATION_EX_V2 info{};
    info.ConnectionIndex = port;
    info.Length = sizeof info;
    info.SupportedUsbProtocols.ul = 0x7;  // the caller understands USB 1.1, 2.0 and 3
    const DWORD got =
        control(hub_->get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, &info, sizeof info);
    if (got < sizeof info) raise(kShortAnswer);
    const ULONG protocols = info.SupportedUsbProtocols.ul;
    return UsbPortProtocols{(protocols & 0x1) != 0, (protocols & 0x2) != 0, (protocols & 0x4) != 0,
                            (info.Flags.ul & kOperatingAtSuperSpeedPlus) != 0};
  }

  UsbConnectorInfo connector(unsigned port) override {
    USB_PORT_CONNECTOR_PROPERTIES query{};
    query.ConnectionIndex = port;
    query.CompanionIndex = 0;
    const auto buffer = sized_request(hub_->get(), IOCTL_USB_GET_PORT_CONNECTOR_PROPERTIES, query);
    USB_PORT_CONNECTOR_PROPERTIES fixed{};
    std::memcpy(&fixed, buffer.data(), sizeof fixed);
    UsbConnectorInfo out;
    out.user_connectable = (fixed.UsbPortProperties.ul & kPortIsUserConnectable) != 0;
    out.type_c = (fixed.UsbPortProperties.ul & kPortConnectorIsTypeC) != 0;
    out.companion_port = fixed.CompanionPortNumber;
    if (out.companion_port != 0) {
      const auto* name = reinterpret_cast<const wchar_t*>(
          buffer.data() + offsetof(USB_PORT_CONNECTOR_PROPERTIES, CompanionHubSymbolicLinkName));
      out.companion_hub = to_utf8(name);
    }
    return out;
  }

  UsbDriverKey driver_key(unsigned port) override {
    USB_NODE_CONNECTION_DRIVERKEY_NAME query{};
    query.ConnectionIndex = port;
    const auto buffer =
        sized_request(hub_->get(), IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, query);
    const auto* name = reinterpret_cast<const wchar_t*>(
        buffer.data() + offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName));
    const std::wstring key(name);
    return UsbDriverKey{to_utf8(key), node_of_driver_key(key)};
  }

 private:
  std::unique_ptr<Handle> hub_;
  std::string name_;
};

}  // namespace

std::unique_ptr<UsbHub> NativeUsbHubs::open_root_hub(std::string_view controller_id) {
  const auto controller = open_device(controller_interface(controller_id));
  USB_ROOT_HUB_NAME first{};
  const DWORD got = control(controller->get(), IOCTL_USB_GET_ROOT_HUB_NAME, &first, sizeof first);
  if (got < sizeof first.ActualLength) raise(kShortAnswer);
  std::vector<std::uint8_t> buffer(
      std::max<std::size_t>(first.ActualLength, sizeof first) + sizeof(wchar_t), 0);
  control(controller->get(), IOCTL_USB_GET_ROOT_HUB_NAME, buffer.data(),
          static_cast<DWORD>(buffer.size() - sizeof(wchar_t)));
  const std::wstring name(
      reinterpret_cast<const wchar_t*>(buffer.data() + offsetof(USB_ROOT_HUB_NAME, RootHubName)));
  auto hub = open_device(L"\\\\.\\" + name);
  return std::make_unique<NativeHub>(std::move(hub), to_utf8(name));
}

}  // namespace corvane::windows
