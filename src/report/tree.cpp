#include "report/tree.h"

#include <string>
#include <utility>
#include <vector>

#include "core/style.h"

namespace corvane {

namespace {

constexpr std::string_view kCategoryMarker = "\u2500 ";
constexpr std::string_view kBranch = "\u251c\u2500\u2500 ";
constexpr std::string_view kLast = "\u2514\u2500\u2500 ";
constexpr std::string_view kVertical = "\u2502";
constexpr std::string_view kColumnPad = "   ";
constexpr std::string_view kClosedColumn = "    ";
constexpr std::string_view kFirstPrefix = "  ";

/// One line to draw: its key (absent for a bare list element) and its value.
struct Child {
  const std::string* key;
  const Report* value;
};

// A map gives its fields; a list gives the fields of each entry map (so an empty entry gives
// nothing) and any other element as a keyless line. Empty keys are dropped here, so the last
// child returned is the last one drawn.
std::vector<Child> children_of(const Report& data) {
  std::vector<Child> out;
  const auto add_fields = [&out](const Report& map) {
    for (auto it = map.begin(); it != map.end(); ++it) {
      if (!it.key().empty()) out.push_back({&it.key(), &it.value()});
    }
  };
  if (data.is_object()) {
    add_fields(data);
  } else if (data.is_array()) {
    for (const auto& element : data) {
      if (element.is_object()) {
        add_fields(element);
      } else {
        out.push_back({nullptr, &element});
      }
    }
  }
  return out;
}

std::string scalar_text(const Report& value) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  if (value.is_null()) return "None";
  return value.dump(-1, ' ', false, Report::error_handler_t::replace);
}

class Renderer {
 public:
  explicit Renderer(bool color) : color_(color) {}

  std::string render(std::string_view name, const Report& data) {
    out_ = glyph(kCategoryMarker);
    out_.append(name);
    out_ += '\n';
    draw_children(data, std::string(kFirstPrefix));
    return std::move(out_);
  }

 private:
  std::string glyph(std::string_view text) const {
    return color_ ? color_text(text, "cyan") : std::string(text);
  }

  void draw_children(const Report& data, const std::string& prefix) {
    const auto children = children_of(data);
    for (std::size_t i = 0; i < children.size(); ++i) {
      const bool last = i + 1 == children.size();
      const Child& child = children[i];
      out_ += prefix;
      out_ += glyph(last ? kLast : kBranch);
      if (child.key) out_ += *child.key;
      if (child.value->is_object()) {
        out_ += '\n';
        const std::string column =
            last ? std::string(kClosedColumn) : glyph(kVertical) + std::string(kColumnPad);
        draw_children(*child.value, prefix + column);
      } else {
        if (child.key) out_ += ": ";
        out_ += scalar_text(*child.value);
        out_ += '\n';
      }
    }
  }

  bool color_;
  std::string out_;
};

}  // namespace

std::string tree(std::string_view name, const Report& data, bool color) {
  if (!data.is_array() && !data.is_object()) return {};
  return Renderer(color).render(name, data);
}

}  // namespace corvane
