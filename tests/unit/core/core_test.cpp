#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <iostream>
#include <regex>
#include <sstream>

#include "core/app_info.h"
#include "core/cpu_err.h"
#include "core/debugger.h"
#include "core/exit_request.h"
#include "core/logger.h"
#include "core/os_version.h"
#include "core/settings.h"
#include "core/style.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "sys/fs_root.h"

namespace corvane {
namespace {

using testing::TempDir;

TEST(Style, ColorAndFormatEdgeCases) {
  EXPECT_EQ(color_text("x", "purple"), "\x1b[92mx\x1b[0m");
  EXPECT_EQ(color_text("x", ""), "\x1b[92mx\x1b[0m");
  EXPECT_EQ(color_text("x", "bold"), "\x1b[1mx\x1b[0m");
  EXPECT_EQ(format_text("x", "bold+nope+underline"), "\x1b[4m\x1b[1mx\x1b[0m");
  EXPECT_EQ(format_text("x", ""), "x\x1b[0m");
}

TEST(Style, WithoutColourOutputEveryStyleIsPlainText) {
  struct Restore {
    ~Restore() { set_color_output(true); }
  } restore;
  set_color_output(false);
  EXPECT_FALSE(color_output());
  EXPECT_EQ(color_text("x", "red"), "x");
  EXPECT_EQ(color_text("x", "purple"), "x");
  EXPECT_EQ(format_text("x", "bold+nope+underline"), "x");
  EXPECT_EQ(format_text("x", ""), "x");
  EXPECT_EQ(ok_tag(), "[   OK   ]");
  EXPECT_EQ(failed_tag(), "[ FAILED ]");
  // Known names still differ from unknown ones, for callers that build their own sequences.
  ASSERT_NE(style_sequence("cyan"), nullptr);
  EXPECT_STREQ(style_sequence("cyan"), "");
  EXPECT_EQ(style_sequence("purple"), nullptr);
  EXPECT_EQ(end_formatting(), "");

  set_color_output(true);
  EXPECT_EQ(color_text("x", "red"), "\x1b[91mx\x1b[0m");
  EXPECT_STREQ(style_sequence("cyan"), "\x1b[96m");
  EXPECT_EQ(end_formatting(), "\x1b[0m");
}

TEST(AppInfo, SanitiseDirDropsOneComponentWhenAnyIsSrc) {
  EXPECT_EQ(sanitise_dir_path("/usr/local/bin", "/"), "/usr/local/bin");
  EXPECT_EQ(sanitise_dir_path("/home/u/src/corvane", "/"), "/home/u/src");
  EXPECT_EQ(sanitise_dir_path("/opt/src/tools", "/"), "/opt/src");
  EXPECT_EQ(sanitise_dir_path("/home/u/src", "/"), "/home/u");
  EXPECT_EQ(sanitise_dir_path("C:\\src\\corvane", "\\"), "C:\\src");
  EXPECT_EQ(dir_delim("windows"), "\\");
  EXPECT_EQ(dir_delim("linux"), "/");
}

TEST(AppInfo, SanitiseDirLeavesTheWorkingDirectoryAlone) {
  namespace fs = std::filesystem;
  const auto before = fs::current_path();
  const auto exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
  const auto elsewhere = fs::temp_directory_path();
  fs::current_path(elsewhere);
  const auto root = AppInfo::sanitise_dir("not used");
  const auto now = fs::current_path();
  fs::current_path(before);
  EXPECT_EQ(now, elsewhere);
  EXPECT_EQ(root, sanitise_dir_path(exe_dir.string(), "/"));
}

TEST(AppInfo, KeepPrintableDropsWhatWouldDriveTheTerminal) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "v1.2.3", "v1.2.3"},
      {"line breaks and tab", "v1\n.2\r\n.3\t", "v1.2.3"},
      {"ESC sequence keeps its printable tail", "\x1b[2Jv1\x1b]0;x\x07", "[2Jv1]0;x"},
      {"C1 controls as characters",
       "v\xc2\x9b"
       "31m1\xc2\x85",
       "v31m1"},
      {"raw C1 bytes and other stray bytes",
       "v\x9b"
       "1\x85\xff",
       "v1"},
      {"DEL and NUL",
       std::string("v\x7f"
                   "1\0"
                   "2",
                   5),
       "v12"},
      {"separators, direction overrides, byte order mark",
       "\xef\xbb\xbfv\xe2\x80\xa8"
       "1\xe2\x80\xae"
       "2\xe2\x81\xa6",
       "v12"},
      {"replacement character",
       "v\xef\xbf\xbd"
       "1",
       "v1"},
      {"printable non-ASCII stays", "v1 \xc3\xa9t\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x90\xa6",
       "v1 \xc3\xa9t\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x90\xa6"},
      {"nothing printable", "\n\x1b\xc2\x9b", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keep_printable(c.in), c.out);
  }
}

