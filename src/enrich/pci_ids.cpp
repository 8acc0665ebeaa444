#include "enrich/pci_ids.h"

#include <stdexcept>
#include <string>

#include "core/app_info.h"
#include "core/debugger.h"
#include "core/style.h"
#include "enrich/web_text.h"
#include "sys/text.h"

namespace corvane {

namespace {

std::string_view before_first_tag(std::string_view line) { return line.substr(0, line.find('<')); }

void log_attempt(std::string_view dev, std::string_view ven) {
  Debugger.log_dbg(color_text("--> [DH/PID]: Attempting to find a match for:\n\t* Device ID: " +
                                  std::string(dev) + "\n\t* Vendor ID: " + std::string(ven),
                              "yellow"));
}

void log_not_fetched() {
  Debugger.log_dbg(
      color_text("--> [DH/PID]: Failed to fetch device with provided data – ignoring!\n", "red"));
}

void log_obtained(std::string_view device, std::string_view dev, std::string_view ven,
                  std::string_view type) {
  Debugger.log_dbg(color_text(
      "--> [DH/PID]: Obtained device '" + std::string(device) +
          "' using the following data:\n\t* Device ID: " + std::string(dev) +
          "\n\t* Vendor ID: " + std::string(ven) + "\n\t* Type: " + std::string(type) + "\n",
      "green"));
}

// IDs come from the system and are hex digits in practice; encoding keeps anything else from
// reshaping the request path.
std::string segment(std::string_view text) { return path_segment(text); }

std::string device_search_url(const Settings& settings, std::string_view dev, std::string_view ven,
                              std::string_view types) {
  return settings.devicehunt_url + "/search/type/" + segment(types) + "/vendor/" +
         segment(to_upper(ven)) + "/device/" + segment(to_upper(dev));
}

std::string repository_url(const Settings& settings, std::string_view dev, std::string_view ven) {
  return settings.pciids_url + "/read/PC/" + segment(ven) + "/" + segment(dev);
}

}  // namespace

PciName parse_device_search_page(std::string_view page) {
  const auto lines = split_lines(page);
  PciName found;
  const auto line_after = [&](std::size_t i) {
    if (i + 1 >= lines.size()) {
      throw std::runtime_error("device-search page ends with a marker line");
    }
    return std::string(before_first_tag(lines[i + 1]));
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string lower = to_lower(lines[i]);
    if (lower.find("--type-device") != std::string::npos) found.device = line_after(i);
    // A vendor on its own would name nobody's device.
    if (found.device && lower.find("--type-vendor") != std::string::npos) {
      found.vendor = line_after(i);
    }
  }
  return found;
}

std::optional<std::string> parse_repository_page(std::string_view page) {
  constexpr std::string_view kName = "Name: ";
  std::optional<std::string> name;
  for (const auto line : split_lines(page)) {
    const std::string lower = to_lower(line);
    if (lower.find("itemname") == std::string::npos || lower.find(">name") == std::string::npos) {
      continue;
    }
    const auto start = line.find(kName);
    if (start == std::string_view::npos) {
      throw std::runtime_error("PCI ID Repository name line without \"Name: \"");
    }
    const auto rest = line.substr(start + kName.size());
    name = std::string(rest.substr(0, rest.find(kName)));
  }
  return name;
}

PciName PCIIDs::get_item(std::string_view dev, std::string_view ven, std::string_view types) {
  auto found = get_item_dh(dev, ven, types);
  if (found.empty() && ven != "any") found = get_item_pi(dev, ven);
  return found;
}

PciName PCIIDs::get_item_dh(std::string_view dev, std::string_view ven, std::string_view types) {
  log_attempt(dev, ven);
  const std::string url = device_search_url(*settings_, dev, ven, types);
  const auto response = http_->get(url, useragent_header(), requests_timeout);
  if (response.status != 200) {
    log_not_fetched();
    return {};
  }
  auto found = parse_device_search_page(response.body);
  if (found.device) log_obtained(*found.device, dev, ven, types);
  return found;
}

PciName PCIIDs::get_item_pi(std::string_view dev, std::string_view ven) {
  log_attempt(dev, ven);
  const std::string url = repository_url(*settings_, dev, ven);
  const auto response = http_->get(url, useragent_header(), requests_timeout);
  if (response.status != 200) {
    log_not_fetched();
    return {};
  }
  auto name = parse_repository_page(response.body);
  if (!name) return {};
  log_obtained(*name, dev, ven, "PCI");
  return PciName{std::move(name), std::nullopt};
}

void PCIIDs::prefetch(const std::vector<PciLookup>& lookups) {
  if (http_ == nullptr) return;
  std::vector<HttpPrefetch> requests;
  for (const auto& l : lookups) {
    HttpPrefetch search{{device_search_url(*settings_, l.dev, l.ven, l.types), useragent_header(),
                         requests_timeout},
                        {}};
    if (l.ven != "any") {
      // The same test as get_item's: the search answered, and its page names nothing. A
      // failed request or a page that does not read raises there, and no fallback follows.
      search.then = [fallback = HttpRequest{repository_url(*settings_, l.dev, l.ven),
                                            useragent_header(), requests_timeout}](
                        const HttpOutcome& outcome) -> std::vector<HttpPrefetch> {
        if (!outcome.response) return {};
        if (outcome.response->status == 200 &&
            !parse_device_search_page(outcome.response->body).empty()) {
          return {};
        }
        return {HttpPrefetch{fallback, {}}};
      };
    }
    requests.push_back(std::move(search));
  }
  http_->prefetch(std::move(requests));
}

}  // namespace corvane
