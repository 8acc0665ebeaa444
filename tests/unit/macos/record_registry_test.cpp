// Record mode's registry: what it writes of the entries the program obtains, and in which order.
#include <gtest/gtest.h>

#include "capture/macos_record.h"
#include "capture/macos_replay.h"
#include "core/host.h"
#include "platform/macos/ioreg.h"
#include "support/macos_fakes.h"

namespace corvane {
namespace {

using testing::cf_data;
using testing::cf_dict;
using testing::cf_int;
using testing::cf_string;
using testing::Json;
using testing::mac_entry;
using testing::mac_section;

// The IDs keep the order in which the section lists its entries, so one comparison checks both
// which entries were written and where.
std::vector<std::uint64_t> ids(const CaptureJson& section) {
  std::vector<std::uint64_t> out;
  for (const auto& entry : section["entries"]) out.push_back(entry["id"].get<std::uint64_t>());
  return out;
}

HostInfo darwin() {
  HostInfo host;
  host.system = "Darwin";
  return host;
}

// The recording registry stands on a counting one, which stands on the replay, so the counter also
// sees the calls that record mode makes for itself.
struct Rig {
  explicit Rig(const Json& section)
      : replay(section), counting(replay), recording(counting, recorder) {}
  // Members are initialised in the order they are declared here, so each layer must come after the
  // one its constructor is given. `recorder` has its own initialiser and must stay above
  // `recording`, which takes it.
  IoRegistryReplay replay;
  testing::CountingRegistry counting;
  CaptureRecorder recorder{"/nonexistent/capture.json", darwin()};
  RecordingIoRegistry recording;
};

// Entries are met as 3, 4, 2, 1, and then 3 again as the PCI walk goes on. The NIC therefore has
// to move behind the GPU, which gives 4, 2, 3, 1.
TEST(RecordingIoRegistry, KeepsEveryMatchingResultInItsOrderAndTheRestAsMet) {
  Json root = mac_entry(1, "IOPCIBridge", {"IOService"});
  Json gpu = mac_entry(2, "IOPCIDevice", {"IOService"}, {{"class-code", cf_data("00000300")}});
  Json nic = mac_entry(3, "IOPCIDevice", {"IOService"}, {{"class-code", cf_data("00000200")}});
  Json memory = mac_entry(4, "IOService", {});
  gpu["parent"] = 1;
  gpu["location"] = "1c,4";
  // The byte ff cannot occur in UTF-8, so this location has no JSON text form and is held as hex.
  nic["location"] = Json{{"hex", "ff01"}};
  memory["paths"] = Json::array({"IODeviceTree:/memory"});
  Rig rig(mac_section({root, gpu, nic, memory}));
  auto& registry = rig.recording;
  {
    // The NIC is met first through its own ID, the memory node by path; then a walk over the
    // PCI devices gives the GPU before the NIC, and that order must hold in the capture.
    IoObject iterator = 0;
    // The matching dictionary is not released here because the matching call consumes it, as in
    // the I/O Kit.
    registry.io_service_get_matching_services(registry.io_registry_entry_id_matching(3), &iterator);
    auto nic_walk = macos::ioiterator_to_list(registry, iterator);
    ASSERT_TRUE(nic_walk.next());
    macos::IoOwned memory_entry(registry,
                                registry.io_registry_entry_from_path("IODeviceTree:/memory"));
    auto pci = macos::matching_class(registry, "IOPCIDevice");
    auto first = pci.next();
    ASSERT_TRUE(first);
    IoObject parent = 0;
    registry.io_registry_entry_get_parent_entry(first->get(), "IOService", &parent);
    macos::IoOwned owned_parent(registry, parent);
    // The walk has to run to its end so that it yields the NIC as well. Each handle it returns is
    // dropped at once.
    while (pci.next()) {
    }
  }
  const auto section = registry.section();
  EXPECT_FALSE(check_macos_section(section)) << section.dump(1);
  // The bridge comes last although it was asked for before the walk reached the NIC.
  EXPECT_EQ(ids(section), (std::vector<std::uint64_t>{4, 2, 3, 1}));
  const auto& entries = section["entries"];
  EXPECT_EQ(entries[0]["paths"], Json::array({"IODeviceTree:/memory"}));
  // A parent is named by its ID, and the section's check refuses an ID that none of its entries
  // has.
  EXPECT_EQ(entries[1]["parent"], 1);
  EXPECT_EQ(entries[1]["location"], "1c,4");
  EXPECT_EQ(entries[1]["superclasses"], Json::array({"IOService", "IORegistryEntry", "OSObject"}));
  EXPECT_EQ(entries[2]["location"], Json({{"hex", "ff01"}}));
  EXPECT_FALSE(entries[2].contains("parent"));  // never asked for
  // Everything record mode read for itself was given back too.
  EXPECT_EQ(rig.counting.problems(), std::vector<std::string>{});
  EXPECT_EQ(rig.replay.faults(), std::vector<std::string>{});
}

TEST(RecordingIoRegistry, LeavesOutSerialNumbersAndUuidsAtEveryDepth) {
  Json entry =
      mac_entry(5, "IOPlatformExpertDevice", {"IOService"},
                {{"model", cf_data("694d616300")},
                 {"IOPlatformSerialNumber", cf_string("C02XXXXX")},
                 {"IOPlatformUUID", cf_string("0000-1111")},
                 {"nested", cf_dict({{"Serial Number", cf_string("X")}, {"kept", cf_int(1)}})}});
  Json unreadable = mac_entry(6, "IOService", {});
  unreadable["properties"] = nullptr;
  unreadable["paths"] = Json::array({"IODeviceTree:/unreadable"});
  Rig rig(mac_section({entry, unreadable}));
  {
    // The test only obtains the two entries and never asks for their properties, so what the
    // section holds of them was read by the recording registry.
    auto walk = macos::matching_class(rig.recording, "IOPlatformExpertDevice");
    ASSERT_TRUE(walk.next());
    macos::IoOwned other(rig.recording,
                         rig.recording.io_registry_entry_from_path("IODeviceTree:/unreadable"));
  }
  const auto section = rig.recording.section();
  const auto& properties = section["entries"][0]["properties"];
  // Comparing the whole dump catches a key that should have gone as well as one that should have
  // stayed, such as `kept` beside the nested serial number.
  EXPECT_EQ(
      properties.dump(),
      Json({{"model", cf_data("694d616300")}, {"nested", cf_dict({{"kept", cf_int(1)}})}}).dump());
  // Null is not the same as an empty object: the replay answers null properties with an error, so
  // the failed read survives a recording.
  EXPECT_TRUE(section["entries"][1]["properties"].is_null());
  EXPECT_EQ(rig.counting.problems(), std::vector<std::string>{});
}

}  // namespace
}  // namespace corvane
