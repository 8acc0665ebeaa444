#include "core/cpu_err.h"

#include <string>

#include "core/exit_request.h"

namespace corvane {

void cpu_err(std::string_view error, Console& console, std::string_view issues_url) {
  console.write("Something went wrong during 'CPU' discovery.\n");
  console.write("This should not happen. Please open an issue at " + std::string(issues_url) +
                "\n\n");
  console.write("Error logs:\n\n" + std::string(error) + "\n");
  throw ExitRequest{0, {}};
}

}  // namespace corvane
