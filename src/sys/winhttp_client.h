#pragma once
#include <memory>
#include <string>
#include <vector>

#include "sys/http/blocking_prefetcher.h"
#include "sys/http_client.h"

namespace corvane {

/// HTTP through WinHTTP, the HTTP stack every Windows has. One WinHTTP session lives as long as
/// the client, so requests to one host share a connection. TLS is verified by the system's
/// certificate store; redirects are followed; the time-out bounds the whole request. Proxies are
/// taken from the environment the way the libcurl client takes them.
/// Prefetched requests run side by side on threads of this client, each a request as `get`
/// makes it, as many at once to one host as the libcurl client runs: over HTTP/1.1 connections
/// the session keeps alive and reuses, or as streams of one HTTP/2 connection where the server
/// and Windows (10, 1607 and later) offer it.
class WinHttpClient final : public HttpClient {
 public:
  WinHttpClient();
  ~WinHttpClient() override;
  WinHttpClient(const WinHttpClient&) = delete;
  WinHttpClient& operator=(const WinHttpClient&) = delete;

  HttpResponse get(const std::string& url, const HttpHeaders& headers = {},
                   long timeout_seconds = 5) override;
  void prefetch(std::vector<HttpPrefetch> requests) override;
  bool prefetches() const override { return true; }

 private:
  struct Session;
  HttpResponse fetch(const std::string& url, const HttpHeaders& headers, long timeout_seconds);

  std::unique_ptr<Session> session_;
  std::unique_ptr<BlockingPrefetcher> prefetcher_;  // last: its threads use session_
};

}  // namespace corvane
