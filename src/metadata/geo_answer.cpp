/*
 * Builds the fields of a reverse geocoding request and turns the JSON answer into places.
 * GeoPositionKey makes the keys that GeoRequestFields joins, and ParseGeoAnswer takes the number
 * of keys sent so it can insist on one object for each. Every text taken from the answer goes
 * through Member and CleanText. The failure counter is separate, process-wide state that the
 * parser does not touch.
 */
#include "metadata/geo_answer.h"

#include <atomic>
#include <charconv>
#include <cmath>

#include "core/json_file.h"
#include "core/utf8.h"

namespace zelv {

namespace {

// Atomic, so that threads can count failures without a lock.
std::atomic<int32_t> gFailures{0};

// As metadata values are cleaned: valid UTF-8, cut at NUL, no control characters.
std::string CleanText(const std::string& text) {
  std::string_view in(text);
  const size_t nul = in.find('\0');
  if (nul != std::string_view::npos) in = in.substr(0, nul);
  std::string out;
  out.reserve(in.size());
  size_t pos = 0;
  while (pos < in.size()) {
    const char32_t cp = NextCodePoint(in, pos);
    // Drops the C0 controls, DEL and the C1 range; tabs and line breaks go too, with no space put
    // in their place.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) continue;
    AppendCodePoint(out, cp);
  }
  return out;
}

// A member that is absent, null or not a string gives an empty text instead of failing the answer.
std::string Member(const TJSONObject& obj, const char* name) {
  auto it = obj.find(name);
  return it != obj.end() && it->is_string() ? CleanText(it->get<std::string>()) : std::string();
}

std::string FormatCoordinate(double v) {
  if (!std::isfinite(v)) v = 0;
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 4);
  std::string s(buffer, r.ptr);
  // A tiny negative such as -0.00001 rounds to "-0.0000"; without this, one position would have
  // two keys.
  if (s == "-0.0000") s = "0.0000";
  return s;
}

}  // namespace

TGeoAnswer ParseGeoAnswer(std::string_view body, size_t keyCount, std::vector<TGeoPlace>& places) {
  // Cleared first, so any result but Places leaves the list empty.
  places.clear();
  if (body.empty()) return TGeoAnswer::Garbage;
  TJSONObject answer;
  try {
    answer = ParseJSONValue(body);
  } catch (...) {
    return TGeoAnswer::Garbage;
  }
  if (!answer.is_array()) return TGeoAnswer::Garbage;
  // Checked before the count: an array of the wrong length that also holds a non-object is
  // Garbage, not WrongLength.
  for (const auto& element : answer)
    if (!element.is_object()) return TGeoAnswer::Garbage;
  if (answer.size() != keyCount) return TGeoAnswer::WrongLength;
  places.reserve(answer.size());
  for (const auto& element : answer) {
    TGeoPlace p;
    p.Error = Member(element, "error");
    p.City = Member(element, "city");
    p.State = Member(element, "state");
    p.StateShort = Member(element, "state_short");
    p.Country = Member(element, "country");
    p.CountryShort = Member(element, "country_short");
    places.push_back(std::move(p));
  }
  return TGeoAnswer::Places;
}

std::string GeoPositionKey(double latitude, double longitude) {
  return FormatCoordinate(latitude) + "," + FormatCoordinate(longitude);
}

std::vector<std::pair<std::string, std::string>> GeoRequestFields(const std::vector<std::string>& keys,
                                                                  int32_t populationMin) {
  std::vector<std::pair<std::string, std::string>> fields;
  // A minimum of 1001 sends "1000"; 1000 or less sends no such field.
  if (populationMin > 1000) fields.emplace_back("population", std::to_string(populationMin - 1));
  std::string xy;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) xy += ';';
    xy += keys[i];
  }
  fields.emplace_back("xy", std::move(xy));
  return fields;
}

int32_t GeoFailureCount() { return gFailures.load(); }
void AddGeoFailure() { ++gFailures; }
void ResetGeoFailuresForTesting() { gFailures = 0; }

}  // namespace zelv
