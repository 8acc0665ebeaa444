#pragma once
#include <string>

namespace corvane {

/// The easter-egg art shown by the menu, built once (and once without its colours when colour
/// output is off).
const std::string& surprise();

}  // namespace corvane
