#include <string>
#include <vector>

#include "core/cpu_err.h"
#include "platform/linux/cpuinfo.h"
#include "platform/linux/linux_manager.h"
#include "platform/linux/sysfs_util.h"
#include "sys/text.h"

namespace corvane::linux {

namespace {

constexpr std::string_view kCpuInfo = "/proc/cpuinfo";
constexpr std::string_view kReadOk =
    "--> [CPU]: Successfully obtained relevant information of current CPU! — (PROC_FS)";
constexpr std::string_view kNoModel =
    "--> [CPU]: Failed to obtain model name of current CPU – critical! — (PROC_FS)";

}  // namespace

const std::string& LinuxHardwareManager::machine() {
  // The machine type the system reports: nothing to run, so only an unknown one is told, once.
  if (machine_.empty() && !unknown_machine_told_) {
    unknown_machine_told_ = true;
    debug_line("--> [CPU]: Could not run 'uname -m' – assuming x86! — (PROC_FS)", "red");
  }
  return machine_;
}

void LinuxHardwareManager::cpu_info() {
  auto& console = ctx_.console;
  const auto& issues_url = ctx_.settings.issues_url;

  debug_line("--> [CPU]: Attempting to fetch relevant information of current CPU... — (PROC_FS)",
             "yellow");
  std::error_code ec;
  const auto text = sources_.fs.read_text(kCpuInfo, &ec);
  if (!text) {
    const std::string error = std::string(kCpuInfo) + ": " + ec.message();
    debug_line("--> [CPU]: Failed to fetch relevant information of current CPU! — (PROC_FS)",
               "red");
    ctx_.logger.critical(
        "Failed to obtain CPU information. This should not happen. \n\t^^^^^^^^^" + error,
        kLinuxLogTag);
    cpu_err(error, console, issues_url);
  }
  debug_line(kReadOk, "green");

  info["CPU"] = Report::array();
  Report fields = Report::object();

  if (is_arm_machine(machine())) {
    debug_line("--> [CPU]: Detected ARM chip – continuing... — (PROC_FS)", "cyan");
    // Vendor kernels name the SoC in a "Hardware" line; mainline arm64 kernels print none, and
    // there the cores' implementer and part codes name the CPU.
    std::string model;
    if (const auto hardware = label_value(*text, "Hardware\t: ")) {
      model = trim(*hardware).empty() ? *hardware : trim(*hardware);
    } else {
      model = arm_model(*text);
    }
    if (model.empty()) {
      debug_line(kNoModel, "red");
      cpu_err("AMBIGUOUS ISSUE", console, issues_url);
    }
    const auto version = label_value(*text, "CPU architecture: ");
    // Unlike the x86 branch, this count uses the text already read.
    if (const auto threads = count_processors(*text); threads > 0) {
      fields["Threads"] = threads;
    } else {
      debug_line("--> [CPU]: Failed to thread count of current CPU – ignoring! — (PROC_FS)", "red");
      ctx_.logger.error("Failed to resolve thread count for " + model +
                            " (PROC_FS)\n\t^^^^^^^^^no processor lines in /proc/cpuinfo",
                        kLinuxLogTag);
    }
    if (version) {
      fields["ARM Version"] = std::string(trim(*version));
    } else {
      debug_line("--> [CPU]: No CPU architecture line – leaving out the ARM version! — (PROC_FS)",
                 "red");
    }
    info["CPU"].push_back(make_entry(model, std::move(fields)));
    debug_line(kReadOk, "green");
    return;
  }

  const auto block = first_block(*text);
  const auto model_value = label_value(block, "model name\t: ");
  if (!model_value) {
    debug_line(kNoModel, "red");
    ctx_.logger.critical("Failed to obtain basic CPU information (PROC_FS)", kLinuxLogTag);
    cpu_err("AMBIGUOUS ISSUE", console, issues_url);
  }
  // AMD model names carry trailing blanks: they belong to neither the name nor the lookup.
  const std::string model(trim(*model_value).empty() ? *model_value : trim(*model_value));
  const auto flags = label_value(block, "flags\t\t: ");
  const auto cores = label_value(block, "cpu cores\t: ");
  const std::string vendor = to_lower(model).find("intel") != std::string::npos ? "intel" : "amd";

  if (flags) {
    if (auto sse = sse_level(*flags); !sse.empty()) {
      fields["SSE"] = std::move(sse);
    } else {
      debug_line("--> [CPU]: No SSE flag found – leaving out the SSE version! — (PROC_FS)", "red");
    }
    fields["SSSE3"] =
        flags->find("ssse3") != std::string_view::npos ? "Supported" : "Not Available";
    debug_line(
        "--> [CPU]: Successfully obtained highest supported SSE version and SSSE3 availability. "
        "— (PROC_FS)",
        "green");
  }
  if (cores) {
    fields["Cores"] = std::string(*cores);
    debug_line("--> [CPU]: Successfully obtained core count of current CPU! — (PROC_FS)", "green");
  }

  // Threads are counted over every processor's block, so the file is read once more.
  std::string thread_error;
  const auto again = sources_.fs.read_text(kCpuInfo, &ec);
  std::size_t threads = 0;
  if (!again) {
    thread_error = std::string(kCpuInfo) + ": " + ec.message();
  } else if (threads = count_processors(*again); threads == 0) {
    thread_error = "no processor lines in /proc/cpuinfo";
  }
  if (thread_error.empty()) {
    fields["Threads"] = threads;
    debug_line("--> [CPU]: Successfully obtained thread count of current CPU! — (PROC_FS)",
               "green");
  } else {
    debug_line(
        "--> [CPU]: Failed to resolve threac count for " + model + " – critical! — (PROC_FS)",
        "green");
    ctx_.logger.error(
        "Failed to resolve thread count for " + model + " (PROC_FS)\n\t^^^^^^^^^" + thread_error,
        kLinuxLogTag);
  }

  if (!ctx_.offline && ctx_.codename) {
    if (auto codename = ctx_.codename(model, vendor); !codename.empty()) {
      fields["Codename"] = std::move(codename);
    }
  }
  info["CPU"].push_back(make_entry(model, std::move(fields)));
}

}  // namespace corvane::linux
