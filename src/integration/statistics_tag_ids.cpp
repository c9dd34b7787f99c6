// The tag names the usage statistics know, in id order from 1. A tag outside this list counts as
// id 0. The order is what the statistics endpoint decodes: append, never reorder.
#include "integration/usage_statistics.h"

namespace zelv {

// Gives the table that TagIds in the usage statistics turns into a map from name to id, where the
// id is the array index plus one: "inc nr" at index 0 is id 1 and "named counter" at index 130 is
// id 131. Names are looked up byte for byte, so a change of case or spacing makes a tag count as
// unknown.
const std::array<const char*, kStatisticsTagCount>& StatisticsTagNames() {
  // The array has exactly kStatisticsTagCount slots, so that constant has to grow with each
  // appended name. One name too many does not compile; one too few leaves a null pointer at the
  // end, from which TagIds would build a std::string, and that is undefined. Ids also have to stay
  // below 189, the limit in MarkUsedTag.
  static const std::array<const char*, kStatisticsTagCount> names = {
    "inc nr", "inc nrdir", "inc alpha", "name", "ext", "foldername", "num files", "num dirs", "num items",
    "word", "rword", "mediatype", "album", "artist", "genre", "title", "audio year", "track", "trackcount",
    "disc", "disccount", "img year", "img month", "img day", "img hour", "img min", "img sec", "img subsec",
    "img dateoriginal", "img datecreate", "img timeoriginal", "img timecreate", "img dpi", "width", "height",
    "author", "copyright", "subject", "date", "time", "year", "month", "day", "hour", "min", "sec",
    "unixtimestamp", "date created", "time created", "year created", "month created", "day created",
    "hour created", "min created", "sec created", "unixtimestamp created", "date modified", "time modified",
    "year modified", "month modified", "day modified", "hour modified", "min modified", "sec modified",
    "unixtimestamp modified", "exiftool", "substr", "rsubstr", "switch", "-", "csv", "rand", "rand str",
    "inc hex", "inc roman", "dec nr", "subfolder", "filesize text", "filesize b", "filesize kb",
    "filesize mb", "filesize gb", "filesize tb", "framerate", "video date", "video time", "video date year",
    "video date month", "video date day", "video date hour", "video date min", "video date sec", "duration",
    "duration hour", "duration min", "duration sec", "gps country", "gps country short", "gps city",
    "gps state", "gps state short", "gps lat", "gps lat deg", "gps lat min", "gps lat sec", "gps lat dir",
    "gps lng", "gps lng deg", "gps lng min", "gps lng sec", "gps lng dir", "gps alt", "md5", "sha1", "pages",
    "creator", "fromemail", "fromname", "toemail", "toname", "ccemail", "ccname", "exe product",
    "exe version", "exe versionmajor", "exe versionminor", "exe fileversion", "exe company",
    "exe description", "project", "named counter",
  };
  return names;
}

}  // namespace zelv
