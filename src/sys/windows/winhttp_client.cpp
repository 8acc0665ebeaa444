// Placeholder until the WinHTTP client lands: every request fails as a client that cannot
// reach anything, so runs go on offline.
#include "sys/winhttp_client.h"

namespace corvane {

struct WinHttpClient::Session {};

WinHttpClient::WinHttpClient() = default;
WinHttpClient::~WinHttpClient() = default;

HttpResponse WinHttpClient::get(const std::string& url, const HttpHeaders&, long) {
  throw HttpError(HttpErrorKind::kOther, "HTTP client unavailable (" + url + ")");
}

}  // namespace corvane
