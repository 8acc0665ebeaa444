#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "sys/http_client.h"

namespace corvane {

/// Result of a device-name lookup: "device" and, from the device-search service only,
/// "vendor". Both absent means nothing was found.
struct PciName {
  std::optional<std::string> device;
  std::optional<std::string> vendor;
  bool empty() const { return !device && !vendor; }
};

/// Device names by PCI/USB vendor and device ID from the web. Keeps no state between calls.
/// Every lookup raises (std::runtime_error or HttpError) when a request fails or a page has an
/// unexpected shape; callers catch it and use their fallback names.
class PCIIDs {
 public:
  PCIIDs(HttpClient& http, const Settings& settings) : http_(&http), settings_(&settings) {}
  virtual ~PCIIDs() = default;

  /// Device-search service first; when it finds nothing and `ven` is not "any", the PCI ID
  /// Repository. `types` is "pci" or "usb".
  virtual PciName get_item(std::string_view dev, std::string_view ven = "any",
                           std::string_view types = "pci");
  virtual PciName get_item_dh(std::string_view dev, std::string_view ven, std::string_view types);
  virtual PciName get_item_pi(std::string_view dev, std::string_view ven);

 protected:
  PCIIDs() = default;  // for fakes

 private:
  HttpClient* http_ = nullptr;
  const Settings* settings_ = nullptr;
};

}  // namespace corvane
