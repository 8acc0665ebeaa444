// The registry layer: the lazy walk, the conversion to native values and the name buffer, with
// every handle and Core Foundation object counted.
#include "platform/macos/ioreg.h"

#include <gtest/gtest.h>

#include "support/macos_fakes.h"

namespace corvane {
namespace {

using macos::NativeValue;
using testing::cf_data;
using testing::cf_int;
using testing::cf_string;
using testing::CountingRegistry;
using testing::Json;
using testing::mac_entry;
using testing::mac_section;

Json three_hid_devices() {
  return mac_section({mac_entry(10, "IOUSBHostHIDDevice", {"IOHIDDevice", "IOService"},
                                {{"Product", cf_string("A")}}),
                      mac_entry(11, "IOUSBHostHIDDevice", {"IOHIDDevice", "IOService"},
                                {{"Product", cf_string("B")}}),
                      mac_entry(12, "IOUSBHostHIDDevice", {"IOHIDDevice", "IOService"},
                                {{"Product", cf_string("C")}})});
}

struct Counted {
  explicit Counted(const Json& section) : replay(section), registry(replay) {}
  void expect_balanced() const {
    EXPECT_EQ(registry.problems(), std::vector<std::string>{});
    EXPECT_EQ(replay.outstanding(), 0u);
    EXPECT_EQ(replay.faults(), std::vector<std::string>{});
  }
  IoRegistryReplay replay;
  CountingRegistry registry;
};

TEST(IoWalk, CreatingTheWalkAsksNothingAndAFullWalkGivesEveryHandleBack) {
  Counted c(three_hid_devices());
  IoObject iterator = 0;
  c.registry.io_service_get_matching_services(c.registry.io_service_matching("IOHIDDevice"),
                                              &iterator);
  const auto before = c.registry.calls.size();
  auto walk = macos::ioiterator_to_list(c.registry, iterator);
  EXPECT_EQ(c.registry.calls.size(), before);
  std::vector<std::uint64_t> ids;
  while (auto entry = walk.next()) {
    std::uint64_t id = 0;
    c.registry.io_registry_entry_get_registry_entry_id(entry->get(), &id);
    ids.push_back(id);
  }
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{10, 11, 12}));
  // Asking again after the end asks the registry nothing more.
  const auto after = c.registry.calls.size();
  EXPECT_FALSE(walk.next());
  EXPECT_EQ(c.registry.calls.size(), after);
  EXPECT_EQ(c.registry.count("IOIteratorNext"), 4u);
  // Three entries and the iterator.
  EXPECT_EQ(c.registry.count("IOObjectRelease"), 4u);
  c.expect_balanced();
}

TEST(IoWalk, AnEmptyWalkYieldsNothingAndStillGivesTheIteratorBack) {
  Counted c(three_hid_devices());
  auto walk = macos::matching_services(c.registry, {{"IOProviderClass", "IOPCIDevice"}});
  EXPECT_FALSE(walk.next());
  EXPECT_EQ(c.registry.count("IOObjectRelease"), 1u);
  c.expect_balanced();
}

TEST(IoWalk, AWalkAbandonedAfterItsFirstEntryMakesNoFurtherWalkCall) {
  Counted c(three_hid_devices());
  {
    auto walk = macos::matching_class(c.registry, "IOHIDDevice");
    auto first = walk.next();
    ASSERT_TRUE(first);
    const auto calls = c.registry.calls.size();
    first->reset();
    EXPECT_EQ(c.registry.calls.size(), calls + 1);  // the entry's own release
  }
  EXPECT_EQ(c.registry.count("IOIteratorNext"), 1u);
  EXPECT_EQ(c.replay.iterator_steps(), 1u);
  // The abandoned iterator is given back once when the walk goes.
  EXPECT_EQ(c.registry.calls.back(), "IOObjectRelease");
  c.expect_balanced();
}

