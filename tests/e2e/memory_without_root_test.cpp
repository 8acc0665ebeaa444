// Memory as an ordinary user: the raw SMBIOS records are root's, sudo does not work, and the
// modules come from udev's database. And memory in a run nobody answers (closed input): no sudo,
// but whatever the user may read. The real binary, dropped to user nobody when we are root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "capture/base64.h"
#include "cli_support.h"
#include "core/style.h"
#include "sys/text.h"
#include "unit/linux/type17_builder.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

/// A stand-in `sudo` on PATH: "refuses" a user who has no sudo rights; "runs" runs its command.
/// Either way it first writes its arguments, one call a line, to `calls` beside it.
struct SudoStandIn {
  TempDir dir;
  explicit SudoStandIn(bool works) {
    const std::string record = "#!/bin/sh\necho \"$*\" >>\"${0%/*}/calls\"\n";
    const auto sudo = dir.write(
        "sudo",
        record + (works ? "exec \"$@\"\n" : "echo 'sudo: a password is required' >&2\nexit 1\n"));
    fs::permissions(sudo, fs::perms(0755));
    // Any user may add a line.
    fs::permissions(dir.write("calls", ""), fs::perms(0666));
    fs::permissions(dir.path(), fs::perms(0755));
  }
  std::string str() const { return dir.str(); }
  std::string calls() const { return read_file(dir.path() / "calls"); }
};

