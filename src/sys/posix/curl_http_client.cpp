#include "sys/curl_http_client.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "sys/http/url.h"
#include "sys/interrupt.h"
#include "sys/posix/curl_library.h"
#include "sys/text.h"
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

long to_ms(long timeout_seconds) { return timeout_seconds > 0 ? timeout_seconds * 1000 : 0; }

// One request's own state while libcurl works on it.
struct Transfer {
  const CurlApi* api = nullptr;
  Sink sink;
  curl_slist* headers = nullptr;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (api) {
      api->slist_free_all(headers);
    }
  }
};

// Sets every option of one request on a fresh or reset handle. libcurl resolves the host name
// itself (on a thread of its own), within the request's time-out, and the progress callback
// stops that wait too on Ctrl+C.
void configure(const CurlApi& api, CURL* curl, Transfer& t, const std::string& url,
               const HttpHeaders& headers, long timeout_ms) {
  t.api = &api;
  for (const auto& [name, value] : headers) {
    t.headers = api.slist_append(t.headers, (name + ": " + value).c_str());
  }
  api.easy_setopt(curl, CURLOPT_URL, url.c_str());
  api.easy_setopt(curl, CURLOPT_HTTPHEADER, t.headers);
  api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(curl, CURLOPT_MAXREDIRS, 30L);
  api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  // A whole-request bound: a server dripping bytes cannot keep the clock running forever.
  api.easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  api.easy_setopt(curl, CURLOPT_WRITEDATA, &t.sink);
  api.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
}

// How a finished transfer ended: the answer, or what `get` throws for it.
HttpOutcome outcome_of(const CurlApi& api, CURL* curl, CURLcode rc, const Transfer& t,
                       const std::string& url) {
  HttpOutcome out;
  if (rc == CURLE_ABORTED_BY_CALLBACK && interrupt_requested()) {
    out.error = std::make_exception_ptr(Interrupted{});
    return out;
  }
  if (rc != CURLE_OK) {
    std::string what = api.easy_strerror(rc);
    if (rc == CURLE_COULDNT_RESOLVE_HOST) {
      // The name that did not resolve, as the log tells it.
      if (const auto u = parse_url(url)) what = "Could not resolve host: " + u->host;
    }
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
        if (t.sink.too_large) what = "response body too large";
        break;
      default:
        break;
    }
    out.error = std::make_exception_ptr(HttpError(kind, what + " (" + url + ")"));
    return out;
  }
  HttpResponse response;
  api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = to_valid_utf8(t.sink.body);
  response.repaired = response.body != t.sink.body;
  out.response = std::move(response);
  return out;
}

HttpResponse answer_or_throw(HttpOutcome outcome) {
  if (outcome.error) std::rethrow_exception(outcome.error);
  return std::move(*outcome.response);
}

// Requests are counted per scheme, host and port.
std::string host_key(const std::string& url) {
  const auto u = parse_url(url);
  return u ? u->scheme + "://" + u->host + ":" + std::to_string(u->port) : url;
}

}  // namespace

// Runs prefetched requests on its own thread through one multi handle. Every request is set
// up as `get` sets it up (the time-out starting when it starts) and its outcome is kept for
// the `get` that asks for it.
class CurlHttpClient::Prefetcher {
 public:
  Prefetcher() : worker_([this] { run(); }) {}
  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;

