/*
 * Lets Mac hardware discovery run against recorded data and checks that it gives back what it
 * takes. The JSON builders produce a `macos` section, which MacRig replays through a
 * CountingRegistry into a lazily built manager. That registry forwards each call and keeps its own
 * tally of handles and objects, while commands are answered by a fake runner. Debug lines go to a
 * string stream and log records to a temporary directory, so tests can inspect both. Prepare
 * runner answers and `runner_source` before the first `manager()` call. The Debugger is shared by
 * the process, so rigs must not overlap.
 */
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "capture/macos_replay.h"
#include "core/debugger.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/style.h"
#include "model/io_registry.h"
#include "model/report.h"
#include "platform/macos/mac_manager.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "sys/fs_root.h"
#include "sys/http_client.h"

namespace corvane::testing {

using Json = nlohmann::ordered_json;

/// Wraps a registry and counts, on its own, every handle and Core Foundation object handed out
/// and given back, per handle: a second release, a release of something never handed out and
/// anything still held at the end show up in `problems()`. Every call is recorded by name.
class CountingRegistry final : public IoRegistry {
 public:
  // Keeps only a reference, so the wrapped registry has to outlive this object.
  explicit CountingRegistry(IoRegistry& inner) : inner_(inner) {}

  // Entries are framework function names, not the method names here. Both number getters record
  // "CFNumberGetValue", so a count of that name covers integer and floating reads together.
  std::vector<std::string> calls;

  /// What went wrong so far, plus everything still held.
  std::vector<std::string> problems() const {
    // Works on a copy, so asking does not change the tally and may be repeated midway. Misuse
    // comes first, in the order it happened, then leftovers. A handle held twice still gives one
    // line, since only a non-zero count is tested.
    auto all = faults_;
    for (const auto& [handle, count] : handles_) {
      if (count != 0) all.push_back("handle " + std::to_string(handle) + " still held");
    }
    for (const auto& [object, count] : objects_) {
      if (count != 0) all.push_back("CF object still held");
    }
    return all;
  }
  // A running total that releases do not lower. A test can use it to show that discovery really
  // took handles, since a balance of zero also holds when nothing was taken.
  std::size_t handles_handed_out() const { return handles_handed_; }
  std::size_t objects_handed_out() const { return objects_handed_; }
  std::size_t count(std::string_view call) const {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
  }

