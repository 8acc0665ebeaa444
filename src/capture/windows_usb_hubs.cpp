// The USB hub I/O controls of a capture: replay, recording and the check of `usb_hubs`.
#include "capture/windows_usb_hubs.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <span>

#include "capture/capture.h"
#include "capture/windows_recorder.h"
#include "capture/windows_replay_json.h"
#include "sys/text.h"

namespace corvane {

namespace {

using windows_replay::find_ci;
using windows_replay::Json;

using Problem = std::optional<CaptureProblem>;

Problem problem(std::string pointer, std::string message) {
  return CaptureProblem{std::move(pointer), std::move(message)};
}

std::string at(const std::string& pointer, std::string_view key) {
  return pointer + "/" + pointer_token(key);
}

// What each request's record may hold, and of which JSON kind.
enum class Kind { kBool, kUint, kId, kText };
struct Member {
  std::string_view name;
  Kind kind;
  std::uint64_t max = 0;  // kUint only
};

constexpr Member kConnection[] = {{"status", Kind::kUint, 0xFFFFFFFF},
                                  {"vendor", Kind::kId},
                                  {"product", Kind::kId},
                                  {"speed", Kind::kUint, 255},
                                  {"hub", Kind::kBool}};
constexpr Member kProtocols[] = {{"usb110", Kind::kBool},
                                 {"usb200", Kind::kBool},
                                 {"usb300", Kind::kBool},
                                 {"super_speed_plus", Kind::kBool}};
constexpr Member kConnector[] = {{"user_connectable", Kind::kBool},
                                 {"type_c", Kind::kBool},
                                 {"companion_port", Kind::kUint, 65535},
                                 {"companion_hub", Kind::kText}};
constexpr Member kDriverKey[] = {{"key", Kind::kText}, {"node", Kind::kText}};

struct Request {
  std::string_view name;
  std::span<const Member> members;
};
constexpr Request kRequests[] = {{"connection", kConnection},
                                 {"protocols", kProtocols},
                                 {"connector", kConnector},
                                 {"driver_key", kDriverKey}};

/// "0x" and exactly four hexadecimal digits: a USB vendor or product ID.
std::optional<std::uint16_t> parse_id(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() != 6 || text.compare(0, 2, "0x") != 0) return std::nullopt;
  std::uint16_t out = 0;
  const auto [end, ec] = std::from_chars(text.data() + 2, text.data() + 6, out, 16);
  if (ec != std::errc() || end != text.data() + 6) return std::nullopt;
  return out;
}

std::string id_text(std::uint16_t id) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%04x", static_cast<unsigned>(id));
  return buffer;
}

/// A non-negative integer however the JSON holds it (a file gives unsigned numbers, a document
/// built in code signed ones); absent for anything else.
std::optional<std::uint64_t> as_uint(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

bool fits(const Member& member, const Json& value) {
  switch (member.kind) {
    case Kind::kBool:
      return value.is_boolean();
    case Kind::kUint:
      return as_uint(value) && *as_uint(value) <= member.max;
    case Kind::kId:
      return parse_id(value).has_value();
    case Kind::kText:
      return value.is_string();
  }
  return false;
}

/// {"error": N, "message": "…"}: a failed request.
bool is_failure(const Json& value) { return value.is_object() && value.contains("error"); }

Problem check_failure(const Json& value, const std::string& pointer) {
  for (const auto& [name, member] : value.items()) {
    if (name != "error" && name != "message") return problem(at(pointer, name), "unknown member");
  }
  const auto code = as_uint(value["error"]);
  if (!code || *code == 0 || *code > 0xFFFFFFFF) {
    return problem(at(pointer, "error"), "not a Win32 error code (1 to 4294967295)");
  }
  if (value.contains("message") && !value["message"].is_string()) {
    return problem(at(pointer, "message"), "not a text");
  }
  return std::nullopt;
}

Problem check_answer(const Json& value, const std::string& pointer,
                     std::span<const Member> members) {
  if (!value.is_object()) return problem(pointer, "not an object");
  if (is_failure(value)) return check_failure(value, pointer);
  for (const auto& item : value.items()) {
    // Named, not bound: clang 14 lets no lambda capture a structured binding.
    const std::string& name = item.key();
    const Json& member = item.value();
    const auto known = std::find_if(members.begin(), members.end(),
                                    [&](const Member& m) { return m.name == name; });
    if (known == members.end()) return problem(at(pointer, name), "unknown member");
    if (!fits(*known, member)) {
      switch (known->kind) {
        case Kind::kBool:
          return problem(at(pointer, name), "not true or false");
        case Kind::kUint:
          return problem(at(pointer, name),
                         "not an integer from 0 to " + std::to_string(known->max));
        case Kind::kId:
          return problem(at(pointer, name), "not \"0x\" and four hexadecimal digits");
        case Kind::kText:
          return problem(at(pointer, name), "not a text");
      }
    }
  }
  return std::nullopt;
}

std::optional<unsigned> port_number(std::string_view text) {
  unsigned out = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size() || out == 0 || out > 255 ||
      text[0] == '0') {
    return std::nullopt;
  }
  return out;
}

