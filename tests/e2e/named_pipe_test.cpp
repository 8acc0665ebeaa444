// A tree handed to CORVANE_SYSROOT can come from anyone: a named pipe where Corvane reads a
// file (which real sysfs and proc never hold) is a file that cannot be read, reported as such,
// and never a wait for a writer that does not come. The real binary, bounded by a time-out, so
// that a read which waits fails here instead of hanging the suite.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "cli_support.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

/// Puts a named pipe at `path` in place of what is there.
void make_pipe(const fs::path& path) {
  fs::remove(path);
  fs::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

/// Lets a reader that waits on the pipe go (a run that hung is killed, a `cat` it started is
/// not): opening for writing without blocking succeeds only when someone waits to read.
void release_readers(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

TEST(NamedPipes, APipeWhereAFileIsReadIsAFailedRead) {
  struct Case {
    const char* name;
    std::string pipe;                          // relative to the tree
    std::function<void(const fs::path&)> also;  // more changes to the tree
    int status;
    std::string log;  // a record the failure leaves
    bool says_why;    // the record gives the read's error
  };
  const auto remove_raw_records = [](const fs::path& tree) {
    for (const char* entry : {"17-0", "17-1", "17-2", "17-3"}) {
      fs::remove(tree / "sys/firmware/dmi/entries" / entry / "raw");
    }
  };
  const std::vector<Case> cases = {
      {"the processor list", "proc/cpuinfo", {}, 2,
       "Failed to obtain CPU information. This should not happen.", true},
      // The tree's machine type is read before anything else.
      {"the tree's machine type", "proc/sys/kernel/arch", {}, 0, "Successfully dumped hardware information to JSON", false},
      {"a board file", "sys/devices/virtual/dmi/id/board_name", {}, 0,
       "Failed to obtain Motherboard details (SYS_FS/DMI)", true},
      {"a GPU's vendor file", "sys/devices/pci0000:00/0000:00:03.1/0000:0b:00.0/vendor", {}, 0,
       "Failed to obtain vendor/device id for GPU device (SYS_FS/DRM)", true},
      {"the input device list", "proc/bus/input/devices", {}, 0,
       "Failed to obtain Input devices (SYS_FS/INPUT)", true},
      // `sudo` here runs its command: a `cat` of the pipe would wait for good. The entry comes
      // from udev's database instead.
      {"a raw SMBIOS record", "sys/firmware/dmi/entries/17-0/raw", {}, 0,
       "Read memory (RAM) module of DMI table entry 17-0 from udev's database", true},
      // Without the records, the entries fail as they do with an unreadable database.
      {"udev's database", "run/udev/data/+dmi:id", remove_raw_records, 0,
       "Unable to read DMI table entry 17-0 (SYS_FS/DMI)", false},
  };
  const TempDir sudo;
  const auto stand_in = sudo.write("sudo", "#!/bin/sh\nexec \"$@\"\n");
  fs::permissions(stand_in, fs::perms(0755));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir tree;
    fs::copy(fixture("linux/amd-desktop"), tree.path(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    if (c.also) c.also(tree.path());
    const auto pipe = tree.path() / c.pipe;
    make_pipe(pipe);

    Sandbox box;
    const auto capture = box.work.path() / "capture.json";
    const auto run_into = [&](const std::string& out, std::map<std::string, std::string> env) {
      fs::create_directories(box.work.path() / out);
      RunOptions options;
      options.args = {"--offline", "--no-interactive", "-J", (box.work.path() / out).string()};
      options.input = "y\n";
      options.env = isolated_env(box.home.str());
      options.env["PATH"] = sudo.str() + ":/usr/bin:/bin";
      for (auto& [key, value] : env) options.env[key] = std::move(value);
      options.cwd = box.work.str();
      options.timeout_seconds = 10;
      return run_binary(options);
    };
    const auto run = run_into("live", {{"CORVANE_SYSROOT", tree.str()},
                                       {"CORVANE_RECORD", capture.string()}});
    release_readers(pipe);
    EXPECT_FALSE(run.timed_out) << "a read waited on the pipe";
    EXPECT_EQ(run.status, c.status) << run.err;
    const auto log = box.log();
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    // Whatever the step, the pipe is reported as a file that cannot be read, as read(2) reports
    // an object unsuitable for reading.
    if (c.says_why) {
      EXPECT_NE(log.find("Invalid argument"), std::string::npos) << log;
    }
    // The capture holds the pipe as a file that cannot be read, and replays to the same dump.
    if (c.status == 0) {
      const auto replay = run_into("replay", {{"CORVANE_CAPTURE", capture.string()}});
      EXPECT_EQ(replay.status, 0) << replay.err;
      EXPECT_EQ(read_file(box.work.path() / "replay/info_dump.json"),
                read_file(box.work.path() / "live/info_dump.json"));
    }
  }
}

}  // namespace
}  // namespace corvane::testing
