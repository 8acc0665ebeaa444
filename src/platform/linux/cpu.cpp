#include "platform/linux/linux_manager.h"

namespace corvane {

void LinuxHardwareManager::cpu_info() {}

}  // namespace corvane