[[noreturn]] void raise(const Json& failure) {
  throw UsbHubError(failure["error"].get<std::uint32_t>(),
                    failure.contains("message") ? failure["message"].get<std::string>() : "");
}

bool flag(const Json& record, std::string_view name) {
  return record.contains(name) && record[std::string(name)].get<bool>();
}

class ReplayHub final : public UsbHub {
 public:
  ReplayHub(std::shared_ptr<const Json> root, const Json& hub)
      : root_(std::move(root)), hub_(&hub) {}

  std::string name() const override {
    return hub_->contains("name") ? (*hub_)["name"].get<std::string>() : std::string();
  }

  unsigned port_count() override {
    if (!hub_->contains("port_count")) return 0;
    const Json& count = (*hub_)["port_count"];
    if (is_failure(count)) raise(count);
    return count.get<unsigned>();
  }

  UsbConnectionInfo connection(unsigned port) override {
    UsbConnectionInfo out;
    const Json* record = answer(port, "connection");
    if (record == nullptr) return out;  // an empty port
    out.status = record->value("status", 0U);
    if (record->contains("vendor")) out.vendor = *parse_id((*record)["vendor"]);
    if (record->contains("product")) out.product = *parse_id((*record)["product"]);
    out.speed = static_cast<std::uint8_t>(record->value("speed", 0U));
    out.device_is_hub = flag(*record, "hub");
    return out;
  }

  UsbPortProtocols protocols(unsigned port) override {
    const Json* record = answer(port, "protocols");
    if (record == nullptr) throw UsbHubError(kErrorNotSupported, "The request is not supported.");
    return UsbPortProtocols{flag(*record, "usb110"), flag(*record, "usb200"),
                            flag(*record, "usb300"), flag(*record, "super_speed_plus")};
  }

  UsbConnectorInfo connector(unsigned port) override {
    const Json* record = answer(port, "connector");
    if (record == nullptr) throw UsbHubError(kErrorNotSupported, "The request is not supported.");
    UsbConnectorInfo out;
    out.user_connectable = flag(*record, "user_connectable");
    out.type_c = flag(*record, "type_c");
    out.companion_port = static_cast<std::uint16_t>(record->value("companion_port", 0U));
    out.companion_hub = record->value("companion_hub", std::string());
    return out;
  }

  UsbDriverKey driver_key(unsigned port) override {
    const Json* record = answer(port, "driver_key");
    if (record == nullptr) {
      throw UsbHubError(kErrorGenFailure, "A device attached to the system is not functioning.");
    }
    return UsbDriverKey{record->value("key", std::string()), record->value("node", std::string())};
  }

