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

/// The proxy libcurl would send a request for `u` through, as the environment names it (it
/// reads only the lower-case http_proxy, for safety in CGI programs); empty for none, also when
/// no_proxy exempts the host.
std::string proxy_from_env(const UrlHost& u);

}  // namespace corvane
