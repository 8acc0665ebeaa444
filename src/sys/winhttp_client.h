#pragma once
#include <memory>
#include <string>

#include "sys/http_client.h"

namespace corvane {

/// HTTP through WinHTTP, the HTTP stack every Windows has. One WinHTTP session lives as long as
/// the client, so requests to one host share a connection. TLS is verified by the system's
/// certificate store; redirects are followed; the time-out bounds the whole request. Proxies are
/// taken from the environment the way the libcurl client takes them.
class WinHttpClient final : public HttpClient {
 public:
  WinHttpClient();
  ~WinHttpClient() override;
  WinHttpClient(const WinHttpClient&) = delete;
  WinHttpClient& operator=(const WinHttpClient&) = delete;

  HttpResponse get(const std::string& url, const HttpHeaders& headers = {},
                   long timeout_seconds = 5) override;

 private:
  struct Session;
  std::unique_ptr<Session> session_;
};

}  // namespace corvane
