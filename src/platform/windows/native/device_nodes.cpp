#include "platform/windows/native/device_nodes.h"

#include <windows.h>
// windows.h first: cfgmgr32.h uses its types.
#include <cfgmgr32.h>
#include <devpropdef.h>

#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/windows/native/com_handles.h"

namespace corvane::windows {

namespace {

::DEVPROPKEY to_native(const corvane::DEVPROPKEY& key) {
  ::DEVPROPKEY out{};
  out.fmtid.Data1 = key.fmtid.Data1;
  out.fmtid.Data2 = key.fmtid.Data2;
  out.fmtid.Data3 = key.fmtid.Data3;
  std::memcpy(out.fmtid.Data4, key.fmtid.Data4, sizeof out.fmtid.Data4);
  out.pid = key.pid;
  return out;
}

}  // namespace

std::uint32_t NativeDeviceNodes::locate(std::string_view device_id, DevInst& node) {
  // The ID as a terminated string; the function takes it as a non-const pointer.
  std::string id(device_id);
  DEVINST found = 0;
  const CONFIGRET code = CM_Locate_DevNodeA(&found, id.data(), CM_LOCATE_DEVNODE_NORMAL);
  if (code == CR_SUCCESS) node = found;
  return code;
}

std::uint32_t NativeDeviceNodes::parent(DevInst node, DevInst& parent) {
  DEVINST found = 0;
  const CONFIGRET code = CM_Get_Parent(&found, node, 0);
  if (code == CR_SUCCESS) parent = found;
  return code;
}

std::uint32_t NativeDeviceNodes::property(DevInst node, const DEVPROPKEY& key, std::uint32_t& type,
                                          std::uint8_t* buffer, std::uint32_t& size) {
  const ::DEVPROPKEY native_key = to_native(key);
  DEVPROPTYPE native_type = 0;
  ULONG native_size = buffer == nullptr ? 0 : size;
  const CONFIGRET code =
      CM_Get_DevNode_PropertyW(node, &native_key, &native_type, buffer, &native_size, 0);
  size = native_size;
  if (code == CR_SUCCESS) type = native_type;
  return code;
}

std::uint32_t NativeDeviceNodes::device_id(DevInst node, std::string& id) {
  wchar_t buffer[MAX_DEVICE_ID_LEN + 1] = {};
  const CONFIGRET code = CM_Get_Device_IDW(node, buffer, MAX_DEVICE_ID_LEN + 1, 0);
  if (code == CR_SUCCESS) id = to_utf8(buffer);
  return code;
}

CPUID_struct NativeCpuid::cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
  CPUID_struct out;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid_count(leaf, subleaf, eax, ebx, ecx, edx);
  out = CPUID_struct{eax, ebx, ecx, edx};
#else
  (void)leaf;
  (void)subleaf;
#endif
  return out;
}

}  // namespace corvane::windows
