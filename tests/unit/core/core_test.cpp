#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <iostream>

#include "core/app_info.h"
#include "core/cpu_err.h"
#include "core/create_log.h"
#include "core/debugger.h"
#include "core/exit_request.h"
#include "core/logger.h"
#include "core/os_version.h"
#include "core/style.h"
#include "support/debug_capture.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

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

TEST(AppInfo, SanitiseDirDropsOneComponentWhenAnyIsSrc) {
  EXPECT_EQ(sanitise_dir_path("/usr/local/bin", "/"), "/usr/local/bin");
  EXPECT_EQ(sanitise_dir_path("/home/u/src/corvane", "/"), "/home/u/src");
  EXPECT_EQ(sanitise_dir_path("/opt/src/tools", "/"), "/opt/src");
  EXPECT_EQ(sanitise_dir_path("/home/u/src", "/"), "/home/u");
  EXPECT_EQ(sanitise_dir_path("C:\\src\\corvane", "\\"), "C:\\src");
  EXPECT_EQ(dir_delim("windows"), "\\");
  EXPECT_EQ(dir_delim("linux"), "/");
}

TEST(OsVersion, MacosKernelVersion) {
  const std::string cyan = "\x1b[96m", end = "\x1b[0m";
  struct Case {
    const char* release;
    std::string expected;
  } cases[] = {
      {"22.1.0", "macOS 13 " + cyan + "(Ventura)" + end},
      {"19.6.0", "macOS 10.15 " + cyan + "(Catalina)" + end},
      {"6.0", "Mac OS X 10.2 " + cyan + "(Jaguar)" + end},
      {"12.0.0", "OS X 10.8 " + cyan + "(Mountain Lion)" + end},
      {"23.0.0", cyan + "Unknown" + end},
      {"0.1", cyan + "Unknown" + end},
      {"5.0", "Mac OS X " + cyan + "(Kernel version: 5)" + end},
      {"abc", cyan + "Unknown" + end},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    EXPECT_EQ(macos_kernel_version(c.release), c.expected);
  }
}

TEST(OsVersion, LinuxFromOsReleaseWithFallbacks) {
  TempDir root;
  HostInfo host{"Linux", "6.1.0-18-amd64", "", "x86_64", "/root", std::nullopt};
  EXPECT_EQ(os_ver(host, FsRoot(root.path())), "Linux (6.1.0-18-amd64)");
  root.write("usr/lib/os-release", "NAME=\"Arch Linux\"\nBUILD_ID=rolling\n");
  EXPECT_EQ(os_ver(host, FsRoot(root.path())), "Arch Linux (6.1.0-18-amd64)");
  root.write("etc/os-release",
             "PRETTY_NAME=\"Ubuntu 22.04.3 LTS\"\nNAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n");
  EXPECT_EQ(os_ver(host, FsRoot(root.path())), "Ubuntu (22.04)");
  host.system = "Windows";
  host.version = "10.0.19045";
  EXPECT_EQ(os_ver(host, FsRoot(root.path())), "Windows (10.0.19045)");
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

class CreateLog : public ::testing::Test {
 protected:
  HostInfo host(const std::string& system) const {
    return HostInfo{system, "1.0", "", "x86_64", home_.str(), home_.str() + "\\AppData"};
  }
  int exit_status(const HostInfo& h, bool dump = true) {
    try {
      create_log(h, dump);
    } catch (const ExitRequest& e) {
      return e.status;
    }
    return -1;
  }
  TempDir home_;
  testing::DebugCapture debug_;
};

TEST_F(CreateLog, LinuxFirstRunCreatesThenSecondRunReturnsPaths) {
  const auto first = create_log(host("Linux"));
  EXPECT_EQ(first.log_dir, "");
  EXPECT_EQ(first.data_dir, "");
  const auto dir = home_.str() + "/.corvane";
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/logs"));
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/data"));
  EXPECT_NE(debug_.text().find("--> [LogCreatorLinux]: Creating '.corvane/logs' entry in " +
                              home_.str() + "...\x1b[0m\n"),
            std::string::npos);
  EXPECT_NE(debug_.text().find("--> [LogCreatorLinux]: Successfully created '/data' entry at " +
                              dir + "!"),
            std::string::npos);
  const auto second = create_log(host("Linux"));
  EXPECT_EQ(second.log_dir, dir + "/logs");
  EXPECT_EQ(second.data_dir, dir + "/data");
}

TEST_F(CreateLog, LinuxOnlyLogsExisting) {
  std::filesystem::create_directories(home_.path() / ".corvane/logs");
  const auto dirs = create_log(host("Linux"));
  EXPECT_EQ(dirs.log_dir, home_.str() + "/.corvane/logs");
  EXPECT_EQ(dirs.data_dir, "");
}

TEST_F(CreateLog, PlainFileInTheWayEndsWithStatusOne) {
  home_.write(".corvane/logs/keep", "");
  home_.write(".corvane/data", "not a directory");
  EXPECT_EQ(exit_status(host("Linux")), 1);
  EXPECT_NE(debug_.text().find("--> [LogCreatorLinux]: Failed to create '/data' entry in " +
                              home_.str() + "/.corvane!\n\t^^^^^^^[Errno 17]"),
            std::string::npos)
      << debug_.text();
}

TEST_F(CreateLog, MacosDataDirectoryOnlyWhenWanted) {
  std::filesystem::create_directories(home_.path() / "Library/Logs");
  std::filesystem::create_directories(home_.path() / "Library/Application Support");
  auto dirs = create_log(host("Darwin"), false);
  EXPECT_EQ(dirs.log_dir, "");
  EXPECT_EQ(dirs.data_dir, "");
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "Library/Application Support/Corvane"));
  EXPECT_NE(debug_.text().find("--> [LogCreatorOSX]: Creating log directory in '" + home_.str() +
                              "/Library/Logs' called 'Corvane'..."),
            std::string::npos);
  dirs = create_log(host("Darwin"), true);
  EXPECT_EQ(dirs.log_dir, home_.str() + "/Library/Logs/Corvane");
  EXPECT_EQ(dirs.data_dir, "");
  EXPECT_NE(debug_.text().find("Successfully created direcotry for app data"), std::string::npos);
  // Missing ~/Library/Logs: only the last level is ever created.
  TempDir bare;
  auto h = host("Darwin");
  h.home = bare.str();
  EXPECT_EQ(exit_status(h), 1);
}

TEST_F(CreateLog, WindowsBranchAndMissingLocalAppData) {
  auto h = host("Windows");
  h.localappdata = home_.str();
  // Backslash-joined paths are plain file names on this system; the branch logic is the same.
  auto dirs = create_log(h);
  EXPECT_EQ(dirs.log_dir, "");
  EXPECT_EQ(dirs.data_dir, "");
  EXPECT_NE(debug_.text().find("--> [LogCreatorWin]: Creating 'Logs' entry in "
                              "'%LOCALAPPDATA%\\Corvane'..."),
            std::string::npos);
  dirs = create_log(h);
  EXPECT_EQ(dirs.log_dir, home_.str() + "\\Corvane\\Logs");
  EXPECT_EQ(dirs.data_dir, home_.str() + "\\Corvane\\Data");
  h.localappdata.reset();
  EXPECT_EQ(exit_status(h), 1);
}

TEST_F(CreateLog, UnknownSystemEndsWithStatusOneAndMessage) {
  try {
    create_log(host("Plan9"));
    FAIL();
  } catch (const ExitRequest& e) {
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.message, "Unknown OS/kernel type \u2013 this is not supposed to happen.");
  }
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
