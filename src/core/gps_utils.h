// GPS coordinate texts as metadata readers deliver them.
#pragma once

#include <string>
#include <string_view>

namespace zelv {

// degrees + minutes / 60 + seconds / 3600, negated when reference is exactly "S" or "W".
double DMSToDegrees(double degrees, double minutes, double seconds, std::string_view reference);
// Reads a coordinate text into its parts; never throws. Two forms are known:
//   degree form (the text contains "deg" in any case): 51 deg 30' 26.46" N (a "," counts as ".")
//   comma form (the text contains "," and "."): 51,30.441N, decimal minutes after the comma
// Anything else, or a degree form that does not match, gives zeros and an empty reference.
void ParseGPSText(std::string_view text, double& degrees, double& minutes, double& seconds, std::string& reference);
// The part of text before its first blank read as a decimal number with "." ("123.4 m" gives
// 123.4); 0 when it is not a number.
double ParseLeadingFloat(std::string_view text);

}  // namespace zelv
