/*
 * Translates between errno names and error codes through one table, scanned from the top in both
 * directions, so captures can hold names instead of platform-dependent numbers.
 */
#include "capture/errno_names.h"

#include <array>
#include <cerrno>
#include <utility>

namespace corvane {

namespace {
// The errors a read or a listing can give; names as the C library spells them.
constexpr std::array<std::pair<std::string_view, int>, 34> kNames{{
    {"EPERM", EPERM},
    {"ENOENT", ENOENT},
    {"ESRCH", ESRCH},
    {"EINTR", EINTR},
    {"EIO", EIO},
    {"ENXIO", ENXIO},
    {"E2BIG", E2BIG},
    {"EBADF", EBADF},
    {"EAGAIN", EAGAIN},
    {"ENOMEM", ENOMEM},
    {"EACCES", EACCES},
    {"EFAULT", EFAULT},
    {"EBUSY", EBUSY},
    {"EEXIST", EEXIST},
    {"ENODEV", ENODEV},
    {"ENOTDIR", ENOTDIR},
    {"EISDIR", EISDIR},
    {"EINVAL", EINVAL},
    {"ENFILE", ENFILE},
    {"EMFILE", EMFILE},
    {"EFBIG", EFBIG},
    {"ENOSPC", ENOSPC},
    {"ESPIPE", ESPIPE},
    {"EROFS", EROFS},
    {"ERANGE", ERANGE},
    {"ENAMETOOLONG", ENAMETOOLONG},
    {"ENOSYS", ENOSYS},
    {"ELOOP", ELOOP},
    {"ENODATA", ENODATA},
    {"ETIMEDOUT", ETIMEDOUT},
    {"EOPNOTSUPP", EOPNOTSUPP},
    {"EOVERFLOW", EOVERFLOW},
    {"ENOTSUP", ENOTSUP},
    {"EILSEQ", EILSEQ},
}};
}  // namespace

// The comparison is exact, case included. The caller chooses what an unknown name means.
std::optional<std::error_code> errno_from_name(std::string_view name) {
  for (const auto& [known, value] : kNames) {
    if (known == name) return std::error_code(value, std::generic_category());
  }
  return std::nullopt;
}

std::string errno_name(const std::error_code& error) {
  // Mapping to the default condition first lets a system-category error match too, as long as it
  // has a generic equivalent.
  const auto condition = error.default_error_condition();
  if (condition.category() == std::generic_category()) {
    for (const auto& [name, value] : kNames) {
      // The first row with the number wins. On Linux EOPNOTSUPP and ENOTSUP share a value, so an
      // error read from "ENOTSUP" is named "EOPNOTSUPP" again.
      if (value == condition.value()) return std::string(name);
    }
  }
  return "EIO";
}

}  // namespace corvane
