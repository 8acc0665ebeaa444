#pragma once
#include <stdexcept>

namespace corvane {

/// An access to a system resource refused for lack of rights, raised to the start-up sequence
/// while the flags stage runs or the menu is being built.
class AccessDenied : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvane
