/*
 * Answers file queries from tables held in memory. The constructor copies the section's tables,
 * then derives a table of parents and the names below them from the keys, so a directory exists
 * even when the capture mentions it just as part of a longer path. Each query first walks its path
 * to replace symbolic links, then classifies the resulting path and looks it up. A failed walk
 * ends the query at once with its error.
 */
#include "capture/capture_file_system.h"

#include <cerrno>

#include "capture/base64.h"
#include "capture/errno_names.h"
#include "capture/path_walk.h"

namespace corvane {

namespace {

std::error_code error(int value) { return std::error_code(value, std::generic_category()); }

void set(std::error_code* ec, std::error_code value) {
  if (ec) *ec = value;
}

}  // namespace

CaptureFileSystem::CaptureFileSystem(const CaptureJson& section) {
  // A null section leaves the tables empty; "/" still counts as a directory then and lists as
  // empty.
  if (!section.is_object()) return;
  if (const auto it = section.find("files"); it != section.end()) {
    for (const auto& [path, value] : it->items()) {
      File file;
      // A value has one of three forms: a plain string is the content, "base64" holds encoded
      // content, and "error" names the errno a read must give. Undecodable base64 becomes an empty
      // file and an unknown name becomes EIO, so the path exists either way.
      if (value.is_string()) {
        file.bytes = value.get<std::string>();
      } else if (value.contains("base64")) {
        file.bytes = base64_decode(value.at("base64").get<std::string>()).value_or("");
      } else {
        file.error = errno_from_name(value.at("error").get<std::string>()).value_or(error(EIO));
      }
      files_.emplace(path, std::move(file));
    }
  }
  if (const auto it = section.find("symlinks"); it != section.end()) {
    for (const auto& [path, value] : it->items()) symlinks_.emplace(path, value.get<std::string>());
  }
  if (const auto it = section.find("dirs"); it != section.end()) {
    for (const auto& [path, value] : it->items()) {
      dirs_.emplace(path, value.get<std::vector<std::string>>());
    }
  }
  // Notes each component of a path under its parent: "/sys/class/net" adds "sys" under "/",
  // "class" under "/sys" and "net" under "/sys/class". Paths must begin with '/', since the scan
  // starts at index 1.
  const auto add_ancestors = [this](const std::string& path) {
    if (path == "/") return;
    std::size_t start = 1;
    for (auto at = path.find('/', start);; at = path.find('/', start)) {
      // The slash before the component sits at start - 1. Cutting there would give an empty parent
      // for the first component, hence the separate "/".
      const std::string parent = start == 1 ? "/" : path.substr(0, start - 1);
      children_[parent].insert(path.substr(start, at == std::string::npos ? at : at - start));
      if (at == std::string::npos) break;
      start = at + 1;
    }
  };
  for (const auto& [path, file] : files_) add_ancestors(path);
  for (const auto& [path, target] : symlinks_) add_ancestors(path);
  for (const auto& [path, names] : dirs_) add_ancestors(path);
}

CaptureFileSystem::Resolved CaptureFileSystem::walk(std::string_view path, bool follow_last) const {
  // The callback gives the target of a path that is a link and nothing for other paths. An absent
  // walk result is reported as ELOOP.
  auto resolved = walk_path(path, follow_last, [this](const std::string& built) {
    const auto link = symlinks_.find(built);
    return link == symlinks_.end() ? std::nullopt : std::optional<std::string>(link->second);
  });
  if (!resolved) return {{}, error(ELOOP)};
  return {std::move(*resolved), {}};
}

CaptureFileSystem::Kind CaptureFileSystem::kind(const std::string& resolved) const {
  // Files are tested first, so a key that also has other keys below it counts as a file.
  if (files_.contains(resolved)) return Kind::kFile;
  if (resolved == "/" || dirs_.contains(resolved) || children_.contains(resolved)) {
    return Kind::kDir;
  }
  return Kind::kNone;
}

std::optional<std::string> CaptureFileSystem::read_bytes(std::string_view system_path,
                                                         std::error_code* ec) const {
  const auto resolved = walk(system_path, true);
  if (resolved.error) {
    set(ec, resolved.error);
    return std::nullopt;
  }
  switch (kind(resolved.path)) {
    case Kind::kFile: {
      // The file's error is passed on even when clear, which resets a code the caller kept from an
      // earlier call.
      const auto& file = files_.find(resolved.path)->second;
      set(ec, file.error);
      if (file.error) return std::nullopt;
      // Longer content is cut at kMaxFileSize, and the read still succeeds.
      return file.bytes.substr(0, kMaxFileSize);
    }
    case Kind::kDir:
      set(ec, error(EISDIR));
      return std::nullopt;
    case Kind::kNone:
      break;
  }
  set(ec, error(ENOENT));
  return std::nullopt;
}

std::vector<std::string> CaptureFileSystem::list_dir(std::string_view system_path,
                                                     std::error_code* ec) const {
  const auto resolved = walk(system_path, true);
  if (resolved.error) {
    set(ec, resolved.error);
    return {};
  }
  switch (kind(resolved.path)) {
    case Kind::kDir: {
      set(ec, {});
      // A recorded listing wins and keeps its recorded order; without one the names come from
      // children_.
      if (const auto it = dirs_.find(resolved.path); it != dirs_.end()) return it->second;
      const auto it = children_.find(resolved.path);
      if (it == children_.end()) return {};
      return {it->second.begin(), it->second.end()};
    }
    case Kind::kFile:
      set(ec, error(ENOTDIR));
      return {};
    case Kind::kNone:
      break;
  }
  set(ec, error(ENOENT));
  return {};
}

bool CaptureFileSystem::exists(std::string_view system_path) const {
  // The last link is followed too, so a link whose target the capture lacks does not exist.
  const auto resolved = walk(system_path, true);
  return !resolved.error && kind(resolved.path) != Kind::kNone;
}

bool CaptureFileSystem::is_dir(std::string_view system_path) const {
  const auto resolved = walk(system_path, true);
  return !resolved.error && kind(resolved.path) == Kind::kDir;
}

std::optional<std::string> CaptureFileSystem::resolve(std::string_view system_path) const {
  auto resolved = walk(system_path, true);
  if (resolved.error || kind(resolved.path) == Kind::kNone) return std::nullopt;
  return std::move(resolved.path);
}

std::optional<std::string> CaptureFileSystem::read_link(std::string_view system_path,
                                                        std::error_code* ec) const {
  // The last component must stay unfollowed, or the link asked about would already be replaced by
  // its target.
  const auto resolved = walk(system_path, false);
  if (resolved.error) {
    set(ec, resolved.error);
    return std::nullopt;
  }
  // A path that exists but is no link gives EINVAL, as readlink does; an absent one gives ENOENT.
  if (const auto it = symlinks_.find(resolved.path); it != symlinks_.end()) {
    set(ec, {});
    return it->second;
  }
  set(ec, error(kind(resolved.path) == Kind::kNone ? ENOENT : EINVAL));
  return std::nullopt;
}

}  // namespace corvane
