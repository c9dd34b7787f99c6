#include "core/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/wait_hook.h"
#include "https_test_server.h"
#include "test_support.h"

namespace zelv {
namespace {

using test::THttpsReply;
using test::THttpsRequest;
using test::THttpsTestServer;

// The headers are raw text, so a caller ends each header line with \r\n itself, as the redirect
// replies do.
THttpsReply Reply(int status, std::string body, std::string headers = std::string()) {
  THttpsReply r;
  r.Status = status;
  r.Body = std::move(body);
  r.ExtraHeaders = std::move(headers);
  return r;
}

// A reply delayed far past any time-out or stop of these tests: a request that returns while the
// server has sent nothing did not wait for it, however slow the machine.
constexpr int kLongDelayMs = 60000;

// Encoding works on bytes, not letters: the two bytes of an accented e become two escapes. A space
// becomes "+", so a real plus sign has to become %2B to stay distinct.
TEST(EncodeURLValue, KeepsTheUnreservedSetAndEncodesTheRest) {
  EXPECT_EQ(EncodeURLValue("Az09*-.@_"), "Az09*-.@_");
  EXPECT_EQ(EncodeURLValue("a b"), "a+b");
  EXPECT_EQ(EncodeURLValue("48.8584,2.2945;1"), "48.8584%2C2.2945%3B1");
  EXPECT_EQ(EncodeURLValue("~/+&=%"), "%7E%2F%2B%26%3D%25");
  EXPECT_EQ(EncodeURLValue("\xC3\xA9"), "%C3%A9");
  // The explicit length matters: built from the literal alone, the string would end at the NUL and
  // be empty.
  EXPECT_EQ(EncodeURLValue(std::string("\0", 1)), "%00");
}

TEST(FormBody, JoinsPairsInOrderWithoutEncodingNames) {
  EXPECT_EQ(FormBody({{"population", "4999"}, {"xy", "1.0000,2.0000;3 4"}}), "population=4999&xy=1.0000%2C2.0000%3B3+4");
  EXPECT_EQ(FormBody({}), "");
}

TEST(Http, PostSendsTheFormWithItsHeadersAndReturnsTheBody) {
  THttpsTestServer server;
  server.Trust();
  server.SetHandler([](const THttpsRequest&) { return Reply(200, "answer"); });
  EXPECT_EQ(PostFields(server.BaseURL() + "/geo?x=1", {{"a", "b c"}}), "answer");
  // The count is asserted before indexing, since ASSERT_EQ leaves the test when it fails and an
  // empty list is then never read.
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Method, "POST");
  EXPECT_EQ(requests[0].Target, "/geo?x=1");
  EXPECT_EQ(requests[0].Header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].Header("user-agent"), "Zelvan Studio 4.26");
  EXPECT_EQ(requests[0].Body, "a=b+c");
}

TEST(Http, UrlWithoutAPathPostsToTheRoot) {
  THttpsTestServer server;
  server.Trust();
  EXPECT_TRUE(THttpSession().Post(server.BaseURL(), "x=1").Ok);
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].Target, "/");
}

TEST(Http, OnlyHttpsIsTakenBeforeAnyNetworkActivity) {
  for (const char* url : {"http://127.0.0.1/", "HTTPS://127.0.0.1/", "file:///etc/passwd", "ftp://x/", ""}) {
    try {
      PostText(url, "a=1");
      // Reached only when PostText returned instead of throwing.
      FAIL() << url;
    } catch (const EHttpError& e) {
      EXPECT_STREQ(e.what(), "URL must start with https://");
    }
    EXPECT_THROW(DownloadText(url), EHttpError) << url;
  }
}

TEST(Http, UntrustedCertificateFailsWithoutSendingTheBody) {
  THttpsTestServer server;
  THttpsTestServer other;
  other.Trust();  // trust someone else's certificate only
  // The certificate is checked during the TLS handshake, which comes before the request, so the
  // server counts none.
  THttpResult r = THttpSession().Post(server.BaseURL() + "/geo", "secret=1");
  EXPECT_FALSE(r.Ok);
  EXPECT_FALSE(r.Error.empty());
  EXPECT_EQ(server.RequestCount(), 0u);
  // PostText turns the same failure into an empty string; a caller who must tell it from an empty
  // answer needs the session's Ok.
  EXPECT_EQ(PostText(server.BaseURL() + "/geo", "secret=1"), "");
}

TEST(Http, FailureIsToldApartFromAnEmptyBody) {
  THttpsTestServer server;
  server.Trust();
  server.SetHandler([](const THttpsRequest&) { return Reply(200, ""); });
  THttpResult empty = THttpSession().Post(server.BaseURL() + "/", "a=1");
  EXPECT_TRUE(empty.Ok);
  EXPECT_EQ(empty.Body, "");
  server.SetHandler([](const THttpsRequest&) {
    THttpsReply r;
    r.Drop = true;
    return r;
  });
  THttpResult dropped = THttpSession().Post(server.BaseURL() + "/", "a=1");
  EXPECT_FALSE(dropped.Ok);
}

TEST(Http, ErrorStatusReturnsItsBody) {
  THttpsTestServer server;
  server.Trust();
  server.SetHandler([](const THttpsRequest&) { return Reply(500, "oops"); });
  THttpResult r = THttpSession().Post(server.BaseURL() + "/", "a=1");
  // Ok means that the transfer completed, whatever the status, so callers who care about a 500
  // must look at Status.
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Status, 500);
  EXPECT_EQ(r.Body, "oops");
  EXPECT_EQ(DownloadText(server.BaseURL() + "/page"), "oops");
}

