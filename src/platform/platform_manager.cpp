#include "platform/platform_manager.h"

#include <algorithm>

#include "core/debugger.h"
#include "sys/interrupt.h"

namespace corvane {

std::string PlatformManager::board_debug_line() const {
  return "--> [" + std::string(tag()) + "]: Attempting to fetch Baseboard information...";
}

void PlatformManager::dump() { run_categories(false); }

void PlatformManager::rehearse_lookups() { run_categories(true); }

void PlatformManager::run_categories(bool rehearsal) {
  const auto off = [this](std::string_view name) {
    return std::find(ctx_.off_data.begin(), ctx_.off_data.end(), name) != ctx_.off_data.end();
  };
  const std::string prefix = "--> [" + std::string(tag()) + "]: Attempting to fetch ";
  struct Row {
    std::string_view category;
    std::string debug_line;
    void (PlatformManager::*operation)();
    bool looks_up = true;  // device names from the web
  };
  const Row rows[] = {
      {"CPU", prefix + "CPU information...", &PlatformManager::cpu_info, false},
      {board_category(), board_debug_line(), &PlatformManager::mobo_info, false},
      {"GPU", prefix + "GPU information...", &PlatformManager::gpu_info},
      {"Memory", prefix + "RAM information...", &PlatformManager::mem_info, false},
      {"Network", prefix + "NIC information...", &PlatformManager::net_info},
      {"Audio", prefix + "Audio information...", &PlatformManager::audio_info},
      {"Input", prefix + "Input device information...", &PlatformManager::input_info},
      {"Storage", prefix + "Storage information...", &PlatformManager::storage_info},
  };
  for (const auto& row : rows) {
    throw_if_interrupted();
    if (off(row.category)) continue;
    // The command line switches the board off as "Motherboard" on every system.
    if (row.category == "Vendor" && off("Motherboard")) continue;
    if (is_filled(info, row.category)) continue;
    if (rehearsal) {
      if (row.looks_up) (this->*row.operation)();
      continue;
    }
    if (row.operation != &PlatformManager::cpu_info && ctx_.lookups_due) ctx_.lookups_due();
    Debugger.log_dbg(row.debug_line);
    (this->*row.operation)();
    Debugger.log_dbg();
  }
  if (rehearsal) return;
  if (ctx_.after_dump != nullptr) ctx_.after_dump->dump_completed(ctx_.logger, ctx_.console);
}

}  // namespace corvane
