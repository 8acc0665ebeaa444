// The menu in a real terminal: tmux runs the binary, keys are sent to it and the screen is read
// back with its colours.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cli_support.h"

namespace corvane::testing {
namespace {

/// A private tmux server (its own socket in a temporary directory), ended with the test.
class Tmux {
 public:
  Tmux() : socket_((dir_.path() / "tmux.sock").string()) {}
  ~Tmux() { tmux({"kill-server"}); }

  static bool available() {
    RunOptions options;
    options.args = {"tmux", "-V"};
    return run_binary(options, "/usr/bin/env").status == 0;
  }

  RunResult tmux(std::vector<std::string> args) const {
    RunOptions options;
    options.args = {"tmux", "-u", "-f", "/dev/null", "-S", socket_};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.timeout_seconds = 10;
    return run_binary(options, "/usr/bin/env");
  }

  void keys(const std::string& text) const { tmux({"send-keys", "-t", "menu", text, "Enter"}); }

  /// The visible screen; with `colours`, the escape sequences of its styles too.
  std::string screen(bool colours) const {
    std::vector<std::string> args{"capture-pane", "-p", "-t", "menu"};
    if (colours) args.push_back("-e");
    return tmux(args).out;
  }

  /// Waits until the screen shows `text`; the screen as last seen.
  std::string wait_for(const std::string& text, bool colours = false) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string seen;
    while (std::chrono::steady_clock::now() < deadline) {
      seen = screen(colours);
      if (seen.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return seen;
  }

 private:
  TempDir dir_;
  std::string socket_;
};

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(MenuTerminal, ClearsTheScreenAndShowsColoursAndGlyphs) {
  ASSERT_TRUE(Tmux::available()) << "tmux is missing (scripts/install-deps installs it)";
  Sandbox box;
  std::string command = "printf 'BEFORE-CORVANE\\n'; env";
  auto env = isolated_env(box.home.str());
  env["CORVANE_SYSROOT"] = box.root.str();
  env["LANG"] = "C.UTF-8";
  for (const auto& [key, value] : env) command += " " + shell_quote(key + "=" + value);
  command += " " + shell_quote(CORVANE_BINARY) + " --offline; echo \"EXIT=$?\"; sleep 60";

  Tmux tmux;
  ASSERT_EQ(tmux.tmux({"new-session", "-d", "-s", "menu", "-x", "120", "-y", "60", command}).status,
            0);
  const auto menu = tmux.wait_for("Please select an option:", true);
  ASSERT_NE(menu.find("Please select an option:"), std::string::npos) << menu;
  EXPECT_EQ(menu.find("BEFORE-CORVANE"), std::string::npos) << "the screen was not cleared";
  EXPECT_NE(menu.find("\x1b[96m  #####"), std::string::npos) << "cyan banner";
  EXPECT_NE(menu.find("\x1b[93mD. "), std::string::npos) << "yellow option letter";
  EXPECT_NE(menu.find("\x1b[92mCorvane"), std::string::npos) << "green program name";

  tmux.keys("yee");
  const auto egg = tmux.wait_for("Press [enter] to return...");
  EXPECT_NE(egg.find("\u28ff"), std::string::npos) << "Braille cells reach the terminal";

  tmux.keys("");
  tmux.wait_for("Please select an option:");
  tmux.keys("d");
  const auto trees = tmux.wait_for("R. Return");
  ASSERT_NE(trees.find("R. Return"), std::string::npos) << trees;
  // The sandbox's processor is found, and its tree is drawn with box glyphs.
  EXPECT_NE(trees.find("\u2500 CPU"), std::string::npos) << trees;
  EXPECT_NE(trees.find("\u2514\u2500\u2500 "), std::string::npos) << trees;

  tmux.tmux({"send-keys", "-t", "menu", "C-c"});
  const auto after = tmux.wait_for("EXIT=");
  EXPECT_NE(after.find("EXIT=0"), std::string::npos) << after;
  EXPECT_NE(box.log().find("| main | INFO: Exited successfully."), std::string::npos);
}

TEST(MenuTerminal, NoColorSetAndNotEmptyShowsNoColourOnAnyScreen) {
  ASSERT_TRUE(Tmux::available()) << "tmux is missing (scripts/install-deps installs it)";
  struct Case {
    const char* name;
    const char* no_color;
    bool colours;
  };
  for (const auto& c : {Case{"NO_COLOR=1", "1", false}, Case{"NO_COLOR empty", "", true}}) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    std::string command = "printf 'BEFORE-CORVANE\\n'; env";
    auto env = isolated_env(box.home.str());
    env["CORVANE_SYSROOT"] = box.root.str();
    env["LANG"] = "C.UTF-8";
    env["NO_COLOR"] = c.no_color;
    for (const auto& [key, value] : env) command += " " + shell_quote(key + "=" + value);
    command += " " + shell_quote(CORVANE_BINARY) + " --offline; echo \"EXIT=$?\"; sleep 60";

    Tmux tmux;
    ASSERT_EQ(
        tmux.tmux({"new-session", "-d", "-s", "menu", "-x", "120", "-y", "60", command}).status, 0);
    // The main menu (banner, facts, option letters), the easter egg and its pause prompt, the
    // discovery screen's trees, the toggle screen's red retry prompt.
    const auto menu = tmux.wait_for("Please select an option:", true);
    ASSERT_NE(menu.find("Please select an option:"), std::string::npos) << menu;
    EXPECT_EQ(menu.find("BEFORE-CORVANE"), std::string::npos) << "the screen was not cleared";
    tmux.keys("yee");
    const auto egg = tmux.wait_for("Press [enter] to return...", true);
    EXPECT_NE(egg.find("\u28ff"), std::string::npos) << egg;
    tmux.keys("");
    tmux.wait_for("Please select an option:");
    tmux.keys("d");
    const auto trees = tmux.wait_for("R. Return", true);
    EXPECT_NE(trees.find("Test CPU @ 2.00GHz"), std::string::npos) << trees;
    tmux.keys("a");
    tmux.wait_for("Please select an option to toggle");
    tmux.keys("z");
    const auto retry = tmux.wait_for("Invalid option! Press [enter] to retry...", true);
    EXPECT_NE(retry.find("Invalid option!"), std::string::npos) << retry;
    for (const auto* screen : {&menu, &egg, &trees, &retry}) {
      EXPECT_EQ(screen->find('\x1b') != std::string::npos, c.colours) << *screen;
    }
    if (c.colours) {
      EXPECT_NE(menu.find("\x1b[96m  #####"), std::string::npos) << "cyan banner";
      EXPECT_NE(retry.find("\x1b[91mInvalid option!"), std::string::npos) << "red prompt";
    } else {
      EXPECT_NE(menu.find("  #####"), std::string::npos) << menu;
      EXPECT_NE(menu.find("D. Discover hardware"), std::string::npos) << menu;
    }

    tmux.tmux({"send-keys", "-t", "menu", "C-c"});
    const auto after = tmux.wait_for("EXIT=");
    EXPECT_NE(after.find("EXIT=0"), std::string::npos) << after;
  }
}

}  // namespace
}  // namespace corvane::testing
