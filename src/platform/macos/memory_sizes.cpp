#include "platform/macos/memory_sizes.h"

#include "platform/macos/mac_util.h"
#include "sys/text.h"

namespace corvane::macos {

std::vector<std::string> memory_texts(const ByteString& bytes) {
  std::vector<std::string> texts;
  std::size_t start = 0;
  while (start <= bytes.size()) {
    std::size_t end = start;
    while (end < bytes.size() && bytes[end] != 0) ++end;
    const ByteString piece(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                           bytes.begin() + static_cast<std::ptrdiff_t>(end));
    auto text = decode_utf8(piece, "the bytes of a RAM module property");
    if (!trim(text).empty()) texts.push_back(std::move(text));
    start = end + 1;
  }
  return texts;
}

std::vector<std::uint64_t> module_sizes_mb(const ByteString& bytes) {
  std::vector<std::uint64_t> sizes;
  if (!bytes.empty() && bytes.size() % 8 == 0) {
    const auto word = [&bytes](std::size_t at) {
      return static_cast<std::uint64_t>(bytes[at]) |
             static_cast<std::uint64_t>(bytes[at + 1]) << 8 |
             static_cast<std::uint64_t>(bytes[at + 2]) << 16 |
             static_cast<std::uint64_t>(bytes[at + 3]) << 24;
    };
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
      const std::uint64_t size = word(at) << 32 | word(at + 4);
      if (size != 0) sizes.push_back(size / 1048576);
    }
    return sizes;
  }
  for (const auto byte : bytes) {
    if (byte != 0) sizes.push_back(static_cast<std::uint64_t>(byte) * 4096);
  }
  return sizes;
}

}  // namespace corvane::macos
