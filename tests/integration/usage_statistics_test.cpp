/*
 * Tests what is reported about a batch, from the record built in memory to the body that a server
 * receives. The StatisticsTest cases fill the list, project and runner by hand and compare flags,
 * error codes and tags bit by bit. StatisticsPostTest adds a local HTTPS server, installs the
 * sender and runs batches over temporary files. Config and the sender's state belong to the whole
 * process, so the fixture resets them before and after each test. Posts go out beside the batch,
 * so requests are counted after WaitForStatisticsPosts.
 */
#include "integration/usage_statistics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "batch/batch_project.h"
#include "batch/batch_runner.h"
#include "batch/batch_runner_console.h"
#include "batch/name_collision_rules.h"
#include "core/config.h"
#include "core/http.h"
#include "core/statistics_hook.h"
#include "https_test_server.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "methods/method_condition.h"
#include "methods/new_name_method.h"
#include "methods/remove_method.h"
#include "test_support.h"

namespace zelv {
namespace {

using test::THttpsReply;
using test::THttpsRequest;
using test::THttpsTestServer;

// Gives look-up by key but loses the order, so a test that cares about order compares the record
// itself. Asking the map for a key that is absent yields an empty string.
std::map<std::string, std::string> AsMap(const TStatisticsRecord& record) {
  return {record.begin(), record.end()};
}

class StatisticsTest : public ::testing::Test {
 protected:
  // The three settings overwritten here feed the feature flags. Fixed like this they contribute
  // just 0x8, for the normal menu size, whatever the configuration was before.
  void SetUp() override {
    ResetUsageStatisticsForTesting();
    saved_ = Config.ProgramAnalytics;
    savedSizing_ = Config.MenuSizing;
    savedHelp_ = Config.HelpGettingStarted;
    savedDark_ = Config.DarkModeActive;
    Config.MenuSizing = "normal";
    Config.HelpGettingStarted = false;
    Config.DarkModeActive = false;
  }
  // Posts still under way are waited for first, because the steps after that take away the state
  // and the address they work with. Removing the sender keeps later batches in the same process
  // from reporting.
  void TearDown() override {
    WaitForStatisticsPosts();
    SetBatchStatisticsSender(nullptr);
    ResetUsageStatisticsForTesting();
    Config.ProgramAnalytics = saved_;
    Config.MenuSizing = savedSizing_;
    Config.HelpGettingStarted = savedHelp_;
    Config.DarkModeActive = savedDark_;
    unsetenv("ZELVAN_SERVICE_URL");
  }
  TRenInfo* AddItem(std::string path, int32_t code = 100, uint32_t osError = 0) {
    // A list refuses a path it already holds, so the short path gets the current count as a
    // suffix: /x0 in an empty list, then /x1.
    if (path == "/x") path += std::to_string(list_.Count());
    TRenInfo* item = list_.Add(std::make_unique<TRenInfo>(path, true));
    item->ErrorCode = code;
    item->OSErrorCode = osError;
    return item;
  }
  uint8_t saved_ = tsUnknown;
  std::string savedSizing_;
  bool savedHelp_ = true, savedDark_ = false;
  TBatchList list_;
  TBatchProject project_;
};

TEST_F(StatisticsTest, RecordOfACraftedRun) {
  TRenInfo* image = AddItem("/secret/holiday.jpg");
  image->IsImage = true;
  image->PairFollower = true;
  AddItem("/secret/failed.mp4", 101, 13)->IsVideo = true;
  // Unchecked items stay out of the record, which is why four items give an itemcount of 3.
  TRenInfo* unchecked = AddItem("/secret/unchecked.pdf", 105);
  unchecked->Checked = false;
  unchecked->IsDocument = true;
  AddItem("/secret/exists.txt", 105)->AddedByWatchFolder = true;
  auto name = std::make_unique<TBatchMethodNewName>();
  name->Condition->Active = true;
  // Read before the move below, which leaves name empty.
  const int32_t nameBit = name->GetTypeBit();
  project_.Methods.push_back(std::move(name));
  auto inactive = std::make_unique<TBatchMethodRemove>();
  // An inactive method is left out, so methodcount is 1 and methods holds the other method's bit
  // alone.
  inactive->Active = false;
  project_.Methods.push_back(std::move(inactive));
  project_.BatchMode = bmCopy;
  project_.FileMode = true;
  project_.PairRename = false;
  project_.SetNameCollisionRule(std::make_unique<TNameCollisionRuleAppendNumber>());
  TBatchRunner runner(&project_);
  runner.Items = &list_;
  // The runner is never run here, so the totals it would gather are set by hand and must turn up
  // as errorcount and runtime.
  runner.FailedCount = 2;
  runner.ElapsedTicks = 1234;
  MarkStatisticsListLoaded();
  SetStatisticsThumbnailMode(true, false);
  SetStatisticsThumbnailMode(false, true);  // replaces the pair

  TStatisticsRecord record = TUsageStatistics::BuildRecord(runner);
  std::vector<std::string> names;
  for (auto& [key, value] : record) {
    names.push_back(key);
    // The session and the running time differ between runs. They are replaced by fixed words so
    // that the whole record, order included, can be compared at once.
    if (key == "session_id") {
      EXPECT_EQ(value.size(), 36u);
      value = "<session>";
    }
    if (key == "program_runtime") value = "<seconds>";
  }
  // The ".txt" item is a document by its extension.
  const uint64_t flags = 0x2 | 0x8 | 0x40 | 0x80000 | 0x100000 | 0x100 | 0x2000 | 0x200 | 0x400 | 0x20000;
  // Of the flags, 0x2 is file mode, 0x8 the menu size and 0x40 the active condition. The checked
  // items add 0x100, 0x200, 0x400, 0x2000 and 0x20000, and the list and thumbnail marks add
  // 0x80000 and 0x100000. An error code sets the bit of its distance from 100, so 101 and 105 give
  // 2 + 32 = 34.
  const TStatisticsRecord expected = {
      {"stattype", "batch"}, {"ver", "4260000"}, {"lang", "en"}, {"os", "3"}, {"session_id", "<session>"},
      {"batchmode", "2"}, {"featureflags", std::to_string(flags)}, {"namecollisionrule", "3"},
      {"errorcount", "2"}, {"errorcodes", std::to_string((1u << 1) | (1u << 5))}, {"oserrorcode", "13"},
      {"itemcount", "3"}, {"runtime", "1234"}, {"methodcount", "1"}, {"methods", std::to_string(nameBit)},
      {"tags_0", "0"}, {"tags_1", "0"}, {"tags_2", "0"}, {"program_runtime", "<seconds>"},
  };
  EXPECT_EQ(record, expected);
  // The session stays for the run.
  const std::string session = AsMap(TUsageStatistics::BuildRecord(runner))["session_id"];
  EXPECT_EQ(session, AsMap(TUsageStatistics::BuildRecord(runner))["session_id"]);
}

TEST_F(StatisticsTest, FeatureFlagTables) {
  TBatchRunner plain(&project_);
  TBatchRunnerConsole console(&project_);
  // With file mode and pairs off, the menu size is the only source of bits, so the loop can
  // compare the whole value. The size is matched whatever its case.
  project_.FileMode = false;
  project_.PairRename = false;
  const struct {
    const char* sizing;
    uint64_t bits;
  } sizings[] = {{"normal", 0x8}, {"NORMAL", 0x8}, {"compact", 0x10}, {"", 0x10}, {"SuperCompact", 0x20}};
  for (const auto& s : sizings) {
    Config.MenuSizing = s.sizing;
    EXPECT_EQ(TUsageStatistics::GetFeatureFlags(plain, false), s.bits) << s.sizing;
  }
  Config.MenuSizing = "normal";
  // The menu size accounts for 0x8, so 0x1 comes from the console runner and 0x40 from the second
  // argument.
  EXPECT_EQ(TUsageStatistics::GetFeatureFlags(console, true), 0x1u | 0x8 | 0x40);
  // File mode adds 0x2. The three other switches turned on here add 0x4, 0x8000 and 0x10000
  // between them.
  project_.FileMode = true;
  project_.PairRename = true;
  Config.HelpGettingStarted = true;
  Config.DarkModeActive = true;
  EXPECT_EQ(TUsageStatistics::GetFeatureFlags(plain, false), 0x2u | 0x4 | 0x8 | 0x8000 | 0x10000);

  const struct {
    bool TRenInfo::*field;
    uint64_t bit;
  } items[] = {{&TRenInfo::IsImage, 0x100},        {&TRenInfo::IsVideo, 0x200},       {&TRenInfo::IsDocument, 0x400},
               {&TRenInfo::ExifToolLoaded, 0x800}, {&TRenInfo::PairFollower, 0x2000}, {&TRenInfo::DuplicateTarget, 0x4000},
               {&TRenInfo::AddedByWatchFolder, 0x20000}};
  for (const auto& c : items) {
    // A path with an extension could set a kind by itself, as the .txt item in the crafted run
    // does. A new item for each row keeps the bits of one field from mixing with the next.
    TRenInfo item("/a/no-extension", true);
    item.IsAudio = true;  // sets no bit
    item.*(c.field) = true;
    EXPECT_EQ(TUsageStatistics::GetItemFeatureFlags(item), c.bit);
  }
}

TEST_F(StatisticsTest, ErrorCodeBitsAndTheMostFrequentSystemError) {
  // OK statuses and codes outside 100..163 set no bit; 101 with a system error counts it.
  for (int32_t code : {100, 115, 128, 164, 0, 99}) AddItem("/x", code);
  // The last code in the range takes the highest bit: 163 - 100 = 63. The expected value therefore
  // needs a 64-bit shift.
  AddItem("/x", 163);
  // The system errors alternate so that 5 and 32 both end at two, with 5 getting there first.
  AddItem("/x", 101, 5);
  AddItem("/x", 101, 32);
  AddItem("/x", 101, 5);
  AddItem("/x", 101, 32);
  AddItem("/x", 102, 99);  // not 101: its system error does not count
  AddItem("/x", 102, 99);
  AddItem("/x", 102, 99);
  TBatchRunner runner(&project_);
  runner.Items = &list_;
  auto record = AsMap(TUsageStatistics::BuildRecord(runner));
  EXPECT_EQ(record["errorcodes"], std::to_string((uint64_t(1) << 63) | (1u << 1) | (1u << 2)));
  EXPECT_EQ(record["oserrorcode"], "5");  // a tie keeps the code that reached the count first
  // The third 32 breaks the tie, three against two. The runner points at the list, so a record
  // built again sees the new item.
  AddItem("/x", 101, 32);
  record = AsMap(TUsageStatistics::BuildRecord(runner));
  EXPECT_EQ(record["oserrorcode"], "32");
}

TEST_F(StatisticsTest, TagBits) {
  // The count and one id near each end are fixed, so a name slipped in between them shows up here.
  EXPECT_EQ(StatisticsTagNames().size(), 131u);
  EXPECT_EQ(StatisticsTagId("inc nr"), 1);
  EXPECT_EQ(StatisticsTagId("exe description"), 129);
  // Names missing from the table share word 0, bit 0. The match is exact: artist2, Name with a
  // capital and a user's own field all land there.
  const struct {
    const char* name;
    int word;
    int bit;
  } cases[] = {{"inc nr", 0, 1},   {"sec", 0, 46},          {"unixtimestamp created", 0, 56}, {"exiftool", 1, 3},
               {"-", 1, 7},        {"project", 2, 4},       {"named counter", 2, 5},          {"artist2", 0, 0},
               {"Name", 0, 0},     {"my private field", 0, 0}};
  for (const auto& c : cases) {
    uint64_t tags[3] = {0, 0, 0};
    MarkUsedTag(c.name, tags);
    // All three words are compared, so a bit set in the wrong word fails as well as a missing one.
    for (int w = 0; w < 3; ++w) EXPECT_EQ(tags[w], w == c.word ? uint64_t(1) << c.bit : 0u) << c.name;
  }
}

class StatisticsPostTest : public StatisticsTest {
 protected:
  void SetUp() override {
    // The base must go first, because it resets the statistics state that InstallUsageStatistics
    // then builds on. Its TearDown serves this class too and waits for posts while server_ still
    // exists.
    StatisticsTest::SetUp();
    server_.Trust();
    setenv("ZELVAN_SERVICE_URL", server_.BaseURL().c_str(), 1);
    InstallUsageStatistics();
    for (const char* n : {"Private Holiday.jpg", "Second File.txt"}) {
      test::WriteFile(dir_ / n, "x");
      list_.Add(std::make_unique<TRenInfo>(dir_ / n, true))->LoadFileInfo();
    }
    auto method = std::make_unique<TBatchMethodNewName>();
    // The mask mixes a known tag with a field name made up by a user, which must not appear in
    // what is sent.
    method->Mask = "<name>-<my private field>";
    project_.Methods.push_back(std::move(method));
  }
  // Returns after the post has ended, so a test can look at the server's requests straight away.
  void RunBatch(bool test) {
    TBatchRunner runner(&project_);
    runner.Items = &list_;
    runner.Run(test);
    WaitForStatisticsPosts();
  }
  THttpsTestServer server_;
  test::TempDir dir_;
};

TEST_F(StatisticsPostTest, RealBatchPostsOneRecordWithoutNames) {
  Config.ProgramAnalytics = tsTrue;
  RunBatch(false);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Method, "POST");
  EXPECT_EQ(requests[0].Target, "/program-analytics");
  const std::string& body = requests[0].Body;
  // Searching backwards from position 0 tests for a prefix. It stops before the session's value,
  // which is different each time.
  EXPECT_EQ(body.rfind("stattype=batch&ver=4260000&lang=en&os=3&session_id=", 0), 0u) << body;
  // The & on both sides keeps the text from matching a longer number such as 20 or the end of
  // another key.
  EXPECT_NE(body.find("&itemcount=2&"), std::string::npos) << body;
  // <name> is id 4; the private field counts as an unknown tag.
  EXPECT_NE(body.find("&tags_0=" + std::to_string((1u << 4) | 1u) + "&tags_1=0&tags_2=0&"), std::string::npos) << body;
  const std::string folder = dir_.Path();
  // The names are searched for in pieces, since form encoding would change the blank in "Private
  // Holiday.jpg" and hide a match of the whole.
  for (const std::string& secret : {std::string("Private"), std::string("Holiday"), std::string("Second"),
                                    std::string("private"), std::string("field"), std::string("name-"),
                                    std::string("jpg"), folder})
    EXPECT_EQ(body.find(secret), std::string::npos) << secret;
}

TEST_F(StatisticsPostTest, NothingForATestBatchOrWithoutConsent) {
  Config.ProgramAnalytics = tsTrue;
  RunBatch(true);
  // Only tsTrue permits sending; a question not yet answered counts like a refusal.
  for (uint8_t choice : {tsFalse, tsUnknown}) {
    Config.ProgramAnalytics = choice;
    RunBatch(false);
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(StatisticsPostTest, AnErrorSwitchesSendingOffButNoAnswerDoesNot) {
  Config.ProgramAnalytics = tsTrue;
  // Unreachable: a port nobody listens on.
  setenv("ZELVAN_SERVICE_URL", "https://127.0.0.1:1", 1);
  RunBatch(false);
  // A refused connection is no answer, and that leaves sending on for the next batch.
  EXPECT_FALSE(IsStatisticsDisabled());
  // An address without https is an error rather than silence, so this batch switches sending off.
  setenv("ZELVAN_SERVICE_URL", "http://127.0.0.1:1", 1);
  RunBatch(false);
  EXPECT_TRUE(IsStatisticsDisabled());
  // The address works again, yet nothing arrives: the switch stays off for later batches.
  setenv("ZELVAN_SERVICE_URL", server_.BaseURL().c_str(), 1);
  RunBatch(false);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(StatisticsPostTest, StoppingAtExitCutsASlowPostShort) {
  Config.ProgramAnalytics = tsTrue;
  server_.SetHandler([](const THttpsRequest&) {
    THttpsReply r;
    r.DelayMs = 60000;  // far past the stop, however slow the machine
    return r;
  });
  // Run directly, as RunBatch would wait for the post and so for the delayed reply. The stop must
  // also come after the request has reached the server, or there would be no post to cut short.
  TBatchRunner runner(&project_);
  runner.Items = &list_;
  runner.Run(false);
  while (server_.RequestCount() == 0) std::this_thread::yield();
  StopUsageStatistics();
  // The stop ended the post in the middle: the server had not answered yet.
  EXPECT_EQ(server_.RepliesSent(), 0) << "the stop waited for the reply";
}

}  // namespace
}  // namespace zelv
