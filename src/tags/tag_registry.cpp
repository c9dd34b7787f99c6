/*
 * Registers the built-in tags in a fixed order that does not depend on how the tag families list
 * them. The registrations of the four families are first gathered by name, then kTagOrder is
 * walked and each match is handed to the parser. A tag therefore needs both a family registration
 * and an entry in the list to become available.
 */
#include "tags/tag_registry.h"

#include <unordered_map>

namespace zelv {
namespace {

// The catalogue order of the built-in tags (aliases follow their tag).
const char* const kTagOrder[] = {
    "ext", "name", "num files", "num dirs", "dir name", "folder name", "csv", "num items", "inc nr", "dec nr",
    "inc alpha", "inc hex", "inc roman", "switch", "file content", "file line", "rand", "rand str", "inc nrdir",
    "substr", "rsubstr", "word", "rword", "exiftool", "mediatype", "filetype", "metadata", "subfolder", "date",
    "time", "hour", "min", "sec", "year", "month", "day", "unixtimestamp", "id3 year", "id3 track",
    "id3 trackcount", "id3 disc", "id3 disccount", "audio year", "audio track", "audio trackcount", "audio disc",
    "audio disccount", "width", "height", "img width", "img height", "img dpi", "dpi", "img hour", "img min",
    "img sec", "img year", "img month", "img day", "img subsec", "img dateoriginal", "img datecreate",
    "img timeoriginal", "img timecreate", "gps lat", "gps lat deg", "gps lat min", "gps lat sec", "gps lat dir",
    "gps lng", "gps lng deg", "gps lng min", "gps lng sec", "gps lng dir", "gps alt", "gps city", "gps state",
    "gps state short", "gps country", "gps country short", "date created", "time created", "hour created",
    "min created", "sec created", "year created", "month created", "day created", "unixtimestamp created",
    "date modified", "time modified", "hour modified", "min modified", "sec modified", "year modified",
    "month modified", "day modified", "unixtimestamp modified", "filesize", "filesize b", "filesize kb",
    "filesize mb", "filesize gb", "filesize tb", "filesize text", "video width", "video height", "video duration",
    "duration", "video date", "video time", "video date year", "video date month", "video date day",
    "video date hour", "video date min", "video date sec", "video hour", "video min", "video sec",
    "duration hour", "duration min", "duration sec", "fromname", "fromemail", "to", "toname", "toemail", "cc",
    "ccname", "ccemail", "bcc", "bccname", "bccemail", "md5", "sha1",
};

}  // namespace

// Counts catalogue entries, not what a parser holds: aliases add to TagCount, and a listed name
// without a registration is left out of it.
size_t BuiltInTagCount() { return std::size(kTagOrder); }

void RegisterBuiltInTags(TTagParser& parser) {
  std::unordered_map<std::string, TTagRegistration> all;
  // If two families register the same name, the later family in this list replaces the earlier
  // one. The key is looked up before the assignment moves the registration's contents, so reg.Name
  // is still intact when it is read.
  for (auto family : {CounterTagRegistrations, DateTagRegistrations, NameTagRegistrations, MediaTagRegistrations})
    for (auto& reg : family()) all[reg.Name] = std::move(reg);
  for (const char* name : kTagOrder) {
    const auto it = all.find(name);
    // A catalogue name that no family registers is skipped silently.
    if (it == all.end()) continue;
    const TTagRegistration& r = it->second;
    // The parser stores a blank-free alias straight after its tag, which keeps the two adjacent in
    // the registration order.
    parser.RegisterTag(r.Name, r.Handler, r.Alias, r.Numeric, r.ParamNames, r.LiteralCount);
  }
}

}  // namespace zelv
