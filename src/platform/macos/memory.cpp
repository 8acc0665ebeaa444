#include <utility>
#include <vector>

#include "platform/macos/mac_manager.h"
#include "platform/macos/mac_util.h"
#include "platform/macos/memory_sizes.h"
#include "sys/text.h"

namespace corvane::macos {

namespace {

constexpr std::string_view kDecodeFailed =
    "--> [MEMORY]: Failed to decode bytes of RAM module – critical! — (IOKit/Memory)";

/// What the first test on a property's lower-cased name makes of it.
enum class MemoryField { kNone, kType, kSlot, kSpeed, kManufacturer, kCapacity };

MemoryField field_of(std::string_view name) {
  const auto lower = to_lower(name);
  if (lower.find("dimm-types") != std::string::npos) return MemoryField::kType;
  if (lower.find("slot-names") != std::string::npos) return MemoryField::kSlot;
  if (lower.find("dimm-speeds") != std::string::npos) return MemoryField::kSpeed;
  if (lower.find("dimm-manufacturer") != std::string::npos) return MemoryField::kManufacturer;
  if (lower.find("reg") != std::string::npos) return MemoryField::kCapacity;
  return MemoryField::kNone;
}

bool is_size_property(std::string_view name) {
  return to_lower(name).find("reg") != std::string::npos;
}

bool is_part_numbers(std::string_view name) {
  return name.find("part-number") != std::string_view::npos;
}

}  // namespace

void MacHardwareManager::mem_info() {
  debug_line("--> [MEMORY]: Attempting to fetch RAM modules... — (IOKit)", "yellow");
  if (apple()) {
    debug_line("--> [MEMORY]: Unable to fetch RAM modules – RAM is built into the CPU! — (IOKit)",
               "red");
    return;
  }
  std::optional<NativeMap> properties;
  {
    const IoOwned node(registry_, registry_.io_registry_entry_from_path("IODeviceTree:/memory"));
    if (node) properties = entry_properties(registry_, node.get());
  }
  if (!properties || properties->empty()) {
    debug_line("--> [MEMORY]: Failed to fetch RAM modules – critical! — (IOKit)", "red");
    return;
  }
  debug_line("--> [MEMORY]: Successfully fetched RAM modules! — (IOKit)", "green");
  info["Memory"] = Report::array();

  const auto decode = [this](const std::string& name,
                             const NativeValue& value) -> std::optional<std::vector<std::string>> {
    try {
      const auto* bytes = value.bytes();
      if (bytes == nullptr) throw PropertyError("'" + name + "' is not a byte string");
      return memory_texts(*bytes);
    } catch (const PropertyError& e) {
      debug_failure(kDecodeFailed, e.what());
      ctx_.logger.warning(
          std::string("Failed to decode bytes for RAM module (IOKit/MemInfo)\n\t^^^^^^^^^") +
              e.what(),
          kMacLogTag);
      return std::nullopt;
    }
  };

  // The registry promises no order of the node's properties, while every other property is
  // applied by module position: the part numbers, which make the modules, are read first.
  std::vector<std::pair<std::string, Report>> modules;
  std::optional<std::size_t> count;
  for (const auto& [name, value] : *properties) {
    if (!is_part_numbers(name)) continue;
    if (const auto texts = decode(name, value)) {
      for (const auto& text : *texts) {
        debug_line("--> [MEMORY]: Obtained part-number of current RAM module! — (IOKit/Memory)",
                   "green");
        modules.emplace_back(text + " (Part-Number)", Report::object());
      }
      count = texts->size();
    }
    break;
  }

  std::vector<std::uint64_t> sizes;
  for (const auto& [name, value] : *properties) {
    if (is_part_numbers(name) || !is_size_property(name)) continue;
    if (const auto* bytes = value.bytes()) sizes = module_sizes_mb(*bytes);
    if (count && *count > 0 && sizes.size() < *count) {
      const std::string error = "no size for RAM module " + std::to_string(sizes.size() + 1) +
                                " of " + std::to_string(*count);
      debug_failure(
          "--> [MEMORY]: Failed to convert value to readable size – critical! — (IOKit/Memory)",
          error);
      ctx_.logger.error(
          "Failed to convert value to readable size (IOKit/MemInfo)\n\t^^^^^^^^^" + error,
          kMacLogTag);
      modules.clear();
    }
    break;
  }

  for (const auto& [name, value] : *properties) {
    if (is_part_numbers(name)) continue;
    if (!count || *count == 0) {
      debug_line(
          "--> [MEMORY]: No length specified for this RAM module – critical! — "
          "(IOKit/Memory)",
          "red");
      continue;
    }
    const auto field = field_of(name);
    if (field == MemoryField::kNone) {
      // Names, serial numbers and the like: decoded when they are bytes, used for nothing.
      if (value.bytes() != nullptr) decode(name, value);
      continue;
    }
    std::vector<std::string> texts;
    if (field != MemoryField::kCapacity) {
      auto decoded = decode(name, value);
      if (!decoded) continue;
      texts = std::move(*decoded);
    }
    for (std::size_t i = 0; i < *count; ++i) {
      if (i >= modules.size()) {
        debug_failure(
            "--> [MEMORY]: Couldn't properly determine information for current RAM module – "
            "critical! — (IOKit/Memory)",
            "list index out of range");
        ctx_.logger.warning(
            "Couldn't properly determine information for RAM modules (IOKit/MemInfo)", kMacLogTag);
        break;
      }
      Report& fields = modules[i].second;
      const std::string text = i < texts.size() ? texts[i] : std::string();
      switch (field) {
        case MemoryField::kType:
          debug_line("--> [MEMORY]: Obtained DIMM type of current RAM module! — (IOKit/Memory)",
                     "green");
          if (!text.empty()) fields["Type"] = text;
          break;
        case MemoryField::kSlot: {
          const auto slash = text.find('/');
          if (slash == std::string::npos || text.find('/', slash + 1) != std::string::npos) {
            const std::string error = "'" + text + "' does not hold exactly one '/'";
            debug_failure(
                "--> [MEMORY]: Failed to obtain location of current RAM module – ignoring! — "
                "(IOKit/Memory)",
                error);
            ctx_.logger.error(
                "Failed to obtain BANK/Channel values for RAM module! "
                "(IOKit/MemInfo)\n\t^^^^^^^^^" +
                    error,
                kMacLogTag);
            break;
          }
          fields["Slot"] = {{"Bank", text.substr(0, slash)}, {"Channel", text.substr(slash + 1)}};
          debug_line("--> [MEMORY]: Obtained location of current RAM module! — (IOKit/Memory)",
                     "green");
          break;
        }
        case MemoryField::kSpeed:
          debug_line("--> [MEMORY]: Obtained clock-speed of current RAM module! — (IOKit/Memory)",
                     "green");
          if (!text.empty()) fields["Frequency (MHz)"] = text;
          break;
        case MemoryField::kManufacturer:
          debug_line("--> [MEMORY]: Obtained manufacturer of current RAM module! — (IOKit/Memory)",
                     "green");
          if (!text.empty()) fields["Manufacturer"] = text;
          break;
        case MemoryField::kCapacity:
          debug_line(
              "--> [MEMORY]: Obtained capacity size (in MBs) of current RAM module! — "
              "(IOKit/Memory)",
              "green");
          if (i < sizes.size()) fields["Capacity"] = std::to_string(sizes[i]) + "MB";
          break;
        case MemoryField::kNone:
          break;
      }
    }
  }

  Report list = Report::array();
  for (auto& [name, fields] : modules) list.push_back(make_entry(name, std::move(fields)));
  info["Memory"] = std::move(list);
}

}  // namespace corvane::macos
