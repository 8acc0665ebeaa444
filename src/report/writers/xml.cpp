#include <cmath>
#include <string>
#include <string_view>

#include "report/writers/dump_file.h"
#include "report/writers/formats.h"
#include "report/writers/writers.h"
#include "sys/utf8.h"

namespace corvane {

namespace {

constexpr std::string_view kIndent = "  ";

// XML 1.0 cannot hold C0 controls other than tab, LF and CR, nor U+FFFE and U+FFFF, not even as
// character references, and the document must be valid UTF-8. Such texts go out as base64.
bool xml_can_hold(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      return false;
    }
  }
  return to_valid_utf8(text) == text;
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// The reference that stands for `c`, or "" when `c` goes as it is. In character data a literal
// CR would reach a reader as LF, so it goes as a reference, and ">" is escaped so that "]]>"
// cannot appear. In a double-quoted attribute value a reader turns literal tabs and line breaks
// into blanks, so they go as references there too.
std::string_view reference_for(char c, bool in_attribute) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '\r':
      return "&#13;";
    case '"':
      return in_attribute ? "&quot;" : "";
    case '\t':
      return in_attribute ? "&#9;" : "";
    case '\n':
      return in_attribute ? "&#10;" : "";
    default:
      return "";
  }
}

void append_escaped(std::string& out, std::string_view text, bool in_attribute) {
  for (const char c : text) {
    if (const auto reference = reference_for(c, in_attribute); !reference.empty()) {
      out += reference;
    } else {
      out += c;
    }
  }
}

class XmlWriter {
 public:
  std::string document(const Report& report) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (report.empty()) {
      out_ += "<report/>\n";
    } else {
      out_ += "<report>\n";
      for (auto it = report.begin(); it != report.end(); ++it) {
        element(it.value(), &it.key(), 1);
      }
      out_ += "</report>\n";
    }
    return std::move(out_);
  }

 private:
  void open_tag(std::string_view name, const std::string* key, std::size_t depth) {
    for (std::size_t i = 0; i < depth; ++i) out_ += kIndent;
    out_ += '<';
    out_ += name;
    if (key) {
      out_ += " key=\"";
      if (xml_can_hold(*key)) {
        append_escaped(out_, *key, /*in_attribute=*/true);
        out_ += '"';
      } else {
        out_ += base64(*key);
        out_ += "\" key-encoding=\"base64\"";
      }
    }
  }

  void leaf(std::string_view name, const std::string* key, std::size_t depth,
            std::string_view content) {
    open_tag(name, key, depth);
    out_ += '>';
    out_ += content;
    out_.append("</").append(name).append(">\n");
  }

  void element(const Report& value, const std::string* key, std::size_t depth) {
    switch (value.type()) {
      case Report::value_t::null:
        open_tag("null", key, depth);
        out_ += "/>\n";
        return;
      case Report::value_t::boolean:
        open_tag(value.get<bool>() ? "true" : "false", key, depth);
        out_ += "/>\n";
        return;
      case Report::value_t::number_integer:
      case Report::value_t::number_unsigned:
        leaf("integer", key, depth, value.dump());
        return;
      case Report::value_t::number_float: {
        const double real = value.get<double>();
        leaf("real", key, depth,
             std::isnan(real)   ? "nan"
             : std::isinf(real) ? (real > 0 ? "inf" : "-inf")
                                : value.dump());
        return;
      }
      case Report::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        open_tag("text", key, depth);
        if (xml_can_hold(text)) {
          out_ += '>';
          append_escaped(out_, text, /*in_attribute=*/false);
        } else {
          out_ += " encoding=\"base64\">";
          out_ += base64(text);
        }
        out_ += "</text>\n";
        return;
      }
      case Report::value_t::object:
      case Report::value_t::array: {
        const std::string_view name = value.is_object() ? "map" : "list";
        open_tag(name, key, depth);
        if (value.empty()) {
          out_ += "/>\n";
          return;
        }
        out_ += ">\n";
        if (value.is_object()) {
          for (auto it = value.begin(); it != value.end(); ++it) {
            element(it.value(), &it.key(), depth + 1);
          }
        } else {
          for (const auto& item : value) element(item, nullptr, depth + 1);
        }
        for (std::size_t i = 0; i < depth; ++i) out_ += kIndent;
        out_.append("</").append(name).append(">\n");
        return;
      }
      case Report::value_t::binary:
      case Report::value_t::discarded:
        break;
    }
    throw UnsupportedValue("Cannot write a value of type '" + std::string(value.type_name()) +
                           "' to XML");
  }

  std::string out_;
};

}  // namespace

std::string to_xml(const Report& report) {
  require_category_map(report);
  return XmlWriter().document(report);
}

std::string dump_xml(const Report* report, const std::string& dir, Logger* logger) {
  static constexpr DumpFormat kFormat{"info_dump.xml", "xml", "Successfully dumped ",
                                      "Failed to dump to XML!", false};
  return run_dump(report, dir, logger, kFormat, to_xml);
}

}  // namespace corvane
