/*
 * Runs RunGPSCacher on items built in memory and checks both ends: the requests that reach a local
 * HTTPS server and what is written into the items. The fixture points the service address at that
 * server through an environment variable, and a handler set by the test makes up the answers. The
 * failure count and Config outlive a run, so they are reset before and after each test. Recorded
 * bodies stay percent-encoded, and the helpers take them apart in that form.
 */
#include "services/gps_cacher.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

#include "core/config.h"
#include "core/service_url.h"
#include "https_test_server.h"
#include "items/ren_info.h"
#include "platform/system.h"

namespace zelv {
namespace {

using test::THttpsReply;
using test::THttpsRequest;

std::vector<std::string> Split(const std::string& text, const std::string& sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at - start));
    if (at == std::string::npos) break;
    start = at + sep.size();
  }
  return out;
}

// The "xy" keys of a recorded request.
std::vector<std::string> KeysOf(const THttpsRequest& req) {
  // Takes everything up to the end of the body, so "xy" has to be the last field, as in
  // "population=4999&xy=...". "%3B" is the encoded semicolon between keys.
  const size_t at = req.Body.find("xy=");
  return at == std::string::npos ? std::vector<std::string>() : Split(req.Body.substr(at + 3), "%3B");
}

THttpsReply Answer(const std::string& body) {
  THttpsReply r;
  r.Body = body;
  return r;
}

// One place per key: City<k of the request>.
THttpsReply PlacesFor(const THttpsRequest& req) {
  // k starts at 0 in each request, so a city number is a place within its request: the last of 71
  // items gets City0, not City70.
  std::string body = "[";
  const auto keys = KeysOf(req);
  for (size_t k = 0; k < keys.size(); ++k)
    body += (k ? "," : "") + std::string(R"({"city":"City)") + std::to_string(k) +
            R"(","state":"S","state_short":"SS","country":"Land","country_short":"LD"})";
  return Answer(body + "]");
}

class GPSCacherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Trust();
    setenv("ZELVAN_SERVICE_URL", server_.BaseURL().c_str(), 1);
    ResetGeoFailuresForTesting();
    Config.GpsPopulationMin = 1000;
  }
  void TearDown() override {
    unsetenv("ZELVAN_SERVICE_URL");
    ResetGeoFailuresForTesting();
    Config.GpsPopulationMin = 1000;
  }
  // n items, each with its own position.
  std::vector<TRenInfo*> Items(size_t n) {
    std::vector<TRenInfo*> out;
    for (size_t i = 0; i < n; ++i) {
      auto item = std::make_unique<TRenInfo>("/photos/p" + std::to_string(i) + ".jpg", true);
      item->GPSParsed = true;
      item->GPSExists = true;
      // One step of i moves the fourth decimal, the last one a key keeps, so the items get
      // different keys: 48.5000, 48.5001 and so on. The "W" below turns 2.25 into -2.2500.
      item->GPSLatDeg = 48.5 + double(i) / 10000;
      item->GPSLatRef = "N";
      item->GPSLngDeg = 2.25;
      item->GPSLngRef = "W";
      item->Index = int32_t(i);
      item->SetError(stOK);
      out.push_back(item.get());
      // owned_ keeps the item alive until the test ends. The returned pointers stay good when the
      // vector grows or Items is called again.
      owned_.push_back(std::move(item));
    }
    return out;
  }

  test::THttpsTestServer server_;
  std::vector<std::unique_ptr<TRenInfo>> owned_;
};

TEST_F(GPSCacherTest, SeventyOnePositionsTakeTwoRequests) {
  server_.SetHandler(PlacesFor);
  auto items = Items(71);
  RunGPSCacher(items);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(KeysOf(requests[0]).size(), 70u);
  EXPECT_EQ(KeysOf(requests[1]).size(), 1u);
  EXPECT_EQ(requests[0].Target, "/geo");
  EXPECT_EQ(requests[0].Body.rfind("xy=48.5000%2C-2.2500%3B48.5001%2C-2.2500%3B", 0), 0u) << requests[0].Body;
  EXPECT_EQ(items[69]->GPSCity.str(), "City69");
  EXPECT_EQ(items[70]->GPSCity.str(), "City0");
  EXPECT_EQ(items[70]->GPSCountryShort.str(), "LD");
  EXPECT_EQ(items[70]->GPSStateShort.str(), "SS");
  EXPECT_TRUE(items[70]->GPSLookedUp);
  EXPECT_EQ(items[70]->ErrorCode, stOK);
}

TEST_F(GPSCacherTest, PopulationIsSentAboveTheDefaultOnly) {
  server_.SetHandler(PlacesFor);
  RunGPSCacher(Items(1));
  Config.GpsPopulationMin = 5000;
  RunGPSCacher(Items(1));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Body, "xy=48.5000%2C-2.2500");
  EXPECT_EQ(requests[1].Body, "population=4999&xy=48.5000%2C-2.2500");
}

