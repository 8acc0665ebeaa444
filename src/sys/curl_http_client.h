#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "sys/http_client.h"

namespace corvane {

struct CurlApi;

/// libcurl with one easy handle kept for the run, so requests to one host share a connection.
/// libcurl is loaded on the first request and resolves host names itself. When the library
/// cannot be loaded, every request fails as kOther.
/// Prefetched requests run side by side on a worker thread of this client (libcurl's multi
/// interface): at most kMaxPerHost at once to one host, over as many HTTP/1.1 connections kept
/// alive and reused, or as streams of one connection where the server offers HTTP/2.
class CurlHttpClient final : public HttpClient {
 public:
  /// Bodies larger than this are refused: no lookup needs one.
  static constexpr std::size_t kMaxBody = 16u << 20;
  /// Prefetched requests under way at once to one scheme, host and port. Eight takes a
  /// machine's device searches in one round; it is close to the six connections a web browser
  /// opens to one host over HTTP/1.1, and a run asks each thing once, so they are open for a
  /// fraction of a second, each reused by the requests after it.
  static constexpr long kMaxPerHost = 8;

  CurlHttpClient();
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  HttpResponse get(const std::string& url, const HttpHeaders& headers = {},
                   long timeout_seconds = 5) override;
  void prefetch(std::vector<HttpPrefetch> requests) override;
  bool prefetches() const override { return true; }

 private:
  class Prefetcher;

  const CurlApi* api_ = nullptr;
  void* handle_ = nullptr;
  std::unique_ptr<Prefetcher> prefetcher_;
};

}  // namespace corvane
