#include "platform/linux/linux_manager.h"

namespace corvane {

void LinuxHardwareManager::mem_info() {}

}  // namespace corvane
