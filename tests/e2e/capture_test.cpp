// Machine captures through the real binary: record on a fixture tree, replay, broken files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "cli_support.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kMachines = {
    "altra-server",     "amd-desktop",  "apple-m1",         "arm-board",
    "ddr5-desktop",     "hybrid-laptop", "inspiron-620",     "laptop",
    "old-laptop",       "qemu-xhci-vm", "rk3588-board",     "surface-laptop-3-amd",
    "surface-laptop-4", "thin-laptop",  "vm"};
const std::set<std::string> kArmMachines = {"altra-server", "apple-m1", "arm-board",
                                            "rk3588-board"};
const std::vector<std::string> kDumps = {"info_dump.txt", "info_dump.json", "info_dump.xml",
                                         "info_dump.plist"};

/// A stand-in on PATH: `sudo` runs its command (so the SMBIOS records come through `sudo cat`).
/// An ARM machine's tree gives its machine type itself (proc/sys/kernel/arch).
struct FakeCommands {
  TempDir dir;
  FakeCommands() {
    dir.write("sudo", "#!/bin/sh\nexec \"$@\"\n");
    fs::permissions(dir.path() / "sudo", fs::perms::owner_all);
  }
  std::string path() const { return dir.str() + ":" + std::getenv("PATH"); }
};

/// One offline run writing all four dumps into `out`, the memory question answered "y".
RunResult dump_all(const Sandbox& box, const std::string& out,
                   std::map<std::string, std::string> env) {
  RunOptions options;
  options.args = {"--offline", "-T", out, "-J", out, "-X", out, "-P", out};
  options.input = "y\n";
  options.env = isolated_env(box.home.str());
  for (auto& [key, value] : env) options.env[key] = std::move(value);
  options.cwd = box.work.str();
  return run_binary(options);
}

std::filesystem::path shipped(const std::string& machine) {
  return fixture("captures/linux/" + machine + ".json");
}

TEST(Capture, RecordedTreeReplaysToIdenticalDumps) {
  for (const auto& machine : kMachines) {
    SCOPED_TRACE(machine);
    Sandbox box;
    const FakeCommands fake;
    const auto recorded = box.work.path() / "recorded.json";
    const auto live_out = box.work.path() / "live";
    const auto replay_out = box.work.path() / "replay";
    const auto shipped_out = box.work.path() / "shipped";
    for (const auto& dir : {live_out, replay_out, shipped_out}) fs::create_directories(dir);

    const auto live = dump_all(box, live_out.string(),
                               {{"PATH", fake.path()},
                                {"CORVANE_SYSROOT", fixture("linux/" + machine).string()},
                                {"CORVANE_RECORD", recorded.string()}});
    ASSERT_EQ(live.status, 0) << live.err;
    ASSERT_TRUE(fs::exists(recorded));
    EXPECT_FALSE(fs::exists(recorded.string() + ".tmp"));
    // The machine type is the tree's (no command gives it): only an ARM tree says aarch64.
    EXPECT_EQ(read_file(recorded).find("\"aarch64\"") != std::string::npos,
              kArmMachines.contains(machine));
    EXPECT_EQ(read_file(recorded).find("\"uname\""), std::string::npos);

    // The replay must not reach the tree, the host's commands or the stand-ins.
    const auto replay = dump_all(box, replay_out.string(),
                                 {{"CORVANE_CAPTURE", recorded.string()},
                                  {"CORVANE_SYSROOT", "/nonexistent"},
                                  {"PATH", "/nonexistent"}});
    ASSERT_EQ(replay.status, 0) << replay.err;
    const auto from_shipped =
        dump_all(box, shipped_out.string(),
                 {{"CORVANE_CAPTURE", shipped(machine).string()}, {"PATH", "/nonexistent"}});
    ASSERT_EQ(from_shipped.status, 0) << from_shipped.err;

    for (const auto& name : kDumps) {
      SCOPED_TRACE(name);
      const auto expected = read_file(live_out / name);
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(read_file(replay_out / name), expected);
      EXPECT_EQ(read_file(shipped_out / name), expected) << "the shipped capture is stale";
    }
  }
}

