#include "platform/linux/linux_manager.h"

namespace corvane {

void LinuxHardwareManager::block_info() {}

}  // namespace corvane
