#pragma once
#include <string>

#include "core/logger.h"

namespace corvane {

class DeviceManager;

/// The four dump writers. Argument checks come first and raise (std::invalid_argument /
/// std::runtime_error) before any file is touched; afterwards the result is the success text
/// followed by "\n", or "" on failure (logged).
std::string dump_txt(const DeviceManager* dm, const std::string& dir, Logger* logger);
std::string dump_json(const DeviceManager* dm, const std::string& dir, Logger* logger);
std::string dump_xml(const DeviceManager* dm, const std::string& dir, Logger* logger);
std::string dump_plist(const DeviceManager* dm, const std::string& dir, Logger* logger);

}  // namespace corvane
