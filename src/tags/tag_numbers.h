// Number helpers of the tag handlers: checked 64-bit arithmetic, parameter parsing and
// zero-filled decimal texts. Template parameters are untrusted, so every computation either
// gives the exact value or throws (the item then gets status 116) instead of wrapping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text_utils.h"
#include "platform/exception.h"

namespace zelv {

// A tag parameter past its cap, or a value that leaves the range the tag can compute in.
class ETagRangeError : public Exception {
public:
  using Exception::Exception;
};

int64_t CheckedAdd(int64_t a, int64_t b);
int64_t CheckedMul(int64_t a, int64_t b);
// a + b * c.
int64_t CheckedMulAdd(int64_t a, int64_t b, int64_t c);

// A decimal integer (optional sign, digits only) that fits 64 bits; throws EConvertError
// "'<text>' is not a valid integer value" otherwise.
int64_t StrToInt64(std::string_view text);
// The number of digits of the absolute value in base (1 for 0); base 2..36.
int32_t DigitCountOf(int64_t value, int32_t base);
// value in decimal with at least width digits, zero-filled after any minus sign.
std::string PadDecimal(int64_t value, int32_t width);

}  // namespace zelv
