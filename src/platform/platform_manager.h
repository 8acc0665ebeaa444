#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dump_observer.h"
#include "core/logger.h"
#include "core/settings.h"
#include "enrich/pci_ids.h"
#include "model/report.h"
#include "sys/console.h"

namespace corvane {

/// A processor's codename (name, vendor) → text, "" when none. Online only.
using CodenameLookup = std::function<std::string(std::string_view name, std::string_view vendor)>;

/// What a platform manager shares with its DeviceManager: the same objects, not copies.
struct ManagerContext {
  Report& info;
  PCIIDs& pci;
  Logger& logger;
  const bool& offline;
  std::vector<std::string>& off_data;
  /// The user's terminal, for the questions discovery asks (the memory step's consent).
  Console& console;
  /// For the service addresses a failure report names.
  const Settings& settings;
  CodenameLookup codename;
  /// Told after every `dump()` that ran to its end; none by default.
  DumpObserver* after_dump = nullptr;
  /// Called by `dump()` before each category after "CPU" that it runs: the processor's step,
  /// which may end the run, is behind. None by default.
  std::function<void()> lookups_due = {};
};

/// The per-system discovery: one operation per category, each writing into the shared Report.
class PlatformManager {
 public:
  explicit PlatformManager(ManagerContext ctx) : ctx_(std::move(ctx)), info(ctx_.info) {}
  virtual ~PlatformManager() = default;

  /// Fills every wanted category that is still unfilled, in the fixed order.
  void dump();
  /// Runs, in the same order, the categories `dump()` would run now that look device names up
  /// (not "CPU", the board, "Memory"), and nothing else: for a context whose output nobody
  /// sees, to learn which lookups the run will make. Failures propagate.
  void rehearse_lookups();

  virtual void cpu_info() = 0;
  /// "Motherboard", or "Vendor" on macOS.
  virtual void mobo_info() = 0;
  virtual void gpu_info() = 0;
  virtual void mem_info() = 0;
  virtual void net_info() = 0;
  virtual void audio_info() = 0;
  virtual void input_info() = 0;
  virtual void storage_info() = 0;

 protected:
  /// "LINUX", "WINDOWS" or "OSX".
  virtual std::string_view tag() const = 0;
  /// The second category's name and its debug line.
  virtual std::string_view board_category() const { return "Motherboard"; }
  virtual std::string board_debug_line() const;

  ManagerContext ctx_;

 private:
  void run_categories(bool rehearsal);

 public:
  /// The shared Report.
  Report& info;
};

}  // namespace corvane
