/*
 * Tests the update check from the parsing of a reply up to the delivery of its result. The parser
 * and the decision are plain functions, tested with tables and the fixed time kNow, so the clock
 * plays no part there. The state tests write and read one ini file in a temporary folder. The
 * network tests start a local HTTPS server, trust it, give it a handler and put its address in
 * ZELVAN_SERVICE_URL, all before the request starts. The controller tests also need a Qt
 * application, because results arrive through its event loop.
 */
#include "integration/update_check.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/ini_file.h"
#include "core/version.h"
#include "https_test_server.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "test_support.h"

namespace zelv {
namespace {

using test::THttpsReply;
using test::THttpsRequest;
using test::THttpsTestServer;

constexpr double kNow = 46000.5;  // a fixed "now" as a day number
constexpr double kHour = 1.0 / 24;

// Qt allows one application object per process, so an existing one is reused. The arguments are
// static because QCoreApplication keeps referring to them after the constructor returns. The
// object is not deleted, so it lasts from one test to the next.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return *app;
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_ / "update";
    // With the point fixed, times read and write alike on a machine whose locale uses a comma.
    platform::SetDecimalSeparatorOverride(".");
  }
  // Both settings belong to the whole process, not to the fixture, and would otherwise carry over
  // into the next test.
  void TearDown() override {
    unsetenv("ZELVAN_SERVICE_URL");
    platform::SetDecimalSeparatorOverride("");
  }
  void WriteState(bool hasUpdate, int32_t version, double time, const std::string& newVersion = "") {
    TIniFile ini(file_);
    ini.SetUtf16(true);
    ini.WriteBool("update", "has_update", hasUpdate);
    ini.WriteInteger("update", "currentversion", version);
    ini.WriteString("update", "time", FormatUpdateTime(time));
    ini.WriteString("update", "client", "0123456789ABCDEF0123456789ABCDEF");
    ini.WriteString("update", "newversion", newVersion);
    ini.UpdateFile();
  }
  test::TempDir dir_;
  std::string file_;
};

