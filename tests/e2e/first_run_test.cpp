// Corvane as it is installed and scripted: a binary in a directory its user cannot write, run
// from elsewhere with relative paths, and exit statuses a script can act on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "cli_support.h"
#include "support/loopback_server.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

/// A fresh account: no ~/.corvane yet. The binary sits in bin/, which the user running it cannot
/// write: as root the run drops to user nobody; otherwise bin/ is made read-only for us.
class InstalledCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin());
    fs::copy_file(CORVANE_BINARY, bin() / "corvane");
    fs::create_directories(home());
    fs::create_directories(work() / "out");
    root_.write("proc/cpuinfo", kCpuinfo);
    for (const fs::path& dir : {tmp_.path(), root_.path()}) {
      fs::permissions(dir, fs::perms(0755));
      for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
      }
    }
    fs::permissions(bin() / "corvane", fs::perms(0755));
    if (uid_ >= 0) {
      for (const fs::path& dir : {home(), work(), work() / "out"}) {
        ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
      }
    } else {
      fs::permissions(bin(), fs::perms(0555));
    }
    // The premise: the user cannot create a file next to the binary.
    RunOptions probe;
    probe.args = {(bin() / "probe").string()};
    probe.uid = uid_;
    ASSERT_NE(run_binary(probe, "/usr/bin/touch").status, 0) << "bin/ is writable";
  }
  void TearDown() override { fs::permissions(bin(), fs::perms(0755)); }

  fs::path bin() const { return tmp_.path() / "bin"; }
  fs::path home() const { return tmp_.path() / "home"; }
  fs::path work() const { return tmp_.path() / "work"; }
  std::string log() const { return read_file(home() / ".corvane/logs/corvane.log"); }

  RunResult run(std::vector<std::string> args,
                std::optional<std::string> input = std::nullopt) const {
    RunOptions options;
    options.args = std::move(args);
    options.input = std::move(input);
    options.env = isolated_env(home().string());
    options.env["CORVANE_SYSROOT"] = root_.str();
    options.cwd = work().string();
    options.uid = uid_;
    return run_binary(options, (bin() / "corvane").string());
  }

  TempDir tmp_;
  TempDir root_;
  int uid_ = ::geteuid() == 0 ? kNobody : -1;
};

