#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::linux {

/// The value after the first occurrence of `label` (e.g. "model name\t: ") that is followed by
/// at least one character and then a line break; absent otherwise.
std::optional<std::string_view> label_value(std::string_view text, std::string_view label);

/// The text up to the first empty line (its last line break kept): the first logical
/// processor's block of /proc/cpuinfo.
std::string_view first_block(std::string_view text);

/// The highest step of SSE < SSE2 < SSE3 < SSE4.1 < SSE4.2 that a cpuinfo flags value names
/// ("SSE4.2"): whole flags, split at single blanks, letter case ignored; "pni" is SSE3. Other
/// flags with "sse" in them (ssse3, sse4a, misalignsse) are no step. "" when no step is named.
std::string sse_level(std::string_view flags);

/// Logical processors in /proc/cpuinfo: lines whose name (the text before the first ":",
/// trimmed) is exactly "processor". A model name that says "processor" does not count, nor
/// does the "Processor" header of older ARM kernels.
std::size_t count_processors(std::string_view text);

/// The CPU's name from the "CPU implementer" and "CPU part" lines of an ARM /proc/cpuinfo, for
/// kernels that print no "Hardware" line: the distinct (implementer, part) pairs in the order
/// they first appear, each "{vendor} {core}", joined by " + " ("ARM Cortex-A55 + ARM
/// Cortex-A76"). A part the table does not know is "{vendor} part 0x…", an implementer it does
/// not know "implementer 0x… part 0x…", the codes as written, in lower case. A pair is an
/// implementer line followed by a part line within one processor's block; "" when there is none.
std::string arm_model(std::string_view text);

/// True when `uname -m` printed an ARM machine ("aarch64", "armv7l", ...).
bool is_arm_machine(std::string_view uname_output);

}  // namespace corvane::linux
