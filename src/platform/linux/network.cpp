#include "platform/linux/linux_manager.h"

namespace corvane {

void LinuxHardwareManager::net_info() {}

}  // namespace corvane
