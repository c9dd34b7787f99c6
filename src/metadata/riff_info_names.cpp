/*
 * Maps four-character RIFF chunk ids to metadata field names; the RIFF reader treats a chunk whose
 * id is found here as text.
 */
#include <string_view>
#include <unordered_map>

#include "metadata/riff_tables.h"

namespace zelv {

namespace {

struct TInfoRow {
  const char* Id;
  const char* Name;
};

constexpr TInfoRow kInfoRows[] = {
    {"IGNR", "Genre"},    {"IART", "Artist"},   {"ICOP", "Copyright"}, {"etim", "TimeCreated"},
    {"ICRD", "DateCreated"}, {"INAM", "Title"}, {"IPRD", "Product"},   {"ISBJ", "Subject"},
    {"ecor", "Make"},     {"ISFT", "Software"}, {"ISRC", "Source"},    {"TITL", "Title"},
    {"emdl", "Model"},
};

}  // namespace

const char* RiffInfoName(std::string_view id) {
  // Built on the first call and never freed; the keys view the table's string literals, so they
  // stay valid.
  static const auto* const names = [] {
    auto* map = new std::unordered_map<std::string_view, const char*>();
    for (const auto& row : kInfoRows) map->emplace(row.Id, row.Name);
    return map;
  }();
  const auto it = names->find(id);
  return it == names->end() ? nullptr : it->second;
}

}  // namespace zelv
