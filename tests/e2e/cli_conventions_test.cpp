// What scripts and terminals expect of a console program: `--version` (and `-V`) answers at
// once, and NO_COLOR set and not empty leaves every colour out.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <regex>

#include "cli_support.h"
#include "support/loopback_server.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

/// The one version number of the build, as CMakeLists.txt's project() line gives it.
std::string project_version() {
  const auto cmake = read_file(fs::path(CORVANE_SOURCE_DIR) / "CMakeLists.txt");
  std::smatch match;
  EXPECT_TRUE(std::regex_search(cmake, match, std::regex(R"(project\(corvane VERSION ([0-9.]+))")))
      << "no project() version in CMakeLists.txt";
  return match.size() > 1 ? match[1].str() : "";
}

TEST(VersionFlag, PrintsTheBuildsVersionBeforeAnythingElse) {
  const std::string line = "corvane " + project_version() + "\n";
  ASSERT_TRUE(std::regex_match(line, std::regex("corvane [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << line;
  const std::vector<std::vector<std::string>> cases = {
      {"--version"},
      {"-V"},
      // Whatever else the command line asks for does not happen.
      {"-dbg", "--version"},
      {"--help", "-V"},
      {"--no-interactive", "-J", "{W}", "--version"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // Every service is one loopback server that counts what reaches it.
    std::atomic<int> requests{0};
    LoopbackServer server;
    server.get(".*", [&requests](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.set_content(R"({"version": "v9.9.9"})", "application/json");
    });
    server.start();
    TempDir home, work, root;
    root.write("proc/cpuinfo", kCpuinfo);
    RunOptions options;
    for (const auto& arg : args) options.args.push_back(arg == "{W}" ? work.str() : arg);
    options.env = isolated_env(home.str());
    for (auto& [key, value] : options.env) {
      if (key.rfind("CORVANE_", 0) == 0) value = server.url() + "/" + key;
    }
    options.env["CORVANE_SYSROOT"] = root.str();
    // A capture to replay, were anything read, would end the run with status 1: none is.
    options.env["CORVANE_CAPTURE"] = (home.path() / "no-such-capture.json").string();
    options.cwd = work.str();
    const auto result = run_binary(options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, line);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(fs::is_empty(home.path())) << "no ~/.corvane, no log";
    EXPECT_TRUE(fs::is_empty(work.path())) << "no dump, no log";
  }
}

TEST(VersionFlag, HelpListsIt) {
  Sandbox box;
  const auto help = box.run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("  | [--offline]\n  | [--version/-V]\n\n"), std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("\n[--version/-V]        \u2014 prints the version of this program and "
                          "exits\n[-dbg/-debug/--debug] \u2014"),
            std::string::npos)
      << help.out;
}

/// What `clear` writes in the environment the runs below get: the one escape sequence a
/// colourless run still writes.
std::string clear_output(const std::map<std::string, std::string>& env) {
  RunOptions options;
  options.args = {"clear"};
  options.env = env;
  return run_binary(options, "/usr/bin/env").out;
}

std::size_t escapes_but(std::string text, const std::string& clearing) {
  if (!clearing.empty()) {
    for (auto at = text.find(clearing); at != std::string::npos; at = text.find(clearing)) {
      text.erase(at, clearing.size());
    }
  }
  return count(text, "\x1b");
}

TEST(NoColor, SetAndNotEmptyLeavesOutEveryColourButNotTheClearing) {
  struct Run {
    const char* name;
    std::vector<std::string> args;
    std::string machine;  // a fixture machine, or "" for the sandbox's bare processor
    bool clears;
    bool coloured;  // the ordinary run writes colours
  };
  // A debug dump of a machine with every category (the memory question included, its input
  // closed), and the help page, which clears the screen first and has no colour of its own.
  const std::vector<Run> runs = {
      {"debug dump", {"-dbg", "--offline", "-T", "{W}", "-J", "{W}"}, "amd-desktop", false, true},
      {"help", {"--help"}, "", true, false},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name);
    Sandbox box;
    const auto run = [&](const std::string& no_color) {
      RunOptions options;
      for (const auto& arg : r.args) options.args.push_back(arg == "{W}" ? box.work.str() : arg);
      options.env = isolated_env(box.home.str());
      options.env["CORVANE_SYSROOT"] =
          r.machine.empty() ? box.root.str() : fixture("linux/" + r.machine).string();
      options.env["TERM"] = "xterm";
      options.env["NO_COLOR"] = no_color;  // "\x01": not set at all
      options.cwd = box.work.str();
      return run_binary(options);
    };
    std::map<std::string, std::string> term{{"TERM", "xterm"}};
    const std::string clearing = clear_output(term);
    ASSERT_NE(clearing.find('\x1b'), std::string::npos) << "clear wrote no escape sequence";

    const auto unset = run("\x01");
    const auto empty = run("");
    const auto one = run("1");
    for (const auto* result : {&unset, &empty, &one}) {
      EXPECT_EQ(result->status, 0) << result->err;
      EXPECT_EQ(result->err, "");
    }
    // Empty changes nothing.
    EXPECT_EQ(empty.out, unset.out);
    EXPECT_EQ(count(unset.out, "\x1b[9") != 0, r.coloured) << unset.out;
    // Set: the same text without any colour, the screen still cleared.
    EXPECT_EQ(escapes_but(one.out, clearing), 0u) << one.out;
    EXPECT_EQ(count(one.out, clearing), r.clears ? 1u : 0u);
    EXPECT_EQ(one.out, std::regex_replace(unset.out, std::regex("\x1b\\[[0-9;]*m"), ""));
    // The dump files hold no colour either way.
    if (!r.clears) {
      EXPECT_EQ(count(read_file(box.work.path() / "info_dump.txt"), "\x1b"), 0u);
    }
  }
}

}  // namespace
}  // namespace corvane::testing
