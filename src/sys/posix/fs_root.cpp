#include "sys/fs_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace corvane {

namespace fs = std::filesystem;

FsRoot::FsRoot(fs::path root) : root_(std::move(root)) {
  std::error_code ec;
  auto canonical = fs::weakly_canonical(root_, ec);
  if (!ec) root_ = canonical;
  root_text_ = root_.string();
  while (!root_text_.empty() && root_text_.back() == '/') root_text_.pop_back();
}

fs::path FsRoot::path(std::string_view system_path) const {
  while (!system_path.empty() && system_path.front() == '/') system_path.remove_prefix(1);
  return fs::path(root_text_.empty() ? "/" : root_text_ + "/") / system_path;
}

std::optional<std::string> FsRoot::read_bytes(std::string_view system_path,
                                              std::error_code* ec) const {
  const auto host = path(system_path);
  // A tree can come from anyone, and a named pipe, socket or device node in it must not hold
  // the run: opening never waits (a pipe without a writer opens at once), and only a regular
  // file is read, as every sysfs and proc attribute is. Anything else fails the way read(2)
  // fails on an object unsuitable for reading (EINVAL), a directory with EISDIR.
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (ec) *ec = std::error_code(errno, std::generic_category());
    return std::nullopt;
  }
  struct stat status {};
  const int error = ::fstat(fd, &status) != 0 ? errno
                    : S_ISREG(status.st_mode) ? 0
                    : S_ISDIR(status.st_mode) ? EISDIR
                                              : EINVAL;
  if (error != 0) {
    ::close(fd);
    if (ec) *ec = std::error_code(error, std::generic_category());
    return std::nullopt;
  }
  std::string data;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (ec) *ec = std::error_code(errno, std::generic_category());
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    const std::size_t room = kMaxFileSize - data.size();
    data.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), room));
    if (data.size() >= kMaxFileSize) break;
  }
  ::close(fd);
  if (ec) ec->clear();
  return data;
}

std::vector<std::string> FsRoot::list_dir(std::string_view system_path, std::error_code* ec) const {
  std::vector<std::string> names;
  const auto host = path(system_path);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(host.c_str()), ::closedir);
  if (!dir) {
    if (ec) *ec = std::error_code(errno, std::generic_category());
    return names;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  if (ec) ec->clear();
  return names;
}

bool FsRoot::exists(std::string_view system_path) const {
  std::error_code ec;
  return fs::exists(path(system_path), ec);
}

bool FsRoot::is_dir(std::string_view system_path) const {
  std::error_code ec;
  return fs::is_directory(path(system_path), ec);
}

bool FsRoot::is_special(std::string_view system_path) const {
  std::error_code ec;
  return fs::is_other(path(system_path), ec);
}

std::optional<std::string> FsRoot::resolve(std::string_view system_path) const {
  const auto host = path(system_path);
  char buffer[PATH_MAX];
  if (::realpath(host.c_str(), buffer) == nullptr) return std::nullopt;
  std::string resolved = buffer;
  if (root_text_.empty()) return resolved;
  if (resolved == root_text_) return std::string("/");
  if (resolved.size() > root_text_.size() &&
      resolved.compare(0, root_text_.size(), root_text_) == 0 &&
      resolved[root_text_.size()] == '/') {
    return resolved.substr(root_text_.size());
  }
  return std::nullopt;  // escaped the tree
}

std::optional<std::string> FsRoot::read_link(std::string_view system_path,
                                             std::error_code* ec) const {
  const auto host = path(system_path);
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(host.c_str(), target.data(), target.size());
  if (n < 0) {
    if (ec) *ec = std::error_code(errno, std::generic_category());
    return std::nullopt;
  }
  target.resize(static_cast<std::size_t>(n));
  if (ec) ec->clear();
  return target;
}

}  // namespace corvane
