/*
 * Builds one record of counts and bit sets from a batch and posts it to the analytics endpoint on
 * a thread of its own. InstallUsageStatistics registers the hook that calls BuildRecord and then
 * StartStatisticsThread, which gives the thread its own copy of the record. State() holds the
 * session, the window's flags and the off switch; Posters() holds the threads. StopUsageStatistics
 * has to run before the program ends, since destroying a std::thread that was not joined ends the
 * process abruptly.
 */
#include "integration/usage_statistics.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "batch/batch_project.h"
#include "batch/batch_runner.h"
#include "batch/batch_runner_console.h"
#include "batch/name_collision_rules.h"
#include "core/config.h"
#include "core/http.h"
#include "core/lang.h"
#include "core/service_url.h"
#include "core/statistics_hook.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "core/version.h"
#include "integration/update_check.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "methods/batch_method.h"
#include "methods/method_condition.h"
#include "platform/system.h"
#include "tags/prepared_tags.h"

namespace zelv {

namespace {

struct TStatisticsState {
  std::string SessionID;  // main thread
  uint64_t WindowFlags = 0;
  uint64_t StartTick = 0;
  // Atomic because a posting thread sets it when PostRecord catches an exception; the other fields
  // have no such protection and must stay on one thread.
  std::atomic<bool> Disabled{false};
};

TStatisticsState& State() {
  static TStatisticsState state;
  return state;
}

// The posting threads: started on the main thread, each ends after one post; the program joins
// what is left when it ends.
struct TPoster {
  std::thread Thread;
  std::atomic<bool> Done{false};
};

struct TPosters {
  std::mutex Mutex;
  // Held by pointer, so the address a thread uses for its Done flag stays valid while the vector
  // grows or shrinks.
  std::vector<std::unique_ptr<TPoster>> Running;
  std::atomic<bool> Abort{false};