/// A copy of a fixture machine whose raw SMBIOS records only root may read.
struct ClosedMachine {
  TempDir tree;
  explicit ClosedMachine(const std::string& machine) {
    fs::copy(fixture("linux/" + machine), tree.path(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (auto it = fs::recursive_directory_iterator(tree.path());
         it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_symlink()) continue;
      if (it->is_directory()) fs::permissions(it->path(), fs::perms(0755));
      if (it->is_regular_file()) {
        const bool raw = it->path().filename() == "raw";
        fs::permissions(it->path(), raw ? fs::perms::owner_read : fs::perms(0644));
      }
    }
    fs::permissions(tree.path(), fs::perms(0755));
  }
  const fs::path& path() const { return tree.path(); }
  std::string str() const { return tree.str(); }
};

struct UserRun {
  RunResult result;
  Json memory;
  std::string log;
  std::string dump;
};

/// One offline run writing the JSON dump, the memory question answered with `input` (absent:
/// stdin closed at once), as `uid` (-1: us).
UserRun run_memory(const std::string& sysroot, const std::string& sudo_dir, int uid,
                   std::map<std::string, std::string> env = {},
                   std::optional<std::string> input = "y\n") {
  TempDir home;
  fs::create_directories(home.path() / ".corvane/logs");
  fs::create_directories(home.path() / ".corvane/data");
  fs::create_directories(home.path() / "out");
  if (uid >= 0) {
    for (const auto& p : fs::recursive_directory_iterator(home.path())) {
      EXPECT_EQ(::chown(p.path().c_str(), uid, uid), 0);
    }
    EXPECT_EQ(::chown(home.path().c_str(), uid, uid), 0);
  }
  // A copy the other user can surely reach, wherever the build tree lives.
  TempDir bin;
  fs::permissions(bin.path(), fs::perms(0755));
  fs::copy_file(CORVANE_BINARY, bin.path() / "corvane");
  RunOptions options;
  options.args = {"-dbg", "--offline", "-J", (home.path() / "out").string()};
  options.input = std::move(input);
  options.env = isolated_env(home.str());
  options.env["PATH"] = sudo_dir + ":/usr/bin:/bin";
  options.env["CORVANE_SYSROOT"] = sysroot;
  for (auto& [key, value] : env) options.env[key] = std::move(value);
  options.uid = uid;
  UserRun run;
  run.result = run_binary(options, (bin.path() / "corvane").string());
  const auto dump = read_file(home.path() / "out/info_dump.json");
  run.dump = dump;
  if (!dump.empty()) {
    const auto doc = Json::parse(dump);
    if (doc.contains("Memory")) run.memory = doc["Memory"];
  }
  run.log = read_file(home.path() / ".corvane/logs/corvane.log");
  return run;
}

/// What the same modules look like through udev: blanks around strings stripped, and a
/// Memory Type past systemd 252's table ("DDR5") written as its out-of-table marker, shown
/// "UNKNOWN".
Json as_udev_gives(Json memory) {
  for (auto& element : memory) {
    for (auto& [name, fields] : element.items()) {
      fields["Slot"]["Channel"] = std::string(trim(fields["Slot"]["Channel"].get<std::string>()));
      fields["Slot"]["Bank"] = std::string(trim(fields["Slot"]["Bank"].get<std::string>()));
      fields["Manufacturer"] = std::string(trim(fields["Manufacturer"].get<std::string>()));
      if (fields["Type"] == "DDR5") fields["Type"] = "UNKNOWN";
    }
  }
  return memory;
}

TEST(MemoryWithoutRoot, ModulesComeFromUdevsDatabase) {
  struct Case {
    std::string machine;
    std::size_t modules;    // elements of the Memory list
    bool differs_from_raw;  // blanks or an out-of-table type make the two runs differ
    std::string left_out;   // an entry removed from the copied tree
  };
  // The flash chip's entry of thin-laptop is left out: a Memory list that starts with its empty
  // map counts as an empty category and leaves the dump, and a copied tree lists in any order.
  const std::vector<Case> cases = {
      {"amd-desktop", 4, false, ""},     // DDR4, one empty slot
      {"thin-laptop", 3, true, "17-3"},  // soldered LPDDR4, an empty SO-DIMM slot
      {"ddr5-desktop", 4, true, ""},     // DDR5: past systemd 252's table
  };
  const bool root = ::geteuid() == 0;
  const int user = root ? kNobody : -1;
  const SudoStandIn refusing(false);
  const SudoStandIn running(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    const ClosedMachine tree(c.machine);
    if (!c.left_out.empty()) fs::remove_all(tree.path() / "sys/firmware/dmi/entries" / c.left_out);
    const auto raw = tree.path() / "sys/firmware/dmi/entries/17-0/raw";

    // The user really cannot read the records, directly or through sudo.
    RunOptions probe;
    probe.uid = user;
    probe.env["PATH"] = refusing.str() + ":/usr/bin:/bin";
    probe.args = {"-c", "cat \"$1\" >/dev/null 2>&1 || sudo cat \"$1\"", "sh", raw.string()};
    EXPECT_NE(run_binary(probe, "/bin/sh").status, 0) << "the raw record is readable";

    TempDir capture_dir;
    fs::permissions(capture_dir.path(), fs::perms(0777));
    const auto capture = capture_dir.path() / "user.json";
    const auto as_user =
        run_memory(tree.str(), refusing.str(), user, {{"CORVANE_RECORD", capture.string()}});
    ASSERT_EQ(as_user.result.status, 0) << as_user.result.err;
    ASSERT_TRUE(as_user.memory.is_array()) << as_user.dump;
    EXPECT_EQ(as_user.memory.size(), c.modules);
    EXPECT_EQ(count(as_user.result.out, "reading udev's database instead!"), c.modules);
    EXPECT_EQ(count(as_user.log, "INFO: Read memory (RAM) module of DMI table entry 17-"),
              c.modules);

    // Root reads the raw records (as a user with sudo does), and finds the same modules.
    const auto as_root =
        run_memory(root ? tree.str() : fixture("linux/" + c.machine).string(), running.str(), -1);
    ASSERT_EQ(as_root.result.status, 0) << as_root.result.err;
    EXPECT_EQ(count(as_root.result.out, "udev's database"), 0u);
    EXPECT_EQ(as_user.memory, as_udev_gives(as_root.memory));
    EXPECT_EQ(as_user.memory != as_root.memory, c.differs_from_raw) << as_root.memory.dump(1);

    // The capture of the user's run holds the database, and replays to the same modules.
    const auto recorded = Json::parse(read_file(capture));
    EXPECT_EQ(recorded["linux"]["files"]["/sys/firmware/dmi/entries/17-0/raw"],
              Json({{"error", "EACCES"}}));
    EXPECT_TRUE(recorded["linux"]["files"].contains("/run/udev/data/+dmi:id"));
    const auto replayed =
        run_memory("/nonexistent", "/nonexistent", -1, {{"CORVANE_CAPTURE", capture.string()}});
    ASSERT_EQ(replayed.result.status, 0) << replayed.result.err;
    EXPECT_EQ(replayed.memory, as_user.memory);
  }
}

/// The Memory category the golden holds for `machine`, laid out in the order `tree` lists its
/// DMI entries (the file system's order, as discovery meets them).
Json golden_memory(const std::string& machine, const fs::path& tree) {
  const auto golden = Json::parse(read_file(fs::path(CORVANE_SOURCE_DIR) / "tests/golden/linux" /
                                            (machine + "-memory-input-storage.json")));
  Json memory = Json::array();
  for (const auto& entry : fs::directory_iterator(tree / "sys/firmware/dmi/entries")) {
    const auto name = entry.path().filename().string();
    if (golden["Memory"].contains(name)) memory.push_back(golden["Memory"][name]);
  }
  return memory;
}

TEST(MemoryUnattended, ClosedInputRunsNoSudoButReadsWhatTheUserMay) {
  const std::string question =
      "\nWe apologise for the inconvenience, but we really need you to run this specific call as "
      "sudo.\n"
      "It's for extracting information about your system's RAM modules.\n"
      "It's simply running: 'sudo cat /sys/firmware/dmi/entries/17-*/raw'\n\n"
      "You can feel free to respond with 'N' if you don't wish to proceed with this! Or 'Y' if "
      "you do: ";
  const std::string unattended =
      question + "\nNo answer came (end of input), reading the memory modules without sudo...\n" +
      color_text(
          "--> [RAM]: Memory question got no answer – reading DMI table entries without "
          "sudo! — (SYS_FS/DMI)",
          "cyan") +
      "\n";
  const std::string record =
      "linux | INFO: No answer to the memory question (end of input): reading the DMI table "
      "entries without sudo (SYS_FS/DMI)\n";
  const std::string cancelled =
      question + "Cancelled, bailing memory detection...\n" +
      color_text("--> [RAM]: Memory detection cancelled – bailing! — (SYS_FS/DMI)", "cyan") + "\n";
  const std::string decoding =
      question +
      color_text("--> [RAM]: Attempting to obtain Part-Number... — (SYS_FS/DMI)", "yellow") + "\n";
  const std::string from_udev = color_text(
      "--> [RAM]: Failed to read DMI table entry – reading udev's database instead! — "
      "(SYS_FS/DMI)",
      "yellow");
  const std::string unreadable =
      color_text("--> [RAM]: Failed to read DMI table entry – skipping! — (SYS_FS/DMI)", "red") +
      "\n\t^^^^^^^Permission denied";

  enum class Reads { kRaw, kUdev, kNothing };
  struct Case {
    const char* name;
    std::optional<std::string> input;  // absent: stdin closed at once
    bool as_user;                      // nobody (when we are root): the records are closed
    bool udev;                         // udev's database is in the tree
    bool sudo_runs;                    // the stand-in runs its command (else it refuses)
    Reads reads;
    std::string lines;       // the question and what follows it, exactly
    std::size_t sudo_calls;  // per DMI entry
    const char* log_line;    // a record the log holds, or nullptr
  };
  const bool root = ::geteuid() == 0;
  const std::vector<Case> cases = {
      {"closed input as root: the raw records", std::nullopt, false, true, true, Reads::kRaw,
       unattended, 0, record.c_str()},
      {"closed input as a user: udev's database", std::nullopt, true, true, true, Reads::kUdev,
       unattended, 0, record.c_str()},
      {"closed input, neither readable: no category", std::nullopt, true, false, true,
       Reads::kNothing, unattended, 0, record.c_str()},
      {"n: cancelled, nothing read", "n\n", false, true, true, Reads::kNothing, cancelled, 0,
       nullptr},
      {"y: sudo, then the records", "y\n", false, true, true, Reads::kRaw, decoding, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SudoStandIn sudo(c.sudo_runs);
    // Root reads the closed copy anyway; without root the fixture itself stands for the records
    // root may read.
    const ClosedMachine tree("amd-desktop");
    if (!c.udev) fs::remove_all(tree.path() / "run/udev");
    const std::string sysroot =
        c.as_user || root ? tree.str() : fixture("linux/amd-desktop").string();
    const std::size_t entries = golden_memory("amd-desktop", sysroot).size();
    ASSERT_EQ(entries, 4u);

    TempDir capture_dir;
    fs::permissions(capture_dir.path(), fs::perms(0777));
    const auto capture = capture_dir.path() / "run.json";
    const auto run = run_memory(sysroot, sudo.str(), c.as_user && root ? kNobody : -1,
                                {{"CORVANE_RECORD", capture.string()}}, c.input);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    const auto& out = run.result.out;

    EXPECT_NE(out.find(c.lines), std::string::npos) << out;
    EXPECT_EQ(count(out, "We apologise for the inconvenience"), 1u);
    EXPECT_EQ(count(out, "No answer came"), c.input ? 0u : 1u);
    EXPECT_EQ(count(out, "Cancelled, bailing"), c.lines == cancelled ? 1u : 0u);
    EXPECT_EQ(count(run.log, "No answer to the memory question"), c.input ? 0u : 1u) << run.log;
    if (c.log_line) {
      EXPECT_NE(run.log.find(c.log_line), std::string::npos) << run.log;
    }

    // sudo ran once per entry, only when someone said yes.
    std::string want_calls;
    if (c.sudo_calls) {
      const auto dir = fs::canonical(sysroot) / "sys/firmware/dmi/entries";
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().find("17-") == std::string::npos) continue;
        want_calls += "cat " + (entry.path() / "raw").string() + "\n";
      }
    }
    EXPECT_EQ(sudo.calls(), want_calls);

    const auto recorded = Json::parse(read_file(capture));
    const auto& files = recorded["linux"]["files"];
    const bool read_udev = files.contains("/run/udev/data/+dmi:id");
    std::size_t raw_reads = 0;
    for (const auto& [path, value] : files.items()) {
      if (path.find("/sys/firmware/dmi/entries/") == 0) ++raw_reads;
    }
    switch (c.reads) {
      case Reads::kRaw:
        EXPECT_EQ(run.memory, golden_memory("amd-desktop", sysroot)) << run.dump;
        EXPECT_EQ(count(out, "udev's database"), 0u);
        EXPECT_FALSE(read_udev);
        EXPECT_EQ(raw_reads, c.sudo_calls ? 0u : entries);
        break;
      case Reads::kUdev:
        EXPECT_EQ(run.memory, golden_memory("amd-desktop", sysroot)) << run.dump;
        EXPECT_EQ(count(out, from_udev), entries);
        EXPECT_EQ(count(run.log, "INFO: Read memory (RAM) module of DMI table entry 17-"), entries);
        EXPECT_TRUE(read_udev);
        break;
      case Reads::kNothing:
        EXPECT_TRUE(run.memory.is_null()) << run.dump;
        EXPECT_EQ(run.dump.find("\"Memory\""), std::string::npos);
        if (c.lines == unattended) {
          EXPECT_EQ(count(out, unreadable), entries);
          EXPECT_EQ(count(run.log, "WARNING: Unable to read DMI table entry 17-"), entries);
        } else {
          EXPECT_EQ(raw_reads, 0u);
          EXPECT_FALSE(read_udev);
        }
        break;
    }
  }
}

