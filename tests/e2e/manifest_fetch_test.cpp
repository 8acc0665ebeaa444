// The version manifest is fetched only by a run that shows the version, beside the run: a run
// that never shows it neither asks for it nor waits, and the menu shows it whenever it arrives
// within the request time-out.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "cli_support.h"
#include "core/app_info.h"
#include "support/loopback_server.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

/// A manifest handler that answers only once `open` is called (or never, when it is not).
class Gate {
 public:
  void open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST(ManifestFetch, RunsThatNeverShowTheVersionNeitherAskNorWait) {
  // Every run here would last the whole request time-out if it waited for the manifest; the
  // server stays silent until each run is over.
  static_assert(requests_timeout >= 5);
  constexpr int kBound = 4;  // seconds, against runs of a few milliseconds
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool dumps;
    int probes;  // help shows nothing of the network: it probes only when debug output shows it
  } cases[] = {
      {"offline JSON dump", {"--offline", "--no-interactive", "-J", "{W}"}, true, 0},
      {"online JSON dump", {"--no-interactive", "-J", "{W}"}, true, 1},
      {"help", {"--help"}, false, 0},
      {"help with debug output", {"--help", "-dbg"}, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Gate gate;
    std::atomic<int> asked{0};
    LoopbackServer server;
    server.get("/version.json", [&gate, &asked](const httplib::Request&, httplib::Response& res) {
      ++asked;
      gate.wait();
      res.set_content(R"({"version": "v9.9.9"})", "application/json");
    });
    std::atomic<int> probes{0};
    server.get("/probe", [&probes](const httplib::Request&, httplib::Response& res) {
      ++probes;
      res.status = 404;
    });
    server.start();
    Sandbox box;
    RunOptions options;
    for (auto arg : c.args) options.args.push_back(arg == "{W}" ? box.work.str() : arg);
    options.env = isolated_env(box.home.str());
    options.env["CORVANE_SYSROOT"] = box.root.str();
    options.env["CORVANE_VERSION_URL"] = server.url() + "/version.json";
    options.env["CORVANE_PROBE_URL"] = server.url() + "/probe";
    options.cwd = box.work.str();
    options.timeout_seconds = kBound;
    const auto result = run_binary(options);
    gate.open();
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(fs::exists(box.work.path() / "info_dump.json"), c.dumps) << result.out;
    EXPECT_EQ(result.out.find("v9.9.9"), std::string::npos);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(probes, c.probes);
  }
}

TEST(ManifestFetch, TheMenuShowsAManifestThatArrivesLate) {
  // Later than the whole start-up, well within the request time-out.
  constexpr auto kDelay = std::chrono::milliseconds(400);
  LoopbackServer server;
  server.get("/version.json", [&](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(kDelay);
    res.set_content(R"({"version": "v4.5.6"})", "application/json");
  });
  server.start();
  Sandbox box;
  RunOptions options;
  options.args = {"--offline"};
  options.input = "q\n";
  options.env = isolated_env(box.home.str());
  options.env["CORVANE_SYSROOT"] = box.root.str();
  options.env["CORVANE_VERSION_URL"] = server.url() + "/version.json";
  options.cwd = box.work.str();
  const auto result = run_binary(options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Version      :  \x1b[92mv4.5.6\x1b[0m\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace corvane::testing
