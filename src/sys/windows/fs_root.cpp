#include "sys/fs_root.h"

#include <windows.h>

#include <cstdio>
#include <memory>

#include "sys/windows/wide.h"

namespace corvane {

namespace fs = std::filesystem;

// System paths stay "/"-separated UTF-8 texts; the host paths under the root are wide paths,
// made only here.

namespace {

std::string utf8_of(const fs::path& path) { return win32::narrow(path.native()); }

std::string with_forward_slashes(std::string text) {
  for (auto& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

}  // namespace

FsRoot::FsRoot(fs::path root) : root_(std::move(root)) {
  std::error_code ec;
  auto canonical = fs::weakly_canonical(root_, ec);
  if (!ec) root_ = canonical;
  root_text_ = with_forward_slashes(utf8_of(root_));
  while (!root_text_.empty() && root_text_.back() == '/') root_text_.pop_back();
}

fs::path FsRoot::path(std::string_view system_path) const {
  while (!system_path.empty() && system_path.front() == '/') system_path.remove_prefix(1);
  return fs::path(win32::widen(root_text_.empty() ? "/" : root_text_ + "/")) /
         fs::path(win32::widen(system_path));
}

std::optional<std::string> FsRoot::read_bytes(std::string_view system_path,
                                              std::error_code* ec) const {
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(_wfopen(path(system_path).c_str(), L"rb"),
                                                       &std::fclose);
  if (!file) {
    if (ec) *ec = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    return std::nullopt;
  }
  std::string data;
  char buffer[16384];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    const std::size_t room = kMaxFileSize - data.size();
    data.append(buffer, std::min(n, room));
    if (data.size() >= kMaxFileSize || n < sizeof buffer) break;
  }
  if (std::ferror(file.get())) {
    if (ec) *ec = std::error_code(EIO, std::generic_category());
    return std::nullopt;
  }
  if (ec) ec->clear();
  return data;
}

std::vector<std::string> FsRoot::list_dir(std::string_view system_path, std::error_code* ec) const {
  std::vector<std::string> names;
  std::error_code local;
  for (fs::directory_iterator it(path(system_path), local), end; !local && it != end;
       it.increment(local)) {
    names.push_back(utf8_of(it->path().filename()));
  }
  if (local) names.clear();
  if (ec) *ec = local;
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
  std::error_code ec;
  const auto canonical = fs::canonical(path(system_path), ec);
  if (ec) return std::nullopt;
  const std::string resolved = with_forward_slashes(utf8_of(canonical));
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
  std::error_code local;
  const auto target = fs::read_symlink(path(system_path), local);
  if (ec) *ec = local;
  if (local) return std::nullopt;
  return with_forward_slashes(utf8_of(target));
}

}  // namespace corvane
