// The replay seams answer by the capture's rules: a table of cases per seam.
#include <gtest/gtest.h>

#include <cerrno>
#include <variant>

#include "capture/base64.h"
#include "capture/capture.h"
#include "capture/capture_file_system.h"
#include "capture/capture_runner.h"

namespace corvane {
namespace {

// Builds replay objects from JSON written in place and checks their answers row by row. The three
// tables of file system cases put their paths to a CaptureFileSystem made from this one constant,
// so a change to it can alter the expected results of several tests. It mixes files, links and
// listings on purpose: some names are listed but have no content, and some directories exist only
// because a longer path runs through them. The command runner gets its own list of records, and
// the base64 functions, whose encoding appears in both, are tested last.
const CaptureJson kLinux = CaptureJson::parse(R"({
  "files": {
    "/proc/cpuinfo": "processor\t: 0\n",
    "/sys/devices/pci0000:00/0000:00:02.0/vendor": "0x8086\n",
    "/sys/devices/pci0000:00/0000:00:02.0/rom": {"base64": "/wABAg=="},
    "/sys/firmware/dmi/entries/17-1/raw": {"error": "EACCES"},
    "/sys/firmware/dmi/entries/17-0/raw": "",
    "/etc/os-release": "NAME=x\n"
  },
  "symlinks": {
    "/sys/class/drm/card0": "../../devices/pci0000:00/0000:00:02.0/drm/card0",
    "/sys/devices/pci0000:00/0000:00:02.0/drm/card0/device": "../../../0000:00:02.0",
    "/sys/bus/pci/devices/0000:00:02.0": "/sys/devices/pci0000:00/0000:00:02.0",
    "/sys/class/drm/card9": "card9",
    "/sys/class/drm/ping": "pong",
    "/sys/class/drm/pong": "ping",
    "/sys/class/drm/dangling": "../../devices/nothing",
    "/sys/class/drm/up": "../../../../.."
  },
  "dirs": {
    "/sys/firmware/dmi/entries": ["17-1", "17-0", "0-0"],
    "/sys/class/drm": ["version", "card0", "renderD128"],
    "/sys/empty": []
  }
})");

TEST(CaptureFileSystemReplay, ReadsByTheResolutionRules) {
  const CaptureFileSystem fs(kLinux);
  struct Case {
    std::string path;
    // No value means that the read must fail with the error below; an empty string is a successful
    // read of an empty file.
    std::optional<std::string> bytes;
    int error;  // errno when `bytes` is absent
  };
  // For /sys/class/drm/up/proc/cpuinfo, the link has five ".." steps. Three lead from
  // /sys/class/drm to the root, the other two stay there, and the walk goes on to /proc/cpuinfo. A
  // ".." after a link applies to the link's target: behind card0/device it gives
  // /sys/devices/pci0000:00, not the card0 directory. The rom text "/wABAg==" decodes to ff 00 01
  // 02.
  const std::vector<Case> cases = {
      {"/proc/cpuinfo", "processor\t: 0\n", 0},
      {"/etc/os-release", "NAME=x\n", 0},
      {"/sys/devices/pci0000:00/0000:00:02.0/rom", std::string("\xff\x00\x01\x02", 4), 0},
      {"/sys/firmware/dmi/entries/17-0/raw", "", 0},
      {"/sys/firmware/dmi/entries/17-1/raw", std::nullopt, EACCES},
      // A listed name the capture holds nothing for does not exist.
      {"/sys/firmware/dmi/entries/0-0/raw", std::nullopt, ENOENT},
      {"/proc/meminfo", std::nullopt, ENOENT},
      // Through a relative link, a link inside the target, then "..".
      {"/sys/class/drm/card0/device/vendor", "0x8086\n", 0},
      {"/sys/class/drm/card0/device/../0000:00:02.0/vendor", "0x8086\n", 0},
      // An absolute link; "." and doubled slashes are walked over.
      {"/sys/bus/pci/devices/0000:00:02.0/./vendor", "0x8086\n", 0},
      {"//sys//bus/pci/devices/0000:00:02.0/vendor", "0x8086\n", 0},
      // ".." never goes above "/".
      {"/../../proc/cpuinfo", "processor\t: 0\n", 0},
      {"/sys/class/drm/up/proc/cpuinfo", "processor\t: 0\n", 0},
      // Directories cannot be read, whether listed, implied or the root.
      {"/sys/firmware/dmi/entries", std::nullopt, EISDIR},
      {"/sys/devices", std::nullopt, EISDIR},
      {"/", std::nullopt, EISDIR},
      {"/sys/empty", std::nullopt, EISDIR},
      // Loops: a link to itself and two links to each other.
      {"/sys/class/drm/card9", std::nullopt, ELOOP},
      {"/sys/class/drm/ping/x", std::nullopt, ELOOP},
      {"/sys/class/drm/dangling", std::nullopt, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Starts with an error that no row expects, so a call that leaves the code untouched fails the
    // check in both branches. A successful read has to clear it.
    std::error_code ec = std::make_error_code(std::errc::io_error);
    const auto bytes = fs.read_bytes(c.path, &ec);
    EXPECT_EQ(bytes, c.bytes);
    if (c.bytes) {
      EXPECT_FALSE(ec) << ec.message();
    } else {
      // Error codes are equal only if value and category both match, so the replay must use the
      // generic category.
      EXPECT_EQ(ec, std::error_code(c.error, std::generic_category())) << ec.message();
    }
  }
}

TEST(CaptureFileSystemReplay, ListsInCaptureOrderElseSortedChildren) {
  const CaptureFileSystem fs(kLinux);
  using Names = std::vector<std::string>;
  struct Case {
    std::string path;
    Names names;
    int error;
  };
  // A dirs entry is taken as it stands: /sys/class/drm lists renderD128, which the capture holds
  // nothing for, and leaves out card9, which it knows as a link. Without an entry, the children
  // come from the keys of all three tables. So /sys gets "bus" from a link and "empty" from a
  // listing, and the device directory gets "drm" from the link stored below it.
  const std::vector<Case> cases = {
      {"/sys/firmware/dmi/entries", {"17-1", "17-0", "0-0"}, 0},
      {"/sys/class/drm", {"version", "card0", "renderD128"}, 0},
      {"/sys/empty", {}, 0},
      // No dirs entry: the children the capture knows, sorted by byte value.
      {"/", {"etc", "proc", "sys"}, 0},
      {"/sys", {"bus", "class", "devices", "empty", "firmware"}, 0},
      {"/sys/devices/pci0000:00/0000:00:02.0", {"drm", "rom", "vendor"}, 0},
      // Through links to a directory.
      {"/sys/class/drm/card0/device", {"drm", "rom", "vendor"}, 0},
      {"/sys/class/drm/card0", {"device"}, 0},
      {"/proc/cpuinfo", {}, ENOTDIR},
      {"/proc/none", {}, ENOENT},
      {"/sys/class/drm/card9", {}, ELOOP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::error_code ec = std::make_error_code(std::errc::io_error);
    // Vectors compare in order, so the right names in another sequence fail.
    EXPECT_EQ(fs.list_dir(c.path, &ec), c.names);
    if (c.error == 0) {
      EXPECT_FALSE(ec) << ec.message();
    } else {
      EXPECT_EQ(ec, std::error_code(c.error, std::generic_category())) << ec.message();
    }
  }
}

TEST(CaptureFileSystemReplay, KindsResolutionAndLinks) {
  const CaptureFileSystem fs(kLinux);
  struct Case {
    std::string path;
    bool exists, is_dir;
    // Where the path ends once all links are followed; no value when the target is missing or the
    // links loop.
    std::optional<std::string> resolved;
    // The stored target of the last component, unchanged; no value when that component is not a
    // link.
    std::optional<std::string> link;
  };
  const std::string device = "/sys/devices/pci0000:00/0000:00:02.0";
  // Links in the parent directories are followed before the last one is read, which is how
  // card0/device shows its own target. A dangling or looping link does not exist by this table,
  // yet its target can still be read. A file recorded with an error does exist, and a name that is
  // merely listed does not.
  const std::vector<Case> cases = {
      {"/", true, true, "/", std::nullopt},
      {"/proc/cpuinfo", true, false, "/proc/cpuinfo", std::nullopt},
      {"/sys/firmware/dmi/entries/17-1/raw", true, false, "/sys/firmware/dmi/entries/17-1/raw",
       std::nullopt},
      {"/sys/class/drm/card0/device", true, true, device, "../../../0000:00:02.0"},
      {"/sys/class/drm/card0", true, true, device + "/drm/card0",
       "../../devices/pci0000:00/0000:00:02.0/drm/card0"},
      {"/sys/bus/pci/devices/0000:00:02.0", true, true, device, device},
      {"/sys/class/drm/dangling", false, false, std::nullopt, "../../devices/nothing"},
      {"/sys/class/drm/card9", false, false, std::nullopt, "card9"},
      {"/sys/class/drm/renderD128", false, false, std::nullopt, std::nullopt},
      {"/proc/cpuinfo/x", false, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fs.exists(c.path), c.exists);
    EXPECT_EQ(fs.is_dir(c.path), c.is_dir);
    EXPECT_EQ(fs.resolve(c.path), c.resolved);
    EXPECT_EQ(fs.read_link(c.path), c.link);
  }
  // A replay has no live tree to point into, so the path in a command is the system path itself.
  EXPECT_EQ(fs.command_path("/sys/x"), "/sys/x");
}

// The root is there even when the section holds nothing, so listing it gives no names instead of
// failing.
TEST(CaptureFileSystemReplay, NoSectionIsAnEmptyMachine) {
  const CaptureFileSystem fs(CaptureJson::object());
  EXPECT_TRUE(fs.is_dir("/"));
  EXPECT_TRUE(fs.list_dir("/").empty());
  EXPECT_FALSE(fs.exists("/proc/cpuinfo"));
}

TEST(CaptureRunnerReplay, AnswersByTheCommandsRules) {
  // Output is stored as text or as base64, and standard error may have its own member. The two
  // uname records have the same arguments, and only the first may ever answer.
  CaptureRunner runner(CaptureJson::parse(R"([
    {"argv": ["uname", "-m"], "status": 0, "stdout": "aarch64\n"},
    {"argv": ["uname", "-m"], "status": 0, "stdout": "second record never used\n"},
    {"argv": ["sysctl", "x"], "status": 1, "stdout": "out\n", "stderr": "err\n"},
    {"argv": ["kextstat", "-l"], "status": 0, "stdout": "a\nb\n", "merged": true},
    {"argv": ["sudo", "cat", "/raw"], "status": 0, "stdout_base64": "/wAB"},
    {"argv": ["crash"], "status": -1, "stderr_base64": "/w=="}
  ])"));
  struct Case {
    std::vector<std::string> argv;
    bool merge, raw;
    // An empty initializer stands for a command that did not start, which is the answer when no
    // record matches.
    CommandResult expected;
  };
  // Arguments must match exactly: other letter case, a missing argument or an extra empty one
  // finds nothing. Standard error is dropped unless merging is asked for, and then it follows the
  // standard output, giving "out\nerr\n". Raw runs return the bytes ff 00 01; text runs turn ff
  // into the three bytes of U+FFFD, so 3 bytes become 5. Status -1 still counts as started.
  const std::vector<Case> cases = {
      {{"uname", "-m"}, false, false, {true, 0, "aarch64\n"}},
      {{"uname", "-m"}, false, false, {true, 0, "aarch64\n"}},
      {{"uname", "-M"}, false, false, {}},
      {{"uname"}, false, false, {}},
      {{"uname", "-m", ""}, false, false, {}},
      {{"sysctl", "x"}, false, false, {true, 1, "out\n"}},
      {{"sysctl", "x"}, true, false, {true, 1, "out\nerr\n"}},
      {{"kextstat", "-l"}, true, false, {true, 0, "a\nb\n"}},
      {{"sudo", "cat", "/raw"}, false, true, {true, 0, std::string("\xff\x00\x01", 3)}},
      {{"sudo", "cat", "/raw"}, false, false, {true, 0, std::string("\xef\xbf\xbd\x00\x01", 5)}},
      {{"crash"}, false, false, {true, -1, ""}},
      {{"crash"}, true, true, {true, -1, "\xff"}},
      {{"crash"}, true, false, {true, -1, "\xef\xbf\xbd"}},
      {{"clear"}, false, false, {}},
  };
  for (const auto& c : cases) {
    // Printing the arguments as a JSON list shows where each one ends, so the empty third argument
    // in one row stays visible.
    SCOPED_TRACE(nlohmann::json(c.argv).dump() + (c.merge ? " merged" : "") +
                 (c.raw ? " raw" : ""));
    const auto result = c.raw ? runner.run_raw(c.argv, c.merge) : runner.run(c.argv, c.merge);
    EXPECT_EQ(result.started, c.expected.started);
    EXPECT_EQ(result.status, c.expected.status);
    EXPECT_EQ(result.output, c.expected.output);
  }
}

TEST(Base64, RoundTripsAndRejectsWhatIsNotBase64) {
  // The lengths 0 to 4 cover every remainder of a division by 3, and so each form of padding. The
  // NUL byte needs its length given.
  for (const std::string& bytes : {std::string(), std::string("\0", 1), std::string("ab"),
                                   std::string("abc"), std::string("\xff\xfe\xfd\xfc", 4)}) {
    SCOPED_TRACE(bytes.size());
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
  }
  EXPECT_EQ(base64_encode("Man"), "TWFu");
  // Two bytes are 16 bits, which fill two groups of six and part of a third. "Ma" gives the values
  // 19, 22 and 4, hence "TWE" and one "=".
  EXPECT_EQ(base64_encode("Ma"), "TWE=");
  EXPECT_EQ(base64_encode("M"), "TQ==");
  // Padding may be left out entirely, but "TQ=" below shows that it may not be left half done.
  EXPECT_EQ(base64_decode("TWE"), "Ma");
  // A single character carries 6 bits, too few for a byte. The others have data after the padding,
  // too much padding, a character outside the alphabet, too little padding, and a line break,
  // which is not skipped.
  for (const std::string bad : {"T", "TW=a", "T===", "TWE!", "TQ=", "TWFu\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(base64_decode(bad), std::nullopt);
  }
}

}  // namespace
}  // namespace corvane
