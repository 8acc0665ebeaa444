/*
 * Reads a capture file, parses it as JSON and checks it from the top down, stopping at the first
 * problem, which carries a JSON pointer to the spot and a message. Loading calls parsing, parsing
 * calls the document check, and that one calls the checks of the commands and of the captured
 * system's section; loading alone turns a problem into the exception that ends the run. Checks run
 * in a fixed order because later steps read values with accessors that throw unless an earlier
 * step has proved the member's presence and type. The system name decides which row of the section
 * table must be present, and the other rows' sections are then refused.
 */
#include "capture/capture.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <set>

#include "capture/base64.h"
#include "capture/errno_names.h"
#include "capture/macos_replay.h"
#include "capture/windows_replay.h"
#include "core/exit_request.h"
#include "sys/files.h"

namespace corvane {

namespace {

using Problem = std::optional<CaptureProblem>;

Problem problem(std::string pointer, std::string message) {
  return CaptureProblem{std::move(pointer), std::move(message)};
}

// Keys are escaped here because file paths serve as keys: "/etc/fstab" under "/linux/files"
// becomes "/linux/files/~1etc~1fstab", where a raw slash would read as further levels.
std::string member(const std::string& pointer, std::string_view key) {
  return pointer + "/" + pointer_token(key);
}

// An empty Problem means the check passed, which lets callers write "if (auto p = ...) return p"
// and hand the first failure straight up.
Problem expect_object(const CaptureJson& value, const std::string& pointer) {
  return value.is_object() ? Problem{} : problem(pointer, "not an object");
}
Problem expect_array(const CaptureJson& value, const std::string& pointer) {
  return value.is_array() ? Problem{} : problem(pointer, "not a list");
}
Problem expect_string(const CaptureJson& value, const std::string& pointer) {
  return value.is_string() ? Problem{} : problem(pointer, "not a text");
}

/// The first member of `object` (in the file's order) that is not among `known`.
Problem unknown_members(const CaptureJson& object, const std::string& pointer,
                        std::initializer_list<std::string_view> known) {
  for (const auto& [key, value] : object.items()) {
    bool found = false;
    for (const auto name : known) found = found || key == name;
    if (!found) return problem(member(pointer, key), "unknown member");
  }
  return {};
}

// The pointer names the member that should have been there, although no such place exists in the
// document.
Problem require(const CaptureJson& object, const std::string& pointer, std::string_view key) {
  return object.contains(key) ? Problem{} : problem(member(pointer, key), "missing");
}

// The Windows and macOS checks name their problems from the document's root already.
Problem check_windows(const CaptureJson& section, const std::string&) {
  return check_windows_section(section);
}
Problem check_macos(const CaptureJson& section, const std::string&) {
  return check_macos_section(section);
}

// One row per system.
constexpr std::array<CaptureSection, 3> kSections{{
    {"Windows", "windows", &check_windows},
    {"Darwin", "macos", &check_macos},
    {"Linux", "linux", &check_linux_section},
}};

Problem check_recorded(const CaptureJson& recorded, const std::string& pointer) {
  if (auto p = expect_object(recorded, pointer)) return p;
  if (auto p = unknown_members(recorded, pointer, {"program", "version", "time"})) return p;
  // No member is required here, so an empty object passes; those present must be texts.
  for (const auto& [key, value] : recorded.items()) {
    if (auto p = expect_string(value, member(pointer, key))) return p;
  }
  return {};
}

Problem check_system(const CaptureJson& system, const std::string& pointer) {
  if (auto p = expect_object(system, pointer)) return p;
  if (auto p = unknown_members(system, pointer, {"name", "release", "version", "machine"})) {
    return p;
  }
  for (const auto key : {"name", "release", "machine"}) {
    if (auto p = require(system, pointer, key)) return p;
  }
  // This covers the optional "version" as well as the required names. It must run before the
  // emptiness test below, whose get_ref throws on a value that is not a string.
  for (const auto& [key, value] : system.items()) {
    if (auto p = expect_string(value, member(pointer, key))) return p;
  }
  // "release" is left out of this list, so it must be present but may be an empty text.
  for (const auto key : {"name", "machine"}) {
    if (system.at(key).get_ref<const std::string&>().empty()) {
      return problem(member(pointer, key), "empty");
    }
  }
  return {};
}

// Checks one output stream, given either as plain text or as base64, but not both. Giving neither
// is accepted.
Problem check_output(const CaptureJson& command, const std::string& pointer,
                     std::string_view text_key, std::string_view base64_key) {
  if (command.contains(text_key) && command.contains(base64_key)) {
    return problem(member(pointer, base64_key), "given together with " + std::string(text_key));
  }
  if (const auto it = command.find(text_key); it != command.end()) {
    if (auto p = expect_string(*it, member(pointer, text_key))) return p;
  }
  if (const auto it = command.find(base64_key); it != command.end()) {
    if (auto p = expect_string(*it, member(pointer, base64_key))) return p;
    // The decoded bytes are dropped; the call only proves that the text can be decoded.
    if (!base64_decode(it->get_ref<const std::string&>())) {
      return problem(member(pointer, base64_key), "not base64");
    }
  }
  return {};
}

Problem check_command(const CaptureJson& command, const std::string& pointer) {
  if (auto p = expect_object(command, pointer)) return p;
  if (auto p = unknown_members(
          command, pointer,
          {"argv", "status", "stdout", "stdout_base64", "stderr", "stderr_base64", "merged"})) {
    return p;
  }
  if (auto p = require(command, pointer, "argv")) return p;
  if (auto p = require(command, pointer, "status")) return p;
  const auto& argv = command.at("argv");
  const auto argv_pointer = member(pointer, "argv");
  if (auto p = expect_array(argv, argv_pointer)) return p;
  if (argv.empty()) return problem(argv_pointer, "empty");
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (auto p = expect_string(argv[i], argv_pointer + "/" + std::to_string(i))) return p;
  }
  const auto& status = command.at("status");
  if (!status.is_number_integer()) return problem(member(pointer, "status"), "not an integer");
  // The parser stores non-negative integers as unsigned, and these are compared as such: read as
  // signed, 18446744073709551615 would turn into -1 and pass. Negative numbers take the other
  // branch, where -1 is accepted and -2 is not.
  const bool in_range = status.is_number_unsigned()
                            ? status.get<std::uint64_t>() <= 255
                            : status.get<std::int64_t>() >= -1 && status.get<std::int64_t>() <= 255;
  if (!in_range) return problem(member(pointer, "status"), "not an exit status (-1 to 255)");
  if (auto p = check_output(command, pointer, "stdout", "stdout_base64")) return p;
  if (auto p = check_output(command, pointer, "stderr", "stderr_base64")) return p;
  if (const auto it = command.find("merged"); it != command.end()) {
    if (!it->is_boolean()) return problem(member(pointer, "merged"), "not true or false");
    // Merged output leaves no separate stderr, so either form of it contradicts the flag, even an
    // empty text. With "merged" false or absent, both streams may be given.
    if (it->get<bool>()) {
      for (const auto key : {"stderr", "stderr_base64"}) {
        if (command.contains(key)) {
          return problem(member(pointer, key), "not allowed with merged output");
        }
      }
    }
  }
  return {};
}

/// Every proper prefix of a normal path that is itself a path ("/a" and "/a/b" of "/a/b/c").
std::vector<std::string_view> proper_prefixes(std::string_view path) {
  std::vector<std::string_view> prefixes;
  // The search starts after the leading slash, so the root is not returned, and a path with one
  // component, such as "/a", yields nothing. The views point into the caller's text and must not
  // outlive it.
  for (std::size_t at = path.find('/', 1); at != std::string_view::npos;
       at = path.find('/', at + 1)) {
    prefixes.push_back(path.substr(0, at));
  }
  return prefixes;
}

// A file is a plain text, an object with only "base64", or an object with only "error", an errno
// name. Since "base64" is looked at first, an object holding both is refused at its "error"
// member.
Problem check_file_value(const CaptureJson& value, const std::string& pointer) {
  if (value.is_string()) return {};
  if (!value.is_object()) return problem(pointer, "not a text or an object");
  if (value.contains("base64")) {
    if (auto p = unknown_members(value, pointer, {"base64"})) return p;
    const auto& text = value.at("base64");
    if (auto p = expect_string(text, member(pointer, "base64"))) return p;
    if (!base64_decode(text.get_ref<const std::string&>())) {
      return problem(member(pointer, "base64"), "not base64");
    }
    return {};
  }
  if (value.contains("error")) {
    if (auto p = unknown_members(value, pointer, {"error"})) return p;
    const auto& name = value.at("error");
    if (auto p = expect_string(name, member(pointer, "error"))) return p;
    if (!errno_from_name(name.get_ref<const std::string&>())) {
      return problem(member(pointer, "error"), "not an errno name this program knows");
    }
    return {};
  }
  // With no known names, whatever member the object has is reported as unknown. Only an empty
  // object gets past this to the "missing" problem.
  if (auto p = unknown_members(value, pointer, {})) return p;
  return problem(member(pointer, "base64"), "missing");
}

}  // namespace

