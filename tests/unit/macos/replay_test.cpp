// The capture's `macos` section: its checks and how the replay answers the registry calls.
#include <gtest/gtest.h>

#include "platform/macos/ioreg.h"
#include "support/macos_fakes.h"

namespace corvane {
namespace {

using testing::cf_data;
using testing::cf_int;
using testing::cf_string;
using testing::Json;
using testing::mac_entry;
using testing::mac_section;
using testing::read_file;

// Each case breaks one thing in a section that is otherwise valid, so the problem reported can
// only be the one the case is about.
TEST(CheckMacosSection, NamesTheFirstProblemWithItsPointer) {
  const Json ok = mac_entry(1, "IOService", {});
  // The lambda changes a copy, which leaves `ok` valid for the other cases. The changed entry is
  // alone in its section, hence the index 0 in the expected pointers.
  const auto with = [&ok](const char* key, Json value) {
    Json entry = ok;
    entry[key] = std::move(value);
    return mac_section({entry});
  };
  // This does the same one level down. The value is stored as given, so a case can pass something
  // that is not a valid Core Foundation value.
  const auto with_property = [&ok](const char* key, Json value) {
    Json entry = ok;
    entry["properties"][key] = std::move(value);
    return mac_section({entry});
  };
  Json no_id = ok;
  no_id.erase("id");
  // `pointer` is a JSON Pointer, in which "/" inside a key is written ~1 and "~" is written ~0, so
  // the key "a/b~" becomes a~1b~0. A missing member is reported at the object that lacks it, an
  // unknown one at its own place, and a repeated ID at the second entry that has it. The limits
  // are tested one step past the edge: 129 bytes of location for a buffer of 128, and
  // 9223372036854775808, which is one more than a signed 64-bit integer can hold.
  struct Case {
    const char* name;
    Json section;
    std::string pointer;
    std::string message;
  } cases[] = {
      {"not an object", Json::array(), "/macos", "not an object"},
      {"unknown member", Json{{"entries", Json::array()}, {"extra", 1}}, "/macos/extra",
       "unknown member"},
      {"no entries", Json::object(), "/macos", "missing member \"entries\""},
      {"entries not a list", Json{{"entries", 1}}, "/macos/entries", "not a list"},
      {"unknown entry member", with("serial", "x"), "/macos/entries/0/serial", "unknown member"},
      {"missing id", mac_section({no_id}), "/macos/entries/0", "missing member \"id\""},
      {"id zero", with("id", 0), "/macos/entries/0/id", "not an integer of 1 or more"},
      {"empty class", with("class", ""), "/macos/entries/0/class", "not a non-empty string"},
      {"superclass not text", with("superclasses", Json::array({"IOService", 3})),
       "/macos/entries/0/superclasses/1", "not a non-empty string"},
      {"parent not an id", with("parent", "x"), "/macos/entries/0/parent",
       "not an entry ID or null"},
      {"parent unknown", with("parent", 99), "/macos/entries/0/parent",
       "no entry of the capture has this ID"},
      {"location too long", with("location", std::string(129, 'a')), "/macos/entries/0/location",
       "longer than the 128-byte location buffer"},
      {"location bad hex", with("location", Json{{"hex", "zz"}}), "/macos/entries/0/location/hex",
       "not hex bytes"},
      {"location odd member", with("location", Json{{"text", "1"}}),
       "/macos/entries/0/location/text", "unknown member"},
      {"path empty", with("paths", Json::array({""})), "/macos/entries/0/paths/0",
       "not a non-empty string"},
      {"properties a list", with("properties", Json::array()), "/macos/entries/0/properties",
       "not an object or null"},
      {"odd hex, key escaped", with_property("a/b~", cf_data("abc")),
       "/macos/entries/0/properties/a~1b~0/data", "not hex bytes"},
      {"two kinds", with_property("x", Json{{"int", 1}, {"string", "1"}}),
       "/macos/entries/0/properties/x",
       "not a Core Foundation value (one member: data, string, int, real, bool, array or dict)"},
      {"unknown kind", with_property("x", Json{{"uuid", "1"}}),
       "/macos/entries/0/properties/x/uuid", "unknown Core Foundation kind"},
      {"int past 64 bits", with_property("x", Json{{"int", 9223372036854775808ULL}}),
       "/macos/entries/0/properties/x/int", "not a signed 64-bit integer"},
      {"int a real", with_property("x", Json{{"int", 1.5}}), "/macos/entries/0/properties/x/int",
       "not a signed 64-bit integer"},
      {"nested", with_property("x", Json{{"array", Json::array({cf_int(1), Json{{"string", 2}}})}}),
       "/macos/entries/0/properties/x/array/1/string", "not a string"},
      {"dict member", with_property("x", Json{{"dict", {{"k", Json{{"bool", 1}}}}}}),
       "/macos/entries/0/properties/x/dict/k/bool", "not true or false"},
      {"duplicate id", mac_section({ok, ok}), "/macos/entries/1/id", "another entry has this ID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto problem = check_macos_section(c.section);
    // This must be an ASSERT, since the next lines dereference the optional.
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->pointer, c.pointer);
    EXPECT_EQ(problem->message, c.message);
  }
  // Null is allowed for a parent and for properties, and a location may be given as hex bytes
  // instead of text.
  Json fine = ok;
  fine["parent"] = nullptr;
  fine["location"] = Json{{"hex", "31632c34"}};
  fine["properties"] = nullptr;
  EXPECT_FALSE(check_macos_section(mac_section({fine})));
  EXPECT_FALSE(check_macos_section(
      Json::parse(read_file(testing::fixture("captures/macos/imac19-1.json")))["macos"]));
}

// The IDs come back in the order of the walk. Each `entry` owns its handle for one turn of the
// loop, so nothing is held once the function returns.
std::vector<std::uint64_t> matched(IoRegistry& registry, const macos::MatchingMap& matching) {
  std::vector<std::uint64_t> ids;
  auto walk = macos::matching_services(registry, matching);
  while (auto entry = walk.next()) {
    std::uint64_t id = 0;
    registry.io_registry_entry_get_registry_entry_id(entry->get(), &id);
    ids.push_back(id);
  }
  return ids;
}

// The section holds near misses beside the entries that should match. Entry 5 has a class code of
// only three bytes, and entry 8 has the GPU's class code but does not descend from IOService.
// Neither may turn up in a class match.
Json matching_section() {
  const std::vector<std::string> pci = {"IOService"};
  auto gpu = mac_entry(2, "IOPCIDevice", pci, {{"class-code", cf_data("00000300")}});
  // The class code is little-endian and is compared one byte further up: 80 03 04 00 reads as
  // 0x00040380, and moved up by eight bits it is the 0x04038000 that the multimedia case looks
  // for.
  auto audio = mac_entry(3, "IOPCIDevice", pci, {{"class-code", cf_data("80030400")}});
  auto nic = mac_entry(4, "IOPCIDevice", pci, {{"class-code", cf_data("00800200")}});
  auto short_code = mac_entry(5, "IOPCIDevice", pci, {{"class-code", cf_data("000003")}});
  // The two name values differ in case from the patterns on purpose: "gpu*" finds entry 6, while
  // "GPU*" finds nothing.
  auto agx =
      mac_entry(6, "AGXAccelerator", {"IOService"}, {{"IONameMatched", cf_string("gpu,t8103")}});
  auto other = mac_entry(7, "AGXOther", {"IOService"}, {{"IONameMatched", cf_string("AGX")}});
  auto root = mac_entry(8, "IORegistryEntry", {});
  root["superclasses"] = Json::array({"OSObject"});
  root["properties"] = Json{{"class-code", cf_data("00000300")}};
  return mac_section({root, gpu, audio, nic, short_code, agx, other});
}

// Keys narrow each other, so the provider class together with class 02 leaves only entry 4. Items
// within one class match are alternatives instead.
TEST(IoRegistryReplay, MatchesEveryKeyOfTheDictionary) {
  // `ids` is in section order, not in the order of the items: the two-item case names class 02
  // first and still expects 3 before 4. An item without a mask compares the whole word. A key the
  // replay does not know, or an item it cannot parse, matches nothing instead of being ignored.
  struct Case {
    const char* name;
    macos::MatchingMap matching;
    std::vector<std::uint64_t> ids;
  } cases[] = {
      {"provider class", {{"IOProviderClass", "IOPCIDevice"}}, {2, 3, 4, 5}},
      {"superclass", {{"IOProviderClass", "IOService"}}, {2, 3, 4, 5, 6, 7}},
      {"display class", {{"IOPCIClassMatch", "0x03000000&0xff000000"}}, {2}},
      {"multimedia class, subclass in the word", {{"IOPCIClassMatch", "0x04038000"}}, {3}},
      {"two items", {{"IOPCIClassMatch", "0x02000000&0xff000000  0x04000000&0xff000000"}}, {3, 4}},
      {"item that does not parse", {{"IOPCIClassMatch", "0x03000000&0xzz"}}, {}},
      {"item without 0x", {{"IOPCIClassMatch", "03000000&0xff000000"}}, {}},
      {"both keys",
       {{"IOProviderClass", "IOPCIDevice"}, {"IOPCIClassMatch", "0x02000000&0xff000000"}},
       {4}},
      {"name pattern", {{"IONameMatched", "gpu*"}}, {6}},
      {"pattern case counts", {{"IONameMatched", "GPU*"}}, {}},
      {"star matches all", {{"IONameMatched", "*"}}, {6, 7}},
      {"inner star", {{"IONameMatched", "g*3"}}, {6}},
      {"unknown key", {{"IOProviderClass", "IOPCIDevice"}, {"IOPropertyMatch", "x"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new replay for each case keeps its counts and faults apart from those of the others.
    IoRegistryReplay replay(matching_section());
    EXPECT_EQ(matched(replay, c.matching), c.ids);
    // `matched` has returned by now, so the iterator and the entry handles must all have been
    // given back.
    EXPECT_EQ(replay.outstanding(), 0u);
    EXPECT_EQ(replay.faults(), std::vector<std::string>{});
  }
  IoRegistryReplay replay(matching_section());
  IoObject iterator = 0;
  // The dictionary from the ID lookup is never released by the test, yet the count below must
  // reach zero, so the matching call has to take it over.
  replay.io_service_get_matching_services(replay.io_registry_entry_id_matching(4), &iterator);
  auto walk = macos::ioiterator_to_list(replay, iterator);
  auto entry = walk.next();
  ASSERT_TRUE(entry);
  // An entry conforms to its own class as well as to its superclasses.
  EXPECT_TRUE(replay.io_object_conforms_to(entry->get(), "IOPCIDevice"));
  EXPECT_FALSE(replay.io_object_conforms_to(entry->get(), "IOPCIBridge"));
  // `entry` stays in scope until the end of the test, so its handle has to be given up by hand
  // before the count is checked.
  entry->reset();
  // This call also ends the walk, which gives back the iterator while `walk` itself is still
  // alive.
  EXPECT_FALSE(walk.next());
  EXPECT_EQ(replay.outstanding(), 0u);
}

TEST(IoRegistryReplay, AnswersLocationsParentsPathsAndProperties) {
  auto parent = mac_entry(1, "IOPCIBridge", {"IOService"});
  auto child = mac_entry(2, "IOPCIDevice", {"IOService"}, {{"_UID", cf_string("3")}});
  child["parent"] = 1;
  child["location"] = "1c,4";
  child["paths"] = Json::array({"IODeviceTree:/PCI0@0/RP05@1C,4"});
  auto long_name = mac_entry(3, "IOPCIDevice", {"IOService"});
  // 128 characters fill the location buffer completely and leave no room for a NUL.
  long_name["location"] = std::string(128, 'x');
  auto unreadable = mac_entry(4, "IOService", {});
  unreadable["properties"] = nullptr;
  unreadable["paths"] = Json::array({"IODeviceTree:/memory"});
  IoRegistryReplay replay(mac_section({parent, child, long_name, unreadable}));

  // The owners are declared after `replay`, so they are destroyed first and can still release
  // their handles through it.
  const macos::IoOwned entry(replay,
                             replay.io_registry_entry_from_path("IODeviceTree:/PCI0@0/RP05@1C,4"));
  ASSERT_TRUE(entry);
  // A path that no entry lists gives the null handle, which needs no release.
  EXPECT_EQ(replay.io_registry_entry_from_path("IODeviceTree:/nothing"), 0u);

  IoName location;
  // The filler shows which bytes the call writes and which it leaves alone.
  location.fill('z');
  EXPECT_EQ(replay.io_registry_entry_get_location_in_plane(entry.get(), "IOService", location),
            kIOReturnSuccess);
  // Both strings are built with a length of 5 so that the NUL takes part in the comparison.
  EXPECT_EQ(std::string(location.data(), 5), std::string("1c,4\0", 5));
  EXPECT_EQ(location[5], 'z');  // only one NUL is written after the text
  // The buffer is filled again because the location is known in the IOService plane only, and a
  // failed lookup in another plane must not touch it.
  location.fill('z');
  EXPECT_EQ(replay.io_registry_entry_get_location_in_plane(entry.get(), "IODeviceTree", location),
            kIOReturnNotFound);
  EXPECT_EQ(location[0], 'z');

  IoObject up = 0;
  EXPECT_EQ(replay.io_registry_entry_get_parent_entry(entry.get(), "IOService", &up),
            kIOReturnSuccess);
  const macos::IoOwned bridge(replay, up);
  ASSERT_TRUE(bridge);
  // A start value other than zero proves that the call clears the handle when the entry has no
  // parent.
  IoObject above = 7;
  EXPECT_EQ(replay.io_registry_entry_get_parent_entry(bridge.get(), "IOService", &above),
            kIOReturnNoDevice);
  EXPECT_EQ(above, 0u);
  EXPECT_EQ(replay.io_registry_entry_get_location_in_plane(bridge.get(), "IOService", location),
            kIOReturnNotFound);

  const auto uid = macos::entry_property(replay, entry.get(), "_UID");
  ASSERT_TRUE(uid && uid->text());
  EXPECT_EQ(*uid->text(), "3");
  EXPECT_FALSE(macos::entry_property(replay, entry.get(), "_ADR"));

  {
    auto walk = macos::matching_class(replay, "IOPCIDevice");
    // The first PCI device is entry 2. Its handle is released at once, and the next step gives
    // entry 3 with the long location.
    walk.next();
    auto second = walk.next();
    ASSERT_TRUE(second);
    IoName full{};
    replay.io_registry_entry_get_location_in_plane(second->get(), "IOService", full);
    // With no NUL in the buffer, the conversion has to stop at the end of the array.
    EXPECT_EQ(macos::ioname_t_to_str(full), std::string(128, 'x'));
  }
  const macos::IoOwned memory(replay, replay.io_registry_entry_from_path("IODeviceTree:/memory"));
  // The pointer starts as a value that is not null and must not be used, so finding null
  // afterwards shows that the failed call wrote it.
  CfRef properties = reinterpret_cast<CfRef>(1);
  EXPECT_EQ(replay.io_registry_entry_create_cf_properties(memory.get(), &properties),
            kIOReturnError);
  EXPECT_EQ(properties, nullptr);
  // Only faults are checked here, since `entry`, `bridge` and `memory` still hold their handles.
  EXPECT_EQ(replay.faults(), std::vector<std::string>{});
}

// Misuse is noted in a list and the replay carries on, so one test can go through several mistakes
// and then read them in the order they were made.
TEST(IoRegistryReplay, CountsEveryHandOutAndRecordsMisuse) {
  IoRegistryReplay replay(mac_section({mac_entry(1, "IOService", {}, {{"a", cf_int(1)}})}));
  const auto text = replay.cf_string_create("x");
  EXPECT_EQ(replay.outstanding(), 1u);
  replay.cf_release(text);
  EXPECT_EQ(replay.outstanding(), 0u);
  // The string was given back two lines above, so both this second release and the type query
  // after it are faults.
  replay.cf_release(text);
  replay.cf_get_type(text);
  IoObject entry = replay.io_registry_entry_from_path("nowhere");
  EXPECT_EQ(entry, 0u);
  // No call ever handed out 42, so it is reported as not held.
  replay.io_object_release(42);
  EXPECT_EQ(replay.faults(), (std::vector<std::string>{"CFRelease: object already released",
                                                       "CFGetTypeID: object already released",
                                                       "IOObjectRelease: handle 42 is not held"}));
  // A value borrowed from a dictionary is not the caller's to release.
  auto walk = macos::matching_class(replay, "IOService");
  auto first = walk.next();
  CfRef dict = nullptr;
  replay.io_registry_entry_create_cf_properties(first->get(), &dict);
  const auto members = replay.cf_dictionary_get_keys_and_values(dict);
  ASSERT_EQ(members.size(), 1u);
  // The values follow Core Foundation's ownership rule: what is read out of a container still
  // belongs to the container.
  replay.cf_release(members[0].second);
  EXPECT_EQ(replay.faults().back(), "CFRelease: object is borrowed from its container");
  // The dictionary came from a create call, so the caller does owe this release, and its members
  // go with it.
  replay.cf_release(dict);
  first->reset();
  EXPECT_FALSE(walk.next());
  EXPECT_EQ(replay.outstanding(), 0u);
  // The totals agree in spite of the three wrong releases above, so a release that is a fault does
  // not count as something given back.
  EXPECT_EQ(replay.handed_out(), replay.given_back());
}

}  // namespace
}  // namespace corvane