  // A null object is reported as a fault too: `take` does not record null, so `give_back` cannot
  // find it.
  void cf_release(CfRef object) override {
    calls.emplace_back("CFRelease");
    give_back(object);
    inner_.cf_release(object);
  }
  CfRef cf_string_create(std::string_view text) override {
    calls.emplace_back("CFStringCreateWithCString");
    // Create and Copy calls pass their result through `take`, because under Core Foundation's
    // ownership rule the caller owns it and owes one release.
    return take(inner_.cf_string_create(text));
  }
  CfRef cf_dictionary_create(std::span<const CfRef> keys, std::span<const CfRef> values) override {
    calls.emplace_back("CFDictionaryCreate");
    return take(inner_.cf_dictionary_create(keys, values));
  }
  CfRef cf_number_create(std::int64_t value) override {
    calls.emplace_back("CFNumberCreate");
    return take(inner_.cf_number_create(value));
  }
  CfType cf_get_type(CfRef object) override {
    calls.emplace_back("CFGetTypeID");
    return inner_.cf_get_type(object);
  }
  std::optional<std::string> cf_string_get(CfRef string) override {
    calls.emplace_back("CFStringGetCString");
    return inner_.cf_string_get(string);
  }
  bool cf_number_is_float(CfRef number) override {
    calls.emplace_back("CFNumberIsFloatType");
    return inner_.cf_number_is_float(number);
  }
  std::int64_t cf_number_get_int64(CfRef number) override {
    calls.emplace_back("CFNumberGetValue");
    return inner_.cf_number_get_int64(number);
  }
  double cf_number_get_double(CfRef number) override {
    calls.emplace_back("CFNumberGetValue");
    return inner_.cf_number_get_double(number);
  }
  bool cf_boolean_get_value(CfRef boolean) override {
    calls.emplace_back("CFBooleanGetValue");
    return inner_.cf_boolean_get_value(boolean);
  }
  std::vector<std::uint8_t> cf_data_get_bytes(CfRef data) override {
    calls.emplace_back("CFDataGetBytePtr");
    return inner_.cf_data_get_bytes(data);
  }
  std::vector<CfRef> cf_array_get_values(CfRef array) override {
    calls.emplace_back("CFArrayGetValues");
    // Members stay owned by their container, so they are not counted. Releasing one without having
    // obtained it from a Create or Copy call shows up as a fault. The same goes for dictionary
    // members.
    return inner_.cf_array_get_values(array);
  }
  std::vector<std::pair<CfRef, CfRef>> cf_dictionary_get_keys_and_values(CfRef dict) override {
    calls.emplace_back("CFDictionaryGetKeysAndValues");
    return inner_.cf_dictionary_get_keys_and_values(dict);
  }
  CfRef io_service_matching(const char* class_name) override {
    calls.emplace_back("IOServiceMatching");
    return take(inner_.io_service_matching(class_name));
  }
  CfRef io_registry_entry_id_matching(std::uint64_t entry_id) override {
    calls.emplace_back("IORegistryEntryIDMatching");
    return take(inner_.io_registry_entry_id_matching(entry_id));
  }
  KernReturn io_service_get_matching_services(CfRef matching, IoObject* iterator) override {
    calls.emplace_back("IOServiceGetMatchingServices");
    // The caller's reference is gone whatever status comes back, so it is struck off here and a
    // later `cf_release` of the same dictionary counts as a second release. A null `matching` is
    // skipped, as it would otherwise be noted as a fault.
    if (matching != nullptr) give_back(matching);  // consumed by the call
    const auto status = inner_.io_service_get_matching_services(matching, iterator);
    // Counted by the value written, not by the status: a zero iterator adds nothing, while a
    // non-zero one must be released even if the status reports an error.
    take_handle(*iterator);
    return status;
  }
  IoObject io_iterator_next(IoObject iterator) override {
    calls.emplace_back("IOIteratorNext");
    // The 0 that ends an iteration is passed on uncounted, so a loop owes a release for each real
    // entry, plus one for the iterator itself.
    return take_handle(inner_.io_iterator_next(iterator));
  }
  KernReturn io_object_release(IoObject object) override {
    calls.emplace_back("IOObjectRelease");
    auto it = handles_.find(object);
    // Entries stay in the map at count 0 after their last release, so both tests are needed: one
    // catches a handle that was never issued, the other a handle released too often. Counts
    // therefore never go below zero.
    if (it == handles_.end() || it->second == 0) {
      faults_.push_back("IOObjectRelease of handle " + std::to_string(object) + " not held");
    } else {
      --it->second;
    }
    return inner_.io_object_release(object);
  }
  bool io_object_conforms_to(IoObject object, const char* class_name) override {
    calls.emplace_back("IOObjectConformsTo");
    return inner_.io_object_conforms_to(object, class_name);
  }
  KernReturn io_registry_entry_create_cf_properties(IoObject entry, CfRef* properties) override {
    calls.emplace_back("IORegistryEntryCreateCFProperties");
    const auto status = inner_.io_registry_entry_create_cf_properties(entry, properties);
    // The property dictionary is owned by the caller, unlike the values inside it. A null result
    // is ignored by `take`.
    take(*properties);
    return status;
  }
  CfRef io_registry_entry_create_cf_property(IoObject entry, CfRef key) override {
    calls.emplace_back("IORegistryEntryCreateCFProperty");
    return take(inner_.io_registry_entry_create_cf_property(entry, key));
  }
  IoObject io_registry_entry_from_path(const char* path) override {
    calls.emplace_back("IORegistryEntryFromPath");
    return take_handle(inner_.io_registry_entry_from_path(path));
  }
  KernReturn io_registry_entry_get_parent_entry(IoObject entry, const char* plane,
                                                IoObject* parent) override {
    calls.emplace_back("IORegistryEntryGetParentEntry");
    const auto status = inner_.io_registry_entry_get_parent_entry(entry, plane, parent);
    take_handle(*parent);
    return status;
  }
  KernReturn io_registry_entry_get_location_in_plane(IoObject entry, const char* plane,
                                                     IoName& location) override {
    calls.emplace_back("IORegistryEntryGetLocationInPlane");
    return inner_.io_registry_entry_get_location_in_plane(entry, plane, location);
  }
  KernReturn io_registry_entry_get_registry_entry_id(IoObject entry,
                                                     std::uint64_t* entry_id) override {
    calls.emplace_back("IORegistryEntryGetRegistryEntryID");
    return inner_.io_registry_entry_get_registry_entry_id(entry, entry_id);
  }
  KernReturn io_registry_entry_get_name(IoObject entry, IoName& name) override {
    calls.emplace_back("IORegistryEntryGetName");
    return inner_.io_registry_entry_get_name(entry, name);
  }
  CfRef io_object_copy_class(IoObject object) override {
    calls.emplace_back("IOObjectCopyClass");
    return take(inner_.io_object_copy_class(object));
  }
  CfRef io_object_copy_superclass_for_class(CfRef class_name) override {
    calls.emplace_back("IOObjectCopySuperclassForClass");
    return take(inner_.io_object_copy_superclass_for_class(class_name));
  }

