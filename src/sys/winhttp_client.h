#pragma once
#include <memory>
#include <string>

#include "sys/http_client.h"

namespace corvane {

/// WinHTTP behind the program's HTTP client: one session kept for the run, so requests to one
/// host share a connection; TLS verified, redirects followed, the whole request bounded.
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
