#pragma once
#include <string>

#include "sys/curl_http_client.h"
#include "sys/http_client.h"

namespace corvane::testing {

// Lookups one after the other: a client that only has `get`.
class OneByOne final : public HttpClient {
 public:
  HttpResponse get(const std::string& url, const HttpHeaders& headers, long timeout) override {
    return inner_.get(url, headers, timeout);
  }

 private:
  CurlHttpClient inner_;
};

}  // namespace corvane::testing