TEST(Capture, RecordedWindowsMachinesReplayToIdenticalDumps) {
  for (const std::string machine : {"msi-b450", "dell-latitude-5430", "surface-arm64-de"}) {
    SCOPED_TRACE(machine);
    Sandbox box;
    const auto recorded = box.work.path() / "recorded.json";
    const auto first_out = box.work.path() / "first";
    const auto replay_out = box.work.path() / "replay";
    for (const auto& dir : {first_out, replay_out}) fs::create_directories(dir);
    const auto shipped = fixture("captures/windows/" + machine + ".json").string();
    const auto first =
        dump_all(box, first_out.string(),
                 {{"CORVANE_CAPTURE", shipped}, {"CORVANE_RECORD", recorded.string()}});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(fs::exists(recorded));
    const auto doc = nlohmann::ordered_json::parse(read_file(recorded));
    EXPECT_EQ(doc["system"]["name"], "Windows");
    ASSERT_TRUE(doc.contains("windows"));
    EXPECT_FALSE(doc["windows"]["wmi"]["root/cimv2"].empty());

    const auto replay =
        dump_all(box, replay_out.string(), {{"CORVANE_CAPTURE", recorded.string()}});
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_FALSE(read_file(first_out / "info_dump.json").empty());
    for (const auto& name : kDumps) {
      SCOPED_TRACE(name);
      const auto expected = read_file(first_out / name);
      EXPECT_EQ(read_file(replay_out / name), expected);
    }

    // The recorded capture is one the format's schema accepts.
    RunOptions options;
    options.args = {"-c",
                    "import json, sys, jsonschema\n"
                    "jsonschema.Draft202012Validator(json.load(open(sys.argv[1])))"
                    ".validate(json.load(open(sys.argv[2])))\n",
                    (fs::path(CORVANE_SOURCE_DIR) / "docs" / "capture.schema.json").string(),
                    recorded.string()};
    const auto valid = run_binary(options, "/usr/bin/python3");
    EXPECT_EQ(valid.status, 0) << valid.err;
  }
}

TEST(Capture, ArmCaptureRunsAsArmOnThisHost) {
  Sandbox box;
  const auto out = box.work.path() / "out";
  fs::create_directories(out);
  const auto result =
      dump_all(box, out.string(), {{"CORVANE_CAPTURE", shipped("arm-board").string()}});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto report = nlohmann::ordered_json::parse(read_file(out / "info_dump.json"));
  ASSERT_TRUE(report.contains("CPU")) << report.dump();
  EXPECT_EQ(report["CPU"][0].begin().key(), "BCM2835");
  EXPECT_EQ(report["CPU"][0]["BCM2835"]["ARM Version"], "8");
}

TEST(Capture, RecordedCommandsNameSystemPathsNotTheTree) {
  Sandbox box;
  const FakeCommands fake;
  const auto recorded = box.work.path() / "recorded.json";
  const auto out = box.work.path() / "out";
  fs::create_directories(out);
  const auto result = dump_all(box, out.string(),
                               {{"PATH", fake.path()},
                                {"CORVANE_SYSROOT", fixture("linux/laptop").string()},
                                {"CORVANE_RECORD", recorded.string()}});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto capture = nlohmann::ordered_json::parse(read_file(recorded));
  EXPECT_EQ(capture["corvane_capture"], 1);
  EXPECT_EQ(capture["recorded"]["program"], "Corvane");
  bool saw_sudo = false;
  for (const auto& command : capture["commands"]) {
    if (command["argv"][0] != "sudo") continue;
    saw_sudo = true;
    const auto path = command["argv"][2].get<std::string>();
    EXPECT_EQ(path.rfind("/sys/firmware/dmi/entries/17-", 0), 0u) << path;
    EXPECT_TRUE(command.contains("stdout_base64")) << "SMBIOS records are not text";
  }
  EXPECT_TRUE(saw_sudo);
  // Screen clearing is never recorded.
  for (const auto& command : capture["commands"]) EXPECT_NE(command["argv"][0], "clear");
  for (const auto& [path, value] : capture["linux"]["files"].items()) {
    EXPECT_EQ(path.find(fixture("linux").string()), std::string::npos) << path;
  }
}