 private:
  /// The record of one request for `port`, absent when the port does not list it; a listed
  /// failure is raised, and so is a port beyond the hub's count.
  const Json* answer(unsigned port, std::string_view request) {
    unsigned count = 0;
    try {
      count = port_count();
    } catch (const UsbHubError&) {
      count = 0;
    }
    if (port == 0 || port > count) {
      throw UsbHubError(kErrorInvalidParameter, "The parameter is incorrect.");
    }
    if (!hub_->contains("ports")) return nullptr;
    const Json& ports = (*hub_)["ports"];
    const std::string key = std::to_string(port);
    if (!ports.contains(key)) return nullptr;
    const Json& entry = ports[key];
    if (!entry.contains(request)) return nullptr;
    const Json& record = entry[std::string(request)];
    if (is_failure(record)) raise(record);
    return &record;
  }

  std::shared_ptr<const Json> root_;
  const Json* hub_;
};

/// A hub whose answers are written into the controller's record as they come.
class RecordingHub final : public UsbHub {
 public:
  RecordingHub(std::unique_ptr<UsbHub> inner, Json& record, WindowsRecord& owner)
      : inner_(std::move(inner)), record_(record), owner_(owner) {
    if (!record_.contains("name")) {
      record_["name"] = inner_->name();
      owner_.touch();
    }
  }

  std::string name() const override { return inner_->name(); }

  unsigned port_count() override {
    return noted(
        record_, "port_count", [&] { return inner_->port_count(); },
        [](unsigned count) { return Json(count); });
  }

  UsbConnectionInfo connection(unsigned port) override {
    return noted(
        port_record(port), "connection", [&] { return inner_->connection(port); },
        [](const UsbConnectionInfo& c) {
          Json out = {{"status", c.status}};
          if (c.status != 0 || c.vendor != 0 || c.product != 0) {
            out["vendor"] = id_text(c.vendor);
            out["product"] = id_text(c.product);
            out["speed"] = c.speed;
            out["hub"] = c.device_is_hub;
          }
          return out;
        });
  }

  UsbPortProtocols protocols(unsigned port) override {
    return noted(
        port_record(port), "protocols", [&] { return inner_->protocols(port); },
        [](const UsbPortProtocols& p) {
          return Json{{"usb110", p.usb110},
                      {"usb200", p.usb200},
                      {"usb300", p.usb300},
                      {"super_speed_plus", p.super_speed_plus}};
        });
  }

  UsbConnectorInfo connector(unsigned port) override {
    return noted(
        port_record(port), "connector", [&] { return inner_->connector(port); },
        [](const UsbConnectorInfo& c) {
          Json out = {{"user_connectable", c.user_connectable}, {"type_c", c.type_c}};
          if (c.companion_port != 0) {
            out["companion_port"] = c.companion_port;
            out["companion_hub"] = c.companion_hub;
          }
          return out;
        });
  }

  UsbDriverKey driver_key(unsigned port) override {
    return noted(
        port_record(port), "driver_key", [&] { return inner_->driver_key(port); },
        [](const UsbDriverKey& k) {
          return Json{{"key", k.key}, {"node", k.node}};
        });
  }

 private:
  Json& port_record(unsigned port) {
    if (!record_.contains("ports")) record_["ports"] = Json::object();
    Json& ports = record_["ports"];
    const std::string key = std::to_string(port);
    if (!ports.contains(key)) ports[key] = Json::object();
    return ports[key];
  }

  /// Runs `ask`, writes its answer (or its failure) under `name` unless one is there, and
  /// hands the answer on or raises the failure again.
  template <typename Ask, typename Write>
  auto noted(Json& into, const char* name, Ask ask, Write write) -> decltype(ask()) {
    try {
      auto answer = ask();
      if (!into.contains(name)) {
        into[name] = write(answer);
        owner_.touch();
      }
      return answer;
    } catch (const UsbHubError& e) {
      if (!into.contains(name)) {
        Json failure = {{"error", e.code()}};
        if (!e.message().empty()) failure["message"] = e.message();
        into[name] = std::move(failure);
        owner_.touch();
      }
      throw;
    }
  }

