#include "core/gps_utils.h"

#include <charconv>
#include <cmath>

#include "core/regex.h"
#include "core/text_utils.h"
#include "core/utf8.h"

namespace zelv {
namespace {

// A decimal number with "." whatever the locale; 0 for anything that is not one (an infinite
// or NaN value included).
double DotNumberOrZero(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] == '+') return 0;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return 0;
  return value;
}

void ParseDegreeForm(std::string_view text, double& degrees, double& minutes, double& seconds,
                     std::string& reference) {
  std::string dotted(text);
  for (char& c : dotted)
    if (c == ',') c = '.';
  TRegex regex(R"re((\d+) deg ([\d|\.]+)' ([\d|\.]+)" (\w))re", true);
  if (!regex.Exec(dotted)) return;
  degrees = DotNumberOrZero(regex.Match(1));
  minutes = DotNumberOrZero(regex.Match(2));
  seconds = DotNumberOrZero(regex.Match(3));
  reference = regex.Match(4);
}

void ParseCommaForm(std::string_view text, double& degrees, double& minutes, double& seconds,
                    std::string& reference) {
  const size_t comma = text.find(',');
  int32_t whole = 0;
  degrees = TryStrToInt32(text.substr(0, comma), whole) ? whole : 0;
  const size_t lastStart = Utf8ByteOffset(text, Utf8Length(text));
  const double m = lastStart > comma ? DotNumberOrZero(text.substr(comma + 1, lastStart - comma - 1)) : 0;
  minutes = std::trunc(m);
  seconds = (m - minutes) * 60;
  reference = std::string(text.substr(lastStart));
}

}  // namespace

double DMSToDegrees(double degrees, double minutes, double seconds, std::string_view reference) {
  const double value = degrees + minutes / 60 + seconds / 3600;
  return (reference == "S" || reference == "W") ? -value : value;
}

void ParseGPSText(std::string_view text, double& degrees, double& minutes, double& seconds, std::string& reference) {
  degrees = minutes = seconds = 0;
  reference.clear();
  if (LowerCaseAscii(text).find("deg") != std::string::npos) {
    try {
      ParseDegreeForm(text, degrees, minutes, seconds, reference);
    } catch (const ERegExpr&) {  // the engine gave up on a hostile text: treat as unreadable
      degrees = minutes = seconds = 0;
      reference.clear();
    }
  } else if (text.find(',') != std::string_view::npos && text.find('.') != std::string_view::npos)
    ParseCommaForm(text, degrees, minutes, seconds, reference);
}

double ParseLeadingFloat(std::string_view text) {
  const size_t blank = text.find(' ');
  return DotNumberOrZero(blank == std::string_view::npos ? text : text.substr(0, blank));
}

}  // namespace zelv
