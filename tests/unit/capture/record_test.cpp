// Record mode: what the seams read, written so that the replay answers the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <variant>

#include "capture/capture.h"
#include "capture/capture_file_system.h"
#include "capture/capture_runner.h"
#include "capture/recorder.h"
#include "core/logger.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "sys/fs_root.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Sends reads and commands through recording wrappers and checks that what the recorder kept gives
// the same answers on replay. The wrappers pass each question to a source, which is a temporary
// tree, another capture or a fake runner, and note the outcome in a CaptureRecorder. The
// recorder's document is then compared with expected JSON or handed to the replay classes. It
// holds only what was noted before it was taken, so the questions must come first. The last test
// covers writing the capture to disk and a write that fails.
const HostInfo kMachine{"Linux", "6.1.0-18-amd64", "#1 SMP", "x86_64", "/home/u", std::nullopt};

/// A small tree shaped like sysfs: relative and absolute links, a chain, a loop, a dangling
/// link, binary content, an empty directory.
struct Tree {
  TempDir dir;
  Tree() {
    dir.write("proc/cpuinfo", "processor\t: 0\n");
    dir.write("sys/devices/pci0000:00/0000:00:02.0/vendor", "0x8086\n");
    dir.write("sys/devices/pci0000:00/0000:00:02.0/drm/card0/dev", "226:0\n");
    // The length keeps the final NUL, which the bare literal would lose. The 0xff byte is not
    // valid UTF-8, so this content cannot be stored as JSON text and makes the recorder use
    // base64.
    dir.write("sys/firmware/dmi/entries/17-0/raw", std::string("\x11\x28\xff\x00", 4));
    // The links below need this directory, since create_symlink does not make parents and throws
    // without them.
    fs::create_directories(dir.path() / "sys/class/drm");
    fs::create_directories(dir.path() / "sys/empty");
    // A relative target counts from the directory that holds the link: two steps up from
    // /sys/class/drm is /sys, and the path goes on from there.
    fs::create_symlink("../../devices/pci0000:00/0000:00:02.0/drm/card0",
                       dir.path() / "sys/class/drm/card0");
    // Three steps up from card0 is pci0000:00, so the link leads back to the device directory it
    // lies under. It must come after the write of card0/dev above, which brings its parent
    // directory into being.
    fs::create_symlink("../../../0000:00:02.0",
                       dir.path() / "sys/devices/pci0000:00/0000:00:02.0/drm/card0/device");
    fs::create_symlink("card0", dir.path() / "sys/class/drm/alias");
    fs::create_symlink("loop", dir.path() / "sys/class/drm/loop");
    // This points to /sys/nothing, which is not in the tree. A link can be made without its target
    // existing.
    fs::create_symlink("../../nothing", dir.path() / "sys/class/drm/dangling");
  }
};

/// Every question discovery asks, asked of two file systems that must agree.
void expect_same_answers(const FileSystem& live, const FileSystem& replay,
                         const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    // Each side gets its own error code, so a question that fails live must fail in the replay
    // with the same code, not merely with the same empty result.
    std::error_code live_ec, replay_ec;
    EXPECT_EQ(replay.read_bytes(path, &replay_ec), live.read_bytes(path, &live_ec));
    EXPECT_EQ(replay_ec, live_ec);
    EXPECT_EQ(replay.exists(path), live.exists(path));
    EXPECT_EQ(replay.is_dir(path), live.is_dir(path));
    EXPECT_EQ(replay.resolve(path), live.resolve(path));
    EXPECT_EQ(replay.read_link(path), live.read_link(path));
    auto live_names = live.list_dir(path, &live_ec);
    auto replay_names = replay.list_dir(path, &replay_ec);
    // The host lists in its own order; the capture keeps the order it was given.
    EXPECT_EQ(replay_names, live_names);
    EXPECT_EQ(replay_ec, live_ec);
  }
}

// Takes the recorder's document through its text form and parse_capture, so whatever the recorder
// writes must also pass the capture checks. Only then is the linux section returned; at() throws
// if the document has none.
CaptureJson recorded_linux(const CaptureRecorder& recorder) {
  const auto doc = recorder.document("2025-01-01T00:00:00Z");
  const auto checked = parse_capture(doc.dump());
  // The streamed message is evaluated only when the expectation fails, and then the variant holds
  // a CaptureProblem, so the std::get calls are valid.
  EXPECT_TRUE(std::holds_alternative<Capture>(checked))
      << std::get<CaptureProblem>(checked).pointer << ": "
      << std::get<CaptureProblem>(checked).message;
  return doc.at("linux");
}