 private:
  CfRef take(CfRef object) {
    if (object != nullptr) {
      // Counts per pointer rather than marking it as held, because the same object may be handed
      // out more than once. Two takes and one release leave 1, which `problems()` reports.
      ++objects_[object];
      ++objects_handed_;
    }
    return object;
  }
  IoObject take_handle(IoObject handle) {
    if (handle != 0) {
      // The same handle number can be issued repeatedly, for example when two children ask for a
      // shared parent, and each issue needs its own release.
      ++handles_[handle];
      ++handles_handed_;
    }
    return handle;
  }
  void give_back(CfRef object) {
    auto it = objects_.find(object);
    if (it == objects_.end() || it->second == 0) {
      faults_.push_back("CFRelease of an object not held");
    } else {
      --it->second;
    }
  }

  IoRegistry& inner_;
  std::map<IoObject, int> handles_;
  std::map<CfRef, int> objects_;
  std::size_t handles_handed_ = 0;
  std::size_t objects_handed_ = 0;
  std::vector<std::string> faults_;
};

/// Core Foundation values as a capture writes them.
inline Json cf_data(std::string_view hex) { return {{"data", hex}}; }
inline Json cf_string(std::string_view text) { return {{"string", text}}; }
inline Json cf_int(std::int64_t value) { return {{"int", value}}; }
inline Json cf_dict(Json members) { return {{"dict", std::move(members)}}; }
/// The hex of a text's bytes, with a final NUL when `nul`.
inline std::string hex_of(std::string_view text, bool nul = true) {
  // Each byte becomes two lower-case digits, high half first: "AB" gives "4142", or "414200" with
  // the final NUL. The unsigned loop variable keeps bytes from 0x80 up from turning into negative
  // indexes.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xf];
  }
  if (nul) out += "00";
  return out;
}

/// One registry entry of a capture's `macos` section.
inline Json mac_entry(std::uint64_t id, std::string_view cls, std::vector<std::string> supers,
                      Json properties = Json::object()) {
  Json entry = {{"id", id}, {"name", std::string(cls)}, {"class", std::string(cls)}};
  // The list runs from the nearest superclass to the root, so `supers` must follow that order and
  // leave out these two, which end every chain. Passing {"IOPCIDevice", "IOService"} yields those
  // two, then IORegistryEntry and OSObject.
  supers.push_back("IORegistryEntry");
  supers.push_back("OSObject");
  entry["superclasses"] = supers;
  entry["properties"] = std::move(properties);
  return entry;
}

