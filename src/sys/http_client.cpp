#include "sys/http_client.h"

// Only the types and constants come from the header: the library itself is loaded at run time.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <netdb.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "sys/interrupt.h"
#include "sys/utf8.h"

namespace corvane {

struct CurlApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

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

template <typename F>
bool bind(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

struct Loaded {
  CurlApi api{};
  bool ok = false;
  std::string error;
};

// libcurl and its global initialisation are process-wide by nature: loaded once, never unloaded
// (OpenSSL does not survive being unloaded and loaded again).
const Loaded& load_curl() {
  static const Loaded loaded = [] {
    Loaded l;
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      l.error = why ? why : "libcurl.so.4 not found";
      return l;
    }
    CurlApi& a = l.api;
    if (!bind(lib, "curl_global_init", a.global_init) ||
        !bind(lib, "curl_easy_init", a.easy_init) || !bind(lib, "curl_easy_reset", a.easy_reset) ||
        !bind(lib, "curl_easy_setopt", a.easy_setopt) ||
        !bind(lib, "curl_easy_perform", a.easy_perform) ||
        !bind(lib, "curl_easy_getinfo", a.easy_getinfo) ||
        !bind(lib, "curl_easy_strerror", a.easy_strerror) ||
        !bind(lib, "curl_easy_cleanup", a.easy_cleanup) ||
        !bind(lib, "curl_slist_append", a.slist_append) ||
        !bind(lib, "curl_slist_free_all", a.slist_free_all)) {
      l.error = "libcurl.so.4 lacks a needed function";
      return l;
    }
    if (a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      l.error = "libcurl failed to initialise";
      return l;
    }
    l.ok = true;
    return l;
  }();
  return loaded;
}

struct UrlHost {
  std::string scheme;  ///< lower case
  std::string host;    ///< as written, without brackets
  int port = 0;
  bool literal = false;  ///< an IP address, not a name
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

/// Scheme, host and port of an http(s) URL; absent for anything libcurl should judge itself.
std::optional<UrlHost> parse_url(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  UrlHost u;
  u.scheme = lower(url.substr(0, sep));
  if (u.scheme == "http") {
    u.port = 80;
  } else if (u.scheme == "https") {
    u.port = 443;
  } else {
    return std::nullopt;
  }
  std::string_view authority = url.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    u.host = authority.substr(1, close - 1);
    u.literal = true;
    const auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    const auto colon = authority.find(':');
    u.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (!port.empty()) {
    if (port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    std::from_chars(port.data(), port.data() + port.size(), u.port);
    if (u.port == 0 || u.port > 65535) return std::nullopt;
  }
  if (u.host.empty()) return std::nullopt;
  // libcurl normalises numeric hosts ("127.1", "0x7f.0.0.1") itself, and no top-level domain
  // starts with a digit. Escaped or fully qualified names are left to libcurl as well.
  const auto last_label = u.host.substr(u.host.rfind('.') + 1);
  if (last_label.empty() || (last_label[0] >= '0' && last_label[0] <= '9')) u.literal = true;
  if (u.host.find_first_of("%[]") != std::string::npos) return std::nullopt;
  return u;
}

std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

/// libcurl's reading of no_proxy for a host name: "*", or a name or domain suffix in a list
/// separated by commas or blanks, leading and trailing dots ignored.
bool no_proxy_matches(std::string_view list, std::string_view host) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  if (trim(list) == "*") return true;
  const std::string name = lower(host);
  std::size_t pos = 0;
  while (pos <= list.size()) {
    const auto end = std::min(list.find_first_of(", \t", pos), list.size());
    std::string_view token = list.substr(pos, end - pos);
    pos = end + 1;
    while (token.starts_with('.')) token.remove_prefix(1);
    while (token.ends_with('.')) token.remove_suffix(1);
    if (token.empty()) continue;
    const std::string t = lower(token);
    if (name == t) return true;
    if (name.size() > t.size() && name.ends_with(t) && name[name.size() - t.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

/// Whether libcurl would send a request for `u` through a proxy named in the environment (it
/// reads only the lower-case http_proxy, for safety in CGI programs).
bool proxy_applies(const UrlHost& u) {
  std::string_view proxy = u.scheme == "http" ? env("http_proxy") : env("https_proxy");
  if (proxy.empty() && u.scheme != "http") proxy = env("HTTPS_PROXY");
  if (proxy.empty()) proxy = env("all_proxy");
  if (proxy.empty()) proxy = env("ALL_PROXY");
  if (proxy.empty()) return false;
  std::string_view no_proxy = env("no_proxy");
  if (no_proxy.empty()) no_proxy = env("NO_PROXY");
  return !no_proxy_matches(no_proxy, u.host);
}

/// One asynchronous lookup. Heap-held: glibc keeps a pointer to it until the lookup ends.
struct Lookup {
  std::string host;
  addrinfo hints{};
  gaicb request{};
  gaicb* list[1] = {&request};
};

/// The addresses of `host` in the order getaddrinfo gives them, IPv6 ones in brackets, joined by
/// commas. Throws HttpError or Interrupted.
std::string look_up(const std::string& host, const std::string& url, long timeout_ms) {
  auto* lookup = new Lookup;
  lookup->host = host;
  lookup->hints.ai_family = AF_UNSPEC;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->request.ar_name = lookup->host.c_str();
  lookup->request.ar_request = &lookup->hints;
  if (getaddrinfo_a(GAI_NOWAIT, lookup->list, 1, nullptr) != 0) {
    delete lookup;
    throw HttpError(HttpErrorKind::kConnect, "Could not resolve host: " + host + " (" + url + ")");
  }
  const auto start = Clock::now();
  // Waits in short slices, so Ctrl+C is noticed however the signal meets the wait.
  constexpr long kSliceMs = 100;
  int status = EAI_INPROGRESS;
  while ((status = gai_error(&lookup->request)) == EAI_INPROGRESS) {
    const long waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const bool late = timeout_ms > 0 && waited >= timeout_ms;
    if (late || interrupt_requested()) {
      // A lookup glibc cannot cancel still writes into `lookup`: it is left to glibc for good.
      const int cancelled = gai_cancel(&lookup->request);
      if (cancelled == EAI_ALLDONE && lookup->request.ar_result) {
        freeaddrinfo(lookup->request.ar_result);
      }
      if (cancelled != EAI_NOTCANCELED) delete lookup;
      if (!late) throw Interrupted{};
      throw HttpError(
          HttpErrorKind::kTimeout,
          "Resolving timed out after " + std::to_string(waited) + " milliseconds (" + url + ")");
    }
    const long slice = timeout_ms > 0 ? std::min(kSliceMs, timeout_ms - waited) : kSliceMs;
    const timespec wait{slice / 1000, (slice % 1000) * 1000000};
    const gaicb* const pending[1] = {&lookup->request};
    gai_suspend(pending, 1, &wait);
  }
  if (status != 0) {
    delete lookup;
    throw HttpError(HttpErrorKind::kConnect, "Could not resolve host: " + host + " (" + url + ")");
  }
  std::vector<std::string> addresses;
  for (const addrinfo* ai = lookup->request.ar_result; ai; ai = ai->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    std::string address;
    if (ai->ai_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr, text,
                sizeof text);
      address = text;
    } else if (ai->ai_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr, text,
                sizeof text);
      address = std::string("[") + text + "]";
    } else {
      continue;
    }
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
      addresses.push_back(std::move(address));
    }
  }
  freeaddrinfo(lookup->request.ar_result);
  delete lookup;
  if (addresses.empty()) {
    throw HttpError(HttpErrorKind::kConnect, "Could not resolve host: " + host + " (" + url + ")");
  }
  std::string joined;
  for (const auto& address : addresses) joined += (joined.empty() ? "" : ",") + address;
  return joined;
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
    const Loaded& lib = load_curl();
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
