#pragma once
#include <functional>
#include <map>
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
/// - The input device list (`/proc/bus/input/devices`): the value of every `U: Uniq=` line, a
///   USB device's serial number or a Bluetooth device's address, every byte but the colons.
/// - `/proc/cpuinfo`: the value of the `Serial` line (a board's serial number), keeping the
///   letters of "processor", which the CPU step counts wherever they stand.
///
/// Any other content comes back as it is.
std::string scrub_identifiers(std::string_view path, std::string bytes);

/// Network interfaces named for their MAC address (udev's predictable names `enx` followed by
/// the twelve hex digits of the address): each distinct name becomes a stand-in of the same
/// form, `enx000000000000` for the first one met, `enx000000000001` for the next, and so on, so
/// that every listing, link, path and content that names one interface still names the same
/// one, and two interfaces stay two.
class InterfaceNames {
 public:
  /// `text` with every such name, standing as a word of its own (no letter or digit on either
  /// side), replaced by its stand-in.
  std::string scrub(std::string_view text);

 private:
  std::map<std::string, std::string, std::less<>> stand_ins_;
};

}  // namespace corvane