// The digits read in pairs: 04 27 01 00 gives 4.27.1, while a third pair of 00 is dropped, giving
// 4.27. The second pair keeps both digits, so 05000000 is 5.00. The word in the first brackets
// does not matter to the parser, as the NOUPDT row shows. Signs, blanks and 0x have rows because
// common number conversions accept them.
TEST_F(UpdateCheckTest, ParseNewVersionTakesOnlyEightDecimalDigits) {
  const struct {
    const char* reply;
    const char* version;
  } cases[] = {
      {"[UPDATE][04270100]", "4.27.1"},
      {"[UPDATE][04270000] more text", "4.27"},
      {"[NOUPDT][05000000]", "5.00"},
      {"[UPDATE][00000000]", ""},
      {"[UPDATE][+4270000]", ""},
      {"[UPDATE][ 4270000]", ""},
      {"[UPDATE][-4270000]", ""},
      {"[UPDATE][0x427000]", ""},
      {"[UPDATE][0427000 ]", ""},
      {"[UPDATE][0427000]", ""},
      {"[UPDATE]", ""},
      {"", ""},
      {"[UPDATE] [04270000]", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TUpdater::ParseNewVersion(c.reply), c.version) << c.reply;
}

// The rows fix which rule wins. The setting switched off beats everything, even a first start.
// Next, a state from another version, lower or higher, or with a time in the future is not relied
// on and leads to a request. Only a recent state of this version is used, and HasUpdate then picks
// ShowStored or Nothing. A first start has time 0, which lies 46000.5 days before kNow.
TEST_F(UpdateCheckTest, DecisionFollowsTheStoredCheck) {
  TUpdateState state;
  state.CurrentVersion = kProgramVersion;
  const struct {
    const char* what;
    bool hasUpdate;
    int32_t version;
    double time;
    bool enabled;
    TUpdateAction action;
  } cases[] = {
      {"first start", false, kProgramVersion, 0, true, TUpdateAction::Request},
      {"positive two hours ago", true, kProgramVersion, kNow - 2 * kHour, true, TUpdateAction::ShowStored},
      {"negative two hours ago", false, kProgramVersion, kNow - 2 * kHour, true, TUpdateAction::Nothing},
      {"negative two days ago", false, kProgramVersion, kNow - 2, true, TUpdateAction::Request},
      {"positive two days ago", true, kProgramVersion, kNow - 2, true, TUpdateAction::Request},
      {"other version, recent", false, kProgramVersion - 100, kNow - kHour, true, TUpdateAction::Request},
      {"other version, positive", true, kProgramVersion + 100, kNow - kHour, true, TUpdateAction::Request},
      {"setting off, positive", true, kProgramVersion, kNow - kHour, false, TUpdateAction::Nothing},
      {"setting off, first start", false, kProgramVersion, 0, false, TUpdateAction::Nothing},
      {"time in the future", false, kProgramVersion, kNow + 400, true, TUpdateAction::Request},
      {"positive in the future", true, kProgramVersion, kNow + 1, true, TUpdateAction::Request},
  };
  // One state object serves all rows, so each pass sets all three fields that the table varies.
  for (const auto& c : cases) {
    state.HasUpdate = c.hasUpdate;
    state.CurrentVersion = c.version;
    state.Time = c.time;
    EXPECT_EQ(DecideUpdateCheck(state, kNow, c.enabled), c.action) << c.what;
  }
}

TEST_F(UpdateCheckTest, FirstStartMakesAndSavesAClientIdentifier) {
  // The call does more than decide: the identifier it returns must already be in the file, or the
  // next start would make up a different one.
  const TUpdateStart start = PrepareUpdateCheck(file_, kNow, true);
  EXPECT_EQ(start.Action, TUpdateAction::Request);
  EXPECT_TRUE(IsValidClientID(start.ClientID)) << start.ClientID;
  // The two bytes compared below are the byte order mark of UTF-16LE, so even a new file gets that
  // encoding.
  const std::string bytes = platform::ReadWholeFile(file_);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(ReadUpdateState(file_).Client, start.ClientID);
  // The second start keeps it.
  EXPECT_EQ(PrepareUpdateCheck(file_, kNow, true).ClientID, start.ClientID);
}

TEST_F(UpdateCheckTest, ClientThatIsNotThirtyTwoHexDigitsIsReplaced) {
  // The values are 31 digits, 33 digits, 32 characters ending in G, one with characters that have
  // a meaning in a URL, and a short one with a blank.
  for (const std::string bad : {"0123456789ABCDEF0123456789ABCDE", "0123456789ABCDEF0123456789ABCDEFA",
                                "0123456789ABCDEF0123456789ABCDEG", "0123456789ABCDEF&x=1#456789ABCDEF", "a b"}) {
    // The file stays from pass to pass, so the bad value goes in over the good identifier saved by
    // the pass before.
    TIniFile ini(file_);
    ini.WriteString("update", "client", bad);
    ini.UpdateFile();
    const TUpdateStart start = PrepareUpdateCheck(file_, kNow, true);
    EXPECT_NE(start.ClientID, bad);
    EXPECT_TRUE(IsValidClientID(start.ClientID));
    EXPECT_EQ(ReadUpdateState(file_).Client, start.ClientID);
  }
  EXPECT_TRUE(IsValidClientID("0123456789abcdef0123456789ABCDEF"));
}

TEST_F(UpdateCheckTest, StateRoundTripsAsUtf16WithTheUsersSeparator) {
  // Writing and reading must use the same separator: 46000.5 + 0.25 is stored as 46000,75 and read
  // back as 46000.75.
  platform::SetDecimalSeparatorOverride(",");
  RecordUpdateResult(file_, kNow + 0.25, true, "4.27.1");
  const std::string bytes = platform::ReadWholeFile(file_);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  // "time=46000,75" in UTF-16LE.
  std::string expected;
  // The braces make a string of two characters, c and a zero byte. With parentheses the same
  // arguments would mean c copies of the zero byte.
  for (char c : std::string("time=46000,75")) expected += std::string{c, '\0'};
  EXPECT_NE(bytes.find(expected), std::string::npos);
  const TUpdateState state = ReadUpdateState(file_);
  EXPECT_TRUE(state.HasUpdate);
  EXPECT_EQ(state.CurrentVersion, kProgramVersion);
  EXPECT_DOUBLE_EQ(state.Time, kNow + 0.25);
  EXPECT_EQ(state.NewVersion, "4.27.1");
}

TEST_F(UpdateCheckTest, UnreadableOrOldUtf8FileGivesValues) {
  platform::WriteFileAtomic(file_, "[update]\r\nhas_update=1\r\ncurrentversion=4250000\r\ntime=45000.5\r\nnewversion=4.26\r\n");
  TUpdateState state = ReadUpdateState(file_);
  EXPECT_TRUE(state.HasUpdate);
  EXPECT_EQ(state.CurrentVersion, 4250000);
  EXPECT_DOUBLE_EQ(state.Time, 45000.5);
  platform::WriteFileAtomic(file_, "\xFF\xFE\x00\xD8[\0u\0");  // an unpaired surrogate and junk
  state = ReadUpdateState(file_);
  EXPECT_FALSE(state.HasUpdate);
  EXPECT_EQ(state.CurrentVersion, kProgramVersion);
  // Common conversions accept both texts as numbers. A NaN would be false in every comparison of
  // ages, whereas 0 simply leads to a new request when the check is enabled.
  EXPECT_EQ(ParseUpdateTime("1e5"), 0);
  EXPECT_EQ(ParseUpdateTime("nan"), 0);
}

TEST_F(UpdateCheckTest, RequestCarriesTheQueryAndEncodesTheClient) {
  THttpsTestServer server;
  server.Trust();
  // TUpdater is not told the address by the test, so the variable must be set before
  // CheckForUpdate.
  setenv("ZELVAN_SERVICE_URL", server.BaseURL().c_str(), 1);
  server.SetHandler([](const THttpsRequest&) {
    THttpsReply r;
    r.Body = "[UPDATE][04270100]";
    return r;
  });
  TUpdater updater;
  updater.ClientID = "0123456789ABCDEF0123456789ABCDEF";
  EXPECT_TRUE(updater.CheckForUpdate());
  EXPECT_EQ(updater.NewVersion, "4.27.1");
  // Left as they are, & would start another parameter and # would end the query. The blank turns
  // into + and the newline into %0A.
  updater.ClientID = "a&b #c\n";
  EXPECT_TRUE(updater.CheckForUpdate());
  const auto requests = server.Requests();
  // This has to stop the test on failure, because the lines below index both entries.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Method, "GET");
  // The expected texts hold the program version twice, as 4260000 here and as 4.26 in the user
  // agent, so they change with it.
  EXPECT_EQ(requests[0].Target, "/softwareupdate?obj=16&ver=4260000&cli=0123456789ABCDEF0123456789ABCDEF&lang=en");
  EXPECT_EQ(requests[0].Header("user-agent"), "Zelvan Studio 4.26");
  EXPECT_EQ(requests[1].Target, "/softwareupdate?obj=16&ver=4260000&cli=a%26b+%23c%0A&lang=en");
}

TEST_F(UpdateCheckTest, FailedOrOversizedRepliesAnnounceNothing) {
  THttpsTestServer server;
  server.Trust();
  setenv("ZELVAN_SERVICE_URL", server.BaseURL().c_str(), 1);
  // The identifier is the part of the request that the test controls, so it selects the failure.
  // BIG begins with a valid announcement of 18 bytes and goes on for kServiceReplyCap more, so it
  // ends 18 bytes over the cap and must not count despite its good start. PLAIN gets a text that
  // resembles the tag but lacks the exact [UPDATE].
  server.SetHandler([](const THttpsRequest& request) {
    THttpsReply r;
    if (request.Target.find("cli=BIG") != std::string::npos)
      r.Body = "[UPDATE][04270100]" + std::string(kServiceReplyCap, 'x');
    else if (request.Target.find("cli=DROP") != std::string::npos)
      r.Drop = true;
    else
      r.Body = "no news [UPDATE-NOT]";
    return r;
  });
  for (const char* client : {"BIG", "DROP", "PLAIN"}) {
    TUpdater updater;
    updater.ClientID = client;
    EXPECT_FALSE(updater.CheckForUpdate()) << client;
    EXPECT_EQ(updater.NewVersion, "") << client;
  }
  // A service URL that is not https raises inside the check, which answers false.
  setenv("ZELVAN_SERVICE_URL", "file:///etc", 1);
  TUpdater updater;
  EXPECT_FALSE(updater.CheckForUpdate());
}

TEST_F(UpdateCheckTest, ControllerHandsTheResultToTheMainThread) {
  App();
  THttpsTestServer server;
  server.Trust();
  setenv("ZELVAN_SERVICE_URL", server.BaseURL().c_str(), 1);
  server.SetHandler([](const THttpsRequest&) {
    THttpsReply r;
    r.Body = "[UPDATE]";
    return r;
  });
  TUpdateController controller;
  bool called = false, hasUpdate = false;
  // The reply carries no version, so an empty one is expected. Starting from another value shows
  // that the callback really set it.
  std::string version = "x";
  const auto mainThread = std::this_thread::get_id();
  controller.Start("0123456789ABCDEF0123456789ABCDEF", [&](bool found, const std::string& v) {
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    called = true;
    hasUpdate = found;
    version = v;
    throw std::runtime_error("an unwritable update file");  // stays inside the controller
  });
  // The callback runs on this thread while it processes events, so the loop has to keep doing
  // that. The deadline turns a lost result into a failure instead of a test that hangs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!called && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(called);
  EXPECT_TRUE(hasUpdate);
  EXPECT_EQ(version, "");
}

TEST_F(UpdateCheckTest, StoppingCutsAPendingRequestShortAndDropsItsResult) {
  App();
  THttpsTestServer server;
  server.Trust();
  setenv("ZELVAN_SERVICE_URL", server.BaseURL().c_str(), 1);
  server.SetHandler([](const THttpsRequest&) {
    THttpsReply r;
    r.Body = "[UPDATE]";
    r.DelayMs = 60000;  // far past the stop, however slow the machine
    return r;
  });
  bool called = false;
  // Held by pointer so that the test can destroy it at a chosen moment. That moment must come
  // after the server has seen the request, otherwise nothing would be pending.
  auto controller = std::make_unique<TUpdateController>();
  controller->Start("0123456789ABCDEF0123456789ABCDEF", [&](bool, const std::string&) { called = true; });
  while (server.RequestCount() == 0) std::this_thread::yield();
  // Destruction is the stop. It has to return while the reply is still held back, which the count
  // of replies shows without measuring time.
  controller.reset();
  // The stop ended the request in the middle: the server had not answered yet.
  EXPECT_EQ(server.RepliesSent(), 0) << "the stop waited for the reply";
  // A result already queued for this thread would be delivered here, so the check for the callback
  // comes after it.
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace zelv
