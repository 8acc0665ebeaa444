#include "enrich/gpu_codename.h"

#include <algorithm>
#include <optional>

#include "core/debugger.h"
#include "core/style.h"
#include "sys/text.h"

namespace corvane {

namespace {

void say(std::string_view text, std::string_view color) {
  Debugger.log_dbg(color_text("--> [GpuCodenameManager]: " + std::string(text), color));
}

// The ID as a number when it is written as the tables write theirs: "0x" and four hexadecimal
// digits. Anything else matches no table, generated or not.
std::optional<std::uint16_t> table_id(std::string_view id) {
  if (id.size() != 6 || id.substr(0, 2) != "0x") return std::nullopt;
  std::uint16_t value = 0;
  for (const char c : id.substr(2)) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  return value;
}

struct Vendor {
  std::string_view id;         // as the tables write it
  std::string_view contained;  // what the vendor text must contain to choose this vendor
  std::string_view line;
  std::span<const GpuCodenameRecord> table;  // empty for Intel: it has only the generated one
  const GeneratedGpuTable* generated;
};

}  // namespace

std::string_view find_generated(const GeneratedGpuTable& table, std::uint16_t device) {
  const auto it = std::lower_bound(
      table.ids.begin(), table.ids.end(), device,
      [](const GeneratedGpuId& id, std::uint16_t wanted) { return id.device < wanted; });
  if (it == table.ids.end() || it->device != device || it->codename >= table.codenames.size()) {
    return {};
  }
  return table.codenames[it->codename];
}

std::string gpu(std::string_view dev, std::string_view ven) {
  if (dev.empty() || ven.empty()) {
    say("No device or vendor ID provided! Cannot determine GPU codename – critical!", "red");
    return {};
  }
  const std::string vendor = to_lower(ven);
  const std::string device = to_lower(dev);
  // The vendor only picks the table, AMD before NVIDIA before Intel; a vendor written without
  // "0x" picks it but then matches no record, because the records compare whole texts.
  const Vendor vendors[] = {
      {"0x1002", "1002", "AMD vendor detected!", gpu_tables::amd, &gpu_tables::amd_generated},
      {"0x10de", "10de", "NVIDIA vendor detected!", gpu_tables::nvidia,
       &gpu_tables::nvidia_generated},
      {"0x8086", "8086", "Intel vendor detected!", {}, &gpu_tables::intel_generated},
  };
  const auto chosen = std::find_if(std::begin(vendors), std::end(vendors), [&](const Vendor& v) {
    return vendor.find(v.contained) != std::string::npos;
  });
  if (chosen == std::end(vendors)) {
    say("Couldn't determine vendor – critical!", "red");
    return {};
  }
  say(chosen->line, "green");
  say("Preliminary checks passed; attempting to fetch codename...", "yellow");

  std::string codename;
  for (const auto& record : chosen->table) {
    const auto match = std::find_if(record.ids.begin(), record.ids.end(), [&](const GpuId& id) {
      return id.vendor == vendor && id.device == device;
    });
    if (match != record.ids.end()) {
      codename = std::string(record.codename);
      break;
    }
  }
  if (codename.empty() && vendor == chosen->id) {
    if (const auto id = table_id(device)) {
      codename = std::string(find_generated(*chosen->generated, *id));
    }
  }
  if (!codename.empty()) say("Successfully obtained codename '" + codename + "'!", "green");
  return codename;
}

}  // namespace corvane