  std::unique_ptr<UsbHub> inner_;
  Json& record_;
  WindowsRecord& owner_;
};

}  // namespace

std::optional<CaptureProblem> check_usb_hubs(const Json& hubs, const std::string& pointer) {
  if (!hubs.is_object()) return problem(pointer, "not an object");
  for (const auto& [id, hub] : hubs.items()) {
    const std::string hub_at = at(pointer, id);
    if (!hub.is_object()) return problem(hub_at, "not an object");
    if (is_failure(hub)) {
      if (auto p = check_failure(hub, hub_at)) return p;
      continue;
    }
    for (const auto& [name, member] : hub.items()) {
      if (name != "name" && name != "port_count" && name != "ports") {
        return problem(at(hub_at, name), "unknown member");
      }
    }
    if (!hub.contains("name") || !hub["name"].is_string()) {
      return problem(hub_at, "missing \"name\" (a text)");
    }
    if (hub.contains("port_count")) {
      const Json& count = hub["port_count"];
      if (is_failure(count)) {
        if (auto p = check_failure(count, at(hub_at, "port_count"))) return p;
      } else if (!as_uint(count) || *as_uint(count) > 255) {
        return problem(at(hub_at, "port_count"), "not an integer from 0 to 255");
      }
    }
    if (!hub.contains("ports")) continue;
    const std::string ports_at = at(hub_at, "ports");
    if (!hub["ports"].is_object()) return problem(ports_at, "not an object");
    for (const auto& [number, port] : hub["ports"].items()) {
      const std::string port_at = at(ports_at, number);
      if (!port_number(number)) return problem(port_at, "not a port number from 1 to 255");
      if (!port.is_object()) return problem(port_at, "not an object");
      for (const auto& item : port.items()) {
        const std::string& name = item.key();
        const Json& answer = item.value();
        const auto request = std::find_if(std::begin(kRequests), std::end(kRequests),
                                          [&](const Request& r) { return r.name == name; });
        if (request == std::end(kRequests)) return problem(at(port_at, name), "unknown member");
        if (auto p = check_answer(answer, at(port_at, name), request->members)) return p;
      }
    }
  }
  return std::nullopt;
}

UsbHubsReplay::UsbHubsReplay(const Json& section)
    : hubs_(std::make_shared<const Json>(section.contains("usb_hubs") ? section["usb_hubs"]
                                                                      : Json::object())) {}

std::unique_ptr<UsbHub> UsbHubsReplay::open_root_hub(std::string_view controller_id) {
  // Device instance IDs are compared as Windows compares them, without regard to case.
  const Json* hub = find_ci(*hubs_, controller_id);
  if (hub == nullptr) {
    throw UsbHubError(kErrorFileNotFound, "The system cannot find the file specified.");
  }
  if (is_failure(*hub)) raise(*hub);
  return std::make_unique<ReplayHub>(hubs_, *hub);
}

RecordingUsbHubs::RecordingUsbHubs(UsbHubs& inner, WindowsRecord& record)
    : inner_(inner), record_(record) {}

std::unique_ptr<UsbHub> RecordingUsbHubs::open_root_hub(std::string_view controller_id) {
  Json& hub = record_.usb_hub(std::string(controller_id));
  try {
    auto opened = inner_.open_root_hub(controller_id);
    if (hub.contains("error")) hub = Json::object();  // opened now: the later answer counts
    return std::make_unique<RecordingHub>(std::move(opened), hub, record_);
  } catch (const UsbHubError& e) {
    if (hub.empty()) {
      hub["error"] = e.code();
      if (!e.message().empty()) hub["message"] = e.message();
      record_.touch();
    }
    throw;
  }
}

}  // namespace corvane
