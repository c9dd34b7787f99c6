// File times as local date-times. Linux keeps no settable creation time: the birth time is read
// where the file system records one (else 0) and is never written.
#pragma once

#include <string>

#include "platform/date_time.h"

namespace zelv::platform {

struct TFileTimes {
  TDateTime Created = 0;   // birth time, 0 when the file system does not record one
  TDateTime Accessed = 0;
  TDateTime Modified = 0;
};

// Reads the times of a file or folder (links followed); false with the last error on failure.
bool GetFileTimes(const std::string& path, TFileTimes& times);
// Sets access and modification times; a value of 0 or below leaves that time unchanged.
// False with the last error on failure.
bool SetFileTimes(const std::string& path, TDateTime accessed, TDateTime modified);
// Whether the creation time can be set on this platform (it cannot on Linux).
constexpr bool CanSetCreationTime() { return false; }

}  // namespace zelv::platform
