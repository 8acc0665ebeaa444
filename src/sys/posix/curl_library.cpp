#include "sys/posix/curl_library.h"

#include <dlfcn.h>

namespace corvane {

namespace {

template <typename F>
bool bind(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

}  // namespace

#ifdef __APPLE__
// The system's own libcurl, which every Mac has.
constexpr const char* kCurlLibrary = "/usr/lib/libcurl.4.dylib";
#else
constexpr const char* kCurlLibrary = "libcurl.so.4";
#endif

const CurlLibrary& load_curl() {
  static const CurlLibrary loaded = [] {
    CurlLibrary l;
    void* lib = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      l.error = why ? why : std::string(kCurlLibrary) + " not found";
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
        !bind(lib, "curl_slist_free_all", a.slist_free_all) ||
        !bind(lib, "curl_multi_init", a.multi_init) ||
        !bind(lib, "curl_multi_setopt", a.multi_setopt) ||
        !bind(lib, "curl_multi_add_handle", a.multi_add_handle) ||
        !bind(lib, "curl_multi_remove_handle", a.multi_remove_handle) ||
        !bind(lib, "curl_multi_perform", a.multi_perform) ||
        !bind(lib, "curl_multi_poll", a.multi_poll) ||
        !bind(lib, "curl_multi_wakeup", a.multi_wakeup) ||
        !bind(lib, "curl_multi_info_read", a.multi_info_read) ||
        !bind(lib, "curl_multi_cleanup", a.multi_cleanup)) {
      l.error = std::string(kCurlLibrary) + " lacks a needed function";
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

}  // namespace corvane