TEST_F(InstalledCopy, FirstRunLogsIntoTheLogDirectoryAndShowsTheDataDirectory) {
  const auto first = run({"--offline"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_FALSE(fs::exists(bin() / "corvane.log"));
  EXPECT_NE(log().find(" | main | INFO: Launching Corvane...\n"), std::string::npos);
  EXPECT_NE(first.out.find("Current dump :  \x1b[96m" + (home() / ".corvane/data").string()),
            std::string::npos)
      << first.out;

  const auto second = run({"--offline"});
  EXPECT_EQ(second.status, 0) << second.err;
  const auto text = log();
  const auto once = text.find(" | main | INFO: Launching Corvane...\n");
  EXPECT_NE(text.find(" | main | INFO: Launching Corvane...\n", once + 1), std::string::npos)
      << "the second run appends to the same file";
}

TEST_F(InstalledCopy, RelativePathsMeanTheWorkingDirectoryOnEveryRun) {
  for (const char* which : {"first run", "later run"}) {
    SCOPED_TRACE(which);
    const auto result = run({"--offline", "--no-interactive", "-J", "out", "-P", "."});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(fs::exists(work() / "out/info_dump.json"));
    EXPECT_TRUE(fs::exists(work() / "info_dump.plist"));
    EXPECT_NE(result.out.find("Attempting to dump Plist to " + work().string() + "..."),
              std::string::npos);
    EXPECT_FALSE(fs::exists(bin() / "out"));
    fs::remove(work() / "out/info_dump.json");
    fs::remove(work() / "info_dump.plist");
  }
  EXPECT_TRUE(fs::is_directory(home() / ".corvane/data"));
}

TEST_F(InstalledCopy, ARelativeAnswerAtTheFirstRunsPathQuestionIsTheWorkingDirectorys) {
  const auto result = run({"--offline", "-X"}, "out\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.find("invalid path"), std::string::npos) << result.out;
  EXPECT_TRUE(fs::exists(work() / "out/info_dump.xml"));
}

/// A home that cannot hold the per-user directories ends the run with status 1 and one line
/// that names the directory and the reason, in debug mode or not, interactive or not.
TEST(FirstRun, AHomeThatCannotHoldTheDirectoriesSaysWhy) {
  struct Case {
    const char* name;
    const char* home;                     // under the temporary directory
    std::vector<const char*> files;       // plain files made there first
    std::vector<const char*> dirs;        // directories made there first
    const char* directory;                // the one that cannot be made
    const char* reason;
  } cases[] = {
      {"HOME points nowhere", "missing", {}, {}, "missing/.corvane", "No such file or directory"},
      {"HOME is a file", "file", {"file"}, {}, "file/.corvane", "Not a directory"},
      {"~/.corvane is a file", "home", {"home/.corvane"}, {"home"}, "home/.corvane", "File exists"},
      {"~/.corvane/data is a file",
       "home",
       {"home/.corvane/data"},
       {"home/.corvane/logs"},
       "home/.corvane/data",
       "File exists"},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--offline"},
          std::vector<std::string>{"--offline", "-dbg", "--no-interactive", "-J", "out"}}) {
      SCOPED_TRACE(std::string(c.name) + (args.size() > 1 ? ", debug dump run" : ", menu"));
      TempDir tmp;
      TempDir root;
      root.write("proc/cpuinfo", kCpuinfo);
      for (const char* dir : c.dirs) fs::create_directories(tmp.path() / dir);
      for (const char* file : c.files) tmp.write(file, "not a directory");
      RunOptions options;
      options.args = args;
      options.env = isolated_env((tmp.path() / c.home).string());
      options.env["CORVANE_SYSROOT"] = root.str();
      options.cwd = tmp.str();
      const auto result = run_binary(options);
      EXPECT_EQ(result.status, 1) << result.out;
      EXPECT_EQ(result.err, "Cannot create the directory '" + (tmp.path() / c.directory).string() +
                                "': " + c.reason + "\n");
      EXPECT_FALSE(fs::exists(tmp.path() / "out")) << "nothing is dumped";
    }
  }
}

/// How a `--no-interactive` run that asked for dumps ends, and that every other run ends as
/// it did.
TEST(ExitStatus, NonInteractiveDumpsSucceedOnlyWhenAllAreWritten) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // {W} is the working directory, {M} a missing one
    int status;
    std::vector<const char*> written;  // files expected in the working directory
    bool without_cpuinfo = false;
    std::optional<std::string> input = std::nullopt;
  } cases[] = {
      {"one dump written", {"--no-interactive", "-J", "{W}"}, 0, {"info_dump.json"}},
      {"four dumps written",
       {"--no-interactive", "-J", "{W}", "-X", "{W}", "-T", "{W}", "-P", "{W}"},
       0,
       {"info_dump.json", "info_dump.xml", "info_dump.txt", "info_dump.plist"}},
      {"not a directory", {"--no-interactive", "-J", "{M}"}, 2, {}},
      {"one of two fails", {"--no-interactive", "-J", "{W}", "-T", "{M}"}, 2, {"info_dump.json"}},
      {"a writer that cannot write its file", {"--no-interactive", "-X", "{W}/blocked"}, 2, {}},
      {"missing path", {"--no-interactive", "-J"}, 2, {}},
      {"unknown flag", {"--no-interactive", "-Q"}, 2, {}},
      {"unknown flag beside a good one", {"--no-interactive", "-J", "{W}", "-Q"}, 2, {}},
      {"the CPU report", {"--no-interactive", "-J", "{W}"}, 2, {}, true},
      // Unchanged: interactive runs, help, the menu and the other statuses.
      {"interactive, not a directory", {"-J", "{M}"}, 0, {}},
      {"interactive, the CPU report", {"-J", "{W}"}, 0, {}, true},
      {"interactive, input ends at a question", {"-J"}, 0, {}, false, ""},
      {"no dump asked: the menu", {"--no-interactive"}, 0, {}},
      {"help", {"--no-interactive", "-J", "{W}", "--help"}, 0, {}},
      {"off-data without value", {"--no-interactive", "-J", "{W}", "--off-data"}, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    fs::create_directories(box.work.path() / "blocked" / "info_dump.xml");  // where the file goes
    if (c.without_cpuinfo) fs::remove(box.root.path() / "proc/cpuinfo");
    std::vector<std::string> args{"--offline"};
    for (std::string arg : c.args) {
      if (const auto at = arg.find("{W}"); at != std::string::npos)
        arg.replace(at, 3, box.work.str());
      if (arg == "{M}") arg = box.work.str() + "/absent";
      args.push_back(arg);
    }
    const auto result = box.run(args, c.input);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(box.work.path()))
      files += entry.is_regular_file();
    EXPECT_EQ(files, c.written.size());
    for (const char* name : c.written) EXPECT_TRUE(fs::exists(box.work.path() / name)) << name;
    if (c.without_cpuinfo) {
      EXPECT_NE(result.out.find("Something went wrong during 'CPU' discovery."), std::string::npos);
    }
  }
}

TEST(VersionManifest, OnlyThePrintableRestReachesTheMenu) {
  struct Case {
    const char* name;
    std::string body;
    std::string shown;
  } cases[] = {
      {"line break, ESC and C1 controls",
       R"({"version": "v1\n.2\u001b[31m.3\u009b\u0085)"
       "\x9b"
       R"(-rc\r"})",
       "v1.2[31m.3-rc"},
      {"nothing printable", R"({"version": "\n\u001b\u009b"})", "v0.0.0-bugged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    server.page("/version.json", 200, c.body, "application/json");
    server.start();
    Sandbox box;
    RunOptions options;
    options.args = {"--offline"};
    options.env = isolated_env(box.home.str());
    options.env["CORVANE_SYSROOT"] = box.root.str();
    options.env["CORVANE_VERSION_URL"] = server.url() + "/version.json";
    const auto result = run_binary(options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Version      :  \x1b[92m" + c.shown +
                              "\x1b[0m\n"
                              "Platform     :  "),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("\x1b[31m"), std::string::npos);
    EXPECT_EQ(result.out.find("\xc2\x9b"), std::string::npos);
    EXPECT_EQ(result.out.find("\xc2\x85"), std::string::npos);
  }
}

}  // namespace
}  // namespace corvane::testing