TEST(Settings, EachVariableOverridesItsDefault) {
  struct Case {
    const char* variable;
    std::string Settings::*member;
  } cases[] = {
      {"CORVANE_PROBE_URL", &Settings::probe_url},
      {"CORVANE_VERSION_URL", &Settings::version_url},
      {"CORVANE_ISSUES_URL", &Settings::issues_url},
      {"CORVANE_DEVICEHUNT_URL", &Settings::devicehunt_url},
      {"CORVANE_PCIIDS_URL", &Settings::pciids_url},
      {"CORVANE_ARK_URL", &Settings::ark_url},
      {"CORVANE_WIKICHIP_URL", &Settings::wikichip_url},
      {"CORVANE_SYSROOT", &Settings::sysroot},
  };
  const Settings defaults = Settings::defaults();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    const char* saved = std::getenv(c.variable);
    const std::string restore = saved ? saved : "";
    ::setenv(c.variable, "http://127.0.0.1:9", 1);
    const Settings set = Settings::from_env();
    ::setenv(c.variable, "", 1);
    const Settings empty = Settings::from_env();
    if (saved) {
      ::setenv(c.variable, restore.c_str(), 1);
    } else {
      ::unsetenv(c.variable);
    }
    EXPECT_EQ(set.*c.member, "http://127.0.0.1:9");
    EXPECT_EQ(empty.*c.member, defaults.*c.member);
    for (const auto& other : cases) {
      if (other.member != c.member) {
        EXPECT_EQ(set.*other.member, defaults.*other.member);
      }
    }
  }
  // Base addresses get paths appended, so none may end in a slash.
  for (const auto* base : {&defaults.devicehunt_url, &defaults.pciids_url, &defaults.ark_url,
                           &defaults.wikichip_url}) {
    EXPECT_EQ(base->rfind("https://", 0), 0u) << *base;
    EXPECT_NE(base->back(), '/') << *base;
  }
  EXPECT_EQ(defaults.sysroot, "/");
}