TEST_F(GPSCacherTest, AnswerOfTheWrongLengthMarksTheWholeRequest) {
  server_.SetHandler([](const THttpsRequest& req) {
    THttpsReply r = PlacesFor(req);
    // Cutting at the last ",{" leaves 69 places for 70 keys. Which one is missing cannot be told,
    // so none is used, yet this does not count as a service failure.
    r.Body = r.Body.substr(0, r.Body.rfind(",{")) + "]";  // one element short
    return r;
  });
  auto items = Items(70);
  RunGPSCacher(items);
  for (TRenInfo* item : items) {
    EXPECT_EQ(item->ErrorCode, stInvalidGeoResult);
    EXPECT_TRUE(item->GPSLookedUp);
    EXPECT_EQ(item->GPSCity.str(), "");
  }
  EXPECT_EQ(GeoFailureCount(), 0);
}

TEST_F(GPSCacherTest, PerPositionErrorAndCleanedTexts) {
  server_.SetHandler([](const THttpsRequest&) {
    // A zero character ends the text ("Pa"), the other control characters are dropped ("France"),
    // and a city that is not text gives an empty one.
    return Answer(R"([{"city":"Pa\u0000ris","country":"\u0007Fr\u001Bance"},{"error":"Sea"},{"city":7}])");
  });
  auto items = Items(3);
  items[1]->SetError(117);  // an earlier failure is kept
  RunGPSCacher(items);
  EXPECT_EQ(items[0]->GPSCity.str(), "Pa");
  EXPECT_EQ(items[0]->GPSCountry.str(), "France");
  EXPECT_EQ(items[0]->ErrorCode, stOK);
  EXPECT_EQ(items[1]->ErrorCode, 117);
  EXPECT_EQ(items[1]->GPSFailureCode, stInvalidGeoResult);
  EXPECT_EQ(items[1]->GPSFailureDetail.str(), "Sea");
  EXPECT_EQ(items[2]->GPSCity.str(), "");
  EXPECT_TRUE(items[2]->GPSLookedUp);
}

TEST_F(GPSCacherTest, BadAnswersAreFailuresAndNothingOfThemIsApplied) {
  // The fourth body has the right length for two items, but its second element is no object, so
  // the good first one is not used either.
  for (const char* body : {"", "not json", R"({"city":"X"})", R"([{"city":"X"},2])", "[[]]"}) {
    ResetGeoFailuresForTesting();
    server_.SetHandler([body](const THttpsRequest&) { return Answer(body); });
    auto items = Items(2);
    RunGPSCacher(items);
    for (TRenInfo* item : items) {
      EXPECT_EQ(item->ErrorCode, stNoGeoResult) << body;
      EXPECT_EQ(item->GPSCity.str(), "") << body;
      EXPECT_FALSE(item->GPSLookedUp) << body;  // a later batch asks again
    }
    EXPECT_EQ(GeoFailureCount(), 1) << body;
  }
}

TEST_F(GPSCacherTest, AfterTenFailuresNothingIsSent) {
  server_.SetHandler([](const THttpsRequest&) {
    THttpsReply r;
    r.Drop = true;
    return r;
  });
  // Runs 11 and 12 send nothing, yet their items get the same error and the count stays at 10.
  for (int run = 0; run < 12; ++run) {
    auto items = Items(1);
    RunGPSCacher(items);
    EXPECT_EQ(items[0]->ErrorCode, stNoGeoResult);
  }
  EXPECT_EQ(server_.RequestCount(), 10u);
  EXPECT_EQ(GeoFailureCount(), 10);
}

TEST_F(GPSCacherTest, UnreachableServiceSendsOneRequestPerSeventyKeys) {
  setenv("ZELVAN_SERVICE_URL", "https://www.zelvan.invalid", 1);
  auto items = Items(150);
  RunGPSCacher(items);
  // 150 keys make requests of 70, 70 and 10, and each failed one counts once.
  EXPECT_EQ(GeoFailureCount(), 3);
  for (TRenInfo* item : items) EXPECT_EQ(item->ErrorCode, stNoGeoResult);
}

TEST_F(GPSCacherTest, ItemsFromListPositionTenThousandAreNeverSent) {
  server_.SetHandler(PlacesFor);
  auto items = Items(2);
  // The place in the list decides, not the item's Index, which is 0 and 1 here: 9999 is still
  // sent, 10000 is not. Null entries are passed over.
  std::vector<TRenInfo*> list(10001, nullptr);
  list[9999] = items[0];
  list[10000] = items[1];
  RunGPSCacher(list);
  EXPECT_EQ(items[0]->GPSCity.str(), "City0");
  EXPECT_EQ(items[1]->ErrorCode, stInvalidGeoResult);
  EXPECT_TRUE(items[1]->GPSLookedUp);
  ASSERT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(KeysOf(server_.Requests()[0]).size(), 1u);
}

TEST_F(GPSCacherTest, PositionKeysUseAPointWhateverTheLocale) {
  server_.SetHandler(PlacesFor);
  platform::SetDecimalSeparatorOverride(",");
  const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  RunGPSCacher(Items(1));
  if (german) std::setlocale(LC_NUMERIC, "C.UTF-8");
  platform::SetDecimalSeparatorOverride("");
  // Plain rounding to four decimals would give "-0.0000"; the key drops the sign, so tiny values
  // on both sides of zero share one key.
  EXPECT_EQ(GeoPositionKey(-0.00001, 1e6), "0.0000,1000000.0000");
  ASSERT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(server_.Requests()[0].Body, "xy=48.5000%2C-2.2500");
}

}  // namespace
}  // namespace zelv
