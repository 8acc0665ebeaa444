#include "cli/ui.h"

#include "core/exit_request.h"
#include "report/tree.h"

namespace corvane {

UI::UI(DeviceManager& dm, Logger& logger, std::string dump_dir, Services services, HostInfo host)
    : dm_(dm),
      logger_(logger),
      dump_dir_(std::move(dump_dir)),
      services_(services),
      host_(std::move(host)) {}

void UI::clear() {
  const auto platform = host_.platform();
  if (platform == "linux") {
    services_.console.write(services_.runner.run({"clear"}).output);
  } else if (platform == "darwin") {
    services_.console.write("\x1b" "c" "\x1b[3J" "\x1b" "c");
  } else if (platform == "windows") {
    services_.runner.run({"cmd", "/c", "cls"});
  }
}

// A minimal loop until the menu work lands: shows the Report, quits on Q or end of input.
void UI::create_ui() {
  for (;;) {
    for (const auto& [name, value] : dm_.info.items()) services_.console.write(tree(name, value) + "\n");
    services_.console.write("\n\nPlease select an option: ");
    const auto answer = services_.console.read_line();
    if (!answer) return;
    if (*answer == "q" || *answer == "Q") throw ExitRequest{0, {}};
  }
}

}  // namespace corvane
