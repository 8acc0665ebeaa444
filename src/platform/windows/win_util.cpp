#include "platform/windows/win_util.h"

#include <algorithm>
#include <stdexcept>

#include "core/debugger.h"
#include "core/style.h"
#include "enrich/fallback_names.h"
#include "enrich/regex.h"

namespace corvane::windows {

void debug_line(std::string_view text, std::string_view color) {
  Debugger.log_dbg(color_text(text, color));
}

void debug_failure(std::string_view text, std::string_view error) {
  Debugger.log_dbg(color_text(text, "red") + "\n\t^^^^^^^" + std::string(error));
}

std::optional<std::string> get_text(const WmiObject& object, std::string_view name) {
  const WmiValue value = object.get(name);
  if (value.is_null()) return std::nullopt;
  if (const auto* text = value.text()) return *text;
  throw std::runtime_error(std::string(name) + " is not a text");
}

namespace {

Report scalar_to_report(const WmiScalar& scalar) {
  return std::visit([](const auto& v) { return Report(v); }, scalar);
}

}  // namespace

Report to_report(const WmiValue& value) {
  struct Visitor {
    Report operator()(std::monostate) const { return nullptr; }
    Report operator()(const std::string& v) const { return v; }
    Report operator()(std::int64_t v) const { return v; }
    Report operator()(double v) const { return v; }
    Report operator()(bool v) const { return v; }
    Report operator()(const std::vector<WmiScalar>& list) const {
      Report out = Report::array();
      for (const auto& item : list) out.push_back(scalar_to_report(item));
      return out;
    }
  };
  return std::visit(Visitor{}, value.value);
}

const WmiObject& first_instance(const WmiObjects& objects, std::string_view class_name) {
  if (objects.empty() || !objects.front()) {
    throw std::runtime_error("no instance of " + std::string(class_name));
  }
  return *objects.front();
}

namespace {

/// "VEN_10DE" gives "10DE": the text between the first "_" and the next one (or the end).
std::string between_underscores(std::string_view half) {
  const auto first = half.find('_');
  if (first == std::string_view::npos) return {};
  const auto rest = half.substr(first + 1);
  return std::string(rest.substr(0, rest.find('_')));
}

std::optional<PnpIds> split_match(const Regex& pattern, std::string_view pnp_id) {
  const auto found = pattern.search(pnp_id);
  if (!found) return std::nullopt;
  const auto amp = found->find('&');
  return PnpIds{"0x" + between_underscores(found->substr(0, amp)),
                "0x" + between_underscores(found->substr(amp + 1)), found->starts_with("VID_")};
}

}  // namespace

std::optional<PnpIds> gpu_ids(std::string_view pnp_id) {
  static const Regex kPattern(R"((VEN_(\d|\w){4})\&(DEV_(\d|\w){4}))");
  return split_match(kPattern, pnp_id);
}

std::optional<PnpIds> pci_or_usb_ids(std::string_view pnp_id) {
  static const Regex kPattern(
      R"(((VEN_(\d|\w){4})\&(DEV_(\d|\w){4}))|((VID_(\d|\w){4})\&(PID_(\d|\w){4})))");
  return split_match(kPattern, pnp_id);
}

namespace {

// The identifier as the lookup takes it: "0x10DE" gives "10DE".
std::string_view without_hex(std::string_view id) {
  return id.substr(std::min<std::size_t>(2, id.size()));
}

}  // namespace

std::string listed_name_or(const PnpIds& pnp, std::string_view fallback, std::string_view tag) {
  auto listed =
      ids::name_in_place_of_fallback(pnp.usb ? ids::Bus::kUsb : ids::Bus::kPci,
                                     without_hex(pnp.vendor), without_hex(pnp.device), tag);
  return listed ? std::move(*listed) : std::string(fallback);
}

void add_win_paths(Report& fields, const std::string& pci_path, const std::string& acpi_path) {
  if (!pci_path.empty()) fields["PCI Path"] = pci_path;
  if (!acpi_path.empty()) fields["ACPI Path"] = acpi_path;
}

}  // namespace corvane::windows
