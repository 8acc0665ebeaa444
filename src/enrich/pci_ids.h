#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// One device-name lookup as `get_item` takes it.
struct PciLookup {
  std::string dev;
  std::string ven = "any";
  std::string types = "pci";
};

/// Device names by PCI/USB vendor and device ID from the web. Keeps no state between calls;
/// the HTTP client underneath keeps its connections, so a run's lookups to one host share one.
/// Every lookup raises (std::runtime_error or HttpError) when a request fails or a page has an
/// unexpected shape; callers catch it and use their fallback names.
class PCIIDs {
 public:
  PCIIDs(HttpClient& http, const Settings& settings) : http_(&http), settings_(&settings) {}
  virtual ~PCIIDs() = default;

  /// Device-search service first; when it finds nothing and `ven` is not "any", the PCI ID
  /// Repository. `dev` and `ven` are hexadecimal IDs without "0x"; `types` is "pci" or "usb".
  virtual PciName get_item(std::string_view dev, std::string_view ven = "any",
                           std::string_view types = "pci");
  /// The device-search service alone: device and, after it, vendor; empty when not found.
  virtual PciName get_item_dh(std::string_view dev, std::string_view ven, std::string_view types);
  /// The PCI ID Repository alone (always its PCI section): device only; empty when not found.
  virtual PciName get_item_pi(std::string_view dev, std::string_view ven);

  /// Starts, side by side, the requests that `get_item` will make for `lookups` (called later in
  /// the same order): each device search at once, and a PCI ID Repository request only once
  /// its device search has answered that it knows nothing, as `get_item` goes on. The lookups
  /// themselves then read those answers; what they show and raise is unchanged.
  void prefetch(const std::vector<PciLookup>& lookups);

 protected:
  PCIIDs() = default;  // for fakes

 private:
  HttpClient* http_ = nullptr;
  const Settings* settings_ = nullptr;
};

/// Reads a device-search result page: the line after the last "--type-device" marker line
/// (any letter case) is the device, the line after a later "--type-vendor" marker the vendor,
/// each cut before its first "<". Throws std::runtime_error when a marker that counts is the
/// page's last line.
PciName parse_device_search_page(std::string_view page);

/// Reads a PCI ID Repository page: the text after "Name: " on the last "itemname" line.
/// Absent when there is no such line; throws std::runtime_error when one lacks "Name: ".
std::optional<std::string> parse_repository_page(std::string_view page);

}  // namespace corvane
