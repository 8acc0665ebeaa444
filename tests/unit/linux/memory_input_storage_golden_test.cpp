#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>

#include "unit/linux/manager_rig.h"

namespace corvane::linux {
namespace {

using testing::ManagerRig;

std::filesystem::path golden_path(const std::string& machine) {
  return std::filesystem::path(CORVANE_SOURCE_DIR) / "tests/golden/linux" /
         (machine + "-memory-input-storage.json");
}

// The kernel lists /sys/block and the DMI entries in its own hash order, and so does whatever
// file system holds the fixtures (ext4 hashes names with a per-volume seed). So the golden
// keys Memory and Storage by directory entry, and the expected lists are laid out here in the
// order this machine lists them; Input follows the device list, a file, and is kept as is.
Report expected_in_listing_order(const Report& by_name, const std::vector<std::string>& listing) {
  Report list = Report::array();
  for (const auto& name : listing) {
    if (by_name.contains(name)) list.push_back(by_name[name]);
  }
  return list;
}

/// Regenerates a golden from what the code gives (CORVANE_UPDATE_GOLDEN=1), to be read over
/// before it is committed.
void update_golden(const std::string& machine, const ManagerRig& rig) {
  Report golden = Report::object();
  const auto keyed = [&rig](const Report& list, const std::string& dir, auto wanted) {
    std::map<std::string, Report> sorted;  // stable files, whatever this machine's order
    std::size_t i = 0;
    for (const auto& name : rig.fs.list_dir(dir)) {
      if (wanted(name) && i < list.size()) sorted[name] = list[i++];
    }
    Report by_name = Report::object();
    for (auto& [name, value] : sorted) by_name[name] = std::move(value);
    return by_name;
  };
  if (rig.info.contains("Memory")) {
    golden["Memory"] =
        keyed(rig.info["Memory"], "/sys/firmware/dmi/entries",
              [](const std::string& n) { return n.find("17-") != std::string::npos; });
  }
  if (rig.info.contains("Input")) golden["Input"] = rig.info["Input"];
  if (rig.info.contains("Storage")) {
    golden["Storage"] = keyed(rig.info["Storage"], "/sys/block", [](const std::string& n) {
      return n.find("nvme") != std::string::npos || n.find("sd") != std::string::npos;
    });
  }
  std::ofstream(golden_path(machine)) << golden.dump(4, ' ', true) << '\n';
}

class MemoryInputStorageGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(MemoryInputStorageGolden, Offline) {
  const std::string machine = GetParam();
  ManagerRig rig(testing::fixture("linux/" + machine), /*offline=*/true, {"y"});
  rig.manager.mem_info();
  rig.manager.input_info();
  rig.manager.block_info();
  if (const char* update = ::getenv("CORVANE_UPDATE_GOLDEN"); update && *update == '1') {
    update_golden(machine, rig);
  }

  std::ifstream in(golden_path(machine));
  ASSERT_TRUE(in) << golden_path(machine);
  const Report golden = Report::parse(in);
  // A machine whose tree has no input devices or block devices has no such category.
  Report expected = Report::object();
  expected["Memory"] =
      expected_in_listing_order(golden["Memory"], rig.fs.list_dir("/sys/firmware/dmi/entries"));
  if (golden.contains("Input")) expected["Input"] = golden["Input"];
  if (golden.contains("Storage")) {
    expected["Storage"] =
        expected_in_listing_order(golden["Storage"], rig.fs.list_dir("/sys/block"));
  }
  EXPECT_EQ(rig.info.dump(4), expected.dump(4));
  EXPECT_TRUE(rig.pci.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Machines, MemoryInputStorageGolden,
                         ::testing::Values("laptop", "amd-desktop", "vm", "arm-board",
                                           "hybrid-laptop", "ddr5-desktop", "old-laptop",
                                           "thin-laptop"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (auto& c : name) c = (c == '-') ? '_' : c;
                           return name;
                         });

TEST(MemoryInputStorageOnline, NamesFromTheLookup) {
  struct Case {
    std::string machine;
    testing::FakePCIIDs::Key key;
    PciName answer;
    std::string category;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"laptop",
       {"c077", "046d", "usb"},
       {"M105 Optical Mouse", "Logitech, Inc."},
       "Input",
       "M105 Optical Mouse"},
      {"laptop",
       {"a808", "144d", "pci"},
       {"NVMe SSD Controller SM981/PM981/PM983", "Samsung Electronics Co Ltd"},
       "Storage",
       "Samsung Electronics Co Ltd SAMSUNG MZVLB512HAJQ-000L7"},
      {"amd-desktop",
       {"a80a", "144d", "pci"},
       {"NVMe SSD Controller PM9A1/PM9A3/980PRO", "Samsung Electronics Co Ltd"},
       "Storage",
       "Samsung Electronics Co Ltd Samsung SSD 980 PRO 1TB"},
      {"amd-desktop",
       {"c33a", "046d", "usb"},
       {"G413 Mechanical Keyboard", "Logitech, Inc."},
       "Input",
       "G413 Mechanical Keyboard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine + " " + c.name);
    ManagerRig rig(testing::fixture("linux/" + c.machine), /*offline=*/false);
    rig.pci.names[c.key] = c.answer;
    rig.manager.input_info();
    rig.manager.block_info();
    std::size_t named = 0;
    for (const auto& entry : rig.info[c.category]) named += entry.contains(c.name) ? 1 : 0;
    EXPECT_GE(named, 1u) << rig.info[c.category].dump(2);
  }
}

}  // namespace
}  // namespace corvane::linux
