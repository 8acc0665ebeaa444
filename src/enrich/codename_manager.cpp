#include "enrich/codename_manager.h"

#include "core/debugger.h"
#include "core/style.h"
#include "enrich/ark_query.h"
#include "enrich/arm_cpu.h"
#include "enrich/web_text.h"
#include "sys/text.h"

namespace corvane {

CodenameManager::CodenameManager(std::string_view name, std::string_view vendor, HttpClient& http,
                                 const Settings& settings)
    : name_(name), vendor_(vendor), http_(http), settings_(settings) {
  codename_init();
}

void CodenameManager::codename_init() {
  const std::string vendor = to_lower(vendor_);
  if (vendor.find("intel") != std::string::npos) {
    codename_intel();
  } else if (vendor.find("amd") != std::string::npos) {
    codename_amd();
  } else if (vendor.find("apple") != std::string::npos) {
    codename_apple_arm();
  } else {
    Debugger.log_dbg(color_text(
        "--> [CpuCodenameManager]: Failed to match against supported CPU vendors – aborting!\n",
        "red"));
  }
}

std::optional<std::string> CodenameManager::codename_intel() {
  ArkQuery ark(http_, settings_);
  const auto product = ark.iark_search(simplified_name(name_));
  if (!product || !product->is_object()) return std::nullopt;
  const auto prod_url = product->find("prodUrl");
  if (prod_url == product->end() || !prod_url->is_string()) return std::nullopt;

  const auto text = ark.get_codename(ark.get_full_ark_url(prod_url->get<std::string>()));
  if (!text) return std::nullopt;
  const std::string stripped =
      replace_all(replace_all(*text, "Products formerly", ""), "Produits anciennement", "");
  codename = std::string(trim(stripped));
  // An empty codename is still a located one: the page was read, it just names nothing.
  Debugger.log_dbg(color_text("--> [CpuCodenameManager]: Successfully located codename '" +
                                  codename + "' for provided '" + name_ + "'!\n",
                              "green"));
  return codename;
}

std::optional<AmdRecord> CodenameManager::codename_amd() {
  auto record = parse_codename(http_, settings_, name_);
  if (record) {
    codename = record->codename.empty() ? record->microarchitecture : record->codename;
  }
  return record;
}

void CodenameManager::codename_apple_arm() {
  const std::string name = to_lower(name_);
  for (const auto& chip : ARM_CPU) {
    if (name.find(to_lower(chip.key)) == std::string::npos) continue;
    codename = std::string(chip.performance_core) + "/" + std::string(chip.efficiency_core) + " (" +
               std::string(chip.codename) + ") - " + std::string(chip.part_no);
    Debugger.log_dbg(color_text("--> [CpuCodenameManager]: Successfully located codename '" +
                                    codename + "' for '" + name_ + "'!\n",
                                "green"));
    return;
  }
  Debugger.log_dbg(color_text(
      "--> [CpuCodenameManager]: Failed to locate codename for '" + name_ + "'!\n", "red"));
}

}  // namespace corvane
