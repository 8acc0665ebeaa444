#include "report/writers/writers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "golden.h"
#include "report/writers/formats.h"
#include "report_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::golden;
using testing::read_file;
using testing::ReportFixture;
using testing::TempDir;

using Writer = std::function<std::string(const Report*, const std::string&, Logger*)>;

struct WriterCase {
  const char* name;
  Writer write;
  const char* file;
  const char* tag;
  const char* success_prefix;
  const char* headline;
};

const std::vector<WriterCase>& writers() {
  static const std::vector<WriterCase> all = {
      {"txt", dump_txt, "info_dump.txt", "text", "Successfully dumped ", "Failed to dump to TXT!"},
      {"json", dump_json, "info_dump.json", "json", "Successfully dumped ",
       "Failed to dump to JSON!"},
      {"xml", dump_xml, "info_dump.xml", "xml", "Successfully dumped ", "Failed to dump to XML!"},
      {"plist", dump_plist, "info_dump.plist", "plist", "Successfully dumped info ",
       "Failed to dump to Plist!"},
  };
  return all;
}

std::string success_text(const WriterCase& w, const std::string& dir) {
  return std::string(w.success_prefix) + "\"" + w.file + "\" into \"" + dir + "\"";
}

template <typename Error>
void expect_raises(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "nothing raised, expected: " << message;
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), message);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "wrong kind of error: " << e.what();
  }
}

TEST(Writers, ArgumentChecksRaiseInOrderAndTouchNothing) {
  ReportFixture fx;
  TempDir out;
  const std::string file_path = out.write("plain-file", "x").string();
  const std::string missing = (out.path() / "missing").string();
  const std::string dm_message = "Parameter 'dm' is not of type 'DeviceManager'!";
  const std::string dir_message = "Parameter 'dir' is not a valid directory!";
  const std::string logger_message = "Parameter 'logger' is not of type 'Logger'!";
  for (const auto& w : writers()) {
    SCOPED_TRACE(w.name);
    const Report* dm = &fx.dm->info;
    // The device manager is checked before the directory, the directory before the logger.
    expect_raises<ArgumentTypeError>([&] { w.write(nullptr, missing, nullptr); }, dm_message);
    expect_raises<ArgumentTypeError>([&] { w.write(nullptr, out.str(), &fx.logger); }, dm_message);
    expect_raises<ArgumentValueError>([&] { w.write(dm, missing, nullptr); }, dir_message);
    expect_raises<ArgumentValueError>([&] { w.write(dm, file_path, &fx.logger); }, dir_message);
    expect_raises<ArgumentValueError>([&] { w.write(dm, file_path + "/sub", &fx.logger); },
                                      dir_message);
    expect_raises<ArgumentValueError>([&] { w.write(dm, "", &fx.logger); }, dir_message);
    expect_raises<ArgumentValueError>(
        [&] { w.write(dm, out.str() + std::string("\0/x", 3), &fx.logger); }, dir_message);
    expect_raises<ArgumentTypeError>([&] { w.write(dm, out.str(), nullptr); }, logger_message);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(fx.log(), "");
}

TEST(Writers, SampleReportMatchesGoldens) {
  ReportFixture fx;
  fx.dm->info = testing::sample_report();
  TempDir out;
  const std::vector<std::pair<const char*, const char*>> goldens = {
      {"info_dump.txt", "sample_report.txt"},
      {"info_dump.json", "sample_report.expected.json"},
      {"info_dump.xml", "sample_report.xml"},
      {"info_dump.plist", "sample_report.plist"},
  };
  for (std::size_t i = 0; i < writers().size(); ++i) {
    const auto& w = writers()[i];
    SCOPED_TRACE(w.name);
    ASSERT_EQ(goldens[i].first, std::string(w.file));
    EXPECT_EQ(w.write(&fx.dm->info, out.str(), &fx.logger), success_text(w, out.str()) + "\n");
    EXPECT_EQ(read_file(out.path() / w.file), golden(goldens[i].second));
  }
}

TEST(Writers, SuccessIsLoggedWithTheDirectoryAsGiven) {
  ReportFixture fx;
  TempDir out;
  const std::string dir = out.str() + "/./";
  for (const auto& w : writers()) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(w.write(&fx.dm->info, dir, &fx.logger), success_text(w, dir) + "\n");
    EXPECT_NE(fx.log().find(std::string(" | ") + w.tag + " | INFO: " + success_text(w, dir) + "\n"),
              std::string::npos)
        << fx.log();
    EXPECT_TRUE(fs::is_regular_file(out.path() / w.file));
  }
}