TEST(Http, TimeOutAndBodyCapAreFailures) {
  THttpsTestServer server;
  server.Trust();
  // The reply waits far longer than the time-out: the request ends before it was sent.
  server.SetHandler([](const THttpsRequest&) {
    THttpsReply r = Reply(200, "late");
    r.DelayMs = kLongDelayMs;
    return r;
  });
  THttpLimits limits;
  // 300 ms against a reply held back for 60000 ms, so only the time-out can end this request
  // early.
  limits.TotalTimeoutMs = 300;
  THttpResult late = THttpSession(limits).Post(server.BaseURL() + "/", "a=1");
  EXPECT_FALSE(late.Ok);
  EXPECT_NE(late.Error.find("timed out"), std::string::npos) << late.Error;
  // The request did arrive, so the time that ran out was spent waiting for the reply and not on
  // connecting.
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.RepliesSent(), 0) << "the request waited for the reply";

  server.SetHandler([](const THttpsRequest&) { return Reply(200, std::string(5000, 'x')); });
  THttpLimits small;
  // The body of 5000 bytes is 904 over this cap. The part already received is dropped rather than
  // returned cut short.
  small.MaxBodyBytes = 4096;
  THttpResult big = THttpSession(small).Post(server.BaseURL() + "/", "a=1");
  EXPECT_FALSE(big.Ok);
  EXPECT_EQ(big.Body, "");
  EXPECT_EQ(big.Error, "The answer is too large");
}

TEST(Http, AbortFlagEndsARunningRequest) {
  THttpsTestServer server;
  server.Trust();
  server.SetHandler([](const THttpsRequest&) {
    THttpsReply r;
    r.Body = "late";
    r.DelayMs = kLongDelayMs;
    return r;
  });
  // The limits hold only a pointer to this flag, so it is declared before the session and outlives
  // it.
  std::atomic<bool> abort{false};
  THttpLimits limits;
  limits.Abort = &abort;
  // Waits until the server has seen the request, so that the flag stops a running transfer and not
  // one that has yet to start.
  std::thread stopper([&] {
    while (server.RequestCount() == 0) std::this_thread::yield();
    abort = true;
  });
  THttpSession session(limits);
  const THttpResult aborted = session.Get(server.BaseURL() + "/slow");
  // The thread uses the flag and the server by reference, so it must end before either goes out of
  // scope.
  stopper.join();
  EXPECT_FALSE(aborted.Ok);
  EXPECT_TRUE(aborted.Cancelled) << aborted.Error;
  EXPECT_EQ(aborted.Body, "");
  EXPECT_EQ(server.RepliesSent(), 0) << "the request waited for the reply";
}

TEST(Http, RedirectsFollowOnlyToHttps) {
  THttpsTestServer server;
  server.Trust();
  server.SetHandler([&](const THttpsRequest& req) {
    if (req.Target == "/old") return Reply(302, "", "Location: " + server.BaseURL() + "/new\r\n");
    if (req.Target == "/plain") return Reply(302, "", "Location: http://127.0.0.1:1/x\r\n");
    return Reply(200, "moved here");
  });
  EXPECT_EQ(DownloadText(server.BaseURL() + "/old"), "moved here");
  THttpResult refused = THttpSession().Get(server.BaseURL() + "/plain");
  EXPECT_FALSE(refused.Ok);
}

// A reserved host is refused before anything is asked of the network: the request never waits
// (the wait hook, called between the transfer's turns, is never called) and says so itself.
TEST(Http, InvalidHostFailsAtOnce) {
  int turns = 0;
  // The hook is set through a free function and holds a reference to the local counter, so it is
  // cleared below before the counter goes away.
  SetWaitHook([&](int64_t, int64_t) {
    ++turns;
    return true;
  });
  const THttpResult r = THttpSession().Post("https://www.zelvan.invalid/geo", "a=1");
  // Capitals and a trailing dot do not hide the reserved ending.
  const THttpResult dotted = THttpSession().Get("https://x.INVALID./");
  SetWaitHook(nullptr);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, "Host not found");
  EXPECT_FALSE(dotted.Ok);
  EXPECT_EQ(dotted.Error, "Host not found");
  EXPECT_EQ(turns, 0) << "the request waited for the network";
}

TEST(Http, PostFromAWorkerThreadAndConnectionReuse) {
  THttpsTestServer server;
  server.Trust();
  server.SetHandler([](const THttpsRequest& req) { return Reply(200, req.Body); });
  std::string a, b;
  std::thread worker([&] { a = PostText(server.BaseURL() + "/s", "w=1"); });
  // Joining first makes the worker's write to the string visible here and keeps the two threads
  // from touching it together.
  worker.join();
  EXPECT_EQ(a, "w=1");
  THttpSession session;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(session.Post(server.BaseURL() + "/s", "n=" + std::to_string(i)).Body, "n=" + std::to_string(i));
  auto requests = server.Requests();
  // One request from the worker and three from the session: index 0 is the worker's, 1 to 3 are
  // the session's, so the check below compares the session's first and last.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].Connection, requests[3].Connection);  // one session keeps its connection
}

}  // namespace
}  // namespace zelv