TEST(Capture, MenuReadsAreWrittenAtTheEndAndReplayed) {
  Sandbox box;
  box.root.write("etc/os-release", "NAME=\"Testix\"\nVERSION_ID=\"3\"\n");
  const auto recorded = box.work.path() / "recorded.json";
  RunOptions options;
  options.args = {"--offline"};
  options.input = "q\n";
  options.env = isolated_env(box.home.str());
  options.env["CORVANE_SYSROOT"] = box.root.str();
  options.env["CORVANE_RECORD"] = recorded.string();
  options.cwd = box.work.str();
  const auto live = run_binary(options);
  ASSERT_EQ(live.status, 0) << live.err;
  ASSERT_NE(live.out.find("Testix (3)"), std::string::npos) << live.out;
  // The OS description is read when the menu is built, after discovery's write: only the
  // write at the end has it.
  const auto capture = nlohmann::ordered_json::parse(read_file(recorded));
  EXPECT_EQ(capture["linux"]["files"]["/etc/os-release"], "NAME=\"Testix\"\nVERSION_ID=\"3\"\n");
  EXPECT_TRUE(capture["linux"]["files"].contains("/proc/cpuinfo"));
  for (const auto& command : capture["commands"]) EXPECT_NE(command["argv"][0], "clear");

  options.env.erase("CORVANE_RECORD");
  options.env["CORVANE_SYSROOT"] = "/nonexistent";
  options.env["CORVANE_CAPTURE"] = recorded.string();
  const auto replay = run_binary(options);
  ASSERT_EQ(replay.status, 0) << replay.err;
  EXPECT_NE(replay.out.find("Testix (3)"), std::string::npos) << replay.out;
}

TEST(Capture, UnwritableRecordFileIsOneRedLineNotAFailure) {
  Sandbox box;
  const auto out = box.work.path() / "out";
  fs::create_directories(out);
  const std::string target = box.work.str() + "/no/such/dir/capture.json";
  const auto result =
      dump_all(box, out.string(),
               {{"CORVANE_SYSROOT", fixture("linux/vm").string()}, {"CORVANE_RECORD", target}});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("\x1b[91mCould not write the capture " + target + ": "),
            std::string::npos)
      << result.out;
  EXPECT_NE(box.log().find("| capture | ERROR: Could not write the capture " + target),
            std::string::npos)
      << box.log();
  EXPECT_TRUE(fs::exists(out / "info_dump.json"));
}

