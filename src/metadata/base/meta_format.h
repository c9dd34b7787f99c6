// Number and date texts shared by the readers: rounding that never converts out of range,
// trimmed fixed and shortest decimals with the user's separator, and epoch seconds as the
// fixed "yyyy-mm-dd hh:nn:ss" text without any time-zone conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelv {

// Offsets of the epochs files count from to the Unix epoch, in seconds.
constexpr int64_t kEpoch1904 = -2082844800;   // QuickTime and MP4: 1904-01-01
constexpr int64_t kEpoch1601 = -11644473600;  // Windows FILETIME: 1601-01-01
constexpr int64_t kEpoch2001 = 978307200;     // Matroska: 2001-01-01

// value rounded to the nearest integer, halves to even; none for NaN, infinities and values
// outside the 64-bit range.
std::optional<int64_t> RoundHalfEven(double value);
// value with decimals fixed decimals, halves away from zero at that decimal, trailing zeros and
// a bare point dropped, with the user's decimal separator (29.97, 23.976, 25). Empty for NaN
// and infinities.
std::string FormatFixedTrimmed(double value, int decimals);
// The shortest form with up to 15 significant digits and the user's decimal separator.
std::string FormatShortest(double value);
// seconds counted from an epoch that lies epochToUnix seconds from the Unix epoch, as
// "yyyy-mm-dd hh:nn:ss"; empty outside the years 1601 to 9999.
std::string EpochSecondsToText(int64_t seconds, int64_t epochToUnix);

}  // namespace zelv
