#include "sys/posix/name_lookup.h"

#include <gtest/gtest.h>

#include "sys/http_client.h"

namespace corvane {
namespace {

// Both resolvers answer from the same system resolver: the same addresses in the same order,
// and the same failure for a name that cannot exist (.invalid never resolves).
TEST(NameLookup, TheThreadedLookupAnswersAsTheAsynchronousOne) {
  const std::string local = look_up_on_thread("localhost", "http://localhost/", 5000);
  EXPECT_NE(local.find("127.0.0.1"), std::string::npos) << local;
  EXPECT_EQ(local, look_up("localhost", "http://localhost/", 5000));
  EXPECT_EQ(look_up_on_thread("127.0.0.1", "http://127.0.0.1/", 5000), "127.0.0.1");

  using Lookup = std::string (*)(const std::string&, const std::string&, long);
  for (const Lookup lookup : {Lookup{&look_up}, Lookup{&look_up_on_thread}}) {
    try {
      lookup("no-such-host.invalid", "http://no-such-host.invalid/x", 5000);
      ADD_FAILURE() << "a name under .invalid resolved";
    } catch (const HttpError& error) {
      EXPECT_EQ(error.kind(), HttpErrorKind::kConnect);
      EXPECT_EQ(std::string(error.what()),
                "Could not resolve host: no-such-host.invalid (http://no-such-host.invalid/x)");
    }
  }
}

}  // namespace
}  // namespace corvane