TEST(Capture, BrokenCaptureEndsWithOneLineAndStatusOne) {
  const std::string valid_system =
      R"("system": {"name": "Linux", "release": "6.1", "machine": "x86_64"})";
  struct Case {
    std::string name;
    std::string text;
    std::string line;  // after "CORVANE_CAPTURE: m.json: "
  };
  const std::vector<Case> cases = {
      {"not JSON", "{\"corvane_capture\": 1,",
       "not JSON: parse error at line 1, column 23: syntax error while parsing object key - "
       "unexpected end of input; expected string literal"},
      {"not an object", "[1]", "not an object"},
      {"no version", "{" + valid_system + "}", "/corvane_capture: missing"},
      {"version 2", R"({"corvane_capture": 2})", "/corvane_capture: unknown format version 2"},
      {"version text", R"({"corvane_capture": "1"})", "/corvane_capture: not an integer"},
      {"unknown member", R"({"corvane_capture": 1, "extra": 0, )" + valid_system + "}",
       "/extra: unknown member"},
      {"no system", R"({"corvane_capture": 1})", "/system: missing"},
      {"no machine", R"({"corvane_capture": 1, "system": {"name": "Linux", "release": ""}})",
       "/system/machine: missing"},
      {"release number",
       R"({"corvane_capture": 1, "system": {"name": "Linux", "release": 6, "machine": "x"}})",
       "/system/release: not a text"},
      {"no linux section", R"({"corvane_capture": 1, )" + valid_system + "}",
       "/linux: missing (required for system name Linux)"},
      {"foreign section",
       R"({"corvane_capture": 1, )" + valid_system + R"(, "linux": {}, "macos": {"entries": []}})",
       "/macos: not allowed for system name Linux"},
      {"status text",
       R"({"corvane_capture": 1, )" + valid_system +
           R"(, "commands": [{"argv": ["uname", "-m"], "status": "0"}], "linux": {}})",
       "/commands/0/status: not an integer"},
      {"stdout twice",
       R"({"corvane_capture": 1, )" + valid_system +
           R"(, "commands": [{"argv": ["a"], "status": 0, "stdout": "", "stdout_base64": ""}], "linux": {}})",
       "/commands/0/stdout_base64: given together with stdout"},
      {"path with dot dot",
       R"({"corvane_capture": 1, )" + valid_system +
           R"(, "linux": {"files": {"/proc/../cpuinfo": "x"}}})",
       "/linux/files/~1proc~1..~1cpuinfo: not an absolute, normal path"},
      {"unknown errno",
       R"({"corvane_capture": 1, )" + valid_system +
           R"(, "linux": {"files": {"/a": {"error": "EWHAT"}}}})",
       "/linux/files/~1a/error: not an errno name this program knows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.work.write("m.json", c.text);
    RunOptions options;
    options.args = {"--offline", "-J", box.work.str()};
    options.env = isolated_env(box.home.str());
    options.env["CORVANE_CAPTURE"] = "m.json";
    options.cwd = box.work.str();
    const auto result = run_binary(options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "CORVANE_CAPTURE: m.json: " + c.line + "\n");
    EXPECT_EQ(result.out, "") << "nothing may run before the capture is read";
    EXPECT_FALSE(fs::exists(box.work.path() / "info_dump.json"));
  }
}

TEST(Capture, MissingCaptureFileIsOneLine) {
  Sandbox box;
  RunOptions options;
  options.args = {"--offline"};
  options.env = isolated_env(box.home.str());
  options.env["CORVANE_CAPTURE"] = "absent.json";
  options.cwd = box.work.str();
  const auto result = run_binary(options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "CORVANE_CAPTURE: absent.json: cannot read: No such file or directory\n");
}

TEST(Capture, UnknownSystemStopsBeforeDiscovery) {
  Sandbox box;
  box.work.write("m.json", R"({"corvane_capture": 1,
    "system": {"name": "Haiku", "release": "1", "machine": "x86_64"}})");
  RunOptions options;
  options.args = {"--offline", "-J", box.work.str()};
  options.env = isolated_env(box.home.str());
  options.env["CORVANE_CAPTURE"] = "m.json";
  options.cwd = box.work.str();
  const auto result = run_binary(options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Unknown OS/kernel type \u2013 this is not supposed to happen.\n");
  EXPECT_EQ(result.out, "");
}

TEST(Capture, ShippedCapturesMatchTheSchema) {
  // The JSON Schema of the format, applied by python3-jsonschema (scripts/install-deps).
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(fixture("captures/linux"))) {
    if (entry.path().extension() == ".json") files.push_back(entry.path().string());
  }
  for (const auto& entry :
       fs::directory_iterator(fs::path(CORVANE_SOURCE_DIR) / "docs" / "captures")) {
    if (entry.path().extension() == ".json") files.push_back(entry.path().string());
  }
  ASSERT_GE(files.size(), 4u);
  RunOptions options;
  options.args = {"-c",
                  "import json, sys, jsonschema\n"
                  "schema = json.load(open(sys.argv[1]))\n"
                  "jsonschema.Draft202012Validator.check_schema(schema)\n"
                  "for path in sys.argv[2:]:\n"
                  "    jsonschema.Draft202012Validator(schema).validate(json.load(open(path)))\n"
                  "    print('valid', path)\n",
                  (fs::path(CORVANE_SOURCE_DIR) / "docs" / "capture.schema.json").string()};
  for (const auto& file : files) options.args.push_back(file);
  const auto result = run_binary(options, "/usr/bin/python3");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(count(result.out, "valid "), files.size()) << result.out;
}

}  // namespace
}  // namespace corvane::testing