TEST(IoWalk, TheMatchingDictionaryAndItsStringsAreGivenBackExactlyOnce) {
  Counted c(three_hid_devices());
  auto walk = macos::matching_services(
      c.registry, {{"IOProviderClass", "IOHIDDevice"}, {"IOPCIClassMatch", "0x03000000"}});
  EXPECT_EQ(c.registry.count("CFStringCreateWithCString"), 4u);
  EXPECT_EQ(c.registry.count("CFDictionaryCreate"), 1u);
  // Four strings released by us; the dictionary consumed by the matching call.
  EXPECT_EQ(c.registry.count("CFRelease"), 4u);
  EXPECT_FALSE(walk.next());
  c.expect_balanced();
}

TEST(CoreFoundationToNative, ConvertsEveryKindAndReleasesOnce) {
  Json props = {
      {"model", cf_data("4d616300")},
      {"count", cf_int(-7)},
      {"ratio", {{"real", 1.5}}},
      {"name", cf_string("Name")},
      {"on", {{"bool", true}}},
      {"list", {{"array", {cf_int(1), cf_string("x")}}}},
      {"map", {{"dict", {{"z", cf_int(1)}, {"a", cf_int(2)}}}}},
  };
  Counted c(mac_section({mac_entry(5, "IOService", {}, props)}));
  auto walk = macos::matching_class(c.registry, "IOService");
  auto entry = walk.next();
  ASSERT_TRUE(entry);
  CfRef dict = nullptr;
  c.registry.io_registry_entry_create_cf_properties(entry->get(), &dict);
  const auto releases = c.registry.count("CFRelease");
  const auto native = macos::corefoundation_to_native(c.registry, dict);
  EXPECT_EQ(c.registry.count("CFRelease"), releases + 1);
  ASSERT_TRUE(native && native->map());
  const auto& map = *native->map();
  ASSERT_EQ(map.size(), 7u);
  EXPECT_EQ(*map[0].second.bytes(), (macos::ByteString{'M', 'a', 'c', 0}));
  EXPECT_EQ(*map[1].second.integer(), -7);
  EXPECT_EQ(*map[2].second.real(), 1.5);
  EXPECT_EQ(*map[3].second.text(), "Name");
  EXPECT_TRUE(*map[4].second.truth());
  ASSERT_TRUE(map[5].second.list());
  EXPECT_EQ(*map[5].second.list()->at(1).text(), "x");
  ASSERT_TRUE(map[6].second.map());
  // Enumeration order, not sorted.
  EXPECT_EQ(map[6].second.map()->front().first, "z");
  entry->reset();
  while (walk.next()) {
  }
  c.expect_balanced();
}

TEST(CoreFoundationToNative, AbsentInAbsentOutReleasingNothing) {
  Counted c(mac_section({}));
  EXPECT_FALSE(macos::corefoundation_to_native(c.registry, nullptr));
  EXPECT_EQ(c.registry.count("CFRelease"), 0u);
  c.expect_balanced();
}

TEST(CoreFoundationToNative, PropertiesThatCannotBeReadAreAbsent) {
  Json entry = mac_entry(5, "IOService", {});
  entry["properties"] = nullptr;
  Counted c(mac_section({entry}));
  auto walk = macos::matching_class(c.registry, "IOService");
  auto first = walk.next();
  ASSERT_TRUE(first);
  EXPECT_FALSE(macos::entry_properties(c.registry, first->get()));
  EXPECT_FALSE(macos::entry_property(c.registry, first->get(), "_UID"));
  first->reset();
  EXPECT_FALSE(walk.next());
  c.expect_balanced();
}

TEST(IonameToStr, TakesTheBytesBeforeTheFirstNul) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"location with function", std::string("1c,4\0\0\0", 7), "1c,4"},
      {"empty", "", ""},
      {"all 128 bytes", std::string(128, 'a'), std::string(128, 'a')},
      {"nul in the middle", std::string("ab\0cd", 5), "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IoName name{};
    std::copy(c.bytes.begin(), c.bytes.end(), name.begin());
    EXPECT_EQ(macos::ioname_t_to_str(name), c.expected);
  }
  IoName bad{};
  bad[0] = '\xff';
  EXPECT_THROW(macos::ioname_t_to_str(bad), macos::NameDecodeError);
}

}  // namespace
}  // namespace corvane
