/*
 * Looks up place names for the GPS positions in a list of items. Run collects the items still to
 * be looked up, sends them in groups and writes each place, or an error code, back into its item.
 * Failures of the service are counted outside the object, and once kGeoMaxFailures is reached no
 * further request goes out.
 */
#include "services/gps_cacher.h"

#include "core/config.h"
#include "core/service_url.h"
#include "items/ren_info.h"

namespace zelv {

TGPSCacher::TGPSCacher(const std::vector<TRenInfo*>& items) : items_(items) {}

std::vector<TGPSCacher::TKey> TGPSCacher::CollectPositions() {
  std::vector<TKey> keys;
  for (size_t i = 0; i < items_.size(); ++i) {
    TRenInfo* item = items_[i];
    if (!item || !item->GPSExists || item->GPSLookedUp) continue;
    // The place in the whole list decides, not the number of positions collected so far.
    if (i >= kGeoMaxIndex)
      SetGeoError(*item, stInvalidGeoResult);
    else if (GeoFailureCount() < kGeoMaxFailures)
      keys.push_back({item->GetGPSLatitudeText() + "," + item->GetGPSLongitudeText(), item});
    else
      SetGeoError(*item, stNoGeoResult);
  }
  return keys;
}

void TGPSCacher::Run() {
  const std::vector<TKey> keys = CollectPositions();
  std::vector<TKey> batch;
  for (size_t p = 0; p < keys.size(); ++p) {
    batch.push_back(keys[p]);
    // The second test sends the last, shorter group: 150 positions at 70 a request go out as 70,
    // 70 and 10.
    if (batch.size() == kGeoKeysPerRequest || p + 1 == keys.size()) {
      RequestPlaces(batch);
      batch.clear();
    }
  }
}

void TGPSCacher::RequestPlaces(const std::vector<TKey>& keys) {
  if (keys.empty()) return;
  auto failAll = [&](int32_t code, const std::string& detail) {
    for (const TKey& k : keys) SetGeoError(*k.Item, code, detail);
  };
  // Tested again here because earlier groups of the same run may have used up the allowed
  // failures.
  if (GeoFailureCount() >= kGeoMaxFailures) {
    failAll(stNoGeoResult, std::string());
    return;
  }
  std::vector<std::string> texts;
  texts.reserve(keys.size());
  for (const TKey& k : keys) texts.push_back(k.Key);
  THttpResult answer;
  try {
    answer = session_.Post(ServiceBaseURL() + "/geo", FormBody(GeoRequestFields(texts, Config.GpsPopulationMin)));
  } catch (const std::exception& e) {
    answer.Error = e.what();
  }
  // A cancelled request is not counted as a failure of the service.
  if (answer.Cancelled) {
    failAll(stNoGeoResult, answer.Error);
    return;
  }
  std::vector<TGeoPlace> places;
  // No connection, a refused request and an empty answer are all failures of the service.
  const TGeoAnswer kind = answer.Ok ? ParseGeoAnswer(answer.Body, keys.size(), places) : TGeoAnswer::Garbage;
  if (kind == TGeoAnswer::Garbage) {
    AddGeoFailure();
    failAll(stNoGeoResult, answer.Ok ? std::string() : answer.Error);
  } else if (kind == TGeoAnswer::WrongLength) {
    // Places are matched to positions by index alone, so an answer of another length cannot be
    // used for any of them.
    failAll(stInvalidGeoResult, std::string());
  } else {
    for (size_t k = 0; k < keys.size(); ++k) ApplyPlace(*keys[k].Item, places[k]);
  }
}

void TGPSCacher::ApplyPlace(TRenInfo& item, const TGeoPlace& place) {
  if (!place.Error.empty()) {
    SetGeoError(item, stInvalidGeoResult, place.Error);
    return;
  }
  item.GPSLookedUp = true;
  item.GPSFailureCode = 0;
  item.GPSFailureDetail.clear();
  item.GPSCity = place.City;
  item.GPSState = place.State;
  item.GPSStateShort = place.StateShort;
  item.GPSCountry = place.Country;
  item.GPSCountryShort = place.CountryShort;
}

void TGPSCacher::SetGeoError(TRenInfo& item, int32_t code, const std::string& detail) {
  item.GPSLookedUp = code != stNoGeoResult;
  item.GPSFailureCode = code;
  item.GPSFailureDetail = detail;
  // A status of 101 or more is kept; the GPS fields above hold the lookup's code either way.
  if (item.ErrorCode < 101) {
    item.SetError(code);
    item.ErrorMessage = detail;
  }
}

void RunGPSCacher(const std::vector<TRenInfo*>& items) {
  TGPSCacher cacher(items);
  cacher.Run();
}

}  // namespace zelv