TEST(Writers, EmptyReport) {
  const std::vector<std::pair<const char*, std::string>> expected = {
      {"info_dump.txt", ""},
      {"info_dump.json", "{}"},
      {"info_dump.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report/>\n"},
      {"info_dump.plist",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
       "<plist version=\"1.0\">\n<dict/>\n</plist>\n"},
  };
  // A default-built Report is null; it is the empty Report too.
  for (const Report& empty : {Report::object(), Report()}) {
    ReportFixture fx;
    fx.dm->info = empty;
    TempDir out;
    for (std::size_t i = 0; i < writers().size(); ++i) {
      SCOPED_TRACE(std::string(writers()[i].name) + (empty.is_null() ? " null" : " {}"));
      EXPECT_NE(writers()[i].write(&fx.dm->info, out.str(), &fx.logger), "");
      EXPECT_EQ(read_file(out.path() / expected[i].first), expected[i].second);
    }
  }
}

TEST(Writers, ExistingFileIsReplaced) {
  ReportFixture fx;
  TempDir out;
  for (const auto& w : writers()) {
    SCOPED_TRACE(w.name);
    out.write(w.file, std::string(100000, '#'));
    EXPECT_NE(w.write(&fx.dm->info, out.str(), &fx.logger), "");
    EXPECT_EQ(read_file(out.path() / w.file).find('#'), std::string::npos);
  }
}

TEST(Writers, TxtSeparatesCategoriesWithOneEmptyLine) {
  ReportFixture fx;
  fx.dm->info = Report::parse(R"({"Motherboard": {"Model": "X100"}, "Audio": []})");
  TempDir out;
  dump_txt(&fx.dm->info, out.str(), &fx.logger);
  EXPECT_EQ(read_file(out.path() / "info_dump.txt"),
            "\u2500 Motherboard\n  \u2514\u2500\u2500 Model: X100\n\n\u2500 Audio\n\n");
}

TEST(Writers, FileThatCannotBeWrittenIsLoggedWithTheSystemsError) {
  struct Obstacle {
    const char* name;
    std::function<void(const TempDir&, const std::string& file)> set_up;
    const char* system_error;
  };
  std::vector<Obstacle> obstacles = {
      {"target is a directory",
       [](const TempDir& dir, const std::string& file) { fs::create_directory(dir.path() / file); },
       "Is a directory"},
  };
  if (fs::exists("/dev/full")) {
    // Opening succeeds; the data is refused when it is flushed.
    obstacles.push_back({"disk full",
                         [](const TempDir& dir, const std::string& file) {
                           fs::create_symlink("/dev/full", dir.path() / file);
                         },
                         "No space left on device"});
  }
  if (::geteuid() != 0) {
    obstacles.push_back({"directory without write permission",
                         [](const TempDir& dir, const std::string&) {
                           fs::permissions(dir.path(),
                                           fs::perms::owner_read | fs::perms::owner_exec);
                         },
                         "Permission denied"});
  }
  for (const auto& obstacle : obstacles) {
    for (const auto& w : writers()) {
      SCOPED_TRACE(std::string(obstacle.name) + ", " + w.name);
      ReportFixture fx;
      fx.dm->info = Report::parse(R"({"Motherboard": {"Model": "X100"}})");
      TempDir out;
      obstacle.set_up(out, w.file);
      EXPECT_EQ(w.write(&fx.dm->info, out.str(), &fx.logger), "");
      const std::string expected = std::string(" | ") + w.tag + " | ERROR: " + w.headline +
                                   "\n\t^^^^^^^^^" + obstacle.system_error;
      EXPECT_NE(fx.log().find(expected), std::string::npos) << fx.log();
      EXPECT_EQ(fx.log().find("INFO"), std::string::npos);
    }
  }
}

