// Place names for the GPS positions of a batch's items, from the maker's geocoding service, in
// requests of at most 70 positions over one kept connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/http.h"
#include "metadata/geo_answer.h"

namespace zelv {

class TRenInfo;

class TGPSCacher {
 public:
  struct TKey {
    std::string Key;
    TRenInfo* Item;
  };

  // items: the running batch's whole list (list positions count); not owned.
  explicit TGPSCacher(const std::vector<TRenInfo*>& items);
  void Run();
  std::vector<TKey> CollectPositions();
  void RequestPlaces(const std::vector<TKey>& keys);
  static void ApplyPlace(TRenInfo& item, const TGeoPlace& place);
  // 120 is the service's verdict on the position and marks it looked up; 119 (no answer) leaves
  // it to be asked again by a later batch. Both are kept with their detail for later batches.
  static void SetGeoError(TRenInfo& item, int32_t code, const std::string& detail = std::string());

 private:
  const std::vector<TRenInfo*>& items_;
  THttpSession session_;
};

void RunGPSCacher(const std::vector<TRenInfo*>& items);

}  // namespace zelv
