#include <array>

#include "core/cpu_err.h"
#include "platform/macos/cpu_features.h"
#include "platform/macos/mac_manager.h"
#include "platform/macos/mac_util.h"
#include "sys/text.h"

namespace corvane::macos {

namespace {

/// The output of `sysctl {name}`, or absent with `error` saying why.
std::optional<std::string> run_sysctl(CommandRunner& runner, const std::string& name,
                                      std::string& error) {
  const auto result = runner.run({"sysctl", name});
  if (!result.started) {
    error = "sysctl " + name + ": could not be run";
    return std::nullopt;
  }
  if (result.status != 0) {
    error = "sysctl " + name + ": exited with status " + std::to_string(result.status);
    return std::nullopt;
  }
  return result.output;
}

/// The value of `sysctl {name}`, or absent with `error` saying why.
std::optional<std::string> sysctl(CommandRunner& runner, const std::string& name,
                                  std::string& error) {
  const auto output = run_sysctl(runner, name, error);
  if (!output) return std::nullopt;
  auto value = sysctl_value(*output);
  if (!value) error = "sysctl " + name + ": no value in '" + std::string(trim(*output)) + "'";
  return value;
}

}  // namespace


void MacHardwareManager::cpu_info() {
  debug_line("--> [CPU]: Attempting to fetch relevant information of current CPU... — (SYSCTL)",
             "yellow");
  std::string error;
  const auto model_value = sysctl(runner_, "machdep.cpu.brand_string", error);
  if (!model_value) {
    debug_failure(
        "--> [CPU]: Failed to obtain critical information – this should not happen; aborting! — "
        "(SYSCTL)",
        error);
    ctx_.logger.critical(
        "Failed to obtain CPU information. This should not happen. \n\t^^^^^^^^^" + error,
        kMacLogTag);
    cpu_err(error, ctx_.console, ctx_.settings.issues_url);
  }
  const std::string model = *model_value;
  debug_line("--> [CPU]: Successfully obtained relevant information of current CPU! — (SYSCTL)",
             "green");

  info["CPU"] = Report::array();
  Report fields = Report::object();

  std::optional<std::string> feature_line;
  const auto listing = run_sysctl(runner_, "machdep.cpu", error);
  if (!listing) {
    // Without the listing the maker cannot be told at all.
    debug_failure("--> [CPU]: Unable to tell the CPU's maker – ignoring! — (SYSCTL)", error);
    ctx_.logger.warning("Failed to list CPU values – (" + model + ")\n\t^^^^^^^^^" + error,
                        kMacLogTag);
    vendor_.reset();
  } else if (listing->find(".vendor") != std::string::npos) {
    debug_line(
        "--> [CPU]: Attempting to fetch highest SSE version instruction set and SSSE3 "
        "availability... — (SYSCTL)",
        "yellow");
    const auto maker = sysctl(runner_, "machdep.cpu.vendor", error);
    const auto features = maker ? run_sysctl(runner_, "machdep.cpu.features", error) : std::nullopt;
    if (maker && features) {
      vendor_ = to_lower(*maker).find("intel") != std::string::npos ? "intel" : "amd";
      feature_line = std::string(trim(*features));
      debug_line("--> [CPU]: Successfully obtained highest SSE version instruction set! — (SYSCTL)",
                 "green");
    } else {
      ctx_.logger.warning(
          "Failed to access CPUID instruction – (" + model + ")\n\t^^^^^^^^^" + error, kMacLogTag);
      vendor_.reset();
    }
  } else {
    debug_line(
        "--> [CPU]: Unable to fetch instruction sets list – Apple ARM64 machine - ignoring! — "
        "(SYSCTL)",
        "red");
    vendor_ = "apple";
  }

  if (const auto cores = sysctl(runner_, "machdep.cpu.core_count", error)) {
    fields["Cores"] = *cores + " cores";
  } else {
    debug_failure("--> [CPU]: Failed to obtain core count of current CPU – ignoring! — (SYSCTL)",
                  error);
    ctx_.logger.error("Failed to obtain core count for " + model + " (SYSCTL)\n\t^^^^^^^^^" + error,
                      kMacLogTag);
  }
  if (const auto threads = sysctl(runner_, "machdep.cpu.thread_count", error)) {
    fields["Threads"] = *threads + " threads";
  } else {
    debug_failure("--> [CPU]: Failed to obtain thread count of current CPU – ignoring! — (SYSCTL)",
                  error);
    ctx_.logger.error(
        "Failed to obtain thread count for " + model + " (SYSCTL)\n\t^^^^^^^^^" + error,
        kMacLogTag);
  }

  if (feature_line) {
    const auto value = sysctl_value(*feature_line).value_or(std::string());
    if (auto sse = mac_sse_level(value); !sse.empty()) {
      fields["SSE"] = std::move(sse);
    } else {
      debug_line("--> [CPU]: No SSE feature found – leaving out the SSE version! — (SYSCTL)",
                 "red");
    }
    fields["SSSE3"] =
        to_lower(*feature_line).find("ssse3") != std::string::npos ? "Supported" : "Not Available";
  }

  if (!ctx_.offline && ctx_.codename) {
    if (auto codename = ctx_.codename(model, vendor_.value_or(std::string())); !codename.empty()) {
      fields["Codename"] = std::move(codename);
    }
  }
  info["CPU"].push_back(make_entry(model, std::move(fields)));
}

}  // namespace corvane::macos
