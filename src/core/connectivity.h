#pragma once
#include <string>

#include "sys/http_client.h"

namespace corvane {

/// The start-up connectivity probe: true (offline) when the request fails in any way. Any
/// HTTP answer, an error page included, means the network is there.
bool probe_offline(HttpClient& http, const std::string& url);

}  // namespace corvane