/// The Memory list of one module, as the dump holds it.
Json one_module(const std::string& name, const std::string& channel, const std::string& maker,
                const std::string& capacity) {
  return Json::array({{{name,
                        {{"Type", "DDR4"},
                         {"Slot", {{"Channel", channel}, {"Bank", "BANK 0"}}},
                         {"Manufacturer", maker},
                         {"Capacity", capacity}}}}});
}

// The differences the README lists beyond blanks, "Not Specified", DDR5 and kilobytes: one
// record read raw (by root, or with sudo) and the same record as udev's database holds it (by a
// user without either). A Memory list of nothing or only empty maps leaves the dump (null).
TEST(MemoryWithoutRoot, RawRecordsAndUdevDifferAsDocumented) {
  struct Case {
    const char* name;
    Type17 record;
    std::uint8_t form_factor;  // the record's byte 0x0E
    std::string udev;          // MEMORY_DEVICE_0_ properties as udev writes them for it
    Json raw;
    Json through_udev;
  };
  const auto record = [](std::vector<std::string> strings, std::uint16_t size,
                         std::uint8_t length = 0x28, std::uint8_t serial = 0) {
    Type17 t;
    t.strings = std::move(strings);
    t.size = size;
    t.length = length;
    t.serial = serial;
    return t;
  };
  const std::vector<Case> cases = {
      {"a part number of blanks",
       record({"ChannelA-DIMM0", "BANK 0", "Samsung", "    "}, 0x2000), 0x09,
       "LOCATOR=ChannelA-DIMM0\nBANK_LOCATOR=BANK 0\nMANUFACTURER=Samsung\nTYPE=DDR4\n"
       "SIZE=8589934592\nFORM_FACTOR=DIMM\n",
       one_module(" (Part Number)", "ChannelA-DIMM0", "Samsung", "8192MB"),
       one_module("Unknown (Part Number)", "ChannelA-DIMM0", "Samsung", "8192MB")},
      {"a SODIMM form factor, no dimm in the text, size unknown",
       record({"Controller0", "BANK 0", "Samsung", "ABC123"}, 0xFFFF), 0x0D,
       "LOCATOR=Controller0\nBANK_LOCATOR=BANK 0\nMANUFACTURER=Samsung\nPART_NUMBER=ABC123\n"
       "TYPE=DDR4\nFORM_FACTOR=SODIMM\n",
       Json(), one_module("ABC123 (Part Number)", "Controller0", "Samsung", "UNKNOWN SIZE")},
      {"dimm only in the serial number, size unknown",
       record({"Controller0", "BANK 0", "Samsung", "ABC123", "DIMM-7A"}, 0xFFFF, 0x28, 5), 0x02,
       "LOCATOR=Controller0\nBANK_LOCATOR=BANK 0\nMANUFACTURER=Samsung\nSERIAL_NUMBER=DIMM-7A\n"
       "PART_NUMBER=ABC123\nTYPE=DDR4\nFORM_FACTOR=Unknown\n",
       one_module("ABC123 (Part Number)", "Controller0", "Samsung", "UNKNOWN SIZE"), Json()},
      {"a record ending before Manufacturer",
       record({"ChannelA-DIMM0", "BANK 0"}, 0x2000, 0x15), 0x09,
       "LOCATOR=ChannelA-DIMM0\nBANK_LOCATOR=BANK 0\nTYPE=DDR4\nSIZE=8589934592\n"
       "FORM_FACTOR=DIMM\n",
       Json(), one_module("Unknown (Part Number)", "ChannelA-DIMM0", "Unknown", "8192MB")},
      {"0x7FFF in a record ending before Extended Size",
       record({"ChannelA-DIMM0", "BANK 0", "Samsung", "ABC123"}, 0x7FFF, 0x1C), 0x09,
       "LOCATOR=ChannelA-DIMM0\nBANK_LOCATOR=BANK 0\nMANUFACTURER=Samsung\nPART_NUMBER=ABC123\n"
       "TYPE=DDR4\nSIZE=34358689792\nFORM_FACTOR=DIMM\n",
       Json(), one_module("ABC123 (Part Number)", "ChannelA-DIMM0", "Samsung", "32767MB")},
  };
  const SudoStandIn refusing(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    tree.write("proc/cpuinfo", kCpuinfo);
    std::string raw = c.record.bytes();
    raw[0x0E] = static_cast<char>(c.form_factor);
    tree.write("sys/firmware/dmi/entries/17-0/raw", raw);
    std::string database = "I:5123456\n";
    for (std::size_t at = 0; at < c.udev.size();) {
      const auto end = c.udev.find('\n', at);
      database += "E:MEMORY_DEVICE_0_" + c.udev.substr(at, end - at + 1);
      at = end + 1;
    }
    tree.write("run/udev/data/+dmi:id", database);

    const auto from_raw = run_memory(tree.str(), refusing.str(), -1);
    ASSERT_EQ(from_raw.result.status, 0) << from_raw.result.err;
    EXPECT_EQ(count(from_raw.result.out, "udev's database"), 0u);
    EXPECT_EQ(from_raw.memory, c.raw) << from_raw.dump;

    fs::remove(tree.path() / "sys/firmware/dmi/entries/17-0/raw");
    const auto from_udev = run_memory(tree.str(), refusing.str(), -1);
    ASSERT_EQ(from_udev.result.status, 0) << from_udev.result.err;
    EXPECT_EQ(count(from_udev.result.out, "reading udev's database instead!"), 1u);
    EXPECT_EQ(from_udev.memory, c.through_udev) << from_udev.dump;
  }
}