// Covers plain files, files reached through one or more links, directories, the loop, the dangling
// link and a file the tree does not have.
const std::vector<std::string> kPaths = {
    "/proc/cpuinfo",
    "/sys/class/drm/card0/device/vendor",
    "/sys/class/drm/alias/dev",
    "/sys/class/drm/card0/device",
    "/sys/firmware/dmi/entries/17-0/raw",
    "/sys/firmware/dmi/entries",
    "/sys/empty",
    "/sys/class/drm/loop",
    "/sys/class/drm/dangling",
    "/proc/meminfo",
};

TEST(Record, TreeReadsReplayTheSame) {
  Tree tree;
  const FsRoot live(tree.dir.path());
  CaptureRecorder recorder("unused.json", kMachine);
  const RecordingFileSystem recording(live, recorder);
  // Each path is asked as a file, as a directory and as a link, so many of these calls fail by
  // design. The errors are ignored here and compared later by expect_same_answers.
  for (const auto& path : kPaths) {
    std::error_code ec;
    recording.read_bytes(path, &ec);
    recording.list_dir(path, &ec);
    recording.read_link(path);
  }
  const auto linux = recorded_linux(recorder);
  // Files and listings go under the paths they resolve to, links as stored.
  EXPECT_EQ(linux["files"]["/sys/devices/pci0000:00/0000:00:02.0/vendor"], "0x8086\n");
  // The bytes 11 28 ff encode to "ESj/" and the remaining 00 to "AA==".
  EXPECT_EQ(linux["files"]["/sys/firmware/dmi/entries/17-0/raw"],
            CaptureJson({{"base64", "ESj/AA=="}}));
  EXPECT_EQ(linux["symlinks"]["/sys/class/drm/card0"],
            "../../devices/pci0000:00/0000:00:02.0/drm/card0");
  EXPECT_EQ(linux["symlinks"]["/sys/class/drm/loop"], "loop");
  EXPECT_EQ(linux["dirs"]["/sys/empty"], CaptureJson::array());
  // A missing file leaves no entry; its absence is what makes the replay report it as missing.
  EXPECT_FALSE(linux["files"].contains("/proc/meminfo"));
  // The linked spelling must not become a key: the file is stored once under its resolved path,
  // and the capture checks refuse keys that lie under a symbolic link.
  EXPECT_FALSE(linux["files"].contains("/sys/class/drm/card0/device/vendor"));

  const CaptureFileSystem replay(linux);
  expect_same_answers(live, replay, kPaths);
}

// No content is read through the wrapper here, yet the replay must be able to read the file.
// Asking whether a path exists is therefore enough to store its bytes, and resolving one is enough
// to store the links on the way.
TEST(Record, ExistenceTestsRecordTheObjectToo) {
  Tree tree;
  const FsRoot live(tree.dir.path());
  CaptureRecorder recorder("unused.json", kMachine);
  const RecordingFileSystem recording(live, recorder);
  EXPECT_TRUE(recording.exists("/sys/class/drm/card0/device/vendor"));
  EXPECT_TRUE(recording.is_dir("/sys/empty"));
  EXPECT_EQ(recording.resolve("/sys/class/drm/alias"),
            "/sys/devices/pci0000:00/0000:00:02.0/drm/card0");
  const CaptureFileSystem replay(recorded_linux(recorder));
  EXPECT_EQ(replay.read_bytes("/sys/class/drm/card0/device/vendor"), "0x8086\n");
  EXPECT_TRUE(replay.is_dir("/sys/empty"));
  EXPECT_EQ(replay.resolve("/sys/class/drm/alias"),
            "/sys/devices/pci0000:00/0000:00:02.0/drm/card0");
}

// The source is itself a capture. The link /l leads to /a, so reading /l/readable stores the file
// as /a/readable. The refused read is kept as its error name, and /unread, which nobody asks for,
// is left out.
TEST(Record, ReplayedCaptureRecordsTrimmedAndErrorsKept) {
  const CaptureFileSystem source(CaptureJson::parse(R"({
    "files": {"/a/readable": "x", "/a/denied": {"error": "EACCES"}, "/unread": "y"},
    "symlinks": {"/l": "a"}
  })"));
  CaptureRecorder recorder("unused.json", kMachine);
  const RecordingFileSystem recording(source, recorder);
  recording.read_bytes("/l/readable");
  recording.read_bytes("/l/denied");
  const auto linux = recorded_linux(recorder);
  EXPECT_EQ(linux["files"], CaptureJson::parse(R"({"/a/denied": {"error": "EACCES"},
                                                   "/a/readable": "x"})"));
  EXPECT_EQ(linux["symlinks"], CaptureJson::parse(R"({"/l": "a"})"));
}