std::string pointer_token(std::string_view key) {
  std::string token;
  token.reserve(key.size());
  // Escaping in a single pass keeps the "~" of an inserted "~1" from being escaped again: "a/b~c"
  // becomes "a~1b~0c".
  for (const char c : key) {
    if (c == '~') {
      token += "~0";
    } else if (c == '/') {
      token += "~1";
    } else {
      token += c;
    }
  }
  return token;
}

bool is_normal_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  // The root needs its own answer, as the loop below would find an empty component after its slash
  // and refuse it.
  if (path == "/") return true;
  if (path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 1;
  for (;;) {
    const auto end = path.find('/', start);
    const auto part = path.substr(start, end == std::string_view::npos ? end : end - start);
    // A doubled or trailing slash shows up as an empty component: for "/a/" the second round
    // starts at the end of the text and gets an empty part.
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::span<const CaptureSection> capture_sections() { return kSections; }

// The result points into the document, so it is usable only as long as that document is.
const CaptureJson* Capture::section(std::string_view member) const {
  const auto it = doc.find(member);
  return it == doc.end() ? nullptr : &*it;
}

const CaptureJson& Capture::commands() const {
  // A static empty list gives the returned reference something lasting to refer to when the member
  // is absent.
  static const CaptureJson kNone = CaptureJson::array();
  const auto it = doc.find("commands");
  return it == doc.end() ? kNone : *it;
}

std::optional<CaptureProblem> check_commands(const CaptureJson& commands,
                                             const std::string& pointer) {
  if (auto p = expect_array(commands, pointer)) return p;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // The index becomes part of the pointer, so a bad status in the fourth command is reported at
    // "/commands/3/status".
    if (auto p = check_command(commands[i], pointer + "/" + std::to_string(i))) return p;
  }
  return {};
}

std::optional<CaptureProblem> check_linux_section(const CaptureJson& section,
                                                  const std::string& pointer) {
  if (auto p = expect_object(section, pointer)) return p;
  if (auto p = unknown_members(section, pointer, {"files", "symlinks", "dirs"})) return p;
  // Each table is proved to be an object before the walks below go through its keys as paths.
  for (const auto& [table, value] : section.items()) {
    if (auto p = expect_object(value, member(pointer, table))) return p;
  }
  // Keys first, table by table: normal paths, each in one table only.
  std::set<std::string, std::less<>> links;
  // Links are gathered before the main walk because "files" is walked ahead of "symlinks": with
  // "/a" a link, the file "/a/b" must already be refused when its turn comes.
  if (const auto it = section.find("symlinks"); it != section.end()) {
    for (const auto& [key, value] : it->items()) links.insert(key);
  }
  std::set<std::string, std::less<>> seen;
  for (const auto table : {"files", "symlinks", "dirs"}) {
    const auto it = section.find(table);
    if (it == section.end()) continue;
    const auto table_pointer = member(pointer, table);
    for (const auto& [key, value] : it->items()) {
      const auto key_pointer = member(table_pointer, key);
      if (!is_normal_path(key)) return problem(key_pointer, "not an absolute, normal path");
      // The table name is a plain character pointer, so it is wrapped in a string_view to compare
      // the text and not the address.
      if (key == "/" && std::string_view(table) != "dirs") {
        return problem(key_pointer, "the root is a directory");
      }
      // The set is shared by the three tables, so a path listed as a file cannot return as a link
      // or a directory. The problem is reported at the later table.
      if (!seen.insert(key).second) return problem(key_pointer, "a key of another table too");
      // Only proper prefixes are tested, so a link does not conflict with itself, while a link
      // below another link is refused.
      for (const auto prefix : proper_prefixes(key)) {
        if (links.contains(prefix)) {
          return problem(key_pointer, "lies under the symbolic link " + std::string(prefix));
        }
      }
      if (std::string_view(table) == "files") {
        if (auto p = check_file_value(value, key_pointer)) return p;
      } else if (std::string_view(table) == "symlinks") {
        if (auto p = expect_string(value, key_pointer)) return p;
        const auto& target = value.get_ref<const std::string&>();
        if (target.empty()) return problem(key_pointer, "empty");
        if (target.find('\0') != std::string::npos) return problem(key_pointer, "holds a NUL");
      } else {
        if (auto p = expect_array(value, key_pointer)) return p;
        for (std::size_t i = 0; i < value.size(); ++i) {
          const auto name_pointer = key_pointer + "/" + std::to_string(i);
          if (auto p = expect_string(value[i], name_pointer)) return p;
          const auto& name = value[i].get_ref<const std::string&>();
          // Entries are bare names, so a slash is refused. The explicit length 2 keeps the NUL in
          // the searched set, which would otherwise end at the slash.
          if (name.empty() || name == "." || name == ".." ||
              name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
            return problem(name_pointer, "not a file name");
          }
        }
      }
    }
  }
  return {};
}

std::optional<CaptureProblem> check_capture(const CaptureJson& doc) {
  if (!doc.is_object()) return problem("", "not an object");
  // The version first: a later format may have members this one does not know.
  if (auto p = require(doc, "", "corvane_capture")) return p;
  const auto& version = doc.at("corvane_capture");
  if (!version.is_number_integer()) return problem("/corvane_capture", "not an integer");
  if (version != kCaptureVersion) {
    return problem("/corvane_capture", "unknown format version " + version.dump());
  }
  if (auto p = unknown_members(doc, "",
                               {"corvane_capture", "description", "recorded", "system", "commands",
                                "windows", "macos", "linux"})) {
    return p;
  }
  if (const auto it = doc.find("description"); it != doc.end()) {
    if (auto p = expect_string(*it, "/description")) return p;
  }
  if (const auto it = doc.find("recorded"); it != doc.end()) {
    if (auto p = check_recorded(*it, "/recorded")) return p;
  }
  if (auto p = require(doc, "", "system")) return p;
  if (auto p = check_system(doc.at("system"), "/system")) return p;
  if (const auto it = doc.find("commands"); it != doc.end()) {
    if (auto p = check_commands(*it, "/commands")) return p;
  }
  // Safe to read without further tests only because check_system has shown the name to be a
  // non-empty text.
  const auto& name = doc.at("system").at("name").get_ref<const std::string&>();
  // Every row is visited, so a foreign section is refused even when the right one is present. A
  // name without a row passes as long as none of these sections is given.
  for (const auto& section : kSections) {
    const std::string pointer = "/" + std::string(section.member);
    const auto it = doc.find(section.member);
    if (section.system == name) {
      if (it == doc.end())
        return problem(pointer, "missing (required for system name " + name + ")");
      if (auto p = section.check(*it, pointer)) return p;
    } else if (it != doc.end()) {
      return problem(pointer, "not allowed for system name " + name);
    }
  }
  return {};
}

std::variant<Capture, CaptureProblem> parse_capture(std::string_view text) {
  CaptureJson doc;
  try {
    doc = CaptureJson::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: …": keep what follows
    // the library's own prefix.
    std::string what = e.what();
    // If the marker is not found, the library's message is kept whole.
    if (const auto at = what.find("parse error"); at != std::string::npos) what.erase(0, at);
    return CaptureProblem{"", "not JSON: " + what};
  }
  // The check comes before the move, so a Capture is built here only from a document that passed.
  if (auto p = check_capture(doc)) return *p;
  return Capture{std::move(doc)};
}

// A full line looks like "CORVANE_CAPTURE: box.json: /system/name: empty".
std::string capture_problem_line(std::string_view file, const CaptureProblem& problem) {
  std::string line = "CORVANE_CAPTURE: " + std::string(file) + ": ";
  // The whole document (or the file itself) has no pointer to name.
  if (!problem.pointer.empty()) line += problem.pointer + ": ";
  return line + problem.message;
}

Capture load_capture(const std::string& file) {
  const auto cannot_read = [&file](int error) {
    return ExitRequest{
        1,
        capture_problem_line(file, {"", "cannot read: " + std::generic_category().message(error)})};
  };
  std::FILE* in = open_file(file, "rb");
  if (in == nullptr) throw cannot_read(errno);
  std::string text;
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
    text.append(buffer, n);
    // A short read means either the end of the file or an error, which ferror tells apart below. A
    // file of exactly 65536 bytes takes a second read, which returns 0.
    if (n < sizeof buffer) break;
  }
  // errno is saved before fclose, which may overwrite it.
  const int error = std::ferror(in) ? errno : 0;
  std::fclose(in);
  if (error != 0) throw cannot_read(error);
  auto result = parse_capture(text);
  if (auto* p = std::get_if<CaptureProblem>(&result)) {
    throw ExitRequest{1, capture_problem_line(file, *p)};
  }
  // std::get returns a reference to the value inside the variant, so without the move the whole
  // document would be copied.
  return std::move(std::get<Capture>(result));
}

}  // namespace corvane
