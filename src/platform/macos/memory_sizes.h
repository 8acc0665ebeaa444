#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/macos/ioreg.h"

namespace corvane::macos {

/// A memory-node property's texts: the bytes cut at every NUL, each piece decoded as UTF-8,
/// the blank pieces left out (the others untrimmed). Throws PropertyError when a piece is not
/// UTF-8.
std::vector<std::string> memory_texts(const ByteString& bytes);

/// The module sizes in megabytes of the memory node's "reg" property, in order. A length that
/// is a multiple of 8 holds one 8-byte record per slot (the size in bytes: the high 32-bit word,
/// then the low one, each little-endian); empty slots (size 0) are passed over. Any other length
/// is read one byte per module, zero bytes removed, each byte counting 4096 MB.
std::vector<std::uint64_t> module_sizes_mb(const ByteString& bytes);

}  // namespace corvane::macos
