#include "platform/linux/linux_manager.h"

namespace corvane {

void LinuxHardwareManager::input_info() {}

}  // namespace corvane