/// Every text of a capture: its strings, and its base64 members decoded.
void collect_texts(const Json& value, std::string& out) {
  if (value.is_string()) {
    out += value.get<std::string>() + '\n';
  } else if (value.is_structured()) {
    for (const auto& [key, member] : value.items()) {
      if ((key == "base64" || key == "stdout_base64") && member.is_string()) {
        out += base64_decode(member.get<std::string>()).value_or("") + '\n';
      } else {
        collect_texts(member, out);
      }
    }
  }
}

TEST(MemoryWithoutRoot, CapturesHoldNoSerialNumbers) {
  // The DDR5 machine's modules carry serial number 1A2B3C4D and asset tag 9876543210, in the raw
  // records (read through sudo by root) and in udev's database (read by the user).
  const bool root = ::geteuid() == 0;
  const SudoStandIn refusing(false);
  const SudoStandIn running(true);
  const ClosedMachine tree("ddr5-desktop");
  struct Case {
    const char* name;
    int uid;
    std::string sudo;
    std::string sysroot;
  };
  const std::vector<Case> cases = {
      {"raw records through sudo", -1, running.str(),
       root ? tree.str() : fixture("linux/ddr5-desktop").string()},
      {"udev's database", root ? kNobody : -1, refusing.str(), tree.str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir capture_dir;
    fs::permissions(capture_dir.path(), fs::perms(0777));
    const auto capture = capture_dir.path() / "m.json";
    const auto live = run_memory(c.sysroot, c.sudo, c.uid, {{"CORVANE_RECORD", capture.string()}});
    ASSERT_EQ(live.result.status, 0) << live.result.err;
    std::string texts;
    collect_texts(Json::parse(read_file(capture)), texts);
    EXPECT_NE(texts.find("KF560C36-32"), std::string::npos) << "the modules are in it";
    EXPECT_EQ(texts.find("1A2B3C4D"), std::string::npos);
    EXPECT_EQ(texts.find("9876543210"), std::string::npos);
    const auto replayed =
        run_memory("/nonexistent", "/nonexistent", -1, {{"CORVANE_CAPTURE", capture.string()}});
    ASSERT_EQ(replayed.result.status, 0) << replayed.result.err;
    EXPECT_EQ(replayed.memory, live.memory);
  }
}

}  // namespace
}  // namespace corvane::testing
