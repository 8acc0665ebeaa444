#pragma once
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "enrich/pci_ids.h"
#include "sys/command_runner.h"
#include "sys/console.h"

namespace corvane::testing {

/// argv → result; unknown commands are "not found". Records every call.
class FakeRunner : public CommandRunner {
 public:
  std::map<std::vector<std::string>, CommandResult> table;
  std::vector<std::vector<std::string>> calls;

  void add(std::vector<std::string> argv, std::string output, int status = 0) {
    table[std::move(argv)] = CommandResult{true, status, std::move(output)};
  }
  CommandResult run(const std::vector<std::string>& argv, bool = false) override {
    calls.push_back(argv);
    const auto it = table.find(argv);
    return it == table.end() ? CommandResult{} : it->second;
  }
};

/// Scripted answers, captured output. After the script, end of input.
class FakeConsole : public Console {
 public:
  std::deque<std::string> input;
  std::string output;

  explicit FakeConsole(std::vector<std::string> lines = {}) : input(lines.begin(), lines.end()) {}
  void write(std::string_view text) override { output += text; }
  std::optional<std::string> read_line() override {
    if (input.empty()) return std::nullopt;
    auto line = std::move(input.front());
    input.pop_front();
    return line;
  }
};

/// Device names from a table keyed by (dev, ven, types); records calls; can be told to throw.
class FakePCIIDs : public PCIIDs {
 public:
  struct Key {
    std::string dev, ven, types;
    auto operator<=>(const Key&) const = default;
  };
  std::map<Key, PciName> names;
  std::vector<Key> calls;
  bool fail = false;

  PciName get_item(std::string_view dev, std::string_view ven = "any",
                   std::string_view types = "pci") override {
    Key key{std::string(dev), std::string(ven), std::string(types)};
    calls.push_back(key);
    if (fail) throw std::runtime_error("lookup failed");
    const auto it = names.find(key);
    return it == names.end() ? PciName{} : it->second;
  }
};

}  // namespace corvane::testing
