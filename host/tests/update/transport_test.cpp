// The transport: statuses, size limits, redirects and where the body goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <new>

#include "support.hpp"
#include "update/http.hpp"

namespace vexmoor::update {
namespace {

using namespace vexmoor::update::testing;

// GoogleTest builds a new fixture for each test, so a test starts with its own folders, its own
// pair of servers and a request log that holds nothing from other tests. The 10-byte file "small"
// is the yardstick for the size limits and the body that a followed redirect must deliver.
class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    writeText(root.file("small"), "0123456789");
    writeText(root.file("empty"), "");
    plain = std::make_unique<ReleaseServer>(root.path());
    tls = std::make_unique<ReleaseServer>(tlsRoot.path(), true);
    writeText(tlsRoot.file("small"), "0123456789");
  }

  // The default limit of 100 bytes leaves room for the 10-byte file while staying far below the
  // 1000000 bytes some paths announce. The test certificate is passed along so that requests to
  // the TLS server can succeed. The status prefix is what the expected error texts begin with.
  GetRequest request(const std::string& url, std::size_t maxBytes = 100) const {
    return {url, "application/octet-stream", maxBytes, "Download request failed with status: ", testCertificate()};
  }
  bool plainServed(const std::string& path) const {
    // A logged request counts only if it starts with the path followed by a space, so "/small"
    // does not match "/small?x" or "/smaller". The log keeps growing during a test, which is why
    // callers delete requests.log first when an earlier request could match.
    for (const auto& r : plain->requests())
      if (r.rfind(path + " ", 0) == 0) return true;
    return false;
  }

  // Members are destroyed in reverse order, so both servers go away before the folders they were
  // given. Declaring the servers first would remove the folders under them.
  TempDir root, tlsRoot;
  std::unique_ptr<ReleaseServer> plain, tls;
};