/// A `macos` section holding `entries` in this order.
inline Json mac_section(const std::vector<Json>& entries) {
  Json section = Json::object();
  section["entries"] = Json::array();
  for (const auto& entry : entries) section["entries"].push_back(entry);
  return section;
}

/// A FakeRunner answering a capture's `commands` (text output only).
inline void add_capture_commands(FakeRunner& runner, const Json& commands) {
  for (const auto& command : commands) {
    auto argv = command["argv"].get<std::vector<std::string>>();
    // Answers already in the table also win over the capture, so a test can override a command by
    // adding it before this call.
    if (runner.table.count(argv)) continue;  // the first record counts
    runner.table[argv] =
        CommandResult{true, command["status"].get<int>(), command.value("stdout", std::string())};
  }
}

/// Lookups go through FakePCIIDs; nothing here may reach the network.
class NoNetwork final : public HttpClient {
 public:
  HttpResponse get(const std::string& url, const HttpHeaders&, long) override {
    // Throwing makes an unexpected lookup visible as a connection error that names the URL, rather
    // than as an empty answer.
    throw HttpError(HttpErrorKind::kConnect, "no network in unit tests: " + url);
  }
};

/// A MacHardwareManager over a replayed `macos` section seen through a CountingRegistry, with a
/// fake runner, debug lines captured and the log in a temporary directory.
class MacRig {
 public:
  explicit MacRig(const Json& section, bool offline_mode = true)
      : MacRig(section, nullptr, offline_mode) {}
  /// Discovery through `source` (still counted) instead of the replay of `section`.
  MacRig(const Json& section, IoRegistry* source, bool offline_mode = true)
      : logger(logs.str()),
        fs(logs.path()),
        console(),
        settings(Settings::defaults()),
        offline(offline_mode),
        replay(section),
        registry(source != nullptr ? *source : replay) {
    // The output is switched before debugging is turned on, so no line reaches the previous
    // stream.
    Debugger.set_output(debug);
    Debugger.toggle(true);
  }
  ~MacRig() {
    // The Debugger outlives the rig, so it must let go of `debug` before that stream is destroyed
    // with the members.
    Debugger.toggle(false);
    Debugger.set_output(std::cout);
  }
  MacRig(const MacRig&) = delete;
  MacRig& operator=(const MacRig&) = delete;

  macos::MacHardwareManager& manager() {
    // Built on first use, so a test can fill in the rig after constructing it. `runner_source` is
    // read only here, and setting it later has no effect. Later calls return the same manager.
    if (!manager_) {
      ManagerContext ctx{info,
                         pci,
                         logger,
                         offline,
                         off_data,
                         console,
                         settings,
                         [this](std::string_view name, std::string_view vendor) {
                           // Records each lookup and answers with the current `codename`, so that
                           // field may still be changed after the manager exists. The captured
                           // `this` is one reason the rig cannot be copied.
                           codename_calls.emplace_back(name, vendor);
                           return codename;
                         }};
      manager_ = std::make_unique<macos::MacHardwareManager>(
          std::move(ctx), MacBackends{registry, runner_source ? *runner_source : runner},
          kernel_release);
    }
    return *manager_;
  }

