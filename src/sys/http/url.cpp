#include "sys/http/url.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "sys/text.h"

namespace corvane {

std::optional<UrlHost> parse_url(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  UrlHost u;
  u.scheme = to_lower(url.substr(0, sep));
  if (u.scheme == "http") {
    u.port = 80;
  } else if (u.scheme == "https") {
    u.port = 443;
  } else {
    return std::nullopt;
  }
  std::string_view authority = url.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    u.host = authority.substr(1, close - 1);
    u.literal = true;
    const auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    const auto colon = authority.find(':');
    u.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (!port.empty()) {
    if (port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    std::from_chars(port.data(), port.data() + port.size(), u.port);
    if (u.port == 0 || u.port > 65535) return std::nullopt;
  }
  if (u.host.empty()) return std::nullopt;
  // libcurl normalises numeric hosts ("127.1", "0x7f.0.0.1") itself, and no top-level domain
  // starts with a digit. Escaped or fully qualified names are left to libcurl as well.
  const auto last_label = u.host.substr(u.host.rfind('.') + 1);
  if (last_label.empty() || (last_label[0] >= '0' && last_label[0] <= '9')) u.literal = true;
  if (u.host.find_first_of("%[]") != std::string::npos) return std::nullopt;
  return u;
}

namespace {

std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

bool no_proxy_matches(std::string_view list, std::string_view host) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  if (trim(list) == "*") return true;
  const std::string name = to_lower(host);
  std::size_t pos = 0;
  while (pos <= list.size()) {
    const auto end = std::min(list.find_first_of(", \t", pos), list.size());
    std::string_view token = list.substr(pos, end - pos);
    pos = end + 1;
    while (token.starts_with('.')) token.remove_prefix(1);
    while (token.ends_with('.')) token.remove_suffix(1);
    if (token.empty()) continue;
    const std::string t = to_lower(token);
    if (name == t) return true;
    if (name.size() > t.size() && name.ends_with(t) && name[name.size() - t.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::string proxy_from_env(const UrlHost& u) {
  std::string_view proxy = u.scheme == "http" ? env("http_proxy") : env("https_proxy");
  if (proxy.empty() && u.scheme != "http") proxy = env("HTTPS_PROXY");
  if (proxy.empty()) proxy = env("all_proxy");
  if (proxy.empty()) proxy = env("ALL_PROXY");
  if (proxy.empty()) return {};
  std::string_view no_proxy = env("no_proxy");
  if (no_proxy.empty()) no_proxy = env("NO_PROXY");
  if (no_proxy_matches(no_proxy, u.host)) return {};
  return std::string(proxy);
}

}  // namespace corvane
