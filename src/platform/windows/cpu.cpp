#include <memory>

#include "core/cpu_err.h"
#include "platform/windows/cpuid.h"
#include "platform/windows/win_util.h"
#include "platform/windows/windows_manager.h"

namespace corvane::windows {

WindowsHardwareManager::WindowsHardwareManager(ManagerContext ctx, WindowsBackends backends,
                                               std::string machine)
    : PlatformManager(std::move(ctx)),
      backends_(backends),
      machine_(std::move(machine)),
      c_(backends_.wmi.connect("")),
      cm32_(backends_.nodes) {}

std::optional<WmiObjects> WindowsHardwareManager::list_step(std::string_view cls,
                                                            const ListStep& step) {
  debug_line(step.attempt, "yellow");
  try {
    auto listed = c_->instances(cls);
    debug_line(step.success, "green");
    return listed;
  } catch (const std::exception& e) {
    debug_failure(step.failure, e.what());
    ctx_.logger.critical(std::string(step.record) + "\n\t^^^^^^^^^" + e.what(), kWinLogTag);
    return std::nullopt;
  }
}

void WindowsHardwareManager::cpu_info() {
  // Windows on ARM has no CPUID: the entry is built without the SSE fields.
  std::unique_ptr<CPUID> cpu;
  std::string cpuid_error;
  try {
    cpu = std::make_unique<CPUID>(backends_.cpuid, machine_);
  } catch (const CpuidUnavailable& e) {
    cpuid_error = e.what();
  }
  info["CPU"] = Report::array();

  debug_line("--> [CPU]: Attempting to fetch relevant information of current CPU... — (WMI)",
             "yellow");
  std::string name;
  std::string vendor;
  Report fields = Report::object();
  try {
    const WmiObjects processors = c_->instances("Win32_Processor");
    const WmiObject& processor = first_instance(processors, "Win32_Processor");
    vendor = get_text(processor, "Manufacturer").value_or("");
    const auto model = get_text(processor, "Name");
    if (!model) throw std::runtime_error("Name is null");
    name = *model;
    fields["Cores"] = to_report(processor.get("NumberOfCores"));
    fields["Threads"] = to_report(processor.get("NumberOfLogicalProcessors"));
  } catch (const std::exception& e) {
    debug_failure(
        "--> [CPU]: Failed to obtain critical information – this should not happen; aborting!",
        e.what());
    ctx_.logger.critical(
        std::string("Failed to obtain CPU information. This should not happen. \n\t^^^^^^^^^") +
            e.what(),
        kWinLogTag);
    cpu_err(e.what(), ctx_.console, ctx_.settings.issues_url);
  }
  debug_line("--> [CPU]: Successfully obtained relevant information of current CPU! — (WMI)",
             "green");

  if (cpu) {
    debug_line(
        "--> [CPU]: Attempting to fetch highest SSE version instruction set and SSSE3 "
        "availability...",
        "yellow");
    fields["SSE"] = sse_level(*cpu);
    fields["SSSE3"] = is_set(*cpu, 1, 0, 2, 9) ? "Supported" : "Not Available";
    debug_line("--> [CPU]: Successfully obtained highest SSE version instruction set!", "green");
  } else {
    debug_failure(
        "--> [CPU]: Cannot fetch SSE version and SSSE3 availability on this processor – "
        "ignoring! — (CPUID)",
        cpuid_error);
    ctx_.logger.warning(
        "Failed to obtain SSE version and SSSE3 availability (CPUID) – Non-critical, "
        "ignoring\n\t^^^^^^^^^" +
            cpuid_error,
        kWinLogTag);
  }

  if (!ctx_.offline && ctx_.codename) {
    if (auto codename = ctx_.codename(name, vendor); !codename.empty()) {
      fields["Codename"] = std::move(codename);
    }
  }
  info["CPU"].push_back(make_entry(name, std::move(fields)));
}

}  // namespace corvane::windows
