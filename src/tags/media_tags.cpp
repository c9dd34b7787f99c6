// Tags of audio, image, video, GPS, e-mail, ExifTool and metadata values.
#include <charconv>
#include <cmath>

#include "core/date_utils.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "platform/system.h"
#include "tags/prepared_tags.h"
#include "tags/tag_context.h"
#include "tags/tag_project.h"
#include "tags/tag_registry.h"

namespace zelv {

// From the date tags.
std::string FormatTagYear(int64_t year, const TTagParams& params);
// Declared by hand, so the parameter types must stay equal to those of the definition in the date
// tags; a difference would declare another overload and fail at link time.
std::string FormatTagTimePart(int64_t value, const TTagParams& params);

namespace {

// Text that does not convert to a 32-bit integer counts as 0, which the callers read as no value:
// no year, no list index, no duration.
int64_t IntOrZero(const std::string& text) {
  int32_t v = 0;
  return TryStrToInt32(text, v) ? v : 0;
}

// std::to_chars ignores the locale, so the decimal sign is a point on every system.
// FormatTagPixels relies on that when it looks for the point to replace.
std::string Fixed(double value, int decimals) {
  if (!std::isfinite(value)) value = 0;
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

// Halves to even, as the program has always rounded; values no integer holds count as 0.
int64_t RoundHalfEven(double value) { return FloatToInt64(std::nearbyint(value)); }

// Padding follows the project's zero-padding setting and needs a project to be set; otherwise the
// number is written plain. A number of 0 or less means the file has none and gives an empty text.
std::string FormatTagTrackNumber(int64_t number, const TTagParams& params, int64_t total) {
  if (number <= 0) return {};
  size_t digits = 1;
  TTagParser& parser = TagParser();
  if (parser.Project && parser.Project->GetIncNrZeroPadding()) {
    if (total > 0) {
      // With a known total its digits set the width and the parameter is ignored: track 3 of 12 is
      // "03", of 120 "003". The limit keeps the cast to 32 bits from losing digits.
      digits = static_cast<size_t>(DigitCount(static_cast<uint32_t>(std::min<int64_t>(total, UINT32_MAX)), 10));
    } else {
      // Without a total the size of the batch stands in, and a longer parameter widens it: track 3
      // in a batch of 250 is "003", and "0003" with the parameter "0000".
      digits = static_cast<size_t>(DigitCount(BatchContext().BatchItemCount, 10));
      if (!params.empty()) digits = std::max(digits, params.front().size());
    }
  }
  std::string text = std::to_string(number);
  // Zeros are only added: a number longer than the width stays whole.
  if (text.size() < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

// A value the tag did not find fails the item when the file's metadata was not all read.
void NeedFound(const TRenInfo& item, bool found, const char* what) {
  if (!found) item.CheckMetadataWhole(what);
}

// The second parameter may ask for a length instead of a pixel count. An unknown unit, or a
// resolution of 0 that would divide by zero, falls through to the plain count formatted with the
// parameters.
std::string FormatTagPixels(uint32_t pixels, const TRenInfo& item, const TTagParams& params) {
  if (pixels < 1) return {};
  if (params.size() >= 2 && item.Resolution > 0) {
    const std::string unit = LowerCaseAscii(params[1]);
    // The item may hold an assumed resolution, so a length computed from it could be wrong while
    // part of the metadata is unread. The check looks at the file's own field, and just for units
    // that need it.
    if (unit == "inch" || unit == "cm" || unit == "mm")
      NeedFound(item, item.GetMetadataIntValue("xresolution") > 0, "resolution");
    // The resolution is in pixels per inch, so 3000 pixels at 300 give 10 inches, which is "10.0"
    // as inch, "25.4" as cm and "254.0" as mm with a decimal point.
    const double inches = static_cast<double>(pixels) / item.Resolution;
    double value = 0;
    if (unit == "inch")
      value = inches;
    else if (unit == "cm")
      value = inches * 2.54;
    else if (unit == "mm")
      value = inches * 25.4;
    if (unit == "inch" || unit == "cm" || unit == "mm") {
      std::string text = Fixed(value, 1);
      const size_t dot = text.find('.');
      // Lengths are shown with the system's decimal separator, unlike the GPS seconds further
      // down, which keep the point.
      if (dot != std::string::npos) text.replace(dot, 1, platform::DecimalSeparator());
      return text;
    }
  }
  return FormatTagInteger(pixels, params);
}

// Whole seconds of the item's "duration" field.
int64_t DurationSeconds(const TRenInfo& item) {
  std::string text = item.NeedMetadataValue("duration");
  // The fraction is cut off, not rounded: "185.92" is 185 seconds. An empty field becomes 0.
  const size_t dot = text.find('.');
  if (dot != std::string::npos) text.resize(dot);
  return IntOrZero(text);
}

// The GPS handlers call this first, so that a missing position is noted on the item before a value
// is written. An error the item already has is kept, since the first cause is the more useful one.
void MarkNoPosition(TRenInfo& item) {
  NeedFound(item, item.GPSExists, "GPS position");
  if (!item.GPSExists && item.ErrorCode == stOK) item.SetError(stNoGPSInfo);
}

// Splits at commas outside double quotes.
std::vector<std::string> SplitAddresses(const std::string& text) {
  std::vector<std::string> parts;
  std::string cur;
  bool quoted = false;
  for (char c : text) {
    // The quotes stay in the parts, and so do blanks after a comma: the text "Sales, North", Info
    // with its quotes gives two parts, the second with a leading blank. After an unclosed quote
    // the rest of the text remains one part.
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last part has no comma after it and is added here, so the result has at least one part, an
  // empty one for an empty text.
  parts.push_back(cur);
  return parts;
}

std::string EmailFieldValue(const std::string& field, const TRenInfo& item, const TTagParams& params) {
  const std::string v = item.NeedMetadataValue(field);
  // Without a parameter, or with one that is 0 or no number, the whole list is returned.
  const int64_t n = params.empty() ? 0 : IntOrZero(params.front());
  if (v.empty() || n == 0) return RemoveTagQuotes(v);
  const std::vector<std::string> parts = SplitAddresses(v);
  const int64_t count = static_cast<int64_t>(parts.size());
  // Positions count from 1, negative ones from the end. With three addresses -1 gives 3 + (-1) + 1
  // = 3, the last, and -3 the first; 4 and -4 fall outside and give an empty text.
  const int64_t at = n < 0 ? count + n + 1 : n;
  if (at < 1 || at > count) return {};
  // Quotes are removed after the split, because SplitAddresses needs them to recognise commas
  // inside a name.
  return RemoveTagQuotes(parts[static_cast<size_t>(at - 1)]);
}

// Gives each handler the parameter list of TTagHandler, so the names parser, value, params, index
// and item in the bodies below come from here. It is undefined again after the last handler.
#define ZELV_HANDLER(name) void name(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item)

// A file without a year shows 0, not a four-digit 0000: saved templates rely on that.
ZELV_HANDLER(TagID3Year) {
  const int64_t year = IntOrZero(item.Year);
  NeedFound(item, year != 0, "year");
  value = year == 0 ? "0" : FormatTagYear(year, params);
}
// A track's or disc's number (formatted with its set's count) or the count itself.
void SetNumber(std::string& value, const TRenInfo& item, const TTagParams& params, uint32_t number, uint32_t count,
               const char* what) {
  NeedFound(item, number > 0, what);
  // The set's count goes along because it decides the padding. A missing number gives an empty
  // text here, whereas SetCount writes "0" for a missing count.
  value = FormatTagTrackNumber(number, params, count);
}
void SetCount(std::string& value, const TRenInfo& item, uint32_t count, const char* what) {
  NeedFound(item, count > 0, what);
  value = std::to_string(count);
}
void Pixels(std::string& value, const TRenInfo& item, const TTagParams& params, uint32_t pixels, const char* what) {
  // The check comes before formatting, since FormatTagPixels turns 0 pixels into an empty text
  // without reporting anything.
  NeedFound(item, pixels > 0, what);
  value = FormatTagPixels(pixels, item, params);
}

ZELV_HANDLER(TagID3Track) { SetNumber(value, item, params, item.Track, item.TrackCount, "track number"); }
ZELV_HANDLER(TagID3TrackCount) { SetCount(value, item, item.TrackCount, "track count"); }
ZELV_HANDLER(TagID3Disc) { SetNumber(value, item, params, item.Disc, item.DiscCount, "disc number"); }
ZELV_HANDLER(TagID3DiscCount) { SetCount(value, item, item.DiscCount, "disc count"); }
ZELV_HANDLER(TagWidth) { Pixels(value, item, params, item.Width, "width"); }
ZELV_HANDLER(TagHeight) { Pixels(value, item, params, item.Height, "height"); }
// A file that gives no resolution counts as 72 dpi, unless the part not read might give one.
ZELV_HANDLER(TagDPI) {
  NeedFound(item, item.GetMetadataIntValue("xresolution") > 0, "resolution");
  value = FormatTagInteger(item.Resolution, params);
}

ZELV_HANDLER(TagVideoDuration) {
  const int64_t d = DurationSeconds(item);
  // Only the first letter of the unit counts, so "min" works like "m". A missing or empty
  // parameter picks the default form.
  const char unit = params.empty() || params.front().empty() ? '\0' : params.front()[0];
  switch (unit) {
    // Hours and minutes are the total length in that unit, rounded with halves to even: 5400
    // seconds are 1.5 hours and give 2, and 9000 seconds are 2.5 hours and also give 2.
    case 'h': case 'H': value = std::to_string(RoundHalfEven(static_cast<double>(d) / 3600)); break;
    case 'm': case 'M': value = std::to_string(RoundHalfEven(static_cast<double>(d) / 60)); break;
    case 's': case 'S': value = std::to_string(d); break;
    default: {
      int64_t h = 0, m = 0, s = 0;
      // The duration came from a 32-bit number, so the product fits easily in 64 bits.
      SplitMilliseconds(d * 1000, h, m, s);
      value = FormatDuration(h, m, s);
    }
  }
}

// Picks one field of the split duration, part being 0 for hours, 1 for minutes and 2 for seconds.
// 3725 seconds give "01", "02" and "05", whereas the duration tag with unit m gives the total, 62.
void DurationPart(std::string& value, const TTagParams& params, const TRenInfo& item, int part) {
  int64_t hms[3] = {0, 0, 0};
  SplitMilliseconds(DurationSeconds(item) * 1000, hms[0], hms[1], hms[2]);
  value = FormatTagTimePart(hms[part], params);
}
ZELV_HANDLER(TagDurationHour) { DurationPart(value, params, item, 0); }
ZELV_HANDLER(TagDurationMin) { DurationPart(value, params, item, 1); }
ZELV_HANDLER(TagDurationSec) { DurationPart(value, params, item, 2); }

ZELV_HANDLER(TagGPSLat) { MarkNoPosition(item); value = item.GetGPSLatitudeText(); }
ZELV_HANDLER(TagGPSLng) { MarkNoPosition(item); value = item.GetGPSLongitudeText(); }
// Degrees and minutes are rounded to whole numbers and seconds keep two decimals. Each is rounded
// by itself, with no carry into the next larger part.
ZELV_HANDLER(TagGPSLatDeg) { MarkNoPosition(item); value = std::to_string(RoundHalfEven(item.GPSLatDeg)); }
ZELV_HANDLER(TagGPSLatMin) { MarkNoPosition(item); value = std::to_string(RoundHalfEven(item.GPSLatMin)); }
ZELV_HANDLER(TagGPSLatSec) { MarkNoPosition(item); value = Fixed(item.GPSLatSec, 2); }
ZELV_HANDLER(TagGPSLngDeg) { MarkNoPosition(item); value = std::to_string(RoundHalfEven(item.GPSLngDeg)); }
ZELV_HANDLER(TagGPSLngMin) { MarkNoPosition(item); value = std::to_string(RoundHalfEven(item.GPSLngMin)); }
ZELV_HANDLER(TagGPSLngSec) { MarkNoPosition(item); value = Fixed(item.GPSLngSec, 2); }
ZELV_HANDLER(TagGPSAlt) { MarkNoPosition(item); value = std::to_string(RoundHalfEven(item.GPSAltitude)); }
ZELV_HANDLER(TagGPSLatDir) { MarkNoPosition(item); value = item.GPSLatRef; }
ZELV_HANDLER(TagGPSLngDir) { MarkNoPosition(item); value = item.GPSLngRef; }
ZELV_HANDLER(TagGPSCity) { MarkNoPosition(item); value = item.GetGPSCity(); }
ZELV_HANDLER(TagGPSState) { MarkNoPosition(item); value = item.GetGPSState(); }
ZELV_HANDLER(TagGPSStateShort) { MarkNoPosition(item); value = item.GetGPSStateShort(); }
ZELV_HANDLER(TagGPSCountry) { MarkNoPosition(item); value = item.GetGPSCountry(); }
ZELV_HANDLER(TagGPSCountryShort) { MarkNoPosition(item); value = item.GetGPSCountryShort(); }

// Defines one handler for each message field, so the index and quote rules are kept in
// EmailFieldValue alone.
#define ZELV_EMAIL_HANDLER(name, field) \
  ZELV_HANDLER(name) { value = EmailFieldValue(field, item, params); }
ZELV_EMAIL_HANDLER(TagFromName, "fromname")
ZELV_EMAIL_HANDLER(TagFromEmail, "fromemail")
ZELV_EMAIL_HANDLER(TagTo, "to")
ZELV_EMAIL_HANDLER(TagToName, "toname")
ZELV_EMAIL_HANDLER(TagToEmail, "toemail")
ZELV_EMAIL_HANDLER(TagCc, "cc")
ZELV_EMAIL_HANDLER(TagCcName, "ccname")
ZELV_EMAIL_HANDLER(TagCcEmail, "ccemail")
ZELV_EMAIL_HANDLER(TagBcc, "bcc")
ZELV_EMAIL_HANDLER(TagBccName, "bccname")
ZELV_EMAIL_HANDLER(TagBccEmail, "bccemail")

ZELV_HANDLER(TagExifTool) {
  try {
    // Without a parameter the lookup is made with an empty name.
    value = item.NeedExifToolValue(params.empty() ? std::string() : params.front());
  } catch (const EMetadataUnknownError&) {
    // A value that may exist but could not be had fails the item, never only notes it.
    value.clear();
    // This handler must stand before the std::exception one, because handlers are tried in order
    // and the general one would record the error without passing it on.
    throw;
  } catch (const std::exception& e) {
    value.clear();
    // Other failures end here: the tag becomes empty and the message is kept on the item, unless
    // an earlier error is already there.
    if (item.ErrorCode == stOK) {
      item.SetError(stExifToolError);
      item.ErrorMessage = e.what();
    }
  }
}

ZELV_HANDLER(TagMetadata) {
  value.clear();
  if (params.empty()) return;
  // The first parameter names the field and the others are passed on as that field's own
  // parameters, so they move up by one place.
  const TTagParams rest(params.begin() + 1, params.end());
  const std::string name = LowerCaseAscii(params.front());
  parser.MetadataTagValue(value, item, name, rest);
  // An empty result may mean that the field lies in metadata that was not read, hence the check,
  // which names the field in lower case.
  if (value.empty()) item.CheckMetadataWhole("value \"" + name + "\"");
}

#undef ZELV_EMAIL_HANDLER
#undef ZELV_HANDLER

}  // namespace

// Several names share one handler, such as "id3 track" and "audio track", so a change to a handler
// reaches all its names. Saved templates may use either name, so an alias should not be dropped
// lightly.
std::vector<TTagRegistration> MediaTagRegistrations() {
  const std::vector<std::string> none, pad{"pad"}, index{"index"};
  return {
      {"id3 year", TagID3Year, false, true, none},
      {"audio year", TagID3Year, false, true, none},
      {"id3 track", TagID3Track, false, true, pad},
      {"audio track", TagID3Track, false, true, pad},
      {"id3 trackcount", TagID3TrackCount, false, true, pad},
      {"audio trackcount", TagID3TrackCount, false, true, pad},
      {"id3 disc", TagID3Disc, false, true, pad},
      {"audio disc", TagID3Disc, false, true, pad},
      {"id3 disccount", TagID3DiscCount, false, true, pad},
      {"audio disccount", TagID3DiscCount, false, true, pad},
      {"width", TagWidth, false, true, none},
      {"img width", TagWidth, false, true, none},
      {"video width", TagWidth, false, true, none},
      {"height", TagHeight, false, true, none},
      {"img height", TagHeight, false, true, none},
      {"video height", TagHeight, false, true, none},
      {"img dpi", TagDPI, false, true, none},
      {"dpi", TagDPI, false, true, none},
      {"video duration", TagVideoDuration, false, false, {"unit"}},
      {"duration", TagVideoDuration, false, false, {"unit"}},
      {"video hour", TagDurationHour, false, true, pad},
      {"duration hour", TagDurationHour, false, true, pad},
      {"video min", TagDurationMin, false, true, pad},
      {"duration min", TagDurationMin, false, true, pad},
      {"video sec", TagDurationSec, false, true, pad},
      {"duration sec", TagDurationSec, false, true, pad},
      {"gps lat", TagGPSLat, false, true, none},
      {"gps lat deg", TagGPSLatDeg, false, true, none},
      {"gps lat min", TagGPSLatMin, false, true, none},
      {"gps lat sec", TagGPSLatSec, false, true, none},
      {"gps lat dir", TagGPSLatDir, false, false, none},
      {"gps lng", TagGPSLng, false, false, none},
      {"gps lng deg", TagGPSLngDeg, false, true, none},
      {"gps lng min", TagGPSLngMin, false, true, none},
      {"gps lng sec", TagGPSLngSec, false, true, none},
      {"gps lng dir", TagGPSLngDir, false, false, none},
      {"gps alt", TagGPSAlt, false, false, none},
      {"gps city", TagGPSCity, false, false, none},
      {"gps state", TagGPSState, false, false, none},
      {"gps state short", TagGPSStateShort, false, false, none},
      {"gps country", TagGPSCountry, false, false, none},
      {"gps country short", TagGPSCountryShort, false, false, none},
      {"fromname", TagFromName, false, false, none},
      {"fromemail", TagFromEmail, false, false, none},
      {"to", TagTo, false, false, index},
      {"toname", TagToName, false, false, index},
      {"toemail", TagToEmail, false, false, index},
      {"cc", TagCc, false, false, index},
      {"ccname", TagCcName, false, false, index},
      {"ccemail", TagCcEmail, false, false, index},
      {"bcc", TagBcc, false, false, index},
      {"bccname", TagBccName, false, false, index},
      {"bccemail", TagBccEmail, false, false, index},
      {"exiftool", TagExifTool, false, false, {"value"}, 1},
      {"metadata", TagMetadata, false, false, {"fieldname"}},
  };
}

}  // namespace zelv
