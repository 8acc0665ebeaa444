#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sys/dynamic_library.h"

namespace corvane::testing {

/// The stand-in framework library built with the tests, opened once more to steer it: the
/// binding's own opening of the same path shares its state.
class StandIn {
 public:
  /// Where the library is; both framework settings point here in tests.
  static std::string path() { return CORVANE_MACOS_STANDIN; }

  StandIn() : library_(path()) {
    load_ = reinterpret_cast<int (*)(const char*)>(library_.symbol("corvane_standin_load"));
    reset_ = reinterpret_cast<void (*)()>(library_.symbol("corvane_standin_reset"));
    count_ = reinterpret_cast<long (*)(const char*)>(library_.symbol("corvane_standin_count"));
    fault_ = reinterpret_cast<const char* (*)(long)>(library_.symbol("corvane_standin_fault"));
    set_executable_ = reinterpret_cast<void (*)(const char*)>(
        library_.symbol("corvane_standin_set_executable_path"));
    EXPECT_TRUE(load_ && reset_ && count_ && fault_ && set_executable_) << library_.error();
  }
  ~StandIn() { reset_(); }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  /// Serves the registry of the capture `text` from now on.
  void load(const std::string& text) { ASSERT_EQ(load_(text.c_str()), 0); }
  long count(const char* what) const { return count_(what); }
  std::vector<std::string> faults() const {
    std::vector<std::string> all;
    for (long i = 0; i < count_("faults"); ++i) all.emplace_back(fault_(i));
    return all;
  }
  void set_executable_path(const std::string& path) { set_executable_(path.c_str()); }
  void* symbol(const char* name) const { return library_.symbol(name); }

  /// Every object destroyed and every handle given back, and no misuse on the way.
  void expect_balanced() const {
    EXPECT_EQ(faults(), std::vector<std::string>{});
    EXPECT_EQ(count("live_objects"), 0);
    EXPECT_EQ(count("live_handles"), 0);
    EXPECT_EQ(count("objects_created"), count("objects_destroyed"));
    EXPECT_EQ(count("handles_issued"), count("handles_released"));
  }

 private:
  DynamicLibrary library_;
  int (*load_)(const char*) = nullptr;
  void (*reset_)() = nullptr;
  long (*count_)(const char*) = nullptr;
  const char* (*fault_)(long) = nullptr;
  void (*set_executable_)(const char*) = nullptr;
};

}  // namespace corvane::testing
