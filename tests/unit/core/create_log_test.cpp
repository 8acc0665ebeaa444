// The log directory and file a run starts with, on every system, and the ways it cannot.
#include "core/create_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/exit_request.h"
#include "core/host.h"
#include "core/style.h"
#include "support/debug_capture.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::TempDir;

// Each test gets its own fixture object, so it starts with a fresh home directory, an empty debug
// capture and no message. Most tests describe a system with host(), call create_log, then compare
// the returned paths, the directories on disk and the captured debug text.
class CreateLog : public ::testing::Test {
 protected:
  // LOCALAPPDATA lies inside the temporary home. Here the Windows branch's backslashes are part
  // of file names, so "AppData\Corvane" and what follows are entries of the home directory.
  HostInfo host(const std::string& system) const { return host_in(system, home_); }
  // It takes the home as a parameter so that a test can describe a system whose home is not the
  // fixture's own; host() is the same call with home_ filled in.
  static HostInfo host_in(const std::string& system, const TempDir& home) {
    return HostInfo{system, "1.0", "", "x86_64", home.str(), home.str() + "/AppData"};
  }
  /// The status create_log ends with (-1: it returned); its error-stream line in `message_`.
  int exit_status(const HostInfo& h, bool dump = true) {
    // Cleared first, so that a call that returns leaves an empty message and not the one from an
    // earlier failure.
    message_.clear();
    try {
      create_log(h, dump);
    } catch (const ExitRequest& e) {
      message_ = e.message;
      return e.status;
    }
    return -1;
  }
  // One expected debug line: the coloured text, with the newline after the colour's reset.
  // Transcripts are built by joining such lines in the order they are printed.
  static std::string yellow(const std::string& text) { return color_text(text, "yellow") + "\n"; }
  static std::string green(const std::string& text) { return color_text(text, "green") + "\n"; }
  void make_dirs(const std::vector<std::string>& dirs) const { make_dirs_in(home_, dirs); }
  // Missing parents are created too and existing directories are accepted, so the lists may name
  // nested paths in any order.
  static void make_dirs_in(const TempDir& home, const std::vector<std::string>& dirs) {
    for (const auto& d : dirs) std::filesystem::create_directories(home.path() / d);
  }

  TempDir home_;
  testing::DebugCapture debug_;
  std::string message_;
};

// Both runs must return the same paths, but only the first may print. The transcripts are compared
// whole, so the wording, the colour and the order of the lines are all fixed here.
TEST_F(CreateLog, FirstRunCreatesWithItsLinesAndEveryRunReturnsBothPaths) {
  const std::string h = home_.str();
  const std::string win = h + "/AppData\\Corvane";
  // The Windows lines name the variable itself and not its value, so no temporary path appears in
  // that transcript.
  const std::string where = "'%LOCALAPPDATA%\\Corvane'";
  // `existing` lists the directories made before the first run: the macOS parents have to be there
  // already, whereas the Linux parent is created on demand. `second` holds the paths expected from
  // both runs.
  struct Case {
    const char* system;
    std::vector<std::string> existing;
    std::string transcript;
    LogDirs second;
  } cases[] = {
      {"Linux",
       {},
       yellow("--> [LogCreatorLinux]: Creating '.corvane/logs' entry in " + h + "...") +
           green("--> [LogCreatorLinux]: Successfully created '/logs' entry at " + h +
                 "/.corvane!") +
           yellow("--> [LogCreatorLinux]: Creating '.corvane/data' entry in " + h + "...") +
           green("--> [LogCreatorLinux]: Successfully created '/data' entry at " + h +
                 "/.corvane!"),
       {h + "/.corvane/logs", h + "/.corvane/data"}},
      {"Darwin",
       {"Library/Logs", "Library/Application Support"},
       yellow("--> [LogCreatorOSX]: Creating log directory in '" + h +
              "/Library/Logs' called 'Corvane'...") +
           green("--> [LogCreatorOSX]: Successfully created log directory '" + h +
                 "/Library/Logs/Corvane'!") +
           yellow("--> [LogCreatorOSX]: Creating directory for app data in '" + h +
                  "/Library/Application Support' called 'Corvane'...") +
           green("--> [LogCreatorOSX]: Successfully created direcotry for app data '" + h +
                 "/Library/Application Support/Corvane'!"),
       {h + "/Library/Logs/Corvane", h + "/Library/Application Support/Corvane"}},
      {"Windows",
       {},
       yellow("--> [LogCreatorWin]: Creating 'Corvane' entry in %LOCALAPPDATA%...") +
           green("--> [LogCreatorWin]: Successfully created parent entry in %LOCALAPPDATA%!") +
           yellow("--> [LogCreatorWin]: Creating 'Logs' entry in " + where + "...") +
           green("--> [LogCreatorWin]: Successfully created 'Logs' entry in " + where + "!") +
           yellow("--> [LogCreatorWin]: Creating 'Data' entry in " + where + "...") +
           green("--> [LogCreatorWin]: Successfully created 'Data' entry in " + where + "!"),
       {win + "\\Logs", win + "\\Data"}},
  };
  // The systems can share one home because their entries do not overlap: .corvane, Library and the
  // names that begin with AppData.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system);
    make_dirs(c.existing);
    debug_.clear();
    // The dump argument is left at its default. The Darwin row expects a data directory, so that
    // default has to ask for one.
    const auto first = create_log(host(c.system));
    EXPECT_EQ(first.log_dir, c.second.log_dir);
    EXPECT_EQ(first.data_dir, c.second.data_dir);
    EXPECT_EQ(debug_.text(), c.transcript);
    // The returned strings alone would not show that anything was made, so both paths are looked
    // up on disk as well.
    EXPECT_TRUE(std::filesystem::is_directory(c.second.log_dir));
    EXPECT_TRUE(std::filesystem::is_directory(c.second.data_dir));

    // Emptied again, so that the check below sees the second run alone. Directories that are found
    // are used without a word.
    debug_.clear();
    const auto second = create_log(host(c.system));
    EXPECT_EQ(second.log_dir, c.second.log_dir);
    EXPECT_EQ(second.data_dir, c.second.data_dir);
    EXPECT_EQ(debug_.text(), "");
  }
}