  // Moves the finished posters, or the whole list, out under the lock and joins them after
  // releasing it, so a slow post does not hold the mutex. The joins also come before the posters
  // are destroyed, because a running thread still writes its Done flag.
  void Reap(bool all) {
    std::vector<std::unique_ptr<TPoster>> finished;
    {
      std::lock_guard<std::mutex> lock(Mutex);
      for (auto it = Running.begin(); it != Running.end();) {
        if (all || (*it)->Done) {
          finished.push_back(std::move(*it));
          it = Running.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& poster : finished)
      if (poster->Thread.joinable()) poster->Thread.join();
  }
};

TPosters& Posters() {
  static TPosters posters;
  return posters;
}

const std::unordered_map<std::string, int>& TagIds() {
  static const std::unordered_map<std::string, int> ids = [] {
    std::unordered_map<std::string, int> map;
    const auto& names = StatisticsTagNames();
    for (size_t i = 0; i < names.size(); ++i) map.emplace(names[i], static_cast<int>(i) + 1);
    return map;
  }();
  return ids;
}

void PostRecord(const TStatisticsRecord& record) {
  try {
    THttpLimits limits;
    limits.MaxBodyBytes = kServiceReplyCap;
    limits.Abort = &Posters().Abort;
    PostText(ServiceBaseURL() + "/program-analytics", FormBody(record), limits);
  } catch (...) {
    // An exception leaving the thread would end the program, so it stops here and turns off later
    // posts instead.
    DisableStatistics();
  }
}

}  // namespace

int StatisticsTagId(const std::string& name) {
  auto it = TagIds().find(name);
  return it == TagIds().end() ? 0 : it->second;
}

void MarkUsedTag(const std::string& name, uint64_t tags[3]) {
  const int id = StatisticsTagId(name);
  // Three words of 63 bits hold ids 0 to 188, and bit 63 stays clear. Id 62 is bit 62 of word 0,
  // id 63 is bit 0 of word 1 and id 131 is bit 5 of word 2. An unknown tag has id 0 and sets bit 0
  // of word 0.
  if (id < 189) tags[id / 63] |= uint64_t(1) << (id % 63);
}

uint64_t TUsageStatistics::GetFeatureFlags(const TBatchRunner& runner, bool anyCondition) {
  uint64_t flags = 0;
  if (dynamic_cast<const TBatchRunnerConsole*>(&runner)) flags |= 0x1;
  if (runner.Project) {
    if (runner.Project->FileMode) flags |= 0x2;
    if (runner.Project->PairRename) flags |= 0x4;
  }
  // Exactly one of the three sizing bits gets set; a value other than "normal" and "supercompact"
  // counts as 0x10.
  const std::string sizing = LowerCaseAscii(Config.MenuSizing);
  if (sizing == "normal")
    flags |= 0x8;
  else if (sizing == "supercompact")
    flags |= 0x20;
  else
    flags |= 0x10;
  if (anyCondition) flags |= 0x40;
  if (Config.IsPortable()) flags |= 0x80;
  if (Config.HelpGettingStarted) flags |= 0x8000;
  if (Config.DarkModeActive) flags |= 0x10000;
  return flags | State().WindowFlags;
}

// These bits must stay distinct from those of GetFeatureFlags and the window, because BuildRecord
// merges them into one number. There, a set bit means that at least one checked item had the
// property.
uint64_t TUsageStatistics::GetItemFeatureFlags(const TRenInfo& item) {
  uint64_t flags = 0;
  if (item.IsImage) flags |= 0x100;
  if (item.IsVideo) flags |= 0x200;
  if (item.IsDocument) flags |= 0x400;
  if (item.ExifToolLoaded) flags |= 0x800;
  if (dynamic_cast<const TExifToolMeta*>(item.MetaReader.get())) flags |= 0x1000;
  if (item.PairFollower) flags |= 0x2000;
  if (item.DuplicateTarget) flags |= 0x4000;
  if (item.AddedByWatchFolder) flags |= 0x20000;
  return flags;
}

TStatisticsRecord TUsageStatistics::BuildRecord(const TBatchRunner& runner) {
  uint64_t itemFlags = 0, errorCodes = 0;
  int64_t itemCount = 0;
  std::map<uint32_t, int64_t> osErrors;
  uint32_t bestOSError = 0;
  int64_t bestCount = 0;
  if (runner.Items) {
    for (int32_t i = 0; i < runner.Items->Count(); ++i) {
      const TRenInfo& item = *runner.Items->GetItem(i);
      if (!item.Checked) continue;
      ++itemCount;
      itemFlags |= GetItemFeatureFlags(item);
      // Codes 100 to 163 map to bits 0 to 63, so code 101 adds the value 2. The range check also
      // keeps the shift below 64, from where it would be undefined.
      if (!IsStatusOK(item.ErrorCode) && item.ErrorCode >= 100 && item.ErrorCode <= 163)
        errorCodes |= uint64_t(1) << (item.ErrorCode - 100);
      if (item.ErrorCode == 101 && item.OSErrorCode != 0) {
        // Finds the most frequent system error while counting. Only a higher count replaces the
        // best one, so a tie keeps the code that got there first: 13, 2, 2, 13 gives 2.
        const int64_t count = ++osErrors[item.OSErrorCode];
        if (count > bestCount) {
          bestCount = count;
          bestOSError = item.OSErrorCode;
        }
      }
    }
  }
  int64_t methodCount = 0;
  uint64_t methodSet = 0;
  bool anyCondition = false;
  if (runner.Project) {
    for (const auto& method : runner.Project->Methods) {
      if (!method->Active) continue;
      ++methodCount;
      // The cast to 32 bits before widening keeps a negative type bit from filling the upper half.
      // Two active methods of one type add 2 to methodCount but set the same bit.
      methodSet |= static_cast<uint32_t>(method->GetTypeBit());
      if (method->Condition && method->Condition->Active) anyCondition = true;
    }
  }
  uint64_t tags[3] = {0, 0, 0};
  for (const std::string& name : GetUsedTags()) MarkUsedTag(name, tags);
  std::string lang = TLang::CurrentLanguage();
  if (lang.empty()) lang = "en";
  TStatisticsState& state = State();
  // Made with the first record and then reused, so the records of one run share it; a GUID's
  // surrounding braces are cut off.
  if (state.SessionID.empty()) {
    std::string guid = platform::CreateGuid();
    if (guid.size() >= 2 && guid.front() == '{' && guid.back() == '}') guid = guid.substr(1, guid.size() - 2);
    state.SessionID = guid;
  }
  const uint64_t now = platform::GetTickCount();
  // The comparison keeps the unsigned subtraction from wrapping to a huge run time when the start
  // tick lies after now.
  const uint64_t runSeconds = now >= state.StartTick ? (now - state.StartTick) / 1000 : 0;
  const int32_t rule = runner.Project ? runner.Project->NameCollisionRule().GetRuleNumber() : 0;
  TStatisticsRecord record = {
      {"stattype", "batch"},
      {"ver", std::to_string(kProgramVersion)},
      {"lang", lang},
      {"os", std::to_string(kStatisticsOS)},
      {"session_id", state.SessionID},
      {"batchmode", std::to_string(runner.Project ? runner.Project->BatchMode : 0)},
      {"featureflags", std::to_string(GetFeatureFlags(runner, anyCondition) | itemFlags)},
      {"namecollisionrule", std::to_string(rule)},
      {"errorcount", std::to_string(runner.FailedCount)},
      {"errorcodes", std::to_string(errorCodes)},
      {"oserrorcode", std::to_string(bestOSError)},
      {"itemcount", std::to_string(itemCount)},
      {"runtime", std::to_string(static_cast<uint32_t>(runner.ElapsedTicks))},
      {"methodcount", std::to_string(methodCount)},
      {"methods", std::to_string(methodSet)},
      {"tags_0", std::to_string(tags[0])},
      {"tags_1", std::to_string(tags[1])},
      {"tags_2", std::to_string(tags[2])},
      {"program_runtime", std::to_string(runSeconds)},
  };
  return record;
}

void MarkStatisticsListLoaded() { State().WindowFlags |= kFeatureListLoaded; }

void SetStatisticsThumbnailMode(bool listThumbnails, bool grid) {
  uint64_t& flags = State().WindowFlags;
  // Both bits are cleared first, so the flags show the latest mode and not every mode used so far.
  flags &= ~(kFeatureListThumbnails | kFeatureThumbnailGrid);
  if (listThumbnails) flags |= kFeatureListThumbnails;
  if (grid) flags |= kFeatureThumbnailGrid;
}

uint64_t StatisticsWindowFlags() { return State().WindowFlags; }

void SetStatisticsStartTick(uint64_t tick) { State().StartTick = tick; }

void StartStatisticsThread(const TStatisticsRecord& record) {
  if (State().Disabled) return;
  TPosters& posters = Posters();
  // Reap locks the same non-recursive mutex, so it has to finish before the lock below is taken.
  posters.Reap(false);
  if (posters.Abort) return;  // the program is ending
  auto poster = std::make_unique<TPoster>();
  TPoster* raw = poster.get();
  // The thread is set under the lock that a reap takes, so no reap sees the poster without it.
  const std::lock_guard<std::mutex> lock(posters.Mutex);
  posters.Running.push_back(std::move(poster));
  try {
    raw->Thread = std::thread([raw, record] {
      PostRecord(record);
      raw->Done = true;
    });
  } catch (...) {
    // The poster stays in the list without a thread; Done lets the next Reap drop it, and the
    // joinable test there skips the join.
    raw->Done = true;  // nothing to wait for
    throw;
  }
}

void DisableStatistics() { State().Disabled = true; }

bool IsStatisticsDisabled() { return State().Disabled; }

void InstallUsageStatistics() {
  SetStatisticsStartTick(platform::GetTickCount());
  SetBatchStatisticsSender([](const TBatchRunner& runner) { StartStatisticsThread(TUsageStatistics::BuildRecord(runner)); });
}

void StopUsageStatistics() {
  // Abort is set first, so that running posts can end early and StartStatisticsThread refuses new
  // ones while the join waits for the rest.
  Posters().Abort = true;
  Posters().Reap(true);
}

void WaitForStatisticsPosts() { Posters().Reap(true); }

void ResetUsageStatisticsForTesting() {
  StopUsageStatistics();
  // Cleared only after the old threads are joined, so they still see the abort, and new posts can
  // start again. StartTick keeps its value.
  Posters().Abort = false;
  TStatisticsState& state = State();
  state.SessionID.clear();
  state.WindowFlags = 0;
  state.Disabled = false;
}

}  // namespace zelv
