#include "core/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "https_test_server.h"
#include "test_support.h"

namespace zelv {
namespace {

using test::THttpsReply;
using test::THttpsRequest;
using test::THttpsTestServer;

THttpsReply Reply(int status, std::string body, std::string headers = std::string()) {
  THttpsReply r;
  r.Status = status;
  r.Body = std::move(body);
  r.ExtraHeaders = std::move(headers);
  return r;
}

// The time since t on the clock that leaves out the thread's wait for a processor.
int64_t MsSince(long long t) { return test::UnqueuedClockMs() - t; }

TEST(EncodeURLValue, KeepsTheUnreservedSetAndEncodesTheRest) {
  EXPECT_EQ(EncodeURLValue("Az09*-.@_"), "Az09*-.@_");
  EXPECT_EQ(EncodeURLValue("a b"), "a+b");
  EXPECT_EQ(EncodeURLValue("48.8584,2.2945;1"), "48.8584%2C2.2945%3B1");
  EXPECT_EQ(EncodeURLValue("~/+&=%"), "%7E%2F%2B%26%3D%25");
  EXPECT_EQ(EncodeURLValue("\xC3\xA9"), "%C3%A9");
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
  THttpResult r = THttpSession().Post(server.BaseURL() + "/geo", "secret=1");
  EXPECT_FALSE(r.Ok);
  EXPECT_FALSE(r.Error.empty());
  EXPECT_EQ(server.RequestCount(), 0u);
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
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Status, 500);
  EXPECT_EQ(r.Body, "oops");
  EXPECT_EQ(DownloadText(server.BaseURL() + "/page"), "oops");
}

TEST(Http, TimeOutAndBodyCapAreFailures) {
  THttpsTestServer server;
  server.Trust();
  server.SetHandler([](const THttpsRequest&) {
    THttpsReply r = Reply(200, "late");
    r.DelayMs = 5000;
    return r;
  });
  THttpLimits limits;
  limits.TotalTimeoutMs = 300;
  const long long start = test::UnqueuedClockMs();
  THttpResult late = THttpSession(limits).Post(server.BaseURL() + "/", "a=1");
  EXPECT_FALSE(late.Ok);
  EXPECT_LT(MsSince(start), 4000);

  server.SetHandler([](const THttpsRequest&) { return Reply(200, std::string(5000, 'x')); });
  THttpLimits small;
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
    r.DelayMs = 5000;
    return r;
  });
  std::atomic<bool> abort{false};
  THttpLimits limits;
  limits.Abort = &abort;
  std::thread stopper([&] {
    while (server.RequestCount() == 0) std::this_thread::yield();
    abort = true;
  });
  const long long start = test::UnqueuedClockMs();
  EXPECT_EQ(DownloadText(server.BaseURL() + "/slow", limits), "");
  EXPECT_LT(MsSince(start), 3000);
  stopper.join();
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

TEST(Http, InvalidHostFailsAtOnce) {
  const long long start = test::UnqueuedClockMs();
  THttpResult r = THttpSession().Post("https://www.zelvan.invalid/geo", "a=1");
  EXPECT_FALSE(r.Ok);
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_FALSE(THttpSession().Get("https://x.INVALID./").Ok);
}

TEST(Http, PostFromAWorkerThreadAndConnectionReuse) {
  THttpsTestServer server;
  server.Trust();
  server.SetHandler([](const THttpsRequest& req) { return Reply(200, req.Body); });
  std::string a, b;
  std::thread worker([&] { a = PostText(server.BaseURL() + "/s", "w=1"); });
  worker.join();
  EXPECT_EQ(a, "w=1");
  THttpSession session;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(session.Post(server.BaseURL() + "/s", "n=" + std::to_string(i)).Body, "n=" + std::to_string(i));
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].Connection, requests[3].Connection);  // one session keeps its connection
}

}  // namespace
}  // namespace zelv
