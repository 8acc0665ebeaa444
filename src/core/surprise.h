#pragma once
#include <string>

namespace corvane {

/// The easter-egg art shown by the menu, built once.
const std::string& surprise();

}  // namespace corvane
