// The I/O Kit and Core Foundation bound by name, run against the stand-in framework library:
// the whole macOS discovery gives the Reports it gives over the replay, every object and
// handle comes back exactly once, and a library that lacks a name leaves the I/O Kit
// unavailable with one line instead of a crash.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/macos/ioreg.h"
#include "platform/macos/native/native_registry.h"
#include "support/macos_fakes.h"
#include "support/macos_standin.h"

namespace corvane {
namespace {

using macos::native::NativeMacos;
using testing::Json;
using testing::MacRig;
using testing::read_file;
using testing::StandIn;

const char* const kBindingMachines[] = {"imac19-1", "macbookair10-1", "macbookpro16-1", "imac14-2"};

class NativeOnCapture : public ::testing::TestWithParam<const char*> {};

TEST_P(NativeOnCapture, GivesTheReplaysReportAndGivesEverythingBack) {
  const std::string text =
      read_file(testing::fixture(std::string("captures/macos/") + GetParam() + ".json"));
  const Json capture = Json::parse(text);
  const auto run = [&capture](MacRig& rig) {
    rig.kernel_release = capture["system"]["release"].get<std::string>();
    testing::add_capture_commands(rig.runner, capture.value("commands", Json::array()));
    rig.manager().dump();
  };

  MacRig replayed(capture["macos"]);
  run(replayed);

  StandIn standin;
  standin.load(text);
  NativeMacos native(StandIn::path(), StandIn::path());
  ASSERT_EQ(native.error(), "");
  {
    MacRig bound(capture["macos"], &native.registry());
    run(bound);
    EXPECT_EQ(bound.info.dump(4), replayed.info.dump(4));
    EXPECT_EQ(bound.log(), replayed.log());
    bound.expect_balanced();
  }
  // The stand-in saw real work, and all of it was given back.
  EXPECT_GT(standin.count("objects_created"), 20);
  EXPECT_GT(standin.count("handles_issued"), 5);
  EXPECT_GT(standin.count("retains"), 0);  // matching dictionaries retain their members
  standin.expect_balanced();
}

INSTANTIATE_TEST_SUITE_P(Captures, NativeOnCapture, ::testing::ValuesIn(kBindingMachines),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

/// A capture of one registry entry with every kind of value the conversion meets.
std::string one_entry_capture(Json entry) {
  Json capture = {{"corvane_capture", 1},
                  {"system", {{"name", "Darwin"}, {"release", "21.6.0"}, {"machine", "x86_64"}}}};
  capture["macos"]["entries"] = Json::array({std::move(entry)});
  return capture.dump();
}

Json kinds_entry() {
  Json entry = testing::mac_entry(7, "IOPCIDevice", {"IOService"});
  entry["paths"] = Json::array({"IODeviceTree:/kinds"});
  entry["location"] = std::string(128, 'L');
  entry["name"] = std::string(200, 'N');
  entry["properties"] = {
      {"bytes", testing::cf_data("00ff10")},
      {"text", testing::cf_string("Ünïcödé \xF0\x9D\x84\x9E snow")},
      {"tiny", testing::cf_int(-3)},
      {"short", testing::cf_int(300)},
      {"word", testing::cf_int(70000)},
      {"wide", testing::cf_int(5000000000LL)},
      {"real", Json{{"real", 2.5}}},
      {"yes", Json{{"bool", true}}},
      {"no", Json{{"bool", false}}},
      {"list", Json{{"array", Json::array({testing::cf_int(1), testing::cf_string("two")})}}},
      {"outer", testing::cf_dict({{"middle", testing::cf_dict({{"inner", testing::cf_int(9)}})}})},
  };
  return entry;
}

TEST(NativeBinding, ConvertsEveryKindThroughTheFrameworkCalls) {
  StandIn standin;
  standin.load(one_entry_capture(kinds_entry()));
  {
    NativeMacos native(StandIn::path(), StandIn::path());
    ASSERT_EQ(native.error(), "");
    IoRegistry& registry = native.registry();
    macos::IoOwned entry(registry, registry.io_registry_entry_from_path("IODeviceTree:/kinds"));
    ASSERT_TRUE(entry);
    const auto map = macos::entry_properties(registry, entry.get());
    ASSERT_TRUE(map);
    const auto at = [&map](const char* key) { return macos::find(*map, key); };
    ASSERT_TRUE(at("bytes") && at("bytes")->bytes());
    EXPECT_EQ(*at("bytes")->bytes(), (macos::ByteString{0x00, 0xff, 0x10}));
    EXPECT_EQ(*at("text")->text(), "Ünïcödé \xF0\x9D\x84\x9E snow");
    // Numbers come in the smallest kind that holds them and are all read as 64-bit integers.
    for (const auto& [key, value] : std::vector<std::pair<const char*, std::int64_t>>{
             {"tiny", -3}, {"short", 300}, {"word", 70000}, {"wide", 5000000000LL}}) {
      SCOPED_TRACE(key);
      ASSERT_TRUE(at(key) && at(key)->integer());
      EXPECT_EQ(*at(key)->integer(), value);
    }
    ASSERT_TRUE(at("real") && at("real")->real());
    EXPECT_EQ(*at("real")->real(), 2.5);
    EXPECT_EQ(*at("yes")->truth(), true);
    EXPECT_EQ(*at("no")->truth(), false);
    const auto* list = at("list")->list();
    ASSERT_TRUE(list && list->size() == 2);
    EXPECT_EQ(*(*list)[1].text(), "two");
    const auto* middle = macos::find(*at("outer")->map(), "middle");
    ASSERT_TRUE(middle && middle->map());
    EXPECT_EQ(*macos::find(*middle->map(), "inner")->integer(), 9);

    // One property on its own, by key.
    const auto wide = macos::entry_property(registry, entry.get(), "wide");
    ASSERT_TRUE(wide && wide->integer());
    EXPECT_EQ(*wide->integer(), 5000000000LL);
    EXPECT_FALSE(macos::entry_property(registry, entry.get(), "absent"));

    // 128-byte buffers: a location that fills one has no NUL; a long name is cut to 127.
    IoName location{};
    EXPECT_EQ(registry.io_registry_entry_get_location_in_plane(entry.get(), "IOService", location),
              kIOReturnSuccess);
    EXPECT_EQ(macos::ioname_t_to_str(location), std::string(128, 'L'));
    IoName name{};
    registry.io_registry_entry_get_name(entry.get(), name);
    EXPECT_EQ(macos::ioname_t_to_str(name), std::string(127, 'N'));
    std::uint64_t id = 0;
    registry.io_registry_entry_get_registry_entry_id(entry.get(), &id);
    EXPECT_EQ(id, 7u);

    // The class chain, as record mode reads it.
    std::vector<std::string> chain;
    for (CfRef cls = registry.io_object_copy_class(entry.get()); cls != nullptr;) {
      chain.push_back(registry.cf_string_get(cls).value_or("?"));
      const CfRef super = registry.io_object_copy_superclass_for_class(cls);
      registry.cf_release(cls);
      cls = super;
    }
    EXPECT_EQ(chain, (std::vector<std::string>{"IOPCIDevice", "IOService", "IORegistryEntry",
                                               "OSObject"}));
    EXPECT_TRUE(registry.io_object_conforms_to(entry.get(), "IORegistryEntry"));
    EXPECT_FALSE(registry.io_object_conforms_to(entry.get(), "IOUSBDevice"));

    // Numbers and strings the program makes itself, and a match by entry ID.
    const macos::CfOwned number(registry, registry.cf_number_create(-5000000000LL));
    EXPECT_EQ(registry.cf_get_type(number.get()), CfType::kNumber);
    EXPECT_FALSE(registry.cf_number_is_float(number.get()));
    EXPECT_EQ(registry.cf_number_get_int64(number.get()), -5000000000LL);
    EXPECT_EQ(registry.cf_number_get_double(number.get()), -5e9);
    IoObject iterator = 0;
    registry.io_service_get_matching_services(registry.io_registry_entry_id_matching(7), &iterator);
    auto walk = macos::ioiterator_to_list(registry, iterator);
    auto found = walk.next();
    ASSERT_TRUE(found);
    EXPECT_FALSE(walk.next());
    macos::IoOwned parent;
    IoObject parent_handle = 0;
    registry.io_registry_entry_get_parent_entry(found->get(), "IOService", &parent_handle);
    EXPECT_EQ(parent_handle, 0u);
  }
  standin.expect_balanced();
}

TEST(NativeBinding, AMissingLibraryOrNameLeavesTheIoKitUnavailable) {
  const std::string standin = StandIn::path();
  struct Case {
    const char* name;
    std::string iokit;
    std::string corefoundation;
    std::string error;
  } cases[] = {
      {"no I/O Kit library", "/nonexistent/IOKit", standin,
       "the I/O Kit is unavailable: its library cannot be opened: /nonexistent/IOKit: cannot "
       "open shared object file: No such file or directory"},
      {"no Core Foundation library", standin, "/nonexistent/CoreFoundation",
       "the I/O Kit is unavailable: Core Foundation cannot be opened: /nonexistent/"
       "CoreFoundation: cannot open shared object file: No such file or directory"},
      {"an I/O Kit without its functions", "libm.so.6", standin,
       "the I/O Kit is unavailable: libm.so.6 has no symbol IOServiceMatching"},
      {"a Core Foundation without its functions", standin, "libm.so.6",
       "the I/O Kit is unavailable: libm.so.6 has no symbol CFRelease"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json capture = Json::parse(read_file(testing::fixture("captures/macos/imac19-1.json")));
    NativeMacos native(c.iokit, c.corefoundation);
    EXPECT_EQ(native.error(), c.error);
    // Discovery still runs to its end: the CPU from sysctl, nothing from the registry.
    MacRig rig(capture["macos"], &native.registry());
    testing::add_capture_commands(rig.runner, capture["commands"]);
    rig.manager().dump();
    EXPECT_TRUE(is_filled(rig.info, "CPU"));
    EXPECT_FALSE(is_filled(rig.info, "GPU"));
    EXPECT_FALSE(is_filled(rig.info, "Storage"));
    rig.expect_balanced();
    IoName name{};
    EXPECT_NE(native.registry().io_registry_entry_get_name(1, name), kIOReturnSuccess);
    EXPECT_EQ(native.registry().io_object_copy_class(1), nullptr);
    EXPECT_EQ(native.registry().io_object_copy_superclass_for_class(nullptr), nullptr);
    EXPECT_EQ(native.registry().io_registry_entry_id_matching(1), nullptr);
    EXPECT_EQ(native.registry().cf_number_create(1), nullptr);
  }
}

}  // namespace
}  // namespace corvane
