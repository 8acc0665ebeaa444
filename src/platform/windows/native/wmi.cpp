#include "platform/windows/native/wmi.h"

#include <wbemcli.h>

#include <algorithm>

#include "platform/windows/native/com_handles.h"
#include "platform/windows/native/variant_value.h"

namespace corvane::windows {

namespace {

constexpr long kEnumerationFlags = WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY;

[[noreturn]] void fail(HRESULT hr) { throw wmi_error(hr); }

/// WMI's status codes are an enumeration above LONG's range; their HRESULT bits.
HRESULT wbem(WBEMSTATUS status) { return static_cast<HRESULT>(static_cast<std::uint32_t>(status)); }

// WBEM_INFINITE, which the enumeration's type cannot hold as LONG.
constexpr LONG kWaitForever = -1;

void check(HRESULT hr) {
  if (FAILED(hr)) fail(hr);
}

/// A connected namespace, kept alive by every object read from it (GetDeviceProperties runs
/// through it).
struct Services {
  std::shared_ptr<ComApartment> apartment;
  ComPtr<IWbemServices> services;
};

/// A property of `object` as COM returned it, with its CIM type.
WmiValue read_property(IWbemClassObject* object, std::string_view name) {
  Variant value;
  CIMTYPE type = 0;
  const std::wstring wide = to_wide(name);
  check(object->Get(wide.c_str(), 0, value.put(), &type, nullptr));
  return to_wmi_value(*value, type);
}

/// A SAFEARRAY of BSTRs holding `texts`.
SAFEARRAY* text_array(const std::vector<std::string>& texts) {
  SafeArray array(SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size())));
  if (array.get() == nullptr) fail(E_OUTOFMEMORY);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const Bstr text(to_wide(texts[i]));
    LONG index = static_cast<LONG>(i);
    check(SafeArrayPutElement(array.get(), &index, text.get()));  // copies the string
  }
  return array.release();
}

class NativeObject final : public WmiObject {
 public:
  NativeObject(std::shared_ptr<const Services> services, ComPtr<IWbemClassObject> object)
      : services_(std::move(services)), object_(std::move(object)) {}

  WmiValue get(std::string_view name) const override { return read_property(object_.get(), name); }

  std::vector<WmiDeviceProperty> get_device_properties(
      const std::vector<std::string>& keys) const override {
    Variant path;
    check(object_->Get(L"__PATH", 0, path.put(), nullptr, nullptr));
    if (V_VT(&*path) != VT_BSTR) fail(wbem(WBEM_E_INVALID_OBJECT_PATH));

    ComPtr<IWbemClassObject> definition;
    const Bstr class_name(L"Win32_PnPEntity");
    check(services_->services->GetObject(class_name.get(), 0, nullptr, definition.put(), nullptr));
    ComPtr<IWbemClassObject> signature;
    check(definition->GetMethod(L"GetDeviceProperties", 0, signature.put(), nullptr));
    if (!signature) fail(wbem(WBEM_E_INVALID_METHOD_PARAMETERS));
    ComPtr<IWbemClassObject> in;
    check(signature->SpawnInstance(0, in.put()));
    Variant key_list;
    V_VT(key_list.get()) = VT_ARRAY | VT_BSTR;
    V_ARRAY(key_list.get()) = text_array(keys);
    check(in->Put(L"devicePropertyKeys", 0, key_list.get(), 0));

    ComPtr<IWbemClassObject> out;
    const Bstr method(L"GetDeviceProperties");
    check(services_->services->ExecMethod(V_BSTR(&*path), method.get(), 0, nullptr, in.get(),
                                          out.put(), nullptr));
    if (!out) fail(wbem(WBEM_E_FAILED));
    Variant result;
    if (SUCCEEDED(out->Get(L"ReturnValue", 0, result.put(), nullptr, nullptr)) &&
        V_VT(&*result) == VT_I4 && V_I4(&*result) != 0) {
      fail(HRESULT_FROM_WIN32(static_cast<unsigned long>(V_I4(&*result))));
    }
    Variant found;
    check(out->Get(L"deviceProperties", 0, found.put(), nullptr, nullptr));
    return properties(*found, keys);
  }