TEST(OsVersion, MacosKernelVersion) {
  const auto cyan = [](const std::string& text) { return "\x1b[96m" + text + "\x1b[0m"; };
  struct Case {
    std::string release;
    std::string expected;
  } cases[] = {
      // The whole release table, each by a realistic release text.
      {"6.8", "Mac OS X 10.2 " + cyan("(Jaguar)")},
      {"7.9.0", "Mac OS X 10.3 " + cyan("(Panther)")},
      {"8.11.1", "Mac OS X 10.4 " + cyan("(Tiger)")},
      {"9.8.0", "Mac OS X 10.5 " + cyan("(Leopard)")},
      {"10.8.0", "Mac OS X 10.6 " + cyan("(Snow Leopard)")},
      {"11.4.2", "Mac OS X 10.7 " + cyan("(Lion)")},
      {"12.0.0", "OS X 10.8 " + cyan("(Mountain Lion)")},
      {"13.4.0", "OS X 10.9 " + cyan("(Mavericks)")},
      {"14.5.0", "OS X 10.10 " + cyan("(Yosemite)")},
      {"15.6.0", "OS X 10.11 " + cyan("(El Capitan)")},
      {"16.7.0", "macOS 10.12 " + cyan("(Sierra)")},
      {"17.7.0", "macOS 10.13 " + cyan("(High Sierra)")},
      {"18.7.0", "macOS 10.14 " + cyan("(Mojave)")},
      {"19.6.0", "macOS 10.15 " + cyan("(Catalina)")},
      {"20.6.0", "macOS 11 " + cyan("(Big Sur)")},
      {"21.6.0", "macOS 12 " + cyan("(Monterey)")},
      {"22.1.0", "macOS 13 " + cyan("(Ventura)")},
      // Past the table, and not a positive number.
      {"23.0.0", cyan("Unknown")},
      {"99", cyan("Unknown")},
      {"0.1", cyan("Unknown")},
      {"-3.0", cyan("Unknown")},
      // Below the table: the major part exactly as written.
      {"5.0", "Mac OS X " + cyan("(Kernel version: 5)")},
      {"1", "Mac OS X " + cyan("(Kernel version: 1)")},
      {"05.1", "Mac OS X " + cyan("(Kernel version: 05)")},
      // Not a number at all: no description can be made.
      {"abc", cyan("Unknown")},
      {".1", cyan("Unknown")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    EXPECT_EQ(macos_kernel_version(c.release), c.expected);
  }
  // Without a release text: the running kernel's.
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  EXPECT_EQ(macos_kernel_version(), macos_kernel_version(std::string_view(names.release)));
  EXPECT_EQ(macos_kernel_version(""), macos_kernel_version(std::string_view(names.release)));
}

TEST(OsVersion, LinuxFromOsReleaseWithFallbacks) {
  TempDir root;
  HostInfo host{"Linux", "6.1.0-18-amd64", "", "x86_64", "/root", std::nullopt};
  const FsRoot fs(root.path());
  EXPECT_EQ(os_ver(host, nullptr), "Linux (6.1.0-18-amd64)");
  EXPECT_EQ(os_ver(host, &fs), "Linux (6.1.0-18-amd64)");
  root.write("usr/lib/os-release", "NAME=\"Arch Linux\"\nBUILD_ID=rolling\n");
  EXPECT_EQ(os_ver(host, &fs), "Arch Linux (6.1.0-18-amd64)");
  root.write("etc/os-release",
             "PRETTY_NAME=\"Ubuntu 22.04.3 LTS\"\nNAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n");
  EXPECT_EQ(os_ver(host, &fs), "Ubuntu (22.04)");
  host.system = "Windows";
  host.version = "10.0.19045";
  EXPECT_EQ(os_ver(host, &fs), "Windows (10.0.19045)");
}

TEST(Logger, RecordsAppendAcrossInstancesWithTagsAndLevels) {
  TempDir dir;
  {
    Logger first(dir.str());
    first.info("Launching Corvane...", "main");
    first.error("Bad thing\n\t^^^^^^^^^boom");
  }
  {
    Logger second(dir.str());
    second.warning("w", "linux");
    second.critical("c", "flags");
    EXPECT_EQ(second.threshold(), Logger::Level::kCritical);
  }
  const auto text = testing::read_file(dir.path() / "corvane.log");
  const std::string stamp = R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d [AP]M)";
  EXPECT_TRUE(std::regex_search(
      text, std::regex("^" + stamp + " \\| main \\| INFO: Launching Corvane\\.\\.\\.\n" + stamp +
                       " \\| UNKNOWN \\| ERROR: Bad thing\n\t\\^{9}boom\n" + stamp +
                       " \\| linux \\| WARNING: w\n" + stamp + " \\| flags \\| CRITICAL: c\n$")))
      << text;
  EXPECT_EQ(Logger::format_record("03/07/2024 02:05:09 PM", "main", Logger::Level::kInfo,
                                  "Launching Corvane..."),
            "03/07/2024 02:05:09 PM | main | INFO: Launching Corvane...");
}

TEST(Logger, UnopenableDirectoryThrows) {
  EXPECT_THROW(Logger("/nonexistent/dir/for/corvane"), std::runtime_error);
}

TEST(CpuErr, PrintsThreeOutputsAndEndsWithStatusZero) {
  testing::FakeConsole console;
  try {
    cpu_err("AMBIGUOUS ISSUE", console, "https://example.invalid/issues");
    FAIL();
  } catch (const ExitRequest& e) {
    EXPECT_EQ(e.status, 0);
  }
  EXPECT_EQ(console.output,
            "Something went wrong during 'CPU' discovery.\n"
            "This should not happen. Please open an issue at https://example.invalid/issues\n\n"
            "Error logs:\n\nAMBIGUOUS ISSUE\n");
}

TEST(Debugger, SilentWhenOffAndTwoLineBreaksByDefault) {
  std::ostringstream out;
  Debugger.set_output(out);
  Debugger.log_dbg("hidden");
  Debugger.toggle(true);
  Debugger.log_dbg();
  Debugger.log_dbg("shown");
  Debugger.toggle(false);
  Debugger.set_output(std::cout);
  EXPECT_EQ(out.str(), "\n\nshown\n");
}

}  // namespace
}  // namespace corvane
