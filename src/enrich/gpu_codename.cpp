#include "enrich/gpu_codename.h"

#include "core/debugger.h"
#include "core/style.h"
#include "sys/text.h"

namespace corvane {

namespace {

void say(std::string_view text, std::string_view color) {
  Debugger.log_dbg(color_text("--> [GpuCodenameManager]: " + std::string(text), color));
}

}  // namespace

std::string gpu(std::string_view dev, std::string_view ven) {
  if (dev.empty() || ven.empty()) {
    say("No device or vendor ID provided! Cannot determine GPU codename – critical!", "red");
    return {};
  }
  const std::string vendor = to_lower(ven);
  const std::string device = to_lower(dev);
  std::span<const GpuCodenameRecord> table;
  // The vendor only picks the table; a vendor written without "0x" picks it but then matches
  // no record, because the records compare whole texts.
  if (vendor.find("1002") != std::string::npos) {
    say("AMD vendor detected!", "green");
    table = gpu_tables::amd;
  } else if (vendor.find("10de") != std::string::npos) {
    say("NVIDIA vendor detected!", "green");
    table = gpu_tables::nvidia;
  } else {
    say("Couldn't determine vendor – critical!", "red");
    return {};
  }
  say("Preliminary checks passed; attempting to fetch codename...", "yellow");
  for (const auto& record : table) {
    for (const auto& id : record.ids) {
      if (id.vendor == vendor && id.device == device) {
        say("Successfully obtained codename '" + std::string(record.codename) + "'!", "green");
        return std::string(record.codename);
      }
    }
  }
  return {};
}

}  // namespace corvane