 private:
  /// The method's property objects, one per key in the order asked (a key the method did not
  /// answer has type 0 and no data).
  static std::vector<WmiDeviceProperty> properties(const VARIANT& found,
                                                   const std::vector<std::string>& keys) {
    std::vector<WmiDeviceProperty> out;
    for (const auto& key : keys) out.push_back(WmiDeviceProperty{key, 0, std::nullopt});
    const VARTYPE vt = V_VT(&found);
    if (vt == VT_NULL || vt == VT_EMPTY) return out;
    if (vt != (VT_ARRAY | VT_UNKNOWN) && vt != (VT_ARRAY | VT_DISPATCH)) fail(kBadVariantType);
    SAFEARRAY* array = V_ARRAY(&found);
    if (array == nullptr || SafeArrayGetDim(array) != 1) return out;
    LONG lower = 0;
    LONG upper = -1;
    check(SafeArrayGetLBound(array, 1, &lower));
    check(SafeArrayGetUBound(array, 1, &upper));
    for (LONG i = lower; i <= upper; ++i) {
      ComPtr<IUnknown> element;
      check(SafeArrayGetElement(array, &i, element.put_void()));
      if (!element) continue;
      ComPtr<IWbemClassObject> object;
      check(element->QueryInterface(IID_IWbemClassObject, object.put_void()));
      const WmiValue key = read_property(object.get(), "KeyName");
      if (!key.text()) continue;
      const auto slot = std::find_if(out.begin(), out.end(), [&](const WmiDeviceProperty& p) {
        return !p.data && p.type == 0 && p.key_name == *key.text();
      });
      if (slot == out.end()) continue;
      const WmiValue type = read_property(object.get(), "Type");
      slot->type = type.integer() ? static_cast<std::uint32_t>(*type.integer()) : 0;
      Variant data;
      CIMTYPE data_type = 0;
      if (SUCCEEDED(object->Get(L"Data", 0, data.put(), &data_type, nullptr))) {
        WmiValue value = to_wmi_value(*data, data_type);
        if (!value.is_null()) slot->data = std::move(value);
      }
    }
    return out;
  }

  std::shared_ptr<const Services> services_;
  ComPtr<IWbemClassObject> object_;
};

class NativeConnection final : public WmiConnection {
 public:
  explicit NativeConnection(std::shared_ptr<const Services> services)
      : services_(std::move(services)) {}

  WmiObjects instances(std::string_view name) override {
    const Bstr class_name(to_wide(name));
    ComPtr<IEnumWbemClassObject> enumerator;
    check(services_->services->CreateInstanceEnum(class_name.get(), kEnumerationFlags, nullptr,
                                                  enumerator.put()));
    return collect(enumerator);
  }

  WmiObjects query(std::string_view wql) override {
    const Bstr language(L"WQL");
    const Bstr text(to_wide(wql));
    ComPtr<IEnumWbemClassObject> enumerator;
    check(services_->services->ExecQuery(language.get(), text.get(), kEnumerationFlags, nullptr,
                                         enumerator.put()));
    return collect(enumerator);
  }

 private:
  /// Every object of a forward-only enumerator, in its order; a failure part-way fails all.
  WmiObjects collect(const ComPtr<IEnumWbemClassObject>& enumerator) const {
    WmiObjects out;
    if (!enumerator) return out;
    while (true) {
      ComPtr<IWbemClassObject> object;
      ULONG returned = 0;
      const HRESULT hr = enumerator->Next(kWaitForever, 1, object.put(), &returned);
      if (FAILED(hr)) fail(hr);
      if (returned == 0 || !object) break;
      out.push_back(std::make_shared<NativeObject>(services_, std::move(object)));
    }
    return out;
  }

  std::shared_ptr<const Services> services_;
};

}  // namespace

ComApartment::ComApartment() : status_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {
  // Another part of the process chose the apartment already: COM is usable, not ours to end.
  if (status_ == RPC_E_CHANGED_MODE) {
    status_ = S_OK;
    return;
  }
  if (FAILED(status_)) return;
  initialised_ = true;
  const HRESULT security =
      CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  if (FAILED(security) && security != RPC_E_TOO_LATE) status_ = security;
}

ComApartment::~ComApartment() {
  if (initialised_) CoUninitialize();
}

std::wstring namespace_path(std::string_view name) {
  std::wstring path = to_wide(name);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  const auto first = path.find_first_not_of(L'\\');
  if (first == std::wstring::npos) return L"ROOT\\CIMV2";
  path = path.substr(first, path.find_last_not_of(L'\\') - first + 1);
  std::wstring lower = path;
  for (auto& c : lower) c = static_cast<wchar_t>(towlower(c));
  if (lower != L"root" && lower.rfind(L"root\\", 0) != 0) path = L"ROOT\\" + path;
  return path;
}

struct NativeWmi::Locator {
  ComPtr<IWbemLocator> locator;
};

NativeWmi::NativeWmi(std::shared_ptr<ComApartment> apartment)
    : apartment_(std::move(apartment)), locator_(std::make_unique<Locator>()) {}

NativeWmi::~NativeWmi() = default;

std::unique_ptr<WmiConnection> NativeWmi::connect(std::string_view name_space) {
  check(apartment_->status());
  if (!locator_->locator) {
    check(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                           locator_->locator.put_void()));
  }
  auto services = std::make_shared<Services>();
  services->apartment = apartment_;
  const Bstr path(namespace_path(name_space));
  check(locator_->locator->ConnectServer(path.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                         services->services.put()));
  check(CoSetProxyBlanket(services->services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                          RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE));
  return std::make_unique<NativeConnection>(std::move(services));
}

}  // namespace corvane::windows
