#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sys/http_client.h"

namespace corvane {

struct CurlApi;

/// libcurl with one easy handle kept for the run, so requests to one host share a connection.
/// libcurl is loaded on the first request that can reach a host: a host name is looked up
/// first, and a name that does not resolve fails without paying for the library. When the
/// library cannot be loaded, every request fails as kOther.
/// Prefetched requests run side by side on a worker thread of this client (libcurl's multi
/// interface): connections are kept per host, at most kMaxPerHost of them (and as many requests
/// at once), HTTP/2 streams share one where the server offers it.
class CurlHttpClient final : public HttpClient {
 public:
  /// Bodies larger than this are refused: no lookup needs one.
  static constexpr std::size_t kMaxBody = 16u << 20;
  /// Prefetched requests under way at once to one scheme, host and port.
  static constexpr long kMaxPerHost = 4;

  CurlHttpClient();
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  HttpResponse get(const std::string& url, const HttpHeaders& headers = {},
                   long timeout_seconds = 5) override;
  void prefetch(std::vector<HttpPrefetch> requests) override;
  bool prefetches() const override { return true; }

  /// Whether this client has loaded libcurl and made its handle.
  bool loaded() const { return handle_ != nullptr; }
  /// Host names looked up so far, "host:port" -> the libcurl resolve entry "host:port:addr,...".
  const std::map<std::string, std::string>& pinned_addresses() const { return pinned_; }

 private:
  /// The resolve entry for `url`'s host name, looked up here at most once per host and port;
  /// empty when libcurl should do the lookup (IP literal, proxy, URL it will reject itself).
  /// Throws HttpError when the name does not resolve before `timeout_ms` (0: no bound).
  std::string pin_host(const std::string& url, long timeout_ms);

  class Prefetcher;

  const CurlApi* api_ = nullptr;
  void* handle_ = nullptr;
  std::mutex pin_mutex_;  // the prefetch worker pins hosts too
  std::map<std::string, std::string> pinned_;
  std::unique_ptr<Prefetcher> prefetcher_;
};

}  // namespace corvane
