#include "platform/linux/linux_manager.h"

namespace corvane {

void LinuxHardwareManager::audio_info() {}

}  // namespace corvane
