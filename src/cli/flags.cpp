#include "cli/flags.h"

#include "core/style.h"

namespace corvane {

// The first construction steps only; the flag table, requests and help arrive with the
// command-line work.
FlagParser::FlagParser(Logger& logger, std::unique_ptr<DeviceManager> dm_in, bool offline,
                       std::vector<std::string> args, Services services, HostInfo host)
    : dm(std::move(dm_in)),
      logger_(logger),
      offline_(offline),
      args_(std::move(args)),
      services_(services),
      host_(std::move(host)) {
  services_.console.write(
      color_text("--> Analyzing hardware... (this might take a while, don't panic)", "red") + "\n");
  dm = std::make_unique<DeviceManager>(logger_, std::vector<std::string>{}, offline_, services_,
                                       host_.system);
  prune_empty(dm->info);
}

}  // namespace corvane
