#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "golden.h"
#include "report/writers/formats.h"
#include "report/writers/writers.h"
#include "report_fixture.h"

// Reads the dumps back with an independent XML parser and rebuilds the Report from them.

namespace corvane {
namespace {

using testing::read_file;
using testing::ReportFixture;
using testing::TempDir;

std::string from_base64(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const auto pos = kAlphabet.find(c);
    if (pos == std::string_view::npos) throw std::runtime_error("bad base64");
    bits = bits << 6 | static_cast<unsigned>(pos);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xFF);
    }
  }
  return out;
}

// Whitespace-only texts must survive; indentation between elements is skipped by only ever
// looking at element children.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

Report xml_value(const pugi::xml_node& node);

Report xml_children(const pugi::xml_node& node, bool map) {
  Report out = map ? Report::object() : Report::array();
  for (const auto& child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    if (!map) {
      EXPECT_FALSE(child.attribute("key")) << "list item with a key";
      out.push_back(xml_value(child));
      continue;
    }
    const auto key = child.attribute("key");
    EXPECT_TRUE(key) << "map member without a key";
    const std::string encoding = child.attribute("key-encoding").value();
    const std::string name = encoding == "base64" ? from_base64(key.value()) : key.value();
    EXPECT_FALSE(out.contains(name)) << "duplicate key " << name;
    out[name] = xml_value(child);
  }
  return out;
}

Report xml_value(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  if (name == "map") return xml_children(node, true);
  if (name == "list") return xml_children(node, false);
  if (name == "null") return nullptr;
  if (name == "true") return true;
  if (name == "false") return false;
  const std::string text = node.child_value();
  if (name == "text") {
    return std::string(node.attribute("encoding").value()) == "base64" ? from_base64(text) : text;
  }
  if (name == "integer") {
    return text.starts_with('-') ? Report(std::stoll(text)) : Report(std::stoull(text));
  }
  if (name == "real") return std::stod(text);
  ADD_FAILURE() << "unknown element " << name;
  return nullptr;
}

Report read_xml_dump(const std::string& bytes) {
  pugi::xml_document doc;
  const auto result =
      doc.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_utf8);
  EXPECT_TRUE(result) << result.description() << " at " << result.offset;
  const auto root = doc.document_element();
  EXPECT_STREQ(root.name(), "report");
  int elements = 0;
  for (const auto& node : doc.children()) elements += node.type() == pugi::node_element;
  EXPECT_EQ(elements, 1);
  return xml_children(root, true);
}

Report plist_value(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  if (name == "dict") {
    Report out = Report::object();
    std::string key;
    for (const auto& child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      if (std::string_view(child.name()) == "key") {
        key = child.child_value();
      } else {
        out[key] = plist_value(child);
      }
    }
    return out;
  }
  if (name == "array") {
    Report out = Report::array();
    for (const auto& child : node.children()) {
      if (child.type() == pugi::node_element) out.push_back(plist_value(child));
    }
    return out;
  }
  if (name == "string") return std::string(node.child_value());
  if (name == "true") return true;
  if (name == "false") return false;
  const std::string text = node.child_value();
  if (name == "integer") {
    return text.starts_with('-') ? Report(std::stoll(text)) : Report(std::stoull(text));
  }
  ADD_FAILURE() << "unknown element " << name;
  return nullptr;
}

