#include "platform/platform_manager.h"

#include <algorithm>
#include <utility>

#include "core/debugger.h"
#include "sys/interrupt.h"

namespace corvane {

namespace {

// The same context with `pci` in place of its own.
ManagerContext with_pci(ManagerContext ctx, PCIIDs& pci) {
  return ManagerContext{ctx.info,           pci,
                        ctx.logger,         ctx.offline,
                        ctx.off_data,       ctx.console,
                        ctx.settings,       std::move(ctx.codename),
                        ctx.after_dump,     std::move(ctx.lookups_ahead)};
}

// Debug output off for as long as this lives.
class QuietDebug {
 public:
  QuietDebug() : was_(Debugger.debug) { Debugger.toggle(false); }
  ~QuietDebug() { Debugger.toggle(was_); }
  QuietDebug(const QuietDebug&) = delete;
  QuietDebug& operator=(const QuietDebug&) = delete;

 private:
  bool was_;
};

}  // namespace

PciName PlatformManager::PlanningLookups::get_item(std::string_view dev, std::string_view ven,
                                                   std::string_view types) {
  if (!planning) return run_.get_item(dev, ven, types);
  noted.push_back({std::string(dev), std::string(ven), std::string(types)});
  return {};
}

PciName PlatformManager::PlanningLookups::get_item_dh(std::string_view dev, std::string_view ven,
                                                      std::string_view types) {
  if (!planning) return run_.get_item_dh(dev, ven, types);
  return {};
}

PciName PlatformManager::PlanningLookups::get_item_pi(std::string_view dev, std::string_view ven) {
  if (!planning) return run_.get_item_pi(dev, ven);
  return {};
}

PlatformManager::PlatformManager(ManagerContext ctx)
    : lookups_(ctx.pci), ctx_(with_pci(std::move(ctx), lookups_)), info(ctx_.info) {
  if (ctx_.lookups_ahead && ctx_.codename) {
    // The lookups ahead overlap the codename lookup, the processor step's last act: every
    // decision of that step is made by then.
    ctx_.codename = [this, inner = std::move(ctx_.codename)](std::string_view name,
                                                             std::string_view vendor) {
      start_lookups_ahead();
      return inner(name, vendor);
    };
  }
}

std::string PlatformManager::board_debug_line() const {
  return "--> [" + std::string(tag()) + "]: Attempting to fetch Baseboard information...";
}

void PlatformManager::dump() {
  plan_due_ = static_cast<bool>(ctx_.lookups_ahead);
  run_categories(Pass::kRun);
}

void PlatformManager::start_lookups_ahead() {
  if (!plan_due_) return;
  plan_due_ = false;
  auto plan = plan_lookups();
  if (!plan.empty()) ctx_.lookups_ahead(std::move(plan));
}

std::vector<PciLookup> PlatformManager::plan_lookups() {
  // The plan is the run's own steps on the same data and the same manager, so it follows every
  // condition they follow: offline, the switched-off categories, the Mac's maker, a category
  // that ends early. No step chooses what to look up next from a name it was given, so
  // answering with nothing changes no choice.
  const Report before = info;
  lookups_.noted.clear();
  lookups_.planning = true;
  {
    const Logger::Hold hold(ctx_.logger);
    const QuietDebug quiet;
    try {
      run_categories(Pass::kPlan);
    } catch (...) {
      // The run stops at the same point: the lookups before it are made all the same, and
      // none after it.
    }
  }
  lookups_.planning = false;
  info = before;
  return std::exchange(lookups_.noted, {});
}

void PlatformManager::run_categories(Pass pass) {
  const auto off = [this](std::string_view name) {
    return std::find(ctx_.off_data.begin(), ctx_.off_data.end(), name) != ctx_.off_data.end();
  };
  const std::string prefix = "--> [" + std::string(tag()) + "]: Attempting to fetch ";
  struct Row {
    std::string_view category;
    std::string debug_line;
    void (PlatformManager::*operation)();
    // Run when planning: not the processor's step, which is behind (or under way) once the plan
    // is made, nor "Memory", which may ask the user; neither looks device names up.
    bool planned = true;
  };
  const Row rows[] = {
      {"CPU", prefix + "CPU information...", &PlatformManager::cpu_info, false},
      {board_category(), board_debug_line(), &PlatformManager::mobo_info},
      {"GPU", prefix + "GPU information...", &PlatformManager::gpu_info},
      {"Memory", prefix + "RAM information...", &PlatformManager::mem_info, false},
      {"Network", prefix + "NIC information...", &PlatformManager::net_info},
      {"Audio", prefix + "Audio information...", &PlatformManager::audio_info},
      {"Input", prefix + "Input device information...", &PlatformManager::input_info},
      {"Storage", prefix + "Storage information...", &PlatformManager::storage_info},
      {"USB", prefix + "USB information...", &PlatformManager::usb_info},
  };
  for (const auto& row : rows) {
    throw_if_interrupted();
    if (off(row.category)) continue;
    // The command line switches the board off as "Motherboard" on every system.
    if (row.category == "Vendor" && off("Motherboard")) continue;
    if (is_filled(info, row.category)) continue;
    if (pass == Pass::kPlan) {
      if (row.planned) (this->*row.operation)();
      continue;
    }
    if (row.operation != &PlatformManager::cpu_info) start_lookups_ahead();
    Debugger.log_dbg(row.debug_line);
    (this->*row.operation)();
    Debugger.log_dbg();
  }
  if (pass == Pass::kPlan) return;
  if (ctx_.after_dump != nullptr) ctx_.after_dump->dump_completed(ctx_.logger, ctx_.console);
}

}  // namespace corvane
