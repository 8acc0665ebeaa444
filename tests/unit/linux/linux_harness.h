#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "unit/linux/manager_rig.h"

namespace corvane::testing {

/// A LinuxHardwareManager over LinuxFakes, built on first use, with the machine type `machine`
/// and a codename lookup that records its calls and answers `codename`.
struct LinuxHarness : LinuxFakes {
  explicit LinuxHarness(const std::filesystem::path& root, std::string machine = "x86_64",
                        bool offline_mode = true)
      : LinuxFakes(root, offline_mode), machine(std::move(machine)) {}

  LinuxHardwareManager& manager() {
    if (!manager_) {
      ManagerContext ctx{info,
                         pci,
                         logger,
                         offline,
                         off_data,
                         console,
                         settings,
                         [this](std::string_view name, std::string_view vendor) {
                           codename_calls.emplace_back(name, vendor);
                           return codename;
                         }};
      manager_ = std::make_unique<LinuxHardwareManager>(std::move(ctx), LinuxBackends{fs, runner},
                                                        machine);
    }
    return *manager_;
  }

  std::string machine;
  std::string codename;
  std::vector<std::pair<std::string, std::string>> codename_calls;

 private:
  std::unique_ptr<LinuxHardwareManager> manager_;
};

}  // namespace corvane::testing
