#include <charconv>

#include "platform/windows/win_util.h"
#include "platform/windows/windows_manager.h"
#include "platform/windows/wmi_tables.h"
#include "sys/text.h"

namespace corvane::windows {

namespace {

constexpr std::uint64_t kMebibyte = 1048576;

/// `Capacity` in bytes: WMI hands this uint64 over as decimal text.
std::uint64_t capacity_bytes(const WmiValue& value) {
  if (const auto* number = value.integer(); number && *number >= 0) {
    return static_cast<std::uint64_t>(*number);
  }
  if (const auto* text = value.text()) {
    std::uint64_t bytes = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), bytes);
    if (!text->empty() && ec == std::errc() && end == text->data() + text->size()) return bytes;
  }
  throw std::runtime_error("Capacity is not a whole number of bytes");
}

/// Bytes as mebibytes, rounded to the nearest whole number with a half to the even neighbour.
std::uint64_t round_mebibytes(std::uint64_t bytes) {
  const std::uint64_t whole = bytes / kMebibyte;
  const std::uint64_t rest = bytes % kMebibyte;
  if (rest * 2 > kMebibyte || (rest * 2 == kMebibyte && whole % 2 == 1)) return whole + 1;
  return whole;
}

/// A value in its text form as the tree shows it: the null value is "None".
std::string value_text(const WmiValue& value) {
  if (value.is_null()) return "None";
  const Report as_report = to_report(value);
  return as_report.is_string() ? as_report.get<std::string>() : as_report.dump();
}

}  // namespace

void WindowsHardwareManager::mem_info() {
  debug_line("--> [MEMORY]: Attempting to fetch RAM modules... — (WMI)", "yellow");
  WmiObjects modules;
  try {
    modules = c_->instances("Win32_PhysicalMemory");
  } catch (const std::exception& e) {
    debug_failure("--> [MEMORY]: Failed to fetch RAM modules – critical! — (WMI)", e.what());
    ctx_.logger.critical(
        std::string("Failed to obtain list of RAM modules (WMI)\n\t^^^^^^^^^") + e.what(),
        kWinLogTag);
    return;
  }
  debug_line("--> [MEMORY]: Successfully fetched RAM modules! — (WMI)", "green");

  info["Memory"] = Report::array();
  for (const auto& module : modules) {
    debug_line("--> [MEMORY]: Attempting to fetch information about RAM module... — (WMI)",
               "yellow");
    try {
      if (!module) throw std::runtime_error("no instance");
      const WmiValue bank = module->get("BankLabel");
      const WmiValue capacity = module->get("Capacity");
      const WmiValue locator = module->get("DeviceLocator");
      const WmiValue manufacturer = module->get("Manufacturer");
      const WmiValue type = module->get("SMBIOSMemoryType");
      const WmiValue speed = module->get("ConfiguredClockSpeed");
      const auto part = get_text(*module, "PartNumber");
      if (!part) throw std::runtime_error("PartNumber is null");
      const std::uint64_t bytes = capacity_bytes(capacity);
      debug_line("--> [MEMORY]: Successfully fetched information about RAM module! — (WMI)",
                 "green");

      std::optional<std::string_view> type_text;
      if (const auto* code = type.integer()) type_text = memory_type(*code);
      Report fields = Report::object();
      fields["Type"] = std::string(type_text.value_or("Unknown"));
      fields["Slot"] = Report::object();
      fields["Slot"]["Bank"] = to_report(bank);
      fields["Slot"]["Channel"] = to_report(locator);
      fields["Frequency (MHz)"] = value_text(speed) + " MHz";
      fields["Manufacturer"] = to_report(manufacturer);
      fields["Capacity"] = std::to_string(round_mebibytes(bytes)) + "MB";
      info["Memory"].push_back(
          make_entry(std::string(trim(*part)) + " (Part-Number)", std::move(fields)));
    } catch (const std::exception& e) {
      debug_failure("--> [MEMORY]: Failed to fetch information about RAM module! — (WMI)",
                    e.what());
      ctx_.logger.critical(
          std::string("Failed to obtain information about RAM module (WMI)\n\t^^^^^^^^^") +
              e.what(),
          kWinLogTag);
    }
  }
}

}  // namespace corvane::windows
