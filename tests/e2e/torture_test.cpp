// A hostile machine: empty and unreadable files, directories where files belong, dangling and
// looping symlinks, odd names, a 50 MB cpuinfo and a million-line input list. Corvane must
// finish, report what it can and keep its memory bounded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
constexpr int kNobody = 65534;
// Files are read up to 16 MiB, so a few copies of the largest bound the whole run (about 80 MiB
// here). AddressSanitizer's shadow memory and quarantine multiply that in sanitizer builds.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMaxRssKib = 1024 * 1024;
#else
constexpr long kMaxRssKib = 160 * 1024;
#endif

/// Makes every directory under `root` reachable by the unprivileged user.
void open_directories(const fs::path& root) {
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (!it->is_symlink() && it->is_directory()) fs::permissions(it->path(), fs::perms(0755));
  }
  fs::permissions(root, fs::perms(0755));
}

void build_torture_machine(const testing::TempDir& root) {
  const auto& r = root.path();
  // 50 MB of cpuinfo: many real-looking blocks.
  {
    fs::create_directories(r / "proc");
    std::ofstream cpu(r / "proc/cpuinfo");
    const std::string block =
        "processor\t: {n}\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-8550U CPU "
        "@ 1.80GHz\ncpu cores\t: 4\nflags\t\t: fpu sse sse2 ssse3 sse4_1 sse4_2\n\n";
    for (std::size_t written = 0, n = 0; written < (50u << 20); ++n) {
      cpu << block;
      written += block.size();
    }
  }
  // A million lines of input devices: junk lines, half-formed blocks, a Sysfs line without "=".
  {
    fs::create_directories(r / "proc/bus/input");
    std::ofstream input(r / "proc/bus/input/devices");
    for (int i = 0; i < 1000000; ++i) {
      switch (i % 8) {
        case 0: input << "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n"; break;
        case 1: input << "N: Name=\"AT Translated Set 2 keyboard\"\n"; break;
        case 2: input << "S: Sysfs=/devices/platform/i8042/serio" << i << "/input/input" << i << "\n"; break;
        case 3: input << "S: Sysfs\n"; break;
        case 4: input << "H: Handlers=sysrq kbd event" << i << "\n"; break;
        case 7: input << "\n"; break;
        default: input << "B: KEY=\xff\xfe 402000000 3803078f800d001\n"; break;
      }
    }
  }
  root.write("sys/class/dmi/id/board_name", "");
  fs::create_directories(r / "sys/class/dmi/id/board_vendor");  // a directory, not a file
  root.write("sys/class/dmi/id/product_name", "secret\n");
  fs::permissions(r / "sys/class/dmi/id/product_name", fs::perms::none);
  // DRM: a dangling link, a loop, a card without device.
  fs::create_directories(r / "sys/class/drm");
  fs::create_symlink("../../devices/gone", r / "sys/class/drm/card0");
  fs::create_symlink("card2", r / "sys/class/drm/card1");
  fs::create_symlink("card1", r / "sys/class/drm/card2");
  fs::create_directories(r / "sys/class/drm/card3");
  // Network: odd names, an unreadable vendor, a directory where the device id belongs.
  const auto nic = r / "sys/devices/pci0000:00/0000:00:03.0";
  root.write("sys/devices/pci0000:00/0000:00:03.0/vendor", "0x8086\n");
  fs::permissions(nic / "vendor", fs::perms::none);
  fs::create_directories(nic / "device");
  root.write("sys/devices/pci0000:00/0000:00:03.0/uevent", "PCI_SLOT_NAME=\n");
  fs::create_directories(r / "sys/class/net");
  fs::create_symlink("../../devices/pci0000:00/0000:00:03.0", r / "sys/class/net/eth 0\nx");
  fs::create_symlink("../../devices/pci0000:00/0000:00:03.0", r / "sys/class/net/wl\xff");
  // Sound: a codec directory whose chip name is huge.
  fs::create_directories(r / "sys/class/sound");
  root.write("sys/devices/pci0000:00/0000:00:1f.3/vendor", "0x8086\n");
  root.write("sys/devices/pci0000:00/0000:00:1f.3/device", "0xzzzz\n");
  root.write("sys/devices/pci0000:00/0000:00:1f.3/sound/card0/hdaudioC0D0/chip_name",
             std::string(1u << 20, 'A'));
  fs::create_symlink("../../devices/pci0000:00/0000:00:1f.3/sound/card0", r / "sys/class/sound/card0");
  // Memory: empty, truncated, a directory, an unreadable structure.
  root.write("sys/firmware/dmi/entries/17-0/raw", "");
  root.write("sys/firmware/dmi/entries/17-1/raw", std::string("\x11\x28\x00", 3));
  fs::create_directories(r / "sys/firmware/dmi/entries/17-2/raw");
  root.write("sys/firmware/dmi/entries/17-3/raw", std::string(0x28, '\xff'));
  fs::permissions(r / "sys/firmware/dmi/entries/17-3/raw", fs::perms::none);
  // Storage: a disk without model, a loop device, a name with blanks.
  fs::create_directories(r / "sys/block/sda/device");
  root.write("sys/block/sda/queue/rotational", "1\n");
  fs::create_directories(r / "sys/block/loop0");
  fs::create_directories(r / "sys/block/sd b");
  // Everything readable by the unprivileged user except what was made unreadable on purpose.
  open_directories(r);
}

