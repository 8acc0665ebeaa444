#include "core/version_fetch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/app_info.h"
#include "sys/interrupt.h"

namespace corvane {
namespace {

/// Answers with a fixed body, or fails the way it was told to.
class OneAnswer final : public HttpClient {
 public:
  enum class Outcome { kBody, kHttpError, kInterrupted };
  OneAnswer(Outcome outcome, std::string body) : outcome_(outcome), body_(std::move(body)) {}
  HttpResponse get(const std::string& url, const HttpHeaders& headers, long) override {
    EXPECT_EQ(url, "http://manifest/version.json");
    EXPECT_TRUE(headers.empty());  // the manifest goes without the user-agent header
    if (outcome_ == Outcome::kHttpError) throw HttpError(HttpErrorKind::kConnect, "refused");
    if (outcome_ == Outcome::kInterrupted) throw Interrupted{};
    return HttpResponse{200, body_};
  }

 private:
  Outcome outcome_;
  std::string body_;
};

TEST(VersionFetch, TheWorkersAnswerIsTheVersionAndEveryFailureTheFallback) {
  struct Case {
    const char* name;
    OneAnswer::Outcome outcome;
    std::string body;
    std::string version;
  } cases[] = {
      {"manifest", OneAnswer::Outcome::kBody, R"({"version": "v2.0.1"})", "v2.0.1"},
      {"no version member", OneAnswer::Outcome::kBody, R"({"name": "x"})", "v0.0.0-bugged"},
      {"request failed", OneAnswer::Outcome::kHttpError, "", "v0.0.0-bugged"},
      // Ctrl+C ends the request; the worker must not let it escape its thread.
      {"interrupted", OneAnswer::Outcome::kInterrupted, "", "v0.0.0-bugged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VersionFetch fetch(std::make_unique<OneAnswer>(c.outcome, c.body),
                       "http://manifest/version.json");
    EXPECT_EQ(fetch.version(), c.version);
    EXPECT_EQ(fetch.version(), c.version);  // asked again: the same answer
  }
  // Every fetch above was waited for: none is left in flight at the end of the process.
  EXPECT_FALSE(VersionFetch::left_running());
}

}  // namespace
}  // namespace corvane
