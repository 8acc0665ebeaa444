#include "platform/linux/linux_manager.h"

namespace corvane {

void LinuxHardwareManager::gpu_info() {}

}  // namespace corvane
