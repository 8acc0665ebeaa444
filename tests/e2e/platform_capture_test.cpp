// Windows and macOS machines inventoried on this host through their captures: the real binary,
// its JSON dump against the Report worked out for each machine, and the menu over a replay.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "model/report.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

struct Machine {
  std::string capture;  ///< under tests/fixtures/captures/
  std::string golden;   ///< under tests/golden/
};

const std::vector<Machine> kMachines = {
    {"windows/msi-b450.json", "windows/msi-b450.json"},
    {"windows/dell-latitude-5430.json", "windows/dell-latitude-5430.json"},
    {"windows/surface-arm64-de.json", "windows/surface-arm64-de.json"},
    {"macos/imac19-1.json", "macos/imac19-1.json"},
    {"macos/imac14-2.json", "macos/imac14-2.json"},
    {"macos/macbookair10-1.json", "macos/macbookair10-1.json"},
    {"macos/macbookpro16-1.json", "macos/macbookpro16-1.json"},
};

RunResult replay(const Sandbox& box, const std::string& capture, std::vector<std::string> args,
                 std::optional<std::string> input = std::nullopt) {
  RunOptions options;
  options.args = std::move(args);
  options.input = std::move(input);
  options.env = isolated_env(box.home.str());
  options.env["CORVANE_CAPTURE"] = fixture("captures/" + capture).string();
  // The host's tree must not matter: replay never falls back to it.
  options.env["CORVANE_SYSROOT"] = "/nonexistent";
  options.cwd = box.work.str();
  return run_binary(options);
}

TEST(PlatformCapture, EveryMachineDumpsTheReportWorkedOutForIt) {
  for (const auto& m : kMachines) {
    SCOPED_TRACE(m.capture);
    Sandbox box;
    const auto out = (box.work.path() / "out").string();
    fs::create_directories(out);
    const auto result = replay(box, m.capture, {"--offline", "--no-interactive", "-J", out});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto dumped = Report::parse(read_file(fs::path(out) / "info_dump.json"));
    // The manager's Report before the flags stage prunes the categories it left empty.
    auto expected = Report::parse(read_file(fixture("../golden/" + m.golden)));
    prune_empty(expected);
    EXPECT_EQ(dumped.dump(2), expected.dump(2));
  }
}

TEST(PlatformCapture, AMacRecordedWhileReplayedReplaysToTheSameDump) {
  for (const auto& m : kMachines) {
    if (m.capture.rfind("macos/", 0) != 0) continue;
    SCOPED_TRACE(m.capture);
    Sandbox box;
    const auto first = (box.work.path() / "first").string();
    const auto second = (box.work.path() / "second").string();
    fs::create_directories(first);
    fs::create_directories(second);
    const auto recorded = (box.work.path() / "recorded.json").string();
    RunOptions options;
    options.args = {"--offline", "--no-interactive", "-J", first};
    options.env = isolated_env(box.home.str());
    options.env["CORVANE_CAPTURE"] = fixture("captures/" + m.capture).string();
    options.env["CORVANE_RECORD"] = recorded;
    options.cwd = box.work.str();
    const auto recording = run_binary(options);
    ASSERT_EQ(recording.status, 0) << recording.err;
    const auto capture = nlohmann::ordered_json::parse(read_file(recorded));
    EXPECT_EQ(capture["system"]["name"], "Darwin");
    EXPECT_FALSE(capture["macos"]["entries"].empty());

    options.args = {"--offline", "--no-interactive", "-J", second};
    options.env["CORVANE_CAPTURE"] = recorded;
    options.env.erase("CORVANE_RECORD");
    const auto replayed = run_binary(options);
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(read_file(fs::path(second) / "info_dump.json"),
              read_file(fs::path(first) / "info_dump.json"));
  }
}

TEST(PlatformCapture, MenuOnAReplayedWindowsMachineTogglesAndRediscovers) {
  Sandbox box;
  const auto result = replay(box, "windows/msi-b450.json", {"--offline"},
                             std::string("A\ng\nr\n\na\nG\nq\n\nD\n\nQ\n"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Windows (10.0.19045)"), std::string::npos);
  EXPECT_NE(result.out.find("[   OK   ] Successfully deleted info for 'GPU'!"), std::string::npos);
  const auto again = result.out.find("Attempting to retrieve dumps for: GPU");
  ASSERT_NE(again, std::string::npos);
  // Rediscovered from the capture and drawn on the discovery screen.
  EXPECT_NE(result.out.find("AMD Radeon RX 5700 XT", again), std::string::npos);
}

TEST(PlatformCapture, MenuOnAReplayedMacNamesVendorAndRunsTheCapturedSmcCheck) {
  Sandbox box;
  // USB switched off: leaving the toggle screen then retrieves nothing (and asks for no
  // key press), whether or not the Mac's USB step finds anything.
  const auto result = replay(box, "macos/macbookpro16-1.json", {"--offline", "--off-data", "{USB}"},
                             std::string("A\nq\nQ\n"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("(B) - Vendor"), std::string::npos) << result.out;
  // The emulated-SMC check asked the capture's kmutil, which lists no fake SMC.
  EXPECT_EQ(result.out.find("HACKINTOSH"), std::string::npos);
  EXPECT_EQ(box.log().find("Failed to create UI"), std::string::npos) << box.log();
}

}  // namespace
}  // namespace corvane::testing
