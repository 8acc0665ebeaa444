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
  /// Told, once per `dump()` and only when there are any, the device-name lookups that the
  /// categories still to run will make, in their order, as soon as the processor's step can
  /// no longer end the run: when its codename lookup starts, or else before the next category.
  /// None by default, and then no plan is made.
  std::function<void(std::vector<PciLookup>)> lookups_ahead = {};
};

/// The per-system discovery: one operation per category, each writing into the shared Report.
class PlatformManager {
 public:
  /// The categories see `ctx.pci` through a stand-in of this manager's own, which forwards
  /// every lookup to it except while the lookups ahead are planned.
  explicit PlatformManager(ManagerContext ctx);
  virtual ~PlatformManager() = default;
  PlatformManager(const PlatformManager&) = delete;
  PlatformManager& operator=(const PlatformManager&) = delete;

  /// Fills every wanted category that is still unfilled, in the fixed order.
  void dump();

  virtual void cpu_info() = 0;
  /// "Motherboard", or "Vendor" on macOS.
  virtual void mobo_info() = 0;
  virtual void gpu_info() = 0;
  virtual void mem_info() = 0;
  virtual void net_info() = 0;
  virtual void audio_info() = 0;
  virtual void input_info() = 0;
  virtual void storage_info() = 0;
  /// "USB": the USB host controllers and their ports. Nothing by default, so a system whose
  /// step is still to come leaves the category absent.
  virtual void usb_info() {}

 protected:
  /// "LINUX", "WINDOWS" or "OSX".
  virtual std::string_view tag() const = 0;
  /// The second category's name and its debug line.
  virtual std::string_view board_category() const { return "Motherboard"; }
  virtual std::string board_debug_line() const;

 private:
  // Forwards every lookup to the run's PCIIDs, or notes it while the plan is made.
  class PlanningLookups final : public PCIIDs {
   public:
    explicit PlanningLookups(PCIIDs& run) : run_(run) {}
    PciName get_item(std::string_view dev, std::string_view ven, std::string_view types) override;
    PciName get_item_dh(std::string_view dev, std::string_view ven,
                        std::string_view types) override;
    PciName get_item_pi(std::string_view dev, std::string_view ven) override;

    /// While set, lookups are noted and answered with nothing instead of being made.
    bool planning = false;
    std::vector<PciLookup> noted;

   private:
    PCIIDs& run_;
  };

  // Declared before the context, whose `pci` it is.
  PlanningLookups lookups_;

 protected:
  ManagerContext ctx_;

 private:
  enum class Pass { kRun, kPlan };
  void run_categories(Pass pass);
  /// Hands the plan to `lookups_ahead` when this `dump()` has not done so yet.
  void start_lookups_ahead();
  /// The lookups the categories still to run will make, learnt by running them now on this
  /// manager as it stands, with lookups noted instead of made, the Report put back afterwards,
  /// log records held and debug output off.
  std::vector<PciLookup> plan_lookups();

  bool plan_due_ = false;

 public:
  /// The shared Report.
  Report& info;
};

}  // namespace corvane
