#include "platform/linux/linux_manager.h"

namespace corvane {

void LinuxHardwareManager::mobo_info() {}

}  // namespace corvane
