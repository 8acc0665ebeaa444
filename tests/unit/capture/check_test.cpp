// The capture checks: the first problem, named by its JSON pointer, or a capture.
#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

#include "capture/capture.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

// Feeds JSON texts to the capture parser and compares the first problem it reports with an
// expected string. The parser's variant is flattened to "pointer: message" or "ok", and a shared
// prefix supplies a valid Linux header so that a case spells out only the members under test. The
// same flattening serves both the table of written cases and the capture files found on disk. Text
// that is not JSON is tested apart, because only the start of its message is fixed. The tests
// share no state and can run in any order.
std::string first_problem(const std::string& text) {
  const auto result = parse_capture(text);
  // A problem with the document as a whole has an empty pointer, so its string starts with the
  // separator: the text null gives ": not an object".
  if (const auto* p = std::get_if<CaptureProblem>(&result)) return p->pointer + ": " + p->message;
  return "ok";
}

// The fixed part closes the system object but leaves the outer one open. The argument must
// therefore be empty or start with a comma, and the last brace is added here.
std::string linux_capture(const std::string& rest) {
  return R"({"corvane_capture": 1, "system": {"name": "Linux", "release": "6.1", "machine": "x86_64"})" +
         rest + "}";
}

TEST(CaptureCheck, FirstProblemByPointer) {
  // One document and the exact string first_problem must give for it, "ok" when the parser accepts
  // it.
  struct Case {
    std::string text;
    std::string problem;
  };
  // Pointers follow JSON Pointer escaping: "~" in a key becomes "~0" and "/" becomes "~1", so the
  // file key "/a~b" is reported as /linux/files/~1a~0b. List items are numbered from 0. The status
  // values 256 and -2 lie just outside the range -1 to 255, while the row with -1 gets past that
  // check and fails on its base64 text instead.
  const std::vector<Case> cases = {
      {linux_capture(R"(, "linux": {})"), "ok"},
      {linux_capture(R"(, "linux": {}, "description": "x", "recorded": {"program": "Corvane"})"),
       "ok"},
      {"null", ": not an object"},
      {R"({"corvane_capture": 1.0})", "/corvane_capture: not an integer"},
      {R"({"corvane_capture": 0})", "/corvane_capture: unknown format version 0"},
      // The version is checked before the members a later format may add.
      {R"({"future": 1, "corvane_capture": 2})", "/corvane_capture: unknown format version 2"},
      {linux_capture(R"(, "linux": {}, "recorded": {"when": "now"})"),
       "/recorded/when: unknown member"},
      {linux_capture(R"(, "linux": {}, "description": 3)"), "/description: not a text"},
      {R"({"corvane_capture": 1, "system": {"name": "", "release": "", "machine": "x"}})",
       "/system/name: empty"},
      {R"({"corvane_capture": 1, "system": {"name": "Linux", "release": "", "machine": "x", "kernel": ""}})",
       "/system/kernel: unknown member"},
      {R"({"corvane_capture": 1, "system": {"name": "Windows", "release": "10", "machine": "AMD64"}})",
       "/windows: missing (required for system name Windows)"},
      {R"({"corvane_capture": 1, "system": {"name": "Windows", "release": "10", "machine": "AMD64"}, "windows": []})",
       "/windows: not an object"},
      {R"({"corvane_capture": 1, "system": {"name": "Haiku", "release": "1", "machine": "x86_64"}})",
       "ok"},
      {R"({"corvane_capture": 1, "system": {"name": "Haiku", "release": "1", "machine": "x86_64"}, "linux": {}})",
       "/linux: not allowed for system name Haiku"},
      // Commands.
      {linux_capture(R"(, "linux": {}, "commands": {})"), "/commands: not a list"},
      {linux_capture(R"(, "linux": {}, "commands": [{"status": 0}])"), "/commands/0/argv: missing"},
      {linux_capture(R"(, "linux": {}, "commands": [{"argv": [], "status": 0}])"),
       "/commands/0/argv: empty"},
      {linux_capture(R"(, "linux": {}, "commands": [{"argv": ["a", 1], "status": 0}])"),
       "/commands/0/argv/1: not a text"},
      {linux_capture(R"(, "linux": {}, "commands": [{"argv": ["a"], "status": 256}])"),
       "/commands/0/status: not an exit status (-1 to 255)"},
      {linux_capture(R"(, "linux": {}, "commands": [{"argv": ["a"], "status": -2}])"),
       "/commands/0/status: not an exit status (-1 to 255)"},
      {linux_capture(
           R"(, "linux": {}, "commands": [{"argv": ["a"], "status": -1, "stdout_base64": "a"}])"),
       "/commands/0/stdout_base64: not base64"},
      {linux_capture(
           R"(, "linux": {}, "commands": [{"argv": ["a"], "status": 0, "merged": true, "stderr": ""}])"),
       "/commands/0/stderr: not allowed with merged output"},
      {linux_capture(R"(, "linux": {}, "commands": [{"argv": ["a"], "status": 0, "merged": 1}])"),
       "/commands/0/merged: not true or false"},
      {linux_capture(R"(, "linux": {}, "commands": [{"argv": ["a"], "status": 0, "exit": 0}])"),
       "/commands/0/exit: unknown member"},
      // The Linux tables.
      {linux_capture(R"(, "linux": {"devices": {}})"), "/linux/devices: unknown member"},
      {linux_capture(R"(, "linux": {"files": []})"), "/linux/files: not an object"},
      {linux_capture(R"(, "linux": {"files": {"proc/cpuinfo": ""}})"),
       "/linux/files/proc~1cpuinfo: not an absolute, normal path"},
      {linux_capture(R"(, "linux": {"files": {"/proc/": ""}})"),
       "/linux/files/~1proc~1: not an absolute, normal path"},
      {linux_capture(R"(, "linux": {"dirs": {"/a//b": []}})"),
       "/linux/dirs/~1a~1~1b: not an absolute, normal path"},
      {linux_capture(R"(, "linux": {"files": {"/a/./b": ""}})"),
       "/linux/files/~1a~1.~1b: not an absolute, normal path"},
      {linux_capture(R"(, "linux": {"files": {"/": ""}})"),
       "/linux/files/~1: the root is a directory"},
      {linux_capture(R"(, "linux": {"dirs": {"/": ["a"]}})"), "ok"},
      {linux_capture(R"(, "linux": {"files": {"/a~b": 1}})"),
       "/linux/files/~1a~0b: not a text or an object"},
      {linux_capture(R"(, "linux": {"files": {"/a": {}}})"), "/linux/files/~1a/base64: missing"},
      {linux_capture(R"(, "linux": {"files": {"/a": {"base64": "", "error": "EIO"}}})"),
       "/linux/files/~1a/error: unknown member"},
      {linux_capture(R"(, "linux": {"files": {"/a": {"error": "eacces"}}})"),
       "/linux/files/~1a/error: not an errno name this program knows"},
      {linux_capture(R"(, "linux": {"files": {"/a": ""}, "dirs": {"/a": []}})"),
       "/linux/dirs/~1a: a key of another table too"},
      {linux_capture(
           R"(, "linux": {"symlinks": {"/sys/class": "../x"}, "dirs": {"/sys/class/drm": []}})"),
       "/linux/dirs/~1sys~1class~1drm: lies under the symbolic link /sys/class"},
      {linux_capture(R"(, "linux": {"symlinks": {"/a": ""}})"), "/linux/symlinks/~1a: empty"},
      {linux_capture(R"(, "linux": {"dirs": {"/a": ["b", ".."]}})"),
       "/linux/dirs/~1a/1: not a file name"},
      {linux_capture(R"(, "linux": {"dirs": {"/a": ["b/c"]}})"),
       "/linux/dirs/~1a/0: not a file name"},
  };
  for (const auto& c : cases) {
    // All rows fail at the same source line, so the trace adds the document that tells them apart.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(first_problem(c.text), c.problem);
  }
}

// Bad input must come back as a CaptureProblem; an exception leaving parse_capture would fail the
// test. The texts are an empty one, a cut-off object, a byte that is not valid UTF-8 on its own
// and inside a key, and a complete object with more text behind it.
TEST(CaptureCheck, NotJsonAndBadBytesAreProblemsNotCrashes) {
  for (const std::string& text :
       {std::string(), std::string("{"), std::string("\xff"),
        std::string("{\"corvane_capture\": 1, \"s\xff\": 1}"), std::string("{\"a\":1}{")}) {
    SCOPED_TRACE(text);
    const auto result = parse_capture(text);
    // The lines below call std::get, which throws when the variant holds a Capture, so this check
    // has to stop the test.
    ASSERT_TRUE(std::holds_alternative<CaptureProblem>(result));
    EXPECT_EQ(std::get<CaptureProblem>(result).pointer, "");
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test. The rest of the message is not compared, only printed on failure.
    EXPECT_EQ(std::get<CaptureProblem>(result).message.rfind("not JSON: parse error", 0), 0u)
        << std::get<CaptureProblem>(result).message;
  }
}

TEST(CaptureCheck, ProblemLineNamesFileAndPointer) {
  EXPECT_EQ(capture_problem_line("m.json", {"/system/name", "missing"}),
            "CORVANE_CAPTURE: m.json: /system/name: missing");
  // With an empty pointer its whole segment goes, separator included, so no ": : " appears. The
  // file name keeps the directory it was given with.
  EXPECT_EQ(capture_problem_line("dir/m.json", {"", "not an object"}),
            "CORVANE_CAPTURE: dir/m.json: not an object");
}

TEST(CaptureCheck, EveryShippedCaptureIsAccepted) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  // Both macros must be defined by the build. The iterator does not go into subdirectories, and it
  // throws when a directory is missing, which also fails the test.
  for (const auto& dir : {fs::path(CORVANE_FIXTURES_DIR) / "captures" / "linux",
                          fs::path(CORVANE_SOURCE_DIR) / "docs" / "captures"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
  }
  // Without a lower limit the loop below would pass on an empty list. The limit counts both
  // directories together.
  ASSERT_GE(files.size(), 6u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(first_problem(testing::read_file(file)), "ok");
  }
}

TEST(CaptureCheck, NormalPaths) {
  // Dots are refused only when they make up a whole component, so "..x" is an ordinary name. The
  // root is the one normal path that ends in a slash.
  for (const std::string good : {"/", "/a", "/a/b.c", "/sys/devices/pci0000:00/..x"}) {
    EXPECT_TRUE(is_normal_path(good)) << good;
  }
  // The last path holds a NUL byte and needs its length of 4 given. Built from the bare literal it
  // would end at "/a", which is a normal path, and the expectation would fail.
  for (const std::string& bad : std::vector<std::string>{
           "", "a", "//", "/a/", "/a//b", "/.", "/a/..", "/a/./b", std::string("/a\0b", 4)}) {
    EXPECT_FALSE(is_normal_path(bad)) << bad;
  }
}

}  // namespace
}  // namespace corvane
