// The plain half of reverse geocoding: the request's fields, the answer's check and the failure
// counter of the program run. The item side lives with the batch services.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelv {

struct TGeoPlace {
  std::string Error, City, State, StateShort, Country, CountryShort;
};

enum class TGeoAnswer {
  Places,       // one object per key, in order
  WrongLength,  // an array of objects, but not one per key
  Garbage,      // empty, not JSON, not an array, or an element that is not an object
};

// Checks the whole answer before anything of it is used. Texts come out valid UTF-8, cut at
// their first NUL, without control characters.
TGeoAnswer ParseGeoAnswer(std::string_view body, size_t keyCount, std::vector<TGeoPlace>& places);

// "%.4f,%.4f" with "." whatever the locale.
std::string GeoPositionKey(double latitude, double longitude);
// "population" (when the minimum is above 1000: minimum - 1), then "xy" (keys joined by ";").
std::vector<std::pair<std::string, std::string>> GeoRequestFields(const std::vector<std::string>& keys,
                                                                  int32_t populationMin);

constexpr size_t kGeoKeysPerRequest = 70;
constexpr int32_t kGeoMaxFailures = 10;
constexpr size_t kGeoMaxIndex = 10000;

// Failed requests in this program run (never reset while it runs).
int32_t GeoFailureCount();
void AddGeoFailure();
void ResetGeoFailuresForTesting();

}  // namespace zelv
