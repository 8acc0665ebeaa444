#include "cli/flags.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "report/writers/writers.h"

namespace corvane {
namespace {

TEST(ParsePath, ExpandsDotAndHomePrefixOnly) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string in, out;
  } cases[] = {
      {".", cwd},
      {"~/dumps/x", "/home/u/dumps/x"},
      {"~", "~"},
      {"~dumps", "~dumps"},
      {"./dumps", "./dumps"},
      {"/tmp/~/x", "/tmp/~/x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parse_path(c.in, "/home/u"), c.out);
  }
}

TEST(DumpType, MatchesAliasesIgnoringCase) {
  struct Case {
    std::string arg, type;
  } cases[] = {
      {"-t", "--text"},    {"--TXT", "--text"},    {"-tx", "--text"},      {"--Text", "--text"},
      {"-j", "--json"},    {"-X", "--xml"},        {"--PLIST", "--plist"}, {"-h", "--help"},
      {"-Q", "UNKNOWN"},   {"--texts", "UNKNOWN"}, {"-", "UNKNOWN"},       {"", "UNKNOWN"},
      {"-DBG", "UNKNOWN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(dump_type(c.arg), c.type);
  }
}

TEST(DumpDesc, ChecksXmlThenTextThenJsonThenPlist) {
  struct Case {
    std::string type, desc;
  } cases[] = {
      {"--text", "TXT"},
      {"--json", "JSON"},
      {"--xml", "XML"},
      {"--plist", "Plist"},
      {"--help", "UNKNOWN TYPE"},
      {"UNKNOWN", "UNKNOWN TYPE"},
      // Order matters where a type holds two markers.
      {"--x-t", "XML"},
      {"-T-J", "TXT"},
      {"-j-p", "JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(dump_desc(c.type), c.desc);
  }
}

TEST(DumpFunc, NeedsAnExactAlias) {
  EXPECT_EQ(dump_func("--text"), &dump_txt);
  EXPECT_EQ(dump_func("-T"), &dump_txt);
  EXPECT_EQ(dump_func("-J"), &dump_json);
  EXPECT_EQ(dump_func("--xml"), &dump_xml);
  EXPECT_EQ(dump_func("-P"), &dump_plist);
  // Case matters here: "-t" is no alias as written, so it gets the writer that does nothing.
  const auto none = dump_func("-t");
  for (const auto writer : {&dump_txt, &dump_json, &dump_xml, &dump_plist}) {
    EXPECT_NE(none, writer);
  }
  EXPECT_EQ(none(nullptr, "/tmp", nullptr), "");
}

TEST(HelpAlias, OnlyWholeHelpArguments) {
  for (const std::string arg : {"--help", "-h", "-H", "--HELP"}) {
    SCOPED_TRACE(arg);
    EXPECT_TRUE(is_help_alias(arg));
  }
  // A path or value that merely contains "-h" is read normally.
  for (const std::string arg : {"~/my-home", "/tmp/x-hq", "-hx", "--helper", "my-h", "-help"}) {
    SCOPED_TRACE(arg);
    EXPECT_FALSE(is_help_alias(arg));
  }
}

TEST(OffData, SplitsAtCommaBlankAndMapsNames) {
  using Names = std::vector<std::string>;
  struct Case {
    std::string value;
    Names names;
  } cases[] = {
      {"{Memory, Network}", {"Memory", "Network"}},
      {"{Memory,Network}", {}},
      {"cpu, GPU, MotherBoard", {"CPU", "GPU", "Motherboard"}},
      {"{{storage}}, input, audio", {"Storage", "Input", "Audio"}},
      {"{USB}", {"USB"}},
      {"usb, Usb, storage", {"USB", "Storage"}},
      {"{vendor, gpu}", {"GPU"}},
      {"{gpu, GPU}", {"GPU"}},
      {"{ gpu}", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parse_off_data(c.value), c.names);
  }
}

TEST(ReadRequests, OneRequestPerDashArgumentWithTheFollowingPath) {
  const auto requests =
      read_requests({"-T", "/d", "-J", "-x", "~/out", "stray", "-Q", "rel", "-P"}, "/home/u");
  ASSERT_EQ(requests.size(), 5u);
  struct Expect {
    std::string type, original;
    std::optional<std::string> path;
  } expect[] = {
      {"--text", "-T", "/d"},   {"--json", "-J", std::nullopt},  {"--xml", "-x", "/home/u/out"},
      {"UNKNOWN", "-Q", "rel"}, {"--plist", "-P", std::nullopt},
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i].original);
    EXPECT_EQ(requests[i].type, expect[i].type);
    EXPECT_EQ(requests[i].original, expect[i].original);
    EXPECT_EQ(requests[i].path, expect[i].path);
  }
  EXPECT_EQ(requests[0].command, &dump_txt);
}

TEST(HelpPage, LayoutIsExact) {
  const std::string page = help_page();
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < page.size();) {
    const auto end = page.find('\n', start);
    lines.push_back(page.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 27u);
  EXPECT_EQ(lines[0], "  " + std::string(43, '#'));
  EXPECT_EQ(lines[1], " #          Corvane CLI Help Page          #");
  EXPECT_EQ(lines[2], std::string(43, '#') + " ");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "");
  const std::vector<std::string> usage{
      "<executable> ",          "  | [--help/-H] ", "  | [--text/--txt/-tx/-T] ",
      "  | [--json/-J] ",       "  | [--xml/-X] ",  "  | [--plist/-P]",
      "  | [--no-interactive]", "  | [--offline]",  ""};
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.begin() + 14), usage);
  EXPECT_EQ(lines[14], "[--help]              \u2014 prints this help page");
  EXPECT_EQ(lines[19],
            "[--off-data] \"{data}\" \u2014 disables detecting particular data (such as CPU, GPU, "
            "etc.) - must supply array under string.");
  EXPECT_EQ(lines[22], "[-dbg/-debug/--debug] \u2014 runs the application in DEBUG mode.");
  for (std::size_t i = 14; i < 23; ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(lines[i].substr(21, 5), " \u2014 ");
  }
  EXPECT_EQ(lines[23], "");
  EXPECT_EQ(lines[24], "");
  EXPECT_EQ(lines[25], "Example:");
  EXPECT_EQ(lines[26],
            "  <executable> -T ~/Downloads/myfolder -J ~/Downloads -X ~/Documents -P . --off-data "
            "\"{Memory, Network}\"");
}

}  // namespace
}  // namespace corvane
