// The Mac's sources as the program builds them (app/mac_sources): the frameworks bound by name
// from the settings, record mode around them, a capture replayed instead of them, and the one
// line when they cannot be bound. Record mode runs over the stand-in framework and over the
// replay, and both recordings replay to the Report they were recorded from.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "app/mac_sources.h"
#include "capture/capture.h"
#include "support/macos_fakes.h"
#include "support/macos_standin.h"

namespace corvane {
namespace {

using testing::Json;
using testing::MacRig;
using testing::read_file;
using testing::StandIn;

const char* const kRecordMachines[] = {"imac19-1", "macbookair10-1", "macbookpro16-1", "imac14-2"};

struct Recorded {
  std::string report;
  std::string log;
  std::string errors;
};

/// One run of the macOS discovery over the sources `settings` asks for, on a Mac described by
/// `capture`'s `system`, with its commands; record mode writes when `settings.record` is set.
Recorded run_mac(const Json& capture, const Settings& settings) {
  const testing::TempDir home;
  HostInfo host;
  host.system = "Darwin";
  host.release = capture["system"]["release"].get<std::string>();
  host.machine = capture["system"]["machine"].get<std::string>();
  host.home = home.str();
  testing::FakeRunner commands;
  testing::add_capture_commands(commands, capture.value("commands", Json::array()));

  MachineSources sources(settings, host);
  std::unique_ptr<LiveMacSources> live;
  std::ostringstream errors;
  const Backends backends = mac_backends(sources, live, settings, commands, errors);
  EXPECT_EQ(backends.linux, nullptr);
  EXPECT_NE(backends.macos, nullptr);
  if (backends.macos == nullptr) return {};
  MacRig rig(capture["macos"], &backends.macos->registry);
  rig.runner_source = &backends.macos->runner;
  rig.kernel_release = host.release;
  rig.manager().dump();
  sources.finish(rig.logger, rig.console);
  rig.expect_balanced();
  return {rig.info.dump(4), rig.log(), errors.str()};
}

/// Whether any dictionary key of `value`, at any depth, contains `needle` (any case).
bool has_key_with(const Json& value, const std::string& needle) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      std::string lower = key;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      if (lower.find(needle) != std::string::npos || has_key_with(member, needle)) return true;
    }
  } else if (value.is_array()) {
    return std::any_of(value.begin(), value.end(),
                       [&needle](const Json& item) { return has_key_with(item, needle); });
  }
  return false;
}

class MacRecord : public ::testing::TestWithParam<const char*> {};

TEST_P(MacRecord, RecordingsThroughTheBindingAndTheReplayReplayToTheSameReport) {
  const auto file = testing::fixture(std::string("captures/macos/") + GetParam() + ".json");
  const std::string text = read_file(file);
  const Json capture = Json::parse(text);
  const testing::TempDir out;

  MacRig original(capture["macos"]);
  original.kernel_release = capture["system"]["release"].get<std::string>();
  testing::add_capture_commands(original.runner, capture["commands"]);
  original.manager().dump();

  // Live: the frameworks bound by name, which are the stand-in serving this capture.
  Settings live = Settings::defaults();
  live.iokit_lib = live.corefoundation_lib = StandIn::path();
  live.record = out.str() + "/live.json";
  {
    StandIn standin;
    standin.load(text);
    const auto recorded = run_mac(capture, live);
    EXPECT_EQ(recorded.errors, "");
    EXPECT_EQ(recorded.report, original.info.dump(4));
    EXPECT_EQ(recorded.log, original.log());
    // The recorder's own reads (names, class chains, whole property dictionaries) balance too.
    standin.expect_balanced();
  }

  // Replayed: the capture itself, recorded again; the frameworks are never opened.
  Settings replayed = Settings::defaults();
  replayed.iokit_lib = replayed.corefoundation_lib = "/nonexistent/library";
  replayed.capture = file;
  replayed.record = out.str() + "/replayed.json";
  const auto trimmed = run_mac(capture, replayed);
  EXPECT_EQ(trimmed.errors, "");
  EXPECT_EQ(trimmed.report, original.info.dump(4));

  // Both recordings are valid captures, the same but for their time, and replay to the Report.
  Capture from_live = load_capture(live.record);
  Capture from_replay = load_capture(replayed.record);
  from_live.doc.erase("recorded");
  from_replay.doc.erase("recorded");
  EXPECT_EQ(from_live.doc.dump(1), from_replay.doc.dump(1));
  EXPECT_EQ(from_live.doc["system"]["name"], "Darwin");
  EXPECT_FALSE(has_key_with(from_live.doc["macos"], "serial"));
  EXPECT_FALSE(has_key_with(from_live.doc["macos"], "uuid"));
  EXPECT_FALSE(from_live.doc["commands"].empty());

  Settings again = Settings::defaults();
  again.capture = live.record;
  const Json recorded_capture = from_live.doc;
  const auto replay_of_recording = run_mac(recorded_capture, again);
  EXPECT_EQ(replay_of_recording.report, original.info.dump(4));
  EXPECT_EQ(replay_of_recording.log, original.log());
}

INSTANTIATE_TEST_SUITE_P(Captures, MacRecord, ::testing::ValuesIn(kRecordMachines),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(MacSources, FrameworksThatCannotBeBoundAreOneLineAndAnEmptyRegistry) {
  const Json capture = Json::parse(read_file(testing::fixture("captures/macos/imac19-1.json")));
  Settings settings = Settings::defaults();
  settings.iokit_lib = "/nonexistent/IOKit";
  settings.corefoundation_lib = StandIn::path();
  const auto run = run_mac(capture, settings);
  EXPECT_EQ(run.errors,
            "the I/O Kit is unavailable: its library cannot be opened: /nonexistent/IOKit: "
            "cannot open shared object file: No such file or directory\n");
  const Report report = Report::parse(run.report);
  EXPECT_TRUE(is_filled(report, "CPU"));
  EXPECT_FALSE(is_filled(report, "GPU"));
}

TEST(MacSources, TheFrameworksDefaultToTheSystemsOwn) {
  const Settings settings = Settings::defaults();
  EXPECT_EQ(settings.iokit_lib, "/System/Library/Frameworks/IOKit.framework/IOKit");
  EXPECT_EQ(settings.corefoundation_lib,
            "/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation");
}

}  // namespace
}  // namespace corvane
