#pragma once
// Only the types and constants come from the header: the library itself is loaded at run time.
#include <curl/curl.h>

#include <string>

namespace corvane {

/// The libcurl functions the client calls, bound once the library is loaded.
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
  // The multi interface, for requests made side by side.
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_setopt) multi_setopt;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_cleanup) multi_cleanup;
};

/// libcurl loaded and initialised, or why not.
struct CurlLibrary {
  CurlApi api{};
  bool ok = false;
  std::string error;
};

/// Loads libcurl on the first call; later calls answer the same. libcurl and its global
/// initialisation are process-wide by nature: loaded once, never unloaded (OpenSSL does not
/// survive being unloaded and loaded again).
const CurlLibrary& load_curl();

}  // namespace corvane
