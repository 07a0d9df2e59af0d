// The WinHTTP transport's address rules, checked before anything is sent (the end-to-end test
// covers real answers from the local release server).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "update/http.hpp"
#include "update/winhttp_redirect.hpp"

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

// A redirect's Location, as WinHTTP hands it over (wide characters), resolved against the address
// it came from: the next request's address.
TEST(WinHttpTransport, ResolvesRedirectsWithNonAsciiPathsEscapedAsUtf8) {
  const std::string base = "http://127.0.0.1:8080/releases/latest.json?channel=stable";
  const struct {
    const char* name;
    const wchar_t* location;
    const char* expected;
  } cases[] = {
      {"absolute path, accents", L"/t\u00e9l\u00e9chargements/vexmoor.exe",
       "http://127.0.0.1:8080/t%C3%A9l%C3%A9chargements/vexmoor.exe"},
      {"relative path, outside Latin-1", L"next/\u0432\u0435\u043a\u0441.exe",
       "http://127.0.0.1:8080/releases/next/%D0%B2%D0%B5%D0%BA%D1%81.exe"},
      {"escaped already", L"/t%C3%A9l%C3%A9chargements/vexmoor.exe",
       "http://127.0.0.1:8080/t%C3%A9l%C3%A9chargements/vexmoor.exe"},
      {"another host", L"https://cdn.example.org/v/0.2.0/vexmoor.exe", "https://cdn.example.org/v/0.2.0/vexmoor.exe"},
      {"parent folder", L"../mirror/vexmoor.exe", "http://127.0.0.1:8080/mirror/vexmoor.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vexmoor::update::resolveLocation(base, c.location), c.expected);
  }
}
