// fuzz-corpus: json
// The geocoding service's answer, checked whole before any of it is used.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/utf8.h"
#include "metadata/geo_answer.h"

// Takes the first byte modulo 8 as the number of places expected, 0 to 7, and parses the rest as
// the answer. A Places result must hold exactly that many, and whatever the result, every text
// handed back must be valid UTF-8 without control characters.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<zelv::TGeoPlace> places;
  const size_t keys = data[0] % 8;
  const zelv::TGeoAnswer kind = zelv::ParseGeoAnswer(body, keys, places);
  if (kind == zelv::TGeoAnswer::Places && places.size() != keys) __builtin_trap();
  for (const auto& p : places)
    for (const std::string* t : {&p.Error, &p.City, &p.State, &p.StateShort, &p.Country, &p.CountryShort}) {
      if (!zelv::IsValidUtf8(*t)) __builtin_trap();
      for (unsigned char c : *t)
        if (c < 0x20 || c == 0x7F) __builtin_trap();
    }
  return 0;
}
