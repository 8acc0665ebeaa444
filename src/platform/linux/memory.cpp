#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "core/debugger.h"
#include "core/style.h"
#include "platform/linux/dmi_decode.h"
#include "platform/linux/linux_manager.h"
#include "platform/linux/sysfs_util.h"
#include "platform/linux/udev_memory.h"
#include "sys/text.h"
#include "sys/utf8.h"

namespace corvane::linux {

namespace {

constexpr std::string_view kEntries = "/sys/firmware/dmi/entries";

constexpr SourceDebug kMemoryDebug{"SYS_FS/DMI"};

/// Builds {"{part} (Part Number)": fields} from a module's decoded fields; absent when a field
/// the module cannot do without failed (its red line and warning are written here).
std::optional<Report> decode_module(const ModuleFields& decoded, Logger& logger) {
  kMemoryDebug.line("--> [RAM]: Attempting to obtain Part-Number...", "yellow");
  const auto& part = decoded.part;
  if (!part) {
    kMemoryDebug.failed("--> [RAM]: Failed to obtain Part-Number – critical!", part.error);
    logger.warning(
        "Unable to determine part number for memory (RAM) module (SYS_FS/DMI)\n\t^^^^^^^^^" +
            part.error,
        kLinuxLogTag);
    return std::nullopt;
  }
  const std::string name = std::string(trim(*part.value)) + " (Part Number)";
  Report fields = Report::object();
  kMemoryDebug.line("--> [RAM]: Successfully obtained Part-Number!", "green");

  kMemoryDebug.line("--> [RAM]: Attempting to obtain DIMM type...", "yellow");
  const auto& type = decoded.type;
  if (type) {
    fields["Type"] = *type.value;
    kMemoryDebug.line("--> [RAM]: Successfully obtained DIMM type!", "green");
  } else {
    kMemoryDebug.failed("--> [RAM]: Failed to obtain DIMM type – ignoring!", type.error);
    logger.warning(
        "Unable to determine type of memory (RAM) module (SYS_FS/DMI)\n\t^^^^^^^^" + type.error,
        kLinuxLogTag);
    fields["Type"] = "UNKNOWN";
  }

  kMemoryDebug.line("--> [RAM]: Attempting to obtain DIMM location...", "yellow");
  const auto& channel = decoded.channel;
  const auto& bank = channel ? decoded.bank : channel;
  if (!bank) {
    kMemoryDebug.failed("--> [RAM]: Failed to obtain DIMM location – critical!", bank.error);
    logger.warning(
        "Unable to determine slot location for memory (RAM) module (SYS_FS/DMI)\n\t^^^^^^^^^" +
            bank.error,
        kLinuxLogTag);
    return std::nullopt;
  }
  Report slot = Report::object();
  slot["Channel"] = *channel.value;
  slot["Bank"] = *bank.value;
  fields["Slot"] = std::move(slot);
  kMemoryDebug.line("--> [RAM]: Successfully obtained DIMM location!", "green");

  kMemoryDebug.line("--> [RAM]: Attempting to obtain manufacturer...", "yellow");
  const auto& maker = decoded.maker;
  if (!maker) {
    kMemoryDebug.failed("--> [RAM]: Failed to obtain manufacturer – critical!", maker.error);
    logger.warning(
        "Unable to determine manufacturer for memory (RAM) module (SYS_FS/DMI)\n\t^^^^^^^^^^^^" +
            maker.error,
        kLinuxLogTag);
    return std::nullopt;
  }
  fields["Manufacturer"] = *maker.value;
  kMemoryDebug.line("--> [RAM]: Successfully obtained manufacturer!", "green");

  kMemoryDebug.line("--> [RAM]: Attempting to obtain RAM module capacity...", "yellow");
  const auto& capacity = decoded.capacity;
  if (!capacity) {
    kMemoryDebug.failed("--> [RAM]: Failed to obtain capacity size – critical!", capacity.error);
    logger.warning("Unable to determine size for memory (RAM) module (SYS_FS/DMI)\n\t^^^^^^^^^" +
                       capacity.error,
                   kLinuxLogTag);
    return std::nullopt;
  }
  if (to_lower(*capacity.value).find("unknown") != std::string::npos) {
    kMemoryDebug.line("--> [RAM]: Failed to determine capacity – ignoring!", "red");
  } else {
    kMemoryDebug.line("--> [RAM]: Successfully obtained capacity size!", "green");
  }
  fields["Capacity"] = *capacity.value;

  return make_entry(name, std::move(fields));
}

/// udev's database of the DMI device, read the first time an entry needs it.
class UdevFallback {
 public:
  explicit UdevFallback(const FileSystem& fs) : fs_(fs) {}

