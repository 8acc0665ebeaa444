// The file functions every system answers: UTF-8 paths in, the system's own form only inside.
// Built for Linux and, under Wine, for Windows, where the narrow C library calls would read
// these names in the ANSI code page.
#include "sys/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "sys/process.h"

namespace corvane {
namespace {

// "Résumé Ünïcode ✓ 日本" in UTF-8: Latin-1 letters, a symbol outside every ANSI code page, and
// CJK characters.
const std::string kName =
    "R\xC3\xA9sum\xC3\xA9 \xC3\x9Cn\xC3\xAF"
    "code \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC";

std::string slurp(const std::string& path) {
  std::FILE* in = open_file(path, "rb");
  if (in == nullptr) return "<cannot open>";
  std::string text;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
  std::fclose(in);
  return text;
}

void spit(const std::string& path, const std::string& text) {
  std::FILE* out = open_file(path, "wb");
  ASSERT_NE(out, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
}

TEST(Files, NonAsciiNamesRoundTrip) {
  testing::TempDir tmp;
  const std::string dir = text_of(tmp.path()) + kPathSeparator + kName;
  EXPECT_EQ(text_of(path_of(dir)), dir);

  EXPECT_FALSE(is_directory(dir));
  ASSERT_FALSE(make_directory(dir)) << dir;
  EXPECT_TRUE(is_directory(dir));
  EXPECT_TRUE(std::filesystem::is_directory(path_of(dir)));
  // The one name in the temporary directory is the one made, letter for letter.
  std::filesystem::directory_iterator it(tmp.path());
  ASSERT_NE(it, std::filesystem::directory_iterator());
  EXPECT_EQ(text_of(it->path().filename()), kName);
  // A second creation fails with the system's error instead of passing silently.
  EXPECT_TRUE(make_directory(dir));

  const std::string file = dir + kPathSeparator + kName + ".txt";
  spit(file, "first");
  EXPECT_EQ(slurp(file), "first");
  const std::string next = file + ".tmp";
  spit(next, "second");
  // replace_file puts the new content in place over the existing file.
  EXPECT_FALSE(replace_file(next, file));
  EXPECT_EQ(slurp(file), "second");
  EXPECT_FALSE(std::filesystem::exists(path_of(next)));
  remove_file(file);
  EXPECT_FALSE(std::filesystem::exists(path_of(file)));
  remove_file(file);  // a missing file is no error
}

TEST(Files, ReplaceFileReportsAMissingSource) {
  testing::TempDir tmp;
  const std::string dir = text_of(tmp.path());
  EXPECT_TRUE(replace_file(dir + kPathSeparator + "absent", dir + kPathSeparator + "target"));
}

TEST(Process, ExecutableAndClock) {
  const std::string exe = executable_path();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(path_of(exe))) << exe;
  // 2000-01-01T00:00:00Z, whatever the time zone.
  const std::tm utc = utc_time(946684800);
  EXPECT_EQ(utc.tm_year, 100);
  EXPECT_EQ(utc.tm_mon, 0);
  EXPECT_EQ(utc.tm_mday, 1);
  EXPECT_EQ(utc.tm_hour, 0);
}

TEST(Process, SystemNamesAreFilled) {
  const SystemNames names = system_names();
  EXPECT_FALSE(names.system.empty());
  EXPECT_FALSE(names.machine.empty());
  EXPECT_FALSE(names.release.empty());
}

}  // namespace
}  // namespace corvane
