#include "sys/curl_http_client.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "sys/http/url.h"
#include "sys/interrupt.h"
#include "sys/posix/curl_library.h"
#include "sys/posix/name_lookup.h"
#include "sys/text.h"
#include "sys/utf8.h"

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

struct Sink {
  std::string body;
  bool too_large = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->body.size() + n > CurlHttpClient::kMaxBody) {
    sink->too_large = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  sink->body.append(data, n);
  return n;
}

int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return interrupt_requested() ? 1 : 0;
}

}  // namespace

CurlHttpClient::CurlHttpClient() = default;

CurlHttpClient::~CurlHttpClient() {
  if (handle_) api_->easy_cleanup(static_cast<CURL*>(handle_));
}

std::string CurlHttpClient::pin_host(const std::string& url, long timeout_ms) {
  const auto u = parse_url(url);
  if (!u || u->literal || proxy_applies(*u)) return {};
  const std::string key = u->host + ":" + std::to_string(u->port);
  if (const auto it = pinned_.find(key); it != pinned_.end()) return it->second;
  const std::string entry = key + ":" + look_up(u->host, url, timeout_ms);
  pinned_.emplace(key, entry);
  return entry;
}

HttpResponse CurlHttpClient::get(const std::string& url, const HttpHeaders& headers,
                                 long timeout_seconds) {
  const auto start = Clock::now();
  const long timeout_ms = timeout_seconds > 0 ? timeout_seconds * 1000 : 0;
  const std::string resolve_entry = pin_host(url, timeout_ms);

  if (!handle_) {
    const CurlLibrary& lib = load_curl();
    if (!lib.ok) throw HttpError(HttpErrorKind::kOther, "HTTP client unavailable: " + lib.error);
    api_ = &lib.api;
    handle_ = api_->easy_init();
    if (!handle_) throw HttpError(HttpErrorKind::kOther, "HTTP client unavailable");
  }
  const CurlApi& api = *api_;
  auto* curl = static_cast<CURL*>(handle_);
  // Options are reset each time; the connection cache survives curl_easy_reset.
  api.easy_reset(curl);

  // The look-up above spent part of the request's time.
  long left_ms = 0;
  if (timeout_ms > 0) {
    const long spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    left_ms = std::max(1L, timeout_ms - spent);
  }

  Sink sink;
  curl_slist* header_list = nullptr;
  for (const auto& [name, value] : headers) {
    header_list = api.slist_append(header_list, (name + ": " + value).c_str());
  }
  curl_slist* resolve_list =
      resolve_entry.empty() ? nullptr : api.slist_append(nullptr, resolve_entry.c_str());
  api.easy_setopt(curl, CURLOPT_URL, url.c_str());
  api.easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
  api.easy_setopt(curl, CURLOPT_RESOLVE, resolve_list);
  api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(curl, CURLOPT_MAXREDIRS, 30L);
  api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, left_ms);
  // A whole-request bound: a server dripping bytes cannot keep the clock running forever.
  api.easy_setopt(curl, CURLOPT_TIMEOUT_MS, left_ms);
  api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  api.easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  api.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);

  const CURLcode rc = api.easy_perform(curl);
  api.slist_free_all(header_list);
  api.slist_free_all(resolve_list);
  if (rc == CURLE_ABORTED_BY_CALLBACK && interrupt_requested()) throw Interrupted{};

  if (rc != CURLE_OK) {
    std::string what = api.easy_strerror(rc);
    HttpErrorKind kind = HttpErrorKind::kOther;
    switch (rc) {
      case CURLE_COULDNT_CONNECT:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
      case CURLE_GOT_NOTHING:
        kind = HttpErrorKind::kConnect;
        break;
      case CURLE_OPERATION_TIMEDOUT: {
        long connect_code = 0;
        double connect_time = 0;
        long request_size = 0;
        api.easy_getinfo(curl, CURLINFO_CONNECT_TIME, &connect_time);
        api.easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connect_code);
        // A reused connection reports no connect time; a request sent on it still means the
        // answer is what timed out.
        api.easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &request_size);
        kind = connect_time > 0 || request_size > 0 ? HttpErrorKind::kReadTimeout
                                                    : HttpErrorKind::kTimeout;
        break;
      }
      case CURLE_WRITE_ERROR:
        if (sink.too_large) what = "response body too large";
        break;
      default:
        break;
    }
    throw HttpError(kind, what + " (" + url + ")");
  }

  HttpResponse response;
  api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = to_valid_utf8(sink.body);
  return response;
}

}  // namespace corvane