  /// The properties of the memory device of entry `17-<n>`; null when the entry has another
  /// name, the database cannot be read, or it holds nothing for that n.
  const UdevProperties* device(std::string_view entry) {
    constexpr std::string_view kType = "17-";
    if (entry.substr(0, kType.size()) != kType) return nullptr;
    const std::string_view digits = entry.substr(kType.size());
    unsigned n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
      return nullptr;
    }
    if (!read_) {
      read_ = true;
      if (const auto text = fs_.read_bytes(kUdevDmiDatabase)) database_ = parse_udev_memory(*text);
    }
    if (!database_) return nullptr;
    const auto it = database_->devices.find(n);
    return it == database_->devices.end() ? nullptr : &it->second;
  }

 private:
  const FileSystem& fs_;
  bool read_ = false;
  std::optional<UdevMemoryDatabase> database_;
};

}  // namespace

void LinuxHardwareManager::mem_info() {
  const auto& fs = sources_.fs;
  auto& console = ctx_.console;

  if (!fs.is_dir(kEntries)) {
    kMemoryDebug.line(
        "--> [RAM]: Individual DMI table entries don't exist – skipping RAM detection!", "red");
    return;
  }

  console.write(
      "\nWe apologise for the inconvenience, but we really need you to run this specific call as "
      "sudo.\n");
  console.write("It's for extracting information about your system's RAM modules.\n");
  console.write("It's simply running: 'sudo cat /sys/firmware/dmi/entries/17-*/raw'\n\n");
  console.write(
      "You can feel free to respond with 'N' if you don't wish to proceed with this! Or 'Y' if "
      "you do: ");
  const auto answer = console.read_line();
  if (answer && to_lower(*answer).find('n') != std::string::npos) {
    console.write("Cancelled, bailing memory detection...\n");
    kMemoryDebug.line("--> [RAM]: Memory detection cancelled – bailing!", "cyan");
    return;
  }
  // Closed input (a scheduled dump, a fleet's fact, stdin from nowhere) cannot answer, so
  // nobody consented to sudo and none runs; but nobody said no either, so what this user may
  // read anyway is read: each raw record directly (a run as root), else udev's database.
  const bool unattended = !answer;
  if (unattended) {
    // Nobody typed a line, so nothing ended the question's line.
    console.write("\nNo answer came (end of input), reading the memory modules without sudo...\n");
    kMemoryDebug.line(
        "--> [RAM]: Memory question got no answer – reading DMI table entries without sudo!",
        "cyan");
    ctx_.logger.info(
        "No answer to the memory question (end of input): reading the DMI table entries "
        "without sudo (SYS_FS/DMI)",
        kLinuxLogTag);
  }

  info["Memory"] = Report::array();
  UdevFallback udev(fs);
  for (const auto& entry : fs.list_dir(kEntries)) {
    if (entry.find("17-") == std::string::npos) continue;
    const std::string raw_path = std::string(kEntries) + "/" + entry + "/raw";

    std::optional<std::string> raw;
    // No one answered, so nothing that needs consent runs. `cat` would wait for good on a named
    // pipe a tree put here: such a path goes straight to the direct read, which fails on it.
    if (!unattended && !fs.is_special(raw_path)) {
      const auto result = sources_.runner.run_raw({"sudo", "cat", fs.command_path(raw_path)});
      if (result.started && result.status == 0) raw = result.output;
    }
    // Without a working sudo (none installed, a refused password, a container running as
    // root), or with sudo not to be run (closed input), the file itself may still be readable.
    std::error_code ec;
    if (!raw) raw = fs.read_bytes(raw_path, &ec);
    ModuleFields fields;
    bool is_module = false;
    if (raw) {
      fields = module_fields(*raw);
      // Soldered memory ("Controller0-ChannelA") and many slot names ("Bottom-slot 1(left)",
      // "DDR4_A1") never say DIMM, so a structure that describes a memory slot counts as well.
      is_module = mentions_dimm(*raw) || describes_memory_slot(*raw);
    } else if (const UdevProperties* device = udev.device(entry)) {
      // An ordinary user without sudo still reads what udev decoded from the same structure.
      kMemoryDebug.line(
          "--> [RAM]: Failed to read DMI table entry – reading udev's database instead!", "yellow");
      ctx_.logger.info("Read memory (RAM) module of DMI table entry " + to_valid_utf8(entry) +
                           " from udev's database " + std::string(kUdevDmiDatabase) +
                           " (SYS_FS/DMI)\n\t^^^^^^^^^" + ec.message(),
                       kLinuxLogTag);
      fields = udev_module_fields(*device);
      is_module = udev_describes_module(*device);
    } else {
      kMemoryDebug.failed("--> [RAM]: Failed to read DMI table entry – skipping!", ec.message());
      ctx_.logger.warning("Unable to read DMI table entry " + to_valid_utf8(entry) +
                              " (SYS_FS/DMI)\n\t^^^^^^^^^" + ec.message(),
                          kLinuxLogTag);
      continue;
    }

    Report element = Report::object();
    if (is_module) {
      auto module = decode_module(fields, ctx_.logger);
      if (!module) continue;
      element = std::move(*module);
    }
    info["Memory"].push_back(std::move(element));
  }
}

}  // namespace corvane::linux