/// Runs the real binary on the machine under `root`, with HOME at `home`, as user nobody when
/// we are root: root reads every file whatever its mode, and only an unprivileged user makes
/// `unreadable` (a file under `root`) really unreadable. The run fails the test when it is not.
testing::RunResult run_unprivileged(const testing::TempDir& root, const testing::TempDir& home,
                                    std::vector<std::string> args, const fs::path& unreadable,
                                    int timeout_seconds) {
  fs::create_directories(home.path() / ".corvane/logs");
  fs::create_directories(home.path() / ".corvane/data");
  const int uid = ::geteuid() == 0 ? kNobody : -1;
  if (uid >= 0) {
    for (const auto& p : fs::recursive_directory_iterator(home.path())) {
      (void)::chown(p.path().c_str(), kNobody, kNobody);
    }
    (void)::chown(home.path().c_str(), kNobody, kNobody);
  }
  testing::RunOptions probe;
  probe.args = {unreadable.string()};
  probe.uid = uid;
  EXPECT_NE(testing::run_binary(probe, "/bin/cat").status, 0) << "the unreadable file is readable";
  testing::RunOptions options;
  options.args = std::move(args);
  options.env = testing::isolated_env(home.str());
  options.env["CORVANE_SYSROOT"] = root.str();
  options.timeout_seconds = timeout_seconds;
  options.uid = uid;
  // A copy the other user can surely reach, wherever the build tree lives.
  testing::TempDir bin;
  fs::permissions(bin.path(), fs::perms(0755));
  fs::copy_file(CORVANE_BINARY, bin.path() / "corvane");
  return testing::run_binary(options, (bin.path() / "corvane").string());
}

TEST(TortureMachine, FinishesWithBoundedMemory) {
  testing::TempDir root, home;
  build_torture_machine(root);
  const auto result = run_unprivileged(root, home, {"-dbg", "--offline"},
                                       root.path() / "sys/class/dmi/id/product_name", 120);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 0) << result.err.substr(0, 2000);
  EXPECT_LT(result.max_rss_kib, kMaxRssKib);
  EXPECT_NE(result.out.find("Attempting to fetch Storage information"), std::string::npos);
}

TEST(UnreadableFiles, AnUnreadableCodecKeepsTheAudioEntry) {
  testing::TempDir root, home;
  const std::string hda = "sys/devices/pci0000:00/0000:00:1f.3";
  root.write("proc/cpuinfo",
             "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Test CPU @ 2.00GHz\n"
             "flags\t\t: fpu sse sse2\ncpu cores\t: 1\n\n");
  root.write(hda + "/vendor", "0x8086\n");
  root.write(hda + "/device", "0x06c8\n");
  root.write(hda + "/uevent", "PCI_SLOT_NAME=0000:00:1f.3\n");
  root.write("sys/devices/LNXSYSTM:00/0000:00:1f.3/path", "\\_SB_.PCI0.HDAS\n");
  fs::create_symlink("../../LNXSYSTM:00/0000:00:1f.3", root.path() / hda / "firmware_node");
  fs::create_directories(root.path() / "sys/bus/pci/devices");
  fs::create_symlink("../../../devices/pci0000:00/0000:00:1f.3",
                     root.path() / "sys/bus/pci/devices/0000:00:1f.3");
  fs::create_directories(root.path() / hda / "sound/card0");
  fs::create_symlink("../../../0000:00:1f.3", root.path() / hda / "sound/card0/device");
  fs::create_directories(root.path() / "sys/class/sound");
  fs::create_symlink("../../devices/pci0000:00/0000:00:1f.3/sound/card0",
                     root.path() / "sys/class/sound/card0");
  const auto chip = root.write(hda + "/hdaudioC0D0/chip_name", "ALC256\n");
  open_directories(root.path());
  fs::permissions(chip, fs::perms::none);

  const auto out = home.path() / "out";
  fs::create_directories(out);
  const auto result = run_unprivileged(
      root, home, {"-dbg", "--offline", "--no-interactive", "-J", out.string()}, chip, 30);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("--> [Audio]: Failed to obtain HDA codec of device! — (SYS_FS/SOUND)"),
            std::string::npos)
      << result.out;
  const auto json = testing::read_file(out / "info_dump.json");
  // Offline, the built-in PCI ID list names the controller (8086:06c8).
  EXPECT_NE(json.find("\"400 Series Chipset Family HD Audio\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"PciRoot(0x0)/Pci(0x1f,0x3)\""), std::string::npos) << json;
  EXPECT_EQ(json.find("\"Codec\""), std::string::npos) << json;
  EXPECT_NE(testing::read_file(home.path() / ".corvane/logs/corvane.log")
                .find("UNKNOWN | WARNING: Failed to obtain HDA codec of device (SYS_FS/SOUND)\n"
                      "\t^^^^^^^^^/sys/class/sound/card0/device/hdaudioC0D0/chip_name: "
                      "Permission denied"),
            std::string::npos);
}

}  // namespace
}  // namespace corvane
