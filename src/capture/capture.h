#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "capture/capture_problem.h"

namespace corvane {

/// A capture document as read: members in the file's order.
using CaptureJson = nlohmann::ordered_json;

/// The format version this program reads and writes.
inline constexpr int kCaptureVersion = 1;

/// Checks one system's section; `pointer` is where the section stands ("/windows"), so that a
/// problem names its place in the whole document. The first problem, or nothing.
using SectionCheck = std::optional<CaptureProblem> (*)(const CaptureJson& section,
                                                       const std::string& pointer);

/// A system's own section: the system name that requires it, its member and its check.
struct CaptureSection {
  std::string_view system;
  std::string_view member;
  SectionCheck check;
};

/// Every section the program knows, one row per system (the registration point for a new
/// system's section check).
std::span<const CaptureSection> capture_sections();

/// A capture that passed every check.
struct Capture {
  CaptureJson doc;

  const CaptureJson& system() const { return doc.at("system"); }
  /// The section of the captured system, or nullptr for a system without one.
  const CaptureJson* section(std::string_view member) const;
  /// The `commands` list (an empty list when the capture has none).
  const CaptureJson& commands() const;
};

/// Parses and checks a capture text: the capture, or the first thing wrong with it.
std::variant<Capture, CaptureProblem> parse_capture(std::string_view text);

/// The first thing wrong with a parsed document, or nothing.
std::optional<CaptureProblem> check_capture(const CaptureJson& doc);

/// The `commands` list and the `linux` section (`pointer` where each stands).
std::optional<CaptureProblem> check_commands(const CaptureJson& commands,
                                             const std::string& pointer);
std::optional<CaptureProblem> check_linux_section(const CaptureJson& section,
                                                  const std::string& pointer);

/// A member name as one JSON-pointer reference token ("~" is "~0", "/" is "~1").
std::string pointer_token(std::string_view key);

/// Whether `path` is absolute and normal: "/" or "/a/b" with no empty, "." or ".." component
/// and no NUL.
bool is_normal_path(std::string_view path);

/// The one line a bad capture ends the program with.
std::string capture_problem_line(std::string_view file, const CaptureProblem& problem);

/// Reads and checks the capture file `file` (as the user named it). A file that cannot be
/// read, is not JSON or breaks a rule throws ExitRequest with status 1 and the one line.
Capture load_capture(const std::string& file);

}  // namespace corvane
