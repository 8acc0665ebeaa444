#pragma once
#include <string>
#include <string_view>

namespace corvane {

/// What record mode writes for the content of the Linux file at `path` (a system path), or for
/// the output of `cat` on it: the bytes with the machine's and its parts' identities (serial
/// numbers, asset tags, UUIDs) overwritten by as many "0" characters, so that a capture can be
/// shared and everything the program reads from the file replays unchanged.
///
/// - An SMBIOS Memory Device (`/sys/firmware/dmi/entries/*/raw`, type 17): the strings of
///   Serial Number (offset 0x18) and Asset Tag (0x19). A string that a field the program shows
///   also refers to stays, and so do the letters of "dimm", which decide whether the structure
///   counts as a module.
/// - udev's database files (`/run/udev/data/*`): the values of properties whose name holds
///   "SERIAL", "UUID" or "ASSET_TAG".
/// - The DMI identity files (`…/dmi/id/*serial*`, `…/dmi/id/*uuid*`): every byte but line ends.
///
/// Any other content comes back as it is.
std::string scrub_identifiers(std::string_view path, std::string bytes);

}  // namespace corvane
