/*
 * Turns the format tag of a WAVE or AVI audio stream into a short display name by a linear search
 * of a small constant table.
 */
#include <cstdint>

#include "metadata/riff_tables.h"

namespace zelv {

namespace {

struct TFormatRow {
  uint16_t Tag;
  const char* Name;
};

constexpr TFormatRow kFormatRows[] = {
    {1, "PCM"},     {3, "IEEE float"}, {6, "ALAW"},  {7, "MULAW"}, {80, "MP3"},   {85, "MP3"},
    {352, "AC-3"},  {8192, "AC-3"},    {13094, "AC-3"}, {28781, "AC-3"}, {353, "WMA"}, {354, "WMA"},
    {355, "WMA"},   {8193, "DTS"},     {65534, "Extensible"},
};

}  // namespace

// Returns nullptr for an unlisted tag.
const char* RiffAudioFormatName(uint16_t tag) {
  for (const auto& row : kFormatRows) {
    if (row.Tag == tag) return row.Name;
  }
  return nullptr;
}

}  // namespace zelv
