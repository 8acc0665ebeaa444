#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "support/fakes.h"
#include "support/temp_dir.h"
#include "sys/command_runner.h"
#include "sys/console.h"
#include "sys/fs_root.h"
#include "sys/text.h"
#include "sys/utf8.h"

namespace corvane {
namespace {

TEST(Utf8, InvalidSequencesReplaced) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"ascii", "abc", "abc"},
      {"valid multibyte", "\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", "a\xEF\xBF\xBDz"},
      {"truncated at end", "a\xE2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"latin-1", "Kingston\xAE", "Kingston\xEF\xBF\xBD"},
      {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_valid_utf8(c.in), c.out);
  }
  EXPECT_EQ(trim(" \t x y \n"), "x y");
  EXPECT_EQ(trim("   "), "");
}

TEST(FsRoot, ReadsUnderTheRootAndResolvesInsideIt) {
  testing::TempDir dir;
  dir.write("sys/devices/pci0000:00/0000:00:02.0/vendor", "0x8086\n");
  dir.write("proc/cpuinfo", "model name\t: X\xFF\n");
  std::filesystem::create_directories(dir.path() / "sys/class/drm");
  std::filesystem::create_symlink("../../devices/pci0000:00/0000:00:02.0",
                                  dir.path() / "sys/class/drm/card0");
  std::filesystem::create_symlink("../../devices/nowhere", dir.path() / "sys/class/drm/card9");
  const FsRoot fs(dir.path());
  EXPECT_EQ(fs.read_text("/sys/class/drm/card0/vendor"), "0x8086\n");
  EXPECT_EQ(fs.read_text("/proc/cpuinfo"), "model name\t: X\xEF\xBF\xBD\n");
  EXPECT_EQ(fs.read_bytes("/proc/cpuinfo")->back(), '\n');
  EXPECT_EQ(fs.resolve("/sys/class/drm/card0"), "/sys/devices/pci0000:00/0000:00:02.0");
  EXPECT_EQ(fs.resolve("/sys/class/drm/card9"), std::nullopt);
  std::error_code ec;
  EXPECT_EQ(fs.read_text("/sys/class/drm/card9/vendor", &ec), std::nullopt);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_EQ(fs.read_text("/sys/class/drm", &ec), std::nullopt);  // a directory
  EXPECT_EQ(ec, std::errc::is_a_directory);
  auto names = fs.list_dir("/sys/class/drm");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"card0", "card9"}));
  EXPECT_TRUE(fs.list_dir("/missing", &ec).empty());
  EXPECT_TRUE(ec);
}

// Only a regular file is read: a named pipe (reached directly or through a link) fails at once
// as an object unsuitable for reading, whoever holds its other end.
TEST(FsRoot, NamedPipeIsAFileThatCannotBeRead) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "proc");
  ASSERT_EQ(::mkfifo((dir.path() / "proc/cpuinfo").c_str(), 0644), 0);
  std::filesystem::create_symlink("cpuinfo", dir.path() / "proc/link");
  dir.write("proc/version", "Linux\n");
  const FsRoot fs(dir.path());
  for (const char* path : {"/proc/cpuinfo", "/proc/link"}) {
    SCOPED_TRACE(path);
    std::error_code ec;
    EXPECT_EQ(fs.read_bytes(path, &ec), std::nullopt);
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_TRUE(fs.exists(path));
    EXPECT_FALSE(fs.is_dir(path));
    EXPECT_TRUE(fs.is_special(path));
  }
  for (const char* path : {"/proc/version", "/proc", "/proc/missing"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(fs.is_special(path));
  }
}

TEST(StdConsole, WholeLinesThenEndOfInputAsAValue) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string input = "first\r\nsecond\n\nlast without a break \xFF";
  ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(fds[0], STDIN_FILENO);
  ::close(fds[0]);
  std::vector<std::optional<std::string>> lines;
  {
    StdConsole console;
    for (int i = 0; i < 6; ++i) lines.push_back(console.read_line());
  }
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_EQ(lines, (std::vector<std::optional<std::string>>{"first", "second", "",
                                                            "last without a break \xEF\xBF\xBD",
                                                            std::nullopt, std::nullopt}));
}

TEST(ProcessRunner, CapturesOutputWithoutAShell) {
  ProcessRunner runner;
  auto r = runner.run({"printf", "%s|", "a b", "$HOME;`x`"});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "a b|$HOME;`x`|");
  r = runner.run({"sh", "-c", "echo out; echo err >&2; exit 3"}, true);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.output, "out\nerr\n");
  r = runner.run({"corvane-no-such-program-here"});
  EXPECT_FALSE(r.started);
}

}  // namespace
}  // namespace corvane
