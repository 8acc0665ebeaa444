#pragma once
#include <string>

namespace corvane {

/// The addresses of `host` in the order the resolver gives them, IPv6 ones in brackets, joined
/// by commas ("127.0.0.1,[::1]"), for libcurl's resolve list. The wait is bounded by
/// `timeout_ms` (0: no bound) and by Ctrl+C. Throws HttpError (naming `url`) or Interrupted.
std::string look_up(const std::string& host, const std::string& url, long timeout_ms);

/// The same lookup through the system's blocking resolver on a thread of its own: how systems
/// without glibc's asynchronous resolver bound it.
std::string look_up_on_thread(const std::string& host, const std::string& url, long timeout_ms);

}  // namespace corvane
