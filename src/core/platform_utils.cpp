/*
 * Wraps the platform layer's file operations for callers that show results to a user. The time
 * setters and the trash check that the path exists and turn failures into exceptions with readable
 * messages, while copying and listing report failure by returning false. Both time setters end in
 * SetTimesOrThrow. The folder listing filters entries through IsExcludedPath, whose answer comes
 * from a test hook, and then sorts them.
 */
#include "core/platform_utils.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "core/date_utils.h"
#include "core/text_utils.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/test_hook.h"

namespace zelv {

namespace {

// Throws "Could not change timestamp", with the reason when the file system cannot keep the time.
void SetTimesOrThrow(const std::string& path, TDateTime accessed, TDateTime modified) {
  TDateTime kept = 0;
  if (platform::SetFileTimes(path, accessed, modified, &kept)) return;
  // Only EOVERFLOW gets the longer message, which needs the time that SetFileTimes left in kept.
  if (platform::LastErrorCode() != EOVERFLOW) throw Exception("Could not change timestamp");
  // One time is named even when both were asked for: modified if it is above 0, otherwise
  // accessed.
  const TDateTime wanted = modified > 0 ? modified : accessed;
  throw Exception("Could not change timestamp: the file system cannot keep " + DateTimeToText(wanted) +
                  " (it would keep " + DateTimeToText(kept) + ")");
}

}  // namespace

uint64_t TPlatformUtils::GetTickCount() { return platform::GetTickCount(); }

namespace {
platform::TTestHook<const std::string&, bool&> gExcludedPathHook;
}  // namespace

bool TPlatformUtils::IsExcludedPath(const std::string& path) {
  // No folder is hidden from the folder trees on this platform.
  bool excluded = false;
  // With no hook set, excluded keeps its false.
  gExcludedPathHook(path, excluded);
  return excluded;
}

void TPlatformUtils::SetExcludedPathHookForTesting(std::function<void(const std::string& path, bool& excluded)> hook) {
  gExcludedPathHook.Set(std::move(hook));
}

bool TPlatformUtils::ListForFolderTree(const std::string& folder, bool files, std::vector<platform::TDirEntry>& entries) {
  entries.clear();
  const std::string base = platform::IncludeTrailingSlash(folder);
  std::vector<platform::TDirEntry> listed;
  const bool ok = platform::ListDirectoryEach(folder, [&](platform::TDirEntry& entry) {
    if ((entry.IsDir || files) && !IsExcludedPath(platform::IncludeTrailingSlash(base + entry.Name)))
      listed.push_back(std::move(entry));
    return true;
  });
  // Entries were gathered in listed, so a listing that fails halfway still leaves the caller's
  // vector empty.
  if (!ok) return false;
  // The system gives the names in no order of its own: a plain order first makes the natural
  // one the same for the same names, however they came.
  std::sort(listed.begin(), listed.end(),
            [](const platform::TDirEntry& a, const platform::TDirEntry& b) { return a.Name < b.Name; });
  // The partition must be stable, or the name order just made would be lost within each group.
  std::stable_partition(listed.begin(), listed.end(), [](const platform::TDirEntry& entry) { return entry.IsDir; });
  // The index of the first entry that is no folder, or listed.size() when there are only folders.
  // Two folders and three files give 2, so the ranges below are [0, 2) and [2, 5).
  const auto folders = static_cast<size_t>(
      std::find_if(listed.begin(), listed.end(), [](const platform::TDirEntry& entry) { return !entry.IsDir; }) -
      listed.begin());
  entries.reserve(listed.size());
  for (const auto& [first, last] : {std::pair<size_t, size_t>{0, folders}, {folders, listed.size()}}) {
    std::vector<std::string> names;
    names.reserve(last - first);
    for (size_t i = first; i < last; ++i) names.push_back(listed[i].Name);
    // NaturalOrder numbers the names from 0 within their group, so first is added to reach the
    // entry in listed. The names were copied beforehand, which leaves the entries free to be moved
    // out.
    for (const uint32_t i : NaturalOrder(names)) entries.push_back(std::move(listed[first + i]));
  }
  return true;
}

bool TPlatformUtils::CopyFile(const std::string& source, const std::string& target) {
  return platform::CopyFileNoReplace(source, target, true);
}

bool TPlatformUtils::CanSetCreationTime() { return platform::CanSetCreationTime(); }

void TPlatformUtils::SetFileTimes(const std::string& path, TDateTime /*created*/, TDateTime accessed,
                                  TDateTime modified) {
  if (!platform::PathExists(path)) throw Exception("Could not open file");
  SetTimesOrThrow(path, accessed, modified);
}

void TPlatformUtils::SetFolderTimes(const std::string& path, TDateTime /*created*/, TDateTime modified) {
  if (!platform::PathExists(path)) throw Exception("Could not open path");
  // The 0 stands for the access time and leaves it unchanged.
  SetTimesOrThrow(path, 0, modified);
}

void TPlatformUtils::MoveToRecycleBin(const std::string& path) {
  if (!platform::PathExists(path)) throw Exception("File or directory does not exist: " + path);
  std::string error;
  if (!platform::MoveToTrash(path, error)) {
    // The code alone tells the user nothing: the reason goes first.
    throw Exception("Failed to move file to Trash: " + error + ". Error code: " +
                    std::to_string(platform::LastErrorCode()));
  }
}

int64_t DateTimeToFileTimeUTC(TDateTime value, bool isLocal) {
  const TDateTime utc = isLocal ? LocalToUTC(value) : value;
  const TDateParts p = DecodeDateTime(utc);
  // Whole seconds and milliseconds are scaled separately in integers, which keeps floating-point
  // error out of the result. For 1 second and 500 milliseconds after 1970-01-01 UTC, 11644473601 *
  // 10000000 + 500 * 10000 gives 116444736015000000.
  const int64_t seconds = UTCDateTimeToUnix(utc);
  // 1601-01-01 to 1970-01-01 is 11644473600 seconds.
  return (seconds + 11644473600LL) * 10000000LL + static_cast<int64_t>(p.Millisecond) * 10000LL;
}

}  // namespace zelv