// A half-finished layout: logs exists and data does not. Each directory is handled by itself, so
// the missing one is added and the existing one is returned in the same form.
TEST_F(CreateLog, LinuxFoundAndCreatedDirectoriesAlike) {
  std::filesystem::create_directories(home_.path() / ".corvane/logs");
  const auto dirs = create_log(host("Linux"));
  EXPECT_EQ(dirs.log_dir, home_.str() + "/.corvane/logs");
  EXPECT_EQ(dirs.data_dir, home_.str() + "/.corvane/data");
  // The searched text is part of both the announcement ('.corvane/logs' entry) and the success
  // line ('/logs' entry), so one search rules out both.
  EXPECT_EQ(debug_.text().find("logs' entry"), std::string::npos) << "only data was created";
}

// With dump false, the data path comes back empty, nothing is created for it and no line mentions
// it. The log directory is made as usual.
TEST_F(CreateLog, MacosDataDirectoryOnlyWhenWanted) {
  make_dirs({"Library/Logs", "Library/Application Support"});
  auto dirs = create_log(host("Darwin"), false);
  EXPECT_EQ(dirs.log_dir, home_.str() + "/Library/Logs/Corvane");
  EXPECT_EQ(dirs.data_dir, "");
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "Library/Application Support/Corvane"));
  // Both the yellow and the green line about the data directory contain "app data", so neither may
  // have been printed.
  EXPECT_EQ(debug_.text().find("app data"), std::string::npos);
  // Unwanted, the data directory is not even looked at: a file in its place does no harm.
  home_.write("Library/Application Support/Corvane", "");
  dirs = create_log(host("Darwin"), false);
  EXPECT_EQ(dirs.log_dir, home_.str() + "/Library/Logs/Corvane");
  EXPECT_EQ(dirs.data_dir, "");
}