TEST(Writers, PlistRefusesWhatTheFormatCannotCarryAndKeepsTheFileEmpty) {
  struct Case {
    const char* name;
    Report report;
  };
  const std::vector<Case> cases = {
      {"null value", Report::parse(R"({"GPU": [{"Apple M1": {"NE Cores": null}}]})")},
      {"control character in a text", Report{{"Motherboard", {{"Model", "X\x01"}}}}},
      {"NUL in a text", Report{{"Motherboard", {{"Model", std::string("X\0Y", 3)}}}}},
      {"control character in a key", Report{{"Motherboard",
                                             {{"Mo\x1f"
                                               "del",
                                               "X"}}}}},
      {"binary value", Report{{"Motherboard", {{"Raw", Report::binary({1, 2, 3})}}}}},
      {"non-finite real",
       Report{{"Motherboard", {{"Clock", std::numeric_limits<double>::infinity()}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReportFixture fx;
    fx.dm->info = c.report;
    TempDir out;
    EXPECT_EQ(dump_plist(&fx.dm->info, out.str(), &fx.logger), "");
    EXPECT_NE(fx.log().find(" | plist | ERROR: Failed to dump to Plist!\n\t^^^^^^^^^"),
              std::string::npos);
    ASSERT_TRUE(fs::exists(out.path() / "info_dump.plist"));
    EXPECT_EQ(fs::file_size(out.path() / "info_dump.plist"), 0u);
  }
}

TEST(Writers, JsonWritesNullWhereThePlistFails) {
  ReportFixture fx;
  fx.dm->info = Report::parse(R"({"GPU": [{"Apple M1": {"NE Cores": null}}]})");
  TempDir out;
  EXPECT_EQ(dump_plist(&fx.dm->info, out.str(), &fx.logger), "");
  EXPECT_NE(dump_json(&fx.dm->info, out.str(), &fx.logger), "");
  EXPECT_NE(read_file(out.path() / "info_dump.json").find("\"NE Cores\": null"), std::string::npos);
}

TEST(Writers, JsonEscapes) {
  struct Case {
    const char* name;
    std::string text;
    std::string escaped;
  };
  const std::vector<Case> cases = {
      {"e acute", "\u00e9", R"(\u00e9)"},
      {"above U+FFFF as a surrogate pair", "\U0001F600", R"(\ud83d\ude00)"},
      {"CJK", "\u4e2d", R"(\u4e2d)"},
      {"short control escapes", "\b\f\n\r\t", R"(\b\f\n\r\t)"},
      {"other controls", std::string("\x01\x1f\0", 3), R"(\u0001\u001f\u0000)"},
      {"DEL", "\x7f", R"(\u007f)"},
      {"quote and backslash", "\"\\", R"(\"\\)"},
      {"slash kept", "a/b", "a/b"},
      {"invalid UTF-8 replaced",
       "a\xff"
       "b",
       R"(a\ufffdb)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_json(Report{{"k", c.text}}), "{\n    \"k\": \"" + c.escaped + "\"\n}");
  }
}

TEST(Writers, HostileReportsNeverCrashAnyWriter) {
  Report deep = "leaf";
  for (int i = 0; i < 500; ++i)
    deep = Report::array({Report{{"level " + std::to_string(i), deep}}});
  const std::string invalid = "\xc3\x28\xff";
  const std::vector<std::pair<const char*, Report>> reports = {
      {"deep nesting", Report{{"CPU", deep}}},
      {"invalid UTF-8",
       Report{{invalid, Report::array({Report{{invalid, {{invalid, invalid}}}}})}}},
      {"very long text", Report{{"CPU", {{"Name", std::string(4 << 20, 'x')}}}}},
      {"list of empty maps", Report{{"Input", Report::parse("[{}, {}, {}]")}}},
      {"category that is a text", Report{{"Odd", "text"}, {"Null", nullptr}}},
  };
  for (const auto& [name, report] : reports) {
    ReportFixture fx;
    fx.dm->info = report;
    TempDir out;
    for (const auto& w : writers()) {
      SCOPED_TRACE(std::string(name) + ", " + w.name);
      const std::string result = w.write(&fx.dm->info, out.str(), &fx.logger);
      // The plist cannot hold a null; everything else is written.
      const bool plist_null =
          std::string(w.name) == "plist" && std::string(name) == "category that is a text";
      EXPECT_EQ(result.empty(), plist_null) << fx.log();
    }
  }
}

}  // namespace
}  // namespace corvane
