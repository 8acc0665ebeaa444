#include "core/surprise.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_info.h"
#include "core/style.h"

namespace corvane {
namespace {

// Visible width in code points, escape sequences left out.
std::size_t columns(const std::string& line) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      i = line.find('m', i);
      continue;
    }
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

TEST(Surprise, FramesTheBannerAndTheFace) {
  const std::string& art = surprise();
  ASSERT_EQ(art.rfind("\x1b[96m\n", 0), 0u);
  ASSERT_GE(art.size(), 5u);
  EXPECT_EQ(art.substr(art.size() - 5), "\x1b[0m\n");

  std::vector<std::string> lines;
  const std::string body = art.substr(6, art.size() - 11);
  for (std::size_t start = 0;;) {
    const auto end = body.find('\n', start);
    lines.push_back(body.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 20u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].size(), 63u);
    EXPECT_EQ(lines[i].find_first_not_of(" _/\\|(),'`"), std::string::npos);
  }
  EXPECT_EQ(lines[6].rfind("\x1b[93m", 0), 0u);
  for (std::size_t row = 1; row <= 14; ++row) {
    SCOPED_TRACE(row);
    const auto& line = lines[5 + row];
    EXPECT_EQ(columns(line), 30u);
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\x1b') {
        i = line.find('m', i);
        continue;
      }
      // Every cell is a Braille pattern: E2 A0..A3 xx in UTF-8.
      EXPECT_EQ(static_cast<unsigned char>(line[i]), 0xE2u);
      EXPECT_EQ(static_cast<unsigned char>(line[i + 1]) & 0xFC, 0xA0u);
      i += 2;
    }
  }
  // Eyes uncoloured in row 9 (cells 12 to 23), red cheeks in row 11 (9 to 11 and 22 to 25).
  const std::string cell = "\u2800";
  const auto at = [&](std::size_t cells) { return cells * cell.size(); };
  const std::string& eyes = lines[5 + 9];
  EXPECT_EQ(eyes.substr(at(11), 4), "\x1b[0m");
  EXPECT_EQ(eyes.substr(at(11) + 4 + at(12), 5), "\x1b[93m");
  const std::string& cheeks = lines[5 + 11];
  EXPECT_EQ(cheeks.substr(at(8), 5), "\x1b[91m");
  EXPECT_EQ(cheeks.substr(at(8) + 5 + at(3), 5), "\x1b[93m");
  EXPECT_EQ(cheeks.substr(at(8) + 10 + at(13), 5), "\x1b[91m");
  EXPECT_EQ(cheeks.substr(at(8) + 15 + at(17), 5), "\x1b[93m");
}

TEST(Surprise, WithoutColourOutputTheSameArtPlain) {
  std::string stripped = surprise();
  for (auto at = stripped.find('\x1b'); at != std::string::npos; at = stripped.find('\x1b')) {
    stripped.erase(at, stripped.find('m', at) - at + 1);
  }
  set_color_output(false);
  const std::string plain = surprise();
  set_color_output(true);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  EXPECT_EQ(plain, stripped);
  EXPECT_EQ(surprise().rfind("\x1b[96m\n", 0), 0u) << "colours again once switched back";
}

}  // namespace
}  // namespace corvane
