#pragma once
#include <memory>

#include "core/host.h"
#include "model/backends.h"
#include "platform/platform_manager.h"

namespace corvane {

/// The platform manager for the inventoried machine's system name ("Linux", "Darwin",
/// "Windows", any case), reading that system's sources from `backends`. Throws
/// std::invalid_argument for any other name, and std::runtime_error when the system's sources
/// are not among `backends`.
std::unique_ptr<PlatformManager> make_platform_manager(const HostInfo& machine, ManagerContext ctx,
                                                       const Backends& backends);

}  // namespace corvane
