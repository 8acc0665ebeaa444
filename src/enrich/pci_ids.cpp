#include "enrich/pci_ids.h"

namespace corvane {

// Filled in by the web-enrichment work; until then nothing is found.
PciName PCIIDs::get_item(std::string_view dev, std::string_view ven, std::string_view types) {
  auto found = get_item_dh(dev, ven, types);
  if (found.empty() && ven != "any") found = get_item_pi(dev, ven);
  return found;
}

PciName PCIIDs::get_item_dh(std::string_view, std::string_view, std::string_view) { return {}; }

PciName PCIIDs::get_item_pi(std::string_view, std::string_view) { return {}; }

}  // namespace corvane
