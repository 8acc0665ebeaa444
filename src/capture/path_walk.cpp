#include "capture/path_walk.h"

#include <deque>
#include <vector>

namespace corvane {

namespace {

void push_parts(std::string_view path, std::deque<std::string>& todo) {
  std::vector<std::string> found;
  std::size_t start = 0;
  for (;;) {
    const auto end = path.find('/', start);
    const auto part = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (!part.empty() && part != ".") found.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  todo.insert(todo.begin(), found.begin(), found.end());
}

std::string join(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string path;
  for (const auto& part : parts) path += "/" + part;
  return path;
}

}  // namespace

std::optional<std::string> walk_path(std::string_view path, bool follow_last,
                                     const LinkAt& link_at) {
  std::deque<std::string> todo;
  push_parts(path, todo);
  std::vector<std::string> done;
  int replaced = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.front());
    todo.pop_front();
    if (part == "..") {
      if (!done.empty()) done.pop_back();
      continue;
    }
    done.push_back(std::move(part));
    if (!follow_last && todo.empty()) break;
    const auto target = link_at(join(done));
    if (!target || target->empty()) continue;
    if (++replaced > kMaxLinkReplacements) return std::nullopt;
    done.pop_back();
    if (target->front() == '/') done.clear();
    push_parts(*target, todo);
  }
  return join(done);
}

}  // namespace corvane