TEST_F(Transport, StatusesAndSizeLimits) {
  struct Case {
    std::string path;
    std::size_t maxBytes;
    bool ok;
    std::string bodyOrErrorPart;  // the body on success, part of the error otherwise
  };
  // The limit is inclusive: 10 bytes pass with a limit of 10 and fail with 9. The /unannounced
  // paths are held to the same limit, 10 bytes passing and 100000 failing. A plain 302 status is
  // reported as a failure just like a 404.
  const Case cases[] = {
      {"/small", 100, true, "0123456789"},
      {"/small", 10, true, "0123456789"},
      {"/empty", 100, true, ""},
      {"/status/204", 100, true, ""},
      {"/status/299", 100, true, "status page\n"},
      {"/status/302", 100, false, "Download request failed with status: 302"},
      {"/status/403", 100, false, "Download request failed with status: 403"},
      {"/status/404", 100, false, "Download request failed with status: 404"},
      {"/status/500", 100, false, "Download request failed with status: 500"},
      {"/status/503", 100, false, "Download request failed with status: 503"},
      {"/short/small", 1000, false, ""},
      {"/small", 9, false, "answer larger than 9 bytes"},
      {"/unannounced/10", 10, true, "uuuuuuuuuu"},
      {"/unannounced/100000", 10, false, "answer larger than 10 bytes"},
      {"/announce/1000000/small", 100, false, "answer larger than 100 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The body starts with three stale bytes, so the empty answers and the failures also prove
    // that old content is cleared.
    std::vector<std::uint8_t> body{1, 2, 3};
    std::string error;
    const bool ok = httpGet(request(plain->url(c.path), c.maxBytes), &body, &error);
    EXPECT_EQ(ok, c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(std::string(body.begin(), body.end()), c.bodyOrErrorPart);
    } else {
      EXPECT_TRUE(body.empty());
      EXPECT_NE(error.find(c.bodyOrErrorPart), std::string::npos) << error;
      // This carries the /short/small case: its expected part is empty, and an empty text is found
      // in every string, so the check above cannot fail for it.
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST_F(Transport, AnAnnouncedLengthOverTheLimitIsRefusedBeforeAnyByteIsKept) {
  // The answer announces 1 MB and sends 10 bytes: counting received bytes alone would keep the
  // 10 bytes and only then fail for the missing rest.
  std::size_t handed = 0;
  std::string error;
  EXPECT_FALSE(httpStream(request(plain->url("/announce/1000000/small")),
                          [&](const std::uint8_t*, std::size_t n, std::string*) { return handed += n, true; }, &error));
  EXPECT_EQ(error, "answer larger than 100 bytes");
  // A count of zero shows that the announced length alone caused the refusal, before the writer
  // was called.
  EXPECT_EQ(handed, 0u);
}

TEST_F(Transport, RedirectsStayOnHttpAndNeverLeaveHttps) {
  struct Case {
    const char* name;
    std::string url;
    bool ok;
    std::string errorPart;
  };
  // Both sides of the hop limit are covered: kMaxRedirects hops pass and one more fails. The
  // expected text spells out 10, so it has to change together with the constant.
  const Case cases[] = {
      {"one hop", plain->url("/hops/1/small"), true, ""},
      {"the most hops allowed", plain->url("/hops/" + std::to_string(kMaxRedirects) + "/small"), true, ""},
      {"one hop too many", plain->url("/hops/" + std::to_string(kMaxRedirects + 1) + "/small"), false,
       "more than 10 redirects"},
      {"to a local file", plain->url("/redirect/302?file:///etc/hostname"), false, "scheme other than http(s)"},
      {"to ftp", plain->url("/redirect/301?ftp://127.0.0.1/small"), false, "scheme other than http(s)"},
      {"from http up to https", plain->url("/redirect/302?" + tls->url("/small")), true, ""},
      {"within https", tls->url("/hops/3/small"), true, ""},
      {"from https down to http", tls->url("/redirect/302?" + plain->url("/small")), false,
       "refused a redirect that leaves https"},
      {"from https down to http, kept method", tls->url("/redirect/307?" + plain->url("/small")), false,
       "refused a redirect that leaves https"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Successful cases fetch /small from the plain server, so the log is cleared before each one.
    // The check after the loop therefore speaks only for the last case, which must stay one where
    // the plain server's /small may not be reached.
    std::filesystem::remove(root.file("requests.log"));
    std::vector<std::uint8_t> body;
    std::string error;
    const bool ok = httpGet(request(c.url), &body, &error);
    EXPECT_EQ(ok, c.ok) << error;
    if (c.ok) EXPECT_EQ(std::string(body.begin(), body.end()), "0123456789");
    else EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
  // The refused hop was never taken: the plain server saw nothing after the last case.
  EXPECT_FALSE(plainServed("/small"));
}

TEST_F(Transport, HttpsChecksTheServerCertificate) {
  GetRequest untrusted = request(tls->url("/small"));
  untrusted.trustedCertificates.clear();  // the system's certificates do not know the test server
  std::vector<std::uint8_t> body;
  std::string error;
  EXPECT_FALSE(httpGet(untrusted, &body, &error));
  EXPECT_TRUE(body.empty());
  // The certificate is checked during the TLS handshake, before HTTP begins, so a refused server
  // must not have logged a request.
  EXPECT_TRUE(tls->requests().empty()) << "no request reached the server";
}

TEST_F(Transport, AWriterThatThrowsEndsTheTransferNotTheProgram) {
  std::string error;
  // The lambda names its return type because a body that only throws would otherwise be deduced as
  // void. The exception has to be caught inside the transport and come back as false with an error
  // text.
  EXPECT_FALSE(httpStream(request(plain->url("/small")),
                          [](const std::uint8_t*, std::size_t, std::string*) -> bool { throw std::bad_alloc(); }, &error));
  EXPECT_EQ(error, "not enough memory for the answer");
}

TEST_F(Transport, DownloadsStreamIntoANewFileAndLeaveNothingOnFailure) {
  TempDir out;
  struct Case {
    std::string path;
    std::size_t maxBytes;
    std::string errorPart;  // empty: succeeds
  };
  const Case cases[] = {
      {"/small", 100, ""},
      {"/status/404", 100, "status: 404"},
      {"/unannounced/100000", 10, "answer larger than 10 bytes"},
      {"/short/small", 1000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string file = out.file("asset");
    // httpDownload refuses a file that already exists, as the end of this test shows. Without this
    // removal, the file left by the first case would make the later ones fail for the wrong
    // reason.
    std::filesystem::remove(file);
    std::string error;
    const bool ok = httpDownload(request(plain->url(c.path), c.maxBytes), file, &error);
    // Success is chosen by the path and not by an empty errorPart, because /short/small has an
    // empty part too and still has to fail.
    if (c.path == "/small") {
      ASSERT_TRUE(ok) << error;
      EXPECT_EQ(readText(file), "0123456789");
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
      EXPECT_FALSE(std::filesystem::exists(file)) << "a failed download leaves no file";
    }
  }
  // A file already there (or a link someone placed there) is never written through.
  writeText(out.file("taken"), "keep");
  // The first case already fetched /small, so the log has to go before its absence can mean
  // anything.
  std::filesystem::remove(root.file("requests.log"));
  std::string error;
  EXPECT_FALSE(httpDownload(request(plain->url("/small")), out.file("taken"), &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
  EXPECT_EQ(readText(out.file("taken")), "keep");
  EXPECT_FALSE(plainServed("/small")) << "nothing is fetched for a file that cannot be made";
}

TEST_F(Transport, RequestOptionsThatCannotBeSetStopTheRequest) {
  // libcurl refuses an address longer than 8 MB when it is set; that refusal must be the answer.
  std::vector<std::uint8_t> body;
  std::string error;
  // 9u << 20 is 9437184 characters, which puts the address over the limit whatever the length of
  // the server's own part.
  const std::string huge = plain->url("/small?") + std::string(9u << 20, 'a');
  EXPECT_FALSE(httpGet({huge, "application/json", 100, "status: "}, &body, &error));
  EXPECT_NE(error.find("cannot set the address of the request"), std::string::npos) << error;
  // No log needs deleting here: this test makes a single request, so an empty log proves that
  // nothing was sent.
  EXPECT_TRUE(plain->requests().empty());
}

}  // namespace
}  // namespace vexmoor::update
