#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// Where an http(s) URL leads.
struct UrlHost {
  std::string scheme;  ///< lower case
  std::string host;    ///< as written, without brackets
  int port = 0;
  bool literal = false;  ///< an IP address, not a name
};

/// Scheme, host and port of an http(s) URL; absent for anything the HTTP library should judge
/// itself.
std::optional<UrlHost> parse_url(std::string_view url);

/// libcurl's reading of no_proxy for a host name: "*", or a name or domain suffix in a list
/// separated by commas or blanks, leading and trailing dots ignored.
bool no_proxy_matches(std::string_view list, std::string_view host);

/// Whether libcurl would send a request for `u` through a proxy named in the environment (it
/// reads only the lower-case http_proxy, for safety in CGI programs).
bool proxy_applies(const UrlHost& u);

}  // namespace corvane
