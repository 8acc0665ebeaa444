#include "report/tree.h"

namespace corvane {

// Drawn by the tree-rendering work; a plain listing until then.
std::string tree(std::string_view name, const Report& data, bool) {
  if (!data.is_array() && !data.is_object()) return {};
  return std::string(name) + "\n" + data.dump(2) + "\n";
}

}  // namespace corvane