// Each row blocks one step, either with a regular file where a directory should go or by leaving
// out a parent. The directories listed in the row let the earlier steps succeed, so the failure
// happens at the step its name gives.
TEST_F(CreateLog, ADirectoryThatCannotBeMadeEndsWithStatusOne) {
  struct Case {
    const char* name;
    const char* system;
    std::vector<std::string> dirs;
    const char* file_in_the_way;  // nullptr: a missing parent is the obstacle
    std::string red_line;         // {H} is the home directory; "": no debug line
  } cases[] = {
      {"linux parent", "Linux", {}, ".corvane", ""},
      {"linux logs",
       "Linux",
       {".corvane"},
       ".corvane/logs",
       "--> [LogCreatorLinux]: Failed to create '/logs' entry in {H}/.corvane!"},
      {"linux data",
       "Linux",
       {".corvane/logs"},
       ".corvane/data",
       "--> [LogCreatorLinux]: Failed to create '/data' entry in {H}/.corvane!"},
      {"macos logs",
       "Darwin",
       {"Library/Logs", "Library/Application Support"},
       "Library/Logs/Corvane",
       "--> [LogCreatorOSX]: Failed to create log directory '{H}/Library/Logs/Corvane'!"},
      {"macos data",
       "Darwin",
       {"Library/Logs/Corvane", "Library/Application Support"},
       "Library/Application Support/Corvane",
       "--> [LogCreatorOSX]: Failed to create directory for app data "
       "'{H}/Library/Application Support/Corvane'!"},
      {"macos without ~/Library/Logs",
       "Darwin",
       {},
       nullptr,
       "--> [LogCreatorOSX]: Failed to create log directory '{H}/Library/Logs/Corvane'!"},
      {"windows parent",
       "Windows",
       {},
       "AppData\\Corvane",
       "--> [LogCreatorWin]: Failed to create 'Corvane' entry in %LOCALAPPDATA%!"},
      {"windows logs",
       "Windows",
       {"AppData\\Corvane"},
       "AppData\\Corvane\\Logs",
       "--> [LogCreatorWin]: Failed to create 'Logs' entry in '%LOCALAPPDATA%\\Corvane'!"},
      {"windows data",
       "Windows",
       {"AppData\\Corvane", "AppData\\Corvane\\Logs"},
       "AppData\\Corvane\\Data",
       "--> [LogCreatorWin]: Failed to create 'Data' entry in '%LOCALAPPDATA%\\Corvane'!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row needs a new home, because the obstacle stays behind: after "linux parent",
    // .corvane is a file, and the next row could not create .corvane as a directory.
    TempDir home;
    make_dirs_in(home, c.dirs);
    // Written after the directories, since the file usually lies inside one of them, as
    // Library/Logs/Corvane lies in Library/Logs.
    if (c.file_in_the_way) home.write(c.file_in_the_way, "not a directory");
    std::string red_line = c.red_line;
    // The home is only known here, so the placeholder is filled in now. Its length is 3, and no
    // row uses it more than once.
    if (const auto at = red_line.find("{H}"); at != std::string::npos) {
      red_line.replace(at, 3, home.str());
    }
    debug_.clear();
    // A status of -1 would mean that create_log returned. The dump argument stays true, without
    // which the "macos data" row would never reach its obstacle.
    EXPECT_EQ(exit_status(host_in(c.system, home)), 1);
    // Debug mode or not, one line names the directory and the reason.
    const std::string failing = c.file_in_the_way ? c.file_in_the_way : "Library/Logs/Corvane";
    // The reason is the standard library's own text for the error code: "file exists" for a file
    // in the way, "no such file or directory" for a missing parent. Building it here avoids fixing
    // wording that differs between platforms.
    EXPECT_EQ(message_, "Cannot create the directory '" + home.str() + "/" + failing + "': " +
                            std::make_error_code(c.file_in_the_way ? std::errc::file_exists
                                                                   : std::errc::no_such_file_or_directory)
                                .message());
    const auto text = debug_.text();
    if (red_line.empty()) {
      EXPECT_EQ(text, "");
    } else {
      // The red line comes last: the failing directory, seven carets, then the error's text.
      const auto at = text.rfind("\x1b[91m");
      // Stops the test here, because substr with npos as its start would throw.
      ASSERT_NE(at, std::string::npos) << text;
      // The colour code is 5 bytes, and the newline, tab and seven carets are 2 + 7 = 9, so the
      // compared piece ends right after the last caret.
      EXPECT_EQ(text.substr(at, 5 + red_line.size() + 9), "\x1b[91m" + red_line + "\n\t^^^^^^^");
      const auto error = text.substr(at + 5 + red_line.size() + 9);
      // A further caret would mean more than seven. The two checks below ask for some text before
      // the 5-byte reset and newline, without fixing what it says.
      EXPECT_NE(error.front(), '^');
      EXPECT_GT(error.size(), std::string("\x1b[0m\n").size());
      EXPECT_EQ(error.substr(error.size() - 5), "\x1b[0m\n");
    }
  }
}

// With the variable unset there is no path to build, so the message shows the variable's name in
// the path and gives the unset variable as the reason.
TEST_F(CreateLog, WindowsWithoutLocalAppDataEndsWithStatusOneNotACrash) {
  auto h = host("Windows");
  h.localappdata.reset();
  EXPECT_EQ(exit_status(h), 1);
  EXPECT_EQ(message_, "Cannot create the directory '%LOCALAPPDATA%\\Corvane': LOCALAPPDATA is not set");
}

TEST_F(CreateLog, UnknownSystemEndsWithStatusOneAndMessage) {
  try {
    create_log(host("Plan9"));
    // Reached only if create_log returns, which must not happen for a system it does not know.
    FAIL();
  } catch (const ExitRequest& e) {
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.message, "Unknown OS/kernel type \u2013 this is not supposed to happen.");
  }
}

}  // namespace
}  // namespace corvane