  /// The sysctl answers of an Intel Mac.
  void intel_cpu(std::string features = "FPU SSE SSE2 SSE3 SSSE3 SSE4.1 SSE4.2 AVX1.0") {
    // Every query needs its own answer, because the runner's table is keyed by the whole argument
    // list. The combined "machdep.cpu" output repeats the vendor and features, and both copies of
    // the features come from the same parameter so they agree.
    runner.add({"sysctl", "machdep.cpu.brand_string"},
               "machdep.cpu.brand_string: Intel(R) Core(TM) i7-8700B CPU @ 3.20GHz\n");
    runner.add({"sysctl", "machdep.cpu"},
               "machdep.cpu.vendor: GenuineIntel\nmachdep.cpu.features: " + features + "\n");
    runner.add({"sysctl", "machdep.cpu.vendor"}, "machdep.cpu.vendor: GenuineIntel\n");
    runner.add({"sysctl", "machdep.cpu.features"}, "machdep.cpu.features: " + features + "\n");
    runner.add({"sysctl", "machdep.cpu.core_count"}, "machdep.cpu.core_count: 6\n");
    runner.add({"sysctl", "machdep.cpu.thread_count"}, "machdep.cpu.thread_count: 12\n");
  }
  /// The sysctl answers of an Apple silicon Mac.
  void apple_cpu() {
    runner.add({"sysctl", "machdep.cpu.brand_string"}, "machdep.cpu.brand_string: Apple M1\n");
    runner.add({"sysctl", "machdep.cpu"},
               "machdep.cpu.cores_per_package: 8\nmachdep.cpu.core_count: 8\n"
               "machdep.cpu.logical_per_package: 8\nmachdep.cpu.thread_count: 8\n"
               "machdep.cpu.brand_string: Apple M1\n");
    // The vendor query gets no text and a 1, unlike its neighbours, and the combined output above
    // has no vendor line either.
    runner.add({"sysctl", "machdep.cpu.vendor"}, "", 1);
    runner.add({"sysctl", "machdep.cpu.core_count"}, "machdep.cpu.core_count: 8\n");
    runner.add({"sysctl", "machdep.cpu.thread_count"}, "machdep.cpu.thread_count: 8\n");
  }

  std::string debug_text() const { return debug.str(); }
  bool has_line(std::string_view text, std::string_view color) const {
    // The line break pins the end of the coloured text but nothing pins its start, so text printed
    // at the end of a longer line matches as well.
    return debug.str().find(color_text(text, color) + "\n") != std::string::npos;
  }
  std::size_t count_of(std::string_view needle) const {
    const std::string all = debug.str();
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count: "aa" is found
    // twice in "aaa".
    for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
    return n;
  }
  /// The log's records without their time stamps: "{tag} | {LEVEL}: {message}".
  std::string log() const {
    std::string out;
    std::istringstream in(read_file(logger.file_path()));
    std::string line;
    while (std::getline(in, line)) {
      const auto bar = line.find(" | ");
      // Cuts at the first separator only, skipping its three characters, so later bars stay in the
      // result. A line without one, such as the continuation of a multi-line message, is kept
      // whole.
      out += (bar == std::string::npos ? line : line.substr(bar + 3)) + "\n";
    }
    return out;
  }
  /// Every handle and CF object given back exactly once, seen by the counter and the replay.
  void expect_balanced() const;

  TempDir logs;
  Logger logger;
  FsRoot fs;
  FakeRunner runner;
  /// Discovery's commands go here instead of `runner` when set.
  CommandRunner* runner_source = nullptr;
  NoNetwork http;
  FakeConsole console;
  Settings settings;
  FakePCIIDs pci;
  Report info = Report::object();
  bool offline;
  std::vector<std::string> off_data;
  std::string kernel_release = "21.6.0";
  std::string codename;
  std::vector<std::pair<std::string, std::string>> codename_calls;
  std::ostringstream debug;
  // Declared before `registry`, which refers to it, so it is built earlier and destroyed later.
  IoRegistryReplay replay;
  CountingRegistry registry;

 private:
  // Declared last so that it is destroyed first, while the registry, runner and logger it was
  // given still exist.
  std::unique_ptr<macos::MacHardwareManager> manager_;
};

inline void MacRig::expect_balanced() const {
  // Anything still held counts as a problem, so call this once discovery has returned its handles.
  // With a separate `source` the replay receives no calls, and this first check is the one that
  // matters.
  EXPECT_EQ(registry.problems(), std::vector<std::string>{});
  EXPECT_EQ(replay.outstanding(), 0u);
  EXPECT_EQ(replay.faults(), std::vector<std::string>{});
}

}  // namespace corvane::testing
