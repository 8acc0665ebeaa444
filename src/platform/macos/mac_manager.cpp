#include "platform/macos/mac_manager.h"

namespace corvane::macos {

MacHardwareManager::MacHardwareManager(ManagerContext ctx, MacBackends backends,
                                       std::string kernel_release)
    : PlatformManager(std::move(ctx)),
      registry_(backends.registry),
      runner_(backends.runner),
      kernel_release_(std::move(kernel_release)) {}

}  // namespace corvane::macos
