// The WinHTTP transport's address rules, checked before anything is sent (the end-to-end test
// covers real answers from the local release server).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "update/http.hpp"

using vexmoor::update::GetRequest;
using vexmoor::update::httpGet;

TEST(WinHttpTransport, RefusesAddressesOutsideHttpAndUnusableSettings) {
  const struct {
    const char* name;
    GetRequest request;
    // A piece of text the error must contain, so that a case cannot pass by failing for some other
    // reason.
    const char* reason;
  } cases[] = {
      {"ftp address", {"ftp://127.0.0.1/latest.json", "application/json", 1024}, "only http:// and https://"},
      {"file address", {"file:///C:/windows/win.ini", "application/json", 1024}, "http"},
      {"user name in the address", {"http://player@127.0.0.1:1/latest.json", "application/json", 1024}, "user name"},
      {"not an address", {"latest.json", "application/json", 1024}, "not an HTTP(S) address"},
      {"certificate file of its own",
       {"https://127.0.0.1:1/latest.json", "application/json", 1024, "Request failed with status: ", "Z:/tmp/ca.pem"},
       "certificate"},
  };
  // The first four cases leave out the trailing request fields, which then take their defaults.
  // Only the last one names a certificate file, and its address is otherwise an ordinary https
  // one, so the certificate setting must be what is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stale bytes go in so that the empty body below proves the call cleared them.
    std::vector<std::uint8_t> body{1, 2, 3};
    std::string error;
    EXPECT_FALSE(httpGet(c.request, &body, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_TRUE(body.empty());
  }
}