  ~Prefetcher() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      if (multi_) api_->multi_wakeup(multi_);
    }
    work_.notify_all();
    worker_.join();
  }

  void add(std::vector<HttpPrefetch> requests) {
    {
      std::lock_guard lock(mutex_);
      queue(std::move(requests));
      if (multi_) api_->multi_wakeup(multi_);
    }
    work_.notify_all();
  }

  // The outcome of a prefetched request equal to `request`, once it is there; absent when
  // none was prefetched (or each was taken already).
  std::optional<HttpOutcome> take(const HttpRequest& request) {
    std::unique_lock lock(mutex_);
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.request == request; });
    if (it == entries_.end()) return std::nullopt;
    done_.wait(lock, [&] { return it->done; });
    HttpOutcome outcome = std::move(it->outcome);
    entries_.erase(it);
    return outcome;
  }

 private:
  struct Entry {
    HttpRequest request;
    bool done = false;
    HttpOutcome outcome;
  };
  struct Job {
    Entry* entry = nullptr;
    std::function<std::vector<HttpPrefetch>(const HttpOutcome&)> then;
    std::string host;
  };
  struct Running {
    Job job;
    CURL* curl = nullptr;
    Transfer transfer;
  };

  // Under mutex_.
  void queue(std::vector<HttpPrefetch> requests) {
    for (auto& r : requests) {
      entries_.push_back(Entry{std::move(r.request), false, {}});
      Entry* entry = &entries_.back();
      waiting_.push_back(Job{entry, std::move(r.then), host_key(entry->request.url)});
    }
  }

  void run() {
    const CurlLibrary& lib = load_curl();
    if (lib.ok) {
      api_ = &lib.api;
      CURLM* multi = api_->multi_init();
      if (multi) {
        api_->multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxPerHost);
        api_->multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
      }
      std::lock_guard lock(mutex_);
      multi_ = multi;
    }
    for (;;) {
      std::vector<Job> starting;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return stop_ || !running_.empty() || !waiting_.empty(); });
        if (stop_) break;
        for (auto it = waiting_.begin(); it != waiting_.end();) {
          if (per_host_[it->host] < kMaxPerHost) {
            ++per_host_[it->host];
            starting.push_back(std::move(*it));
            it = waiting_.erase(it);
          } else {
            ++it;
          }
        }
      }
      for (auto& job : starting) start(std::move(job));
      if (running_.empty()) continue;
      int still = 0;
      api_->multi_perform(multi_, &still);
      int left = 0;
      while (CURLMsg* msg = api_->multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        const auto it = std::find_if(running_.begin(), running_.end(),
                                     [&](const auto& r) { return r->curl == msg->easy_handle; });
        if (it == running_.end()) continue;
        auto done = std::move(*it);
        running_.erase(it);
        const CURLcode rc = msg->data.result;
        api_->multi_remove_handle(multi_, done->curl);
        HttpOutcome outcome =
            outcome_of(*api_, done->curl, rc, done->transfer, done->job.entry->request.url);
        api_->easy_cleanup(done->curl);
        finish(std::move(done->job), std::move(outcome));
      }
      // A follow-up queued just now starts at once: waiting for the next socket event would
      // hold a fallback back until another request happens to answer.
      if (!running_.empty() && !startable()) api_->multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    for (auto& r : running_) {
      api_->multi_remove_handle(multi_, r->curl);
      api_->easy_cleanup(r->curl);
    }
    running_.clear();
    if (multi_) api_->multi_cleanup(multi_);
  }

  // Whether a waiting request's host has room for it.
  bool startable() {
    std::lock_guard lock(mutex_);
    return std::any_of(waiting_.begin(), waiting_.end(),
                       [&](const Job& job) { return per_host_[job.host] < kMaxPerHost; });
  }

  // Sets a request going, or finishes it at once with the error `get` would throw.
  void start(Job job) {
    const HttpRequest& request = job.entry->request;
    try {
      const CurlLibrary& lib = load_curl();
      if (!lib.ok) throw HttpError(HttpErrorKind::kOther, "HTTP client unavailable: " + lib.error);
      CURL* curl = multi_ ? api_->easy_init() : nullptr;
      if (!curl) throw HttpError(HttpErrorKind::kOther, "HTTP client unavailable");
      auto r = std::make_unique<Running>();
      r->curl = curl;
      configure(*api_, curl, r->transfer, request.url, request.headers,
                to_ms(request.timeout_seconds));
      // Over TLS a second request to a host waits for the first connection's handshake to
      // tell whether it can carry both (HTTP/2) before opening another. Plain HTTP here is
      // HTTP/1.1, where the wait would last until the first answer.
      if (host_key(request.url).starts_with("https:")) {
        api_->easy_setopt(curl, CURLOPT_PIPEWAIT, 1L);
      }
      r->job = std::move(job);
      if (api_->multi_add_handle(multi_, curl) != CURLM_OK) {
        api_->easy_cleanup(curl);
        throw HttpError(HttpErrorKind::kOther, "HTTP client unavailable");
      }
      running_.push_back(std::move(r));
    } catch (...) {
      finish(std::move(job), HttpOutcome{std::nullopt, std::current_exception()});
    }
  }

  // Keeps the outcome for its `get`, after queueing what it makes certain: a `get` that has
  // read this outcome finds those already under way.
  void finish(Job job, HttpOutcome outcome) {
    std::vector<HttpPrefetch> next;
    if (job.then) {
      try {
        next = job.then(outcome);
      } catch (...) {
        next.clear();  // a follow-up that cannot be worked out is left to the caller's `get`
      }
    }
    {
      std::lock_guard lock(mutex_);
      --per_host_[job.host];
      queue(std::move(next));
      job.entry->outcome = std::move(outcome);
      job.entry->done = true;
    }
    done_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable work_;  // new requests, or stop
  std::condition_variable done_;  // an outcome is there
  std::list<Entry> entries_;      // prefetched and not taken yet; addresses stay put
  std::deque<Job> waiting_;       // not started: their host has kMaxPerHost under way
  std::map<std::string, long> per_host_;
  bool stop_ = false;
  const CurlApi* api_ = nullptr;
  CURLM* multi_ = nullptr;
  // Worker-only from here.
  std::vector<std::unique_ptr<Running>> running_;
  std::thread worker_;
};

CurlHttpClient::CurlHttpClient() = default;

CurlHttpClient::~CurlHttpClient() {
  prefetcher_.reset();
  if (handle_) api_->easy_cleanup(static_cast<CURL*>(handle_));
}

void CurlHttpClient::prefetch(std::vector<HttpPrefetch> requests) {
  if (requests.empty()) return;
  if (!prefetcher_) prefetcher_ = std::make_unique<Prefetcher>();
  prefetcher_->add(std::move(requests));
}

HttpResponse CurlHttpClient::get(const std::string& url, const HttpHeaders& headers,
                                 long timeout_seconds) {
  if (prefetcher_) {
    if (auto outcome = prefetcher_->take(HttpRequest{url, headers, timeout_seconds})) {
      return answer_or_throw(std::move(*outcome));
    }
  }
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
  Transfer transfer;
  configure(api, curl, transfer, url, headers, to_ms(timeout_seconds));
  const CURLcode rc = api.easy_perform(curl);
  return answer_or_throw(outcome_of(api, curl, rc, transfer, url));
}

}  // namespace corvane
