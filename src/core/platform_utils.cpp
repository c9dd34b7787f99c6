#include "core/platform_utils.h"

#include <string>

#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/system.h"

namespace zelv {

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
  if (!platform::SetFileTimes(path, accessed, modified)) throw Exception("Could not change timestamp");
}

void TPlatformUtils::SetFolderTimes(const std::string& path, TDateTime /*created*/, TDateTime modified) {
  if (!platform::PathExists(path)) throw Exception("Could not open path");
  const bool ok = platform::SetFileTimes(path, 0, modified);
  platform::SetLastErrorCode(0);
  if (!ok) throw Exception("Could not change timestamp");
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
