/*
 * Exact integer helpers for computing and formatting numbers in tags. The checked operations and
 * the parser throw when no exact 64-bit result exists, while the two digit functions work on the
 * unsigned magnitude, so even the smallest int64 has a usable absolute value.
 */
#include "tags/tag_numbers.h"

#include <limits>

#include "core/text_utils.h"

namespace zelv {
namespace {
[[noreturn]] void ThrowOverflow() { throw ETagRangeError("Tag value out of range"); }

// Subtracting from zero in unsigned arithmetic is defined for INT64_MIN and gives 2^63; negating
// the signed value would overflow.
uint64_t Magnitude(int64_t value) {
  return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}
}  // namespace

int64_t CheckedAdd(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) ThrowOverflow();
  return r;
}

int64_t CheckedMul(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) ThrowOverflow();
  return r;
}

int64_t CheckedMulAdd(int64_t a, int64_t b, int64_t c) { return CheckedAdd(a, CheckedMul(b, c)); }

int64_t StrToInt64(std::string_view text) {
  int64_t value = 0;
  if (TryStrToInt64(text, value) != TIntParse::Ok)
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return value;
}

int32_t DigitCountOf(int64_t value, int32_t base) {
  // DigitCount takes 32 bits; wider magnitudes are brought into range one digit at a time.
  uint64_t m = Magnitude(value);
  int32_t extra = 0;
  const uint64_t b = base < 2 ? 10 : static_cast<uint64_t>(base);
  // For 5,000,000,000 in base 10, one division leaves 500,000,000 with extra 1, so the result is 9
  // + 1 = 10.
  while (m > std::numeric_limits<uint32_t>::max()) {
    m /= b;
    ++extra;
  }
  return DigitCount(static_cast<uint32_t>(m), base) + extra;
}

std::string PadDecimal(int64_t value, int32_t width) {
  std::string digits = std::to_string(Magnitude(value));
  if (width > static_cast<int32_t>(digits.size())) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  return value < 0 ? "-" + digits : digits;
}

}  // namespace zelv
