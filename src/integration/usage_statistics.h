// Anonymous usage statistics: after a real batch, one record of counts and bit sets (never a
// name, path or text) is posted in the background when the user agreed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zelv {

class TBatchRunner;
class TRenInfo;

// The "os" value the endpoint files Linux records under.
constexpr int kStatisticsOS = 3;
constexpr size_t kStatisticsTagCount = 131;

// Feature flags the window sets.
constexpr uint64_t kFeatureListThumbnails = 0x40000;
constexpr uint64_t kFeatureThumbnailGrid = 0x80000;
constexpr uint64_t kFeatureListLoaded = 0x100000;

using TStatisticsRecord = std::vector<std::pair<std::string, std::string>>;

const std::array<const char*, kStatisticsTagCount>& StatisticsTagNames();
// 1 to 131 for a known tag name (compared exactly), 0 for any other.
int StatisticsTagId(const std::string& name);
// Sets the tag's bit (id mod 63) of word (id div 63).
void MarkUsedTag(const std::string& name, uint64_t tags[3]);

class TUsageStatistics {
 public:
  static uint64_t GetFeatureFlags(const TBatchRunner& runner, bool anyCondition);
  static uint64_t GetItemFeatureFlags(const TRenInfo& item);
  // The record of a finished real batch, fields in the endpoint's order.
  static TStatisticsRecord BuildRecord(const TBatchRunner& runner);
};

void MarkStatisticsListLoaded();
void SetStatisticsThumbnailMode(bool listThumbnails, bool grid);
uint64_t StatisticsWindowFlags();
// The start of the program's run time ("program_runtime").
void SetStatisticsStartTick(uint64_t tick);

// Posts the record on a worker thread unless sending is off for this run.
void StartStatisticsThread(const TStatisticsRecord& record);
// Sending stays off until the program ends (a post that raised an error).
void DisableStatistics();
bool IsStatisticsDisabled();

// Installs the batch runner's statistics hook and starts the run-time clock.
void InstallUsageStatistics();
// Cuts running posts short and joins their threads; called once the window is gone.
void StopUsageStatistics();
// Waits until every started post has ended (tests).
void WaitForStatisticsPosts();
// Tests: forget the session, the window's flags and the disabled state.
void ResetUsageStatisticsForTesting();

}  // namespace zelv