// Keys a display name can hold: anything at all.
Report hostile_report() {
  Report fields = Report::object();
  const std::vector<std::string> keys = {
      "Device ID",   "Frequency (MHz)",
      "3D Engine",   "a&b",
      "<tag>",       "say \"hi\"",
      "it's",        "Caf\u00e9",
      "\U0001F600",  "",
      "tab\tin key", "line\nbreak",
      "cr\rkey",     "  padded  ",
      "]]>",         "&amp;",
      "x:y",         "xmlns",
      "-dash",       ".dot",
  };
  for (std::size_t i = 0; i < keys.size(); ++i) fields[keys[i]] = "value " + std::to_string(i);
  fields["texts"] = Report::array({"", " ", "\t\n", "a\r\nb\rc", "<&>\"'", "]]>",
                                   "\u00e9\U0001F600", std::string("nul\0inside", 10), "bell\x07",
                                   "\xEF\xBF\xBE", "bad \xff\xc3 utf8", std::string(100000, 'y')});
  fields[std::string("key\x01with control")] = "v";
  fields["bad \xfe key"] = "v";
  fields["numbers"] = Report::array({0, -1, 42, std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::uint64_t>::max(), 1.5, -0.25});
  fields["others"] = Report::array({nullptr, true, false, Report::object(), Report::array()});
  fields["nested"] =
      Report::array({Report::array({Report::array()}), Report{{"a", Report{{"b", {}}}}}});
  Report deep = "bottom";
  for (int i = 0; i < 200; ++i) deep = Report{{"d", Report::array({deep})}};
  fields["deep"] = deep;
  return Report{{"CPU", Report::array({Report{{"Name (with \"quotes\") & <more>", fields}}})},
                {"Motherboard", Report{{"Model", "X100"}}},
                {"Audio", Report::array()},
                {"Input", Report::parse("[{}, {}]")}};
}

TEST(XmlDump, ReadsBackToTheSameReport) {
  const std::vector<std::pair<const char*, Report>> reports = {
      {"sample", testing::sample_report()},
      {"hostile", hostile_report()},
      {"empty", Report::object()},
  };
  for (const auto& [name, report] : reports) {
    SCOPED_TRACE(name);
    ReportFixture fx;
    fx.dm->info = report;
    TempDir out;
    ASSERT_NE(dump_xml(&fx.dm->info, out.str(), &fx.logger), "") << fx.log();
    const Report back = read_xml_dump(read_file(out.path() / "info_dump.xml"));
    EXPECT_EQ(back, report);
    // Order is part of the Report: compare the serialised forms too.
    EXPECT_EQ(back.dump(-1, ' ', true, Report::error_handler_t::replace),
              report.dump(-1, ' ', true, Report::error_handler_t::replace));
  }
}

TEST(XmlDump, WellKnownTextsStayReadable) {
  const std::string xml = to_xml(Report{{"Motherboard", {{"Model", "X100 <rev & \"A\">"}}}});
  EXPECT_NE(xml.find("<text key=\"Model\">X100 &lt;rev &amp; \"A\"&gt;</text>"), std::string::npos)
      << xml;
}

TEST(PlistDump, ReadsBackToTheSameReport) {
  // What a property list can carry: no null, no control characters but tab, LF and CR.
  Report report = testing::sample_report();
  report["Keys"] = Report::object();
  for (const char* key : {"a&b", "<tag>", "say \"hi\"", "Caf\u00e9", "\U0001F600", "", "]]>",
                          "  padded  ", "tab\tkey"}) {
    report["Keys"][key] = std::string(key) + " <&> value";
  }
  ReportFixture fx;
  fx.dm->info = report;
  TempDir out;
  ASSERT_NE(dump_plist(&fx.dm->info, out.str(), &fx.logger), "") << fx.log();
  const std::string bytes = read_file(out.path() / "info_dump.plist");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_buffer(bytes.data(), bytes.size(), kParseOptions | pugi::parse_doctype,
                              pugi::encoding_utf8));
  const auto plist = doc.child("plist");
  EXPECT_STREQ(plist.attribute("version").value(), "1.0");
  // Carriage returns become line feeds, which is all the format keeps of them.
  Report expected = report;
  expected["Network"][0]["Caf\u00e9 Ethernet \U0001F600"]["Notes"] =
      "tab\there, CR LF\nlone CR\nend";
  EXPECT_EQ(plist_value(plist.first_child()), expected);
}

}  // namespace
}  // namespace corvane
