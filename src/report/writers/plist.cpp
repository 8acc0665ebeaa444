#include <cmath>
#include <string>
#include <string_view>

#include "report/writers/dump_file.h"
#include "report/writers/formats.h"
#include "report/writers/writers.h"
#include "sys/utf8.h"

namespace corvane {

namespace {

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
constexpr std::string_view kFooter = "</plist>\n";

// A property list's strings are XML character data: C0 controls other than tab, LF and CR
// have no place there.
bool has_forbidden_control(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return true;
  }
  return false;
}

// "&", "<" and ">" as entities; CR LF and a lone CR both become one LF, as Apple's writers do.
void append_escaped(std::string& out, std::string_view raw) {
  if (has_forbidden_control(raw)) {
    throw UnsupportedValue("Strings cannot contain control characters");
  }
  const std::string text = to_valid_utf8(raw);
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        break;
      default:
        out += text[i];
    }
  }
}

class PlistWriter {
 public:
  std::string document(const Report& report) {
    out_ = kHeader;
    value(report.is_null() ? Report::object() : report, 0);
    out_ += kFooter;
    return std::move(out_);
  }

 private:
  void indent(std::size_t depth) { out_.append(depth, '\t'); }

  void simple(std::string_view name, std::string_view content, std::size_t depth) {
    indent(depth);
    out_.append("<").append(name).append(">");
    out_.append(content);
    out_.append("</").append(name).append(">\n");
  }

  void value(const Report& v, std::size_t depth) {
    switch (v.type()) {
      case Report::value_t::string: {
        indent(depth);
        out_ += "<string>";
        append_escaped(out_, v.get_ref<const std::string&>());
        out_ += "</string>\n";
        return;
      }
      case Report::value_t::boolean:
        indent(depth);
        out_ += v.get<bool>() ? "<true/>\n" : "<false/>\n";
        return;
      // Stored as 64-bit signed or unsigned, so every integer lies in the range the format
      // takes (-2^63 up to 2^64 - 1).
      case Report::value_t::number_integer:
      case Report::value_t::number_unsigned:
        simple("integer", v.dump(), depth);
        return;
      case Report::value_t::number_float:
        if (!std::isfinite(v.get<double>())) {
          throw UnsupportedValue("Cannot write a non-finite real to a property list");
        }
        simple("real", v.dump(), depth);
        return;
      case Report::value_t::object:
        indent(depth);
        if (v.empty()) {
          out_ += "<dict/>\n";
          return;
        }
        out_ += "<dict>\n";
        for (auto it = v.begin(); it != v.end(); ++it) {
          indent(depth + 1);
          out_ += "<key>";
          append_escaped(out_, it.key());
          out_ += "</key>\n";
          value(it.value(), depth + 1);
        }
        indent(depth);
        out_ += "</dict>\n";
        return;
      case Report::value_t::array:
        indent(depth);
        if (v.empty()) {
          out_ += "<array/>\n";
          return;
        }
        out_ += "<array>\n";
        for (const auto& item : v) value(item, depth + 1);
        indent(depth);
        out_ += "</array>\n";
        return;
      case Report::value_t::null:
      case Report::value_t::binary:
      case Report::value_t::discarded:
        break;
    }
    throw UnsupportedValue("Unsupported type: " + std::string(v.type_name()));
  }

  std::string out_;
};

}  // namespace

std::string to_plist(const Report& report) {
  require_category_map(report);
  return PlistWriter().document(report);
}

std::string dump_plist(const Report* report, const std::string& dir, Logger* logger) {
  static constexpr DumpFormat kFormat{"info_dump.plist", "plist", "Successfully dumped info ",
                                      "Failed to dump to Plist!", false};
  return run_dump(report, dir, logger, kFormat, to_plist);
}

}  // namespace corvane
