#pragma once
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "sys/curl_http_client.h"
#include "sys/http/blocking_prefetcher.h"
#include "sys/http_client.h"

namespace corvane::testing {

/// The blocking prefetcher, which the WinHTTP client runs its prefetched requests on, over
/// libcurl's blocking requests: each of the prefetcher's threads asks through a client of its
/// own (one connection per thread), as WinHTTP's threads share one session's connections.
class BlockingCurl final : public HttpClient {
 public:
  HttpResponse get(const std::string& url, const HttpHeaders& headers = {},
                   long timeout_seconds = 5) override {
    if (auto outcome = prefetcher_.take(HttpRequest{url, headers, timeout_seconds})) {
      if (outcome->error) std::rethrow_exception(outcome->error);
      return std::move(*outcome->response);
    }
    return own_.get(url, headers, timeout_seconds);
  }
  void prefetch(std::vector<HttpPrefetch> requests) override {
    prefetcher_.add(std::move(requests));
  }
  bool prefetches() const override { return true; }

 private:
  static HttpResponse perform(const HttpRequest& r) {
    thread_local CurlHttpClient client;
    return client.get(r.url, r.headers, r.timeout_seconds);
  }

  CurlHttpClient own_;
  BlockingPrefetcher prefetcher_{perform, CurlHttpClient::kMaxPerHost};
};

}  // namespace corvane::testing