TEST(Record, CommandsFirstRunTextOrBytesSystemPaths) {
  testing::FakeRunner inner;
  inner.add({"uname", "-m"}, "x86_64\n");
  inner.add({"sudo", "cat", "/tree/sys/raw"}, std::string("\xff\x00", 2));
  inner.add({"kextstat", "-l"}, "a\n", 3);
  CaptureRecorder recorder("unused.json", kMachine);
  RecordingRunner runner(inner, recorder);
  // Ties the path in the live tree to the path on the system, so the command is recorded with
  // /sys/raw although it ran with /tree/sys/raw.
  recorder.note_command_path("/tree/sys/raw", "/sys/raw");
  EXPECT_EQ(runner.run({"uname", "-m"}).output, "x86_64\n");
  // Gives the same command a second answer. Only the first run may be recorded, so "changed" must
  // not show up in the document.
  inner.add({"uname", "-m"}, "changed\n");
  runner.run({"uname", "-m"});
  EXPECT_EQ(runner.run_raw({"sudo", "cat", "/tree/sys/raw"}).output, std::string("\xff\x00", 2));
  // As text, the invalid byte 0xff becomes the three bytes of U+FFFD while the NUL stays. This
  // second run of the same command adds no record, and the one from run_raw keeps the original
  // bytes as "/wA=".
  EXPECT_EQ(runner.run({"sudo", "cat", "/tree/sys/raw"}).output,
            "\xef\xbf\xbd" + std::string(1, '\0'));
  runner.run({"kextstat", "-l"}, true);
  // The fake has no answer for this command, so it does not start and leaves no record.
  runner.run({"missing"});
  const auto doc = recorder.document("t");
  EXPECT_EQ(doc["commands"], CaptureJson::parse(R"([
    {"argv": ["uname", "-m"], "status": 0, "stdout": "x86_64\n"},
    {"argv": ["sudo", "cat", "/sys/raw"], "status": 0, "stdout_base64": "/wA="},
    {"argv": ["kextstat", "-l"], "status": 3, "stdout": "a\n", "merged": true}
  ])"));
  // What was recorded replays as it was run.
  CaptureRunner replay(doc["commands"]);
  EXPECT_EQ(replay.run_raw({"sudo", "cat", "/sys/raw"}).output, std::string("\xff\x00", 2));
  EXPECT_EQ(replay.run({"kextstat", "-l"}, true).status, 3);
  EXPECT_FALSE(replay.run({"missing"}).started);
}

TEST(Record, WritesWholeFileAndReportsFailureWithoutThrowing) {
  TempDir dir;
  const auto file = (dir.path() / "m.json").string();
  CaptureRecorder recorder(file, kMachine);
  Logger logger(dir.str());
  testing::FakeConsole console;
  EXPECT_FALSE(recorder.dirty());
  recorder.note_file("/a", std::string("x"), {});
  EXPECT_TRUE(recorder.dirty());
  // A successful write clears the dirty flag and prints nothing.
  recorder.dump_completed(logger, console);
  EXPECT_FALSE(recorder.dirty());
  EXPECT_EQ(console.output, "");
  const auto written = parse_capture(testing::read_file(file));
  ASSERT_TRUE(std::holds_alternative<Capture>(written));
  const auto& doc = std::get<Capture>(written).doc;
  // The format version has to be the first member of the written file.
  EXPECT_EQ(doc.begin().key(), "corvane_capture");
  // The comparison is exact, so these four members are all that system may hold; the home path in
  // kMachine is not among them.
  EXPECT_EQ(doc["system"], CaptureJson::parse(R"({"name": "Linux", "release": "6.1.0-18-amd64",
                                                  "version": "#1 SMP", "machine": "x86_64"})"));
  EXPECT_FALSE(fs::exists(file + ".tmp"));

  // The directory "none" does not exist, so the file cannot be created. The note after this gives
  // the recorder something to write.
  CaptureRecorder broken((dir.path() / "none" / "m.json").string(), kMachine);
  broken.note_file("/a", std::string("x"), {});
  broken.finish(logger, console);
  // The escape sequence switches a terminal to bright red. The failure must reach the console as a
  // single line and not as an exception, which would fail the test.
  EXPECT_NE(console.output.find("\x1b[91mCould not write the capture "), std::string::npos)
      << console.output;
  EXPECT_EQ(std::count(console.output.begin(), console.output.end(), '\n'), 1);
}

}  // namespace
}  // namespace corvane
