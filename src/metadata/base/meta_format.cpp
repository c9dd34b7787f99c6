#include "metadata/base/meta_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/system.h"

namespace zelv {

namespace {

// Numbers are produced with "." whatever the process locale (to_chars ignores it) and then
// take the user's decimal separator, as every value with a fraction does.
std::string WithUserSeparator(std::string text) {
  const size_t dot = text.find('.');
  if (dot != std::string::npos) text.replace(dot, 1, platform::DecimalSeparator());
  return text;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian), and back.
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::optional<int64_t> RoundHalfEven(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // 2^63 is exactly representable; everything below it in magnitude converts.
  if (value >= 9223372036854775808.0 || value < -9223372036854775808.0) return std::nullopt;
  double rounded = std::round(value);
  if (std::fabs(value - std::trunc(value)) == 0.5) rounded = 2.0 * std::round(value / 2.0);
  if (rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(rounded);
}

std::string FormatFixedTrimmed(double value, int decimals) {
  if (!std::isfinite(value)) return {};
  if (decimals < 0) decimals = 0;
  if (decimals > 15) decimals = 15;
  // Halves go away from zero at the decimal asked for; to_chars alone would round the binary
  // value, which sends 0.125 to 0.12.
  const double scale = std::pow(10.0, decimals);
  const double scaled = value * scale;
  if (std::isfinite(scaled) && std::fabs(scaled) < 1e15) value = std::round(scaled) / scale;
  char buf[512];  // the largest double in fixed notation needs 309 digits
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return {};
  std::string text(buf, res.ptr);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return WithUserSeparator(text);
}

std::string FormatShortest(double value) {
  if (!std::isfinite(value)) return {};
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  if (res.ec != std::errc()) return {};
  std::string text(buf, res.ptr);
  if (text == "-0") text = "0";
  return WithUserSeparator(text);
}

std::string EpochSecondsToText(int64_t seconds, int64_t epochToUnix) {
  int64_t unix = 0;
  if (__builtin_add_overflow(seconds, epochToUnix, &unix)) return {};
  // Outside 1601-01-01 .. 9999-12-31 23:59:59 there is no text.
  constexpr int64_t kFirst = -11644473600;
  constexpr int64_t kLast = 253402300799;
  if (unix < kFirst || unix > kLast) return {};
  int64_t days = unix / 86400;
  int64_t rest = unix % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(year), month, day,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return buf;
}

}  // namespace zelv
