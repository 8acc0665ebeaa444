// The executable's path: on macOS dyld's _NSGetExecutablePath, bound by name and exercised here
// through the stand-in framework library that exports it; elsewhere the system's own way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/macos_standin.h"
#include "support/temp_dir.h"
#include "sys/dynamic_library.h"
#include "sys/process.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(ExecutablePath, FollowsTheBufferProtocolAndResolvesLinksAndDots) {
  testing::StandIn standin;
  const auto call = reinterpret_cast<NsGetExecutablePath>(standin.symbol("_NSGetExecutablePath"));
  ASSERT_NE(call, nullptr);

  const testing::TempDir dir;
  // Deeper than the first buffer of 256 bytes, so the call has to be made twice.
  fs::path real = dir.path();
  for (int i = 0; i < 12; ++i) real /= "a-rather-long-directory-name";
  fs::create_directories(real);
  std::ofstream(real / "corvane") << "";
  // The link stands for the first level, so the path told runs through it and all the others.
  const auto top = dir.path() / "a-rather-long-directory-name";
  fs::create_directory_symlink(top, dir.path() / "link");
  const std::string through_link = (dir.path() / "link").string() +
                                   real.string().substr(top.string().size()) +
                                   "/../a-rather-long-directory-name/corvane";
  ASSERT_GT(through_link.size(), 256u);

  struct Case {
    const char* name;
    std::string told;
    std::string expected;
  } cases[] = {
      {"through a link and a dot-dot", through_link, fs::canonical(real / "corvane").string()},
      {"a path that does not exist stays as told", "/nonexistent/dir/corvane",
       "/nonexistent/dir/corvane"},
      {"nothing told", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin.set_executable_path(c.told);
    EXPECT_EQ(executable_path_via(call), c.expected);
  }
}

TEST(ExecutablePath, ACallThatKeepsFailingTellsNothing) {
  const NsGetExecutablePath never = [](char*, std::uint32_t* size) {
    *size = 512;
    return -1;
  };
  EXPECT_EQ(executable_path_via(never), "");
}

TEST(ExecutablePath, ThisSystemWithoutDyldTellsItsOwnWay) {
  EXPECT_EQ(process_symbol("_NSGetExecutablePath"), nullptr);
  EXPECT_NE(process_symbol("getenv"), nullptr);
  EXPECT_EQ(fs::path(executable_path()).filename(), "corvane_sys_tests");
}

}  // namespace
}  // namespace corvane
