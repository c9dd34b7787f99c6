#include "core/platform_utils.h"

#include <cerrno>
#include <string>

#include "core/date_utils.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/system.h"

namespace zelv {

namespace {

// Throws "Could not change timestamp", with the reason when the file system cannot keep the time.
void SetTimesOrThrow(const std::string& path, TDateTime accessed, TDateTime modified) {
  TDateTime kept = 0;
  if (platform::SetFileTimes(path, accessed, modified, &kept)) return;
  if (platform::LastErrorCode() != EOVERFLOW) throw Exception("Could not change timestamp");
  const TDateTime wanted = modified > 0 ? modified : accessed;
  throw Exception("Could not change timestamp: the file system cannot keep " + DateTimeToText(wanted) +
                  " (it would keep " + DateTimeToText(kept) + ")");
}

}  // namespace

uint64_t TPlatformUtils::GetTickCount() { return platform::GetTickCount(); }

bool TPlatformUtils::IsExcludedPath(const std::string&) {
  // No folder is hidden from the folder trees on this platform.
  return false;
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
  const int64_t seconds = UTCDateTimeToUnix(utc);
  // 1601-01-01 to 1970-01-01 is 11644473600 seconds.
  return (seconds + 11644473600LL) * 10000000LL + static_cast<int64_t>(p.Millisecond) * 10000LL;
}

}  // namespace zelv
