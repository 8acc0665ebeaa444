// The built-in PCI and USB ID lists through the real binary, online against loopback stand-ins
// whose answers fail in each way a lookup can leave a device without a name: the lists name
// exactly the devices that would get their fallback name, after the step's own lines, and a
// device they do not know keeps its fallback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "enrich/id_database.h"
#include "support/loopback_server.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The index of the first line at or after `from` that contains `text`, or lines.size().
std::size_t find_line(const std::vector<std::string>& lines, const std::string& text,
                      std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i].find(text) != std::string::npos) return i;
  }
  return lines.size();
}

std::vector<std::string> names_of(const nlohmann::json& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.begin().key());
  return names;
}

TEST(BuiltInNames, NameOnlyWhatTheLookupsLeaveUnnamed) {
  // The laptop fixture with its sound controller given an ID that no list knows.
  constexpr std::uint16_t kUnknownAudio = 0x06cf;
  ASSERT_FALSE(ids::pci_device_name(0x8086, kUnknownAudio).has_value());
  testing::TempDir tree;
  fs::copy(testing::fixture("linux/laptop"), tree.path(),
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  tree.write("sys/devices/pci0000:00/0000:00:1f.3/device", "0x06cf\n");

  testing::LoopbackServer probe, devicehunt, pciids, ark;
  probe.page("/", 404, "not here");
  devicehunt.get(".*", [](const httplib::Request& req, httplib::Response& res) {
    if (req.path.find("/device/1FB0") != std::string::npos) {
      // A device marker on the page's last line: the lookup raises.
      res.set_content("<html>\n<p class=\"--type-device\">", "text/html");
    } else if (req.path.find("/device/9BC4") != std::string::npos ||
               req.path.find("/device/06CF") != std::string::npos) {
      res.status = 404;
      res.set_content("<html><body>No results</body></html>", "text/html");
    } else {
      res.set_content("<html>\n<p class=\"--type-device\">\nLooked Up Device</p>\n</html>",
                      "text/html");
    }
  });
  // The repository fallback fails too.
  pciids.page(".*", 500, "<html><body>Internal error</body></html>");
  ark.page(".*", 200, "[]", "application/json");
  for (auto* s : {&probe, &devicehunt, &pciids, &ark}) s->start();

  testing::TempDir home, out;
  fs::create_directories(home.path() / ".corvane/logs");
  fs::create_directories(home.path() / ".corvane/data");
  testing::RunOptions options;
  options.args = {"-dbg", "--no-interactive", "-J", out.str()};
  options.env = testing::isolated_env(home.str());
  options.env["CORVANE_SYSROOT"] = tree.str();
  options.env["CORVANE_PROBE_URL"] = probe.url() + "/";
  options.env["CORVANE_DEVICEHUNT_URL"] = devicehunt.url();
  options.env["CORVANE_PCIIDS_URL"] = pciids.url();
  options.env["CORVANE_ARK_URL"] = ark.url();
  const auto result = testing::run_binary(options);
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_NE(result.out.find("--> [INTERNET]: Available!"), std::string::npos);

  const auto dump = nlohmann::json::parse(testing::read_file(out.path() / "info_dump.json"));
  // The failed search and the search that found nothing: named from the list. The others keep
  // what the lookup gave, and the unknown sound controller its fallback.
  auto gpus = names_of(dump["GPU"]);  // in the listing's order, which is the file system's
  std::sort(gpus.begin(), gpus.end());
  EXPECT_EQ(gpus, (std::vector<std::string>{"CometLake-H GT2 [UHD Graphics]",
                                            "TU117GLM [Quadro T1000 Mobile]"}));
  EXPECT_EQ(names_of(dump["Network"]), std::vector<std::string>{"Looked Up Device"});
  EXPECT_EQ(names_of(dump["Audio"]), std::vector<std::string>{"Unknown Sound Device"});
  // The device search named the NVMe controller without a vendor: the list gives the vendor.
  EXPECT_EQ(names_of(dump["Storage"]),
            std::vector<std::string>{"Samsung Electronics Co Ltd SAMSUNG MZVLB512HAJQ-000L7"});

  // Each list line comes right after the step's own lines, which are all still there.
  const auto lines = lines_of(result.out);
  const std::string kListed = "--> [GPU]: Named from the built-in PCI ID database (2026.08.22)";
  const auto failed =
      find_line(lines, "--> [GPU]: Failed to obtain model – ignoring! — (SYS_FS/DRM)");
  ASSERT_LT(failed + 1, lines.size()) << result.out;
  EXPECT_NE(lines[failed + 1].find(kListed), std::string::npos) << lines[failed + 1];
  // The search that found nothing: its red line, the repository's red line, the step's green
  // line, then the list's.
  const auto obtained = find_line(lines, "--> [GPU]: Successfully obtained model!");
  ASSERT_LT(obtained + 1, lines.size()) << result.out;
  EXPECT_NE(lines[obtained + 1].find(kListed), std::string::npos) << lines[obtained + 1];
  std::size_t attempt = obtained;
  while (attempt > 0 &&
         lines[attempt].find("--> [GPU]: Attempting to fetch model...") == std::string::npos) {
    --attempt;
  }
  std::size_t not_found = 0;
  for (std::size_t i = attempt; i < obtained; ++i) {
    if (lines[i].find("--> [DH/PID]: Failed to fetch device with provided data – ignoring!") !=
        std::string::npos) {
      ++not_found;
    }
  }
  EXPECT_EQ(not_found, 2u) << result.out;
  std::size_t listed_lines = 0;
  for (const auto& line : lines) {
    if (line.find("Named from the built-in") != std::string::npos) ++listed_lines;
  }
  EXPECT_EQ(listed_lines, 2u) << result.out;

  // The same requests as ever: the repository asked after each search that found nothing.
  std::vector<std::string> repository_paths;
  for (const auto& request : pciids.requests()) repository_paths.push_back(request.path);
  std::sort(repository_paths.begin(), repository_paths.end());
  EXPECT_EQ(repository_paths,
            (std::vector<std::string>{"/read/PC/8086/06cf", "/read/PC/8086/9bc4"}));

  // The failed lookup's warning is in the log as before.
  const auto log = testing::read_file(home.path() / ".corvane/logs/corvane.log");
  EXPECT_NE(log.find("Failed to obtain model for GPU Device (SYS_FS/DRM) – Non-critical, ignoring"),
            std::string::npos);
}

}  // namespace
}  // namespace corvane
