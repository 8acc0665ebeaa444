#include "sys/http_client.h"

#include <curl/curl.h>

#include "sys/interrupt.h"
#include "sys/utf8.h"

namespace corvane {

namespace {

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

struct GlobalInit {
  GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

CurlHttpClient::CurlHttpClient() {
  static GlobalInit init;
  handle_ = curl_easy_init();
}

CurlHttpClient::~CurlHttpClient() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

HttpResponse CurlHttpClient::get(const std::string& url, const HttpHeaders& headers,
                                 long timeout_seconds) {
  auto* curl = static_cast<CURL*>(handle_);
  if (!curl) throw HttpError(HttpErrorKind::kOther, "HTTP client unavailable");
  // Options are reset each time; the connection cache survives curl_easy_reset.
  curl_easy_reset(curl);

  Sink sink;
  curl_slist* header_list = nullptr;
  for (const auto& [name, value] : headers) {
    header_list = curl_slist_append(header_list, (name + ": " + value).c_str());
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 30L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout_seconds);
  // A whole-request bound: a server dripping bytes cannot keep the clock running forever.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);

  const CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(header_list);
  if (rc == CURLE_ABORTED_BY_CALLBACK && interrupt_requested()) throw Interrupted{};

  if (rc != CURLE_OK) {
    std::string what = curl_easy_strerror(rc);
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
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME, &connect_time);
        curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connect_code);
        // A reused connection reports no connect time; a request sent on it still means the
        // answer is what timed out.
        curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &request_size);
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
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = to_valid_utf8(sink.body);
  return response;
}

}  // namespace corvane
