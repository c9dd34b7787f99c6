// The metadata box of TQtffMeta: iTunes-style items, QuickTime keys, the item-name table and
// ISO 6709 locations.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/regex.h"
#include "metadata/base/meta_format.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/qtff_reader.h"
#include "platform/system.h"

namespace zelv {

namespace {

// Type must hold exactly four bytes, because ItemNames copies that many from it without looking
// for an end.
struct TItemNameRow {
  const char* Type;  // "\xA9" stands for the copyright sign of the item types
  const char* Name;
};

// A hex escape takes in every hex digit that follows it, so a code whose next letter is A to F in
// either case is written as two literals: "\xA9" "cpy" gives four bytes, while joined up the c
// would become part of the escape. Two codes may share a name, as with Composer and Track.
constexpr TItemNameRow kItemNames[] = {
    {"\xA9inf", "Information"},        {"\xA9" "cpy", "Copyright"},
    {"\xA9" "ART", "Artist"},           {"\xA9" "fmt", "Format"},
    {"\xA9" "alb", "Album"},            {"\xA9" "gen", "Genre"},
    {"\xA9mak", "Make"},               {"\xA9mod", "Model"},
    {"\xA9too", "Encoder"},            {"\xA9nam", "Title"},
    {"\xA9" "arg", "Arranger"},         {"\xA9" "ark", "ArrangerKeywords"},
    {"\xA9" "cmt", "Comment"},          {"\xA9swk", "SongWriterKeywords"},
    {"\xA9swr", "SoftwareVersion"},    {"\xA9" "cok", "ComposerKeywords"},
    {"\xA9" "com", "Composer"},         {"\xA9wrt", "Composer"},
    {"\xA9" "dir", "Director"},         {"\xA9prf", "Performers"},
    {"\xA9prk", "PerformerKeywords"},  {"\xA9snk", "SubtitleKeywords"},
    {"\xA9snm", "Subtitle"},           {"\xA9src", "SourceCredits"},
    {"\xA9swf", "SongWriter"},         {"\xA9trk", "Track"},
    {"\xA9xyz", "GPSCoordinates"},     {"aART", "AlbumArtist"},
    {"trkn", "Track"},                 {"disk", "Disk"},
};

// Built on the first call and deliberately kept until the program ends, so the pointers
// QtffItemName hands out stay valid.
const std::unordered_map<std::string, std::string>& ItemNames() {
  static const auto* table = [] {
    auto* map = new std::unordered_map<std::string, std::string>();
    for (const auto& row : kItemNames) map->emplace(std::string(row.Type, 4), row.Name);
    return map;
  }();
  return *table;
}

// The cast matters where char is signed: the bytes of non-ASCII UTF-8 characters would be negative
// there and be trimmed as if they were control characters.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string TrimBoth(std::string text) {
  size_t end = text.size();
  while (end > 0 && IsBlankOrControl(text[end - 1])) --end;
  size_t start = 0;
  while (start < end && IsBlankOrControl(text[start])) ++start;
  return text.substr(start, end - start);
}

// A number written with '.', which ISO 6709 always uses whatever the user's settings.
bool ReadNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  // The number has to use up the whole text, so "1.2.3", which the pattern in ParseISO6709 lets
  // through, is refused here.
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  return res.ec == std::errc() && res.ptr == text.data() + text.size() && std::isfinite(value);
}

}  // namespace

// Null for a type without a row; ResolveItems drops such items.
const std::string* QtffItemName(const std::string& type) {
  const auto& names = ItemNames();
  const auto it = names.find(type);
  return it == names.end() ? nullptr : &it->second;
}

// Drops the QuickTime prefix, then removes each point and raises the letter after it:
// "com.apple.quicktime.location.ISO6709" becomes "LocationISO6709", the spelling AddValue tests
// for. A key without the prefix gets the same treatment.
std::string NormalizeQtffKey(const std::string& key) {
  std::string text = key;
  static const std::string kPrefix = "com.apple.quicktime.";
  if (text.compare(0, kPrefix.size(), kPrefix) == 0) text.erase(0, kPrefix.size());
  std::string out;
  bool upper = true;
  for (char c : text) {
    if (c == '.') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

// The number of digits before the point decides how they are split into degrees, minutes and
// seconds, since the notation has no separators. The sign only picks the letter. The result is
// empty when a part is not a number or the width fits no layout.
std::string FormatISO6709Coordinate(bool isLatitude, const std::string& digits, const std::string& sign) {
  const char* letter = isLatitude ? (sign == "-" ? "S" : "N") : (sign == "-" ? "W" : "E");
  const size_t dot = digits.find('.');
  // One more than the count of digits before the point, or 0 without a point; such a text is read
  // as plain degrees.
  const size_t p = dot == std::string::npos ? 0 : dot + 1;
  double degrees = 0, minutes = 0, seconds = 0;
  if ((isLatitude && p == 3) || (!isLatitude && p == 4) || p < 4) {
    if (!ReadNumber(digits, degrees)) return {};
    // For 48.8577 this gives 51.462 minutes, and the fraction of those gives 27.72 seconds.
    minutes = (degrees - std::floor(degrees)) * 60;
    seconds = (minutes - std::floor(minutes)) * 60;
  } else if ((isLatitude && p == 5) || (!isLatitude && p == 6)) {
    // Two digits before the point are minutes and the rest degrees: latitude "4851.46" has p 5 and
    // splits into "48" and "51.46", giving 48 deg 51' 27.60" N.
    if (!ReadNumber(digits.substr(0, p - 3), degrees) || !ReadNumber(digits.substr(p - 3), minutes)) return {};
    seconds = (minutes - std::floor(minutes)) * 60;
  } else if ((isLatitude && p == 7) || (!isLatitude && p == 8)) {
    // Latitude "485127.6" has p 7 and splits into "48", "51" and "27.6"; a longitude has one more
    // degree digit and so p 8.
    if (!ReadNumber(digits.substr(0, p - 5), degrees) || !ReadNumber(digits.substr(p - 5, 2), minutes) ||
        !ReadNumber(digits.substr(p - 3), seconds))
      return {};
  } else {
    return {};
  }
  // Far beyond any coordinate; no integer conversion of such a value is defined.
  if (degrees > 1e9 || minutes > 1e9) return {};
  char head[64];
  std::snprintf(head, sizeof head, "%d deg %d' ", static_cast<int>(std::floor(degrees)),
                static_cast<int>(std::floor(minutes)));
  char secondsText[64];
  std::snprintf(secondsText, sizeof secondsText, "%.2f", seconds);
  std::string sec = secondsText;
  // snprintf follows the C locale, which the program never changes: its point is swapped for
  // the user's separator.
  if (const size_t at = sec.find('.'); at != std::string::npos) sec.replace(at, 1, platform::DecimalSeparator());
  return std::string(head) + sec + "\" " + letter;
}

// True means only that the text has the right shape: a coordinate that could not be formatted is
// still returned empty. The pattern is not tied to the end, so text after the altitude is ignored.
bool ParseISO6709(const std::string& text, std::string& latitude, std::string& longitude, std::string& altitude) {
  latitude.clear();
  longitude.clear();
  altitude.clear();
  // [0-9] rather than \d: the engine is Unicode, and digits of other scripts read as no number.
  TRegex regex("^([+\\-])([0-9.]+)([+\\-])([0-9.]+)([+\\-])?([0-9.]+)?/?");
  if (!regex.Exec(text)) return false;
  latitude = FormatISO6709Coordinate(true, regex.Match(2), regex.Match(1));
  longitude = FormatISO6709Coordinate(false, regex.Match(4), regex.Match(3));
  std::string height = regex.Match(6);
  // Leading zeros go before the sign is put back: "-0012" gives "-12", and an altitude of zeros
  // alone becomes empty and gets no sign.
  const size_t first = height.find_first_not_of('0');
  height = first == std::string::npos ? std::string() : height.substr(first);
  if (!height.empty() && regex.Match(5) == "-") height = "-" + height;
  altitude = height;
  return true;
}

// A location is split into three fields and never stored as it stands; one that does not parse
// stores nothing. The inner calls use other names, so the recursion is one level deep.
void TQtffMeta::AddValue(const std::string& name, const std::string& value) {
  if (name == "LocationISO6709" || name == "GPSCoordinates") {
    std::string latitude, longitude, altitude;
    if (!ParseISO6709(value, latitude, longitude, altitude)) return;
    AddValue("GPSLatitude", latitude);
    AddValue("GPSLongitude", longitude);
    AddValue("GPSAltitude", altitude);
    return;
  }
  TMetaData::AddValue(name, value);
}

// Child boxes only fill the lists, and these are resolved after the walk, because items refer to
// keys by number and to locations by id, and the boxes may come in either order.
void TQtffMeta::ReadMeta(TStream& stream, int64_t end, int depth) {
  TMetaLists lists;
  end = std::min(end, stream.Size());
  while (end - stream.Position() >= 4) {
    TBox box;
    box.Start = stream.Position();
    const uint32_t size = stream.ReadU32BE();
    // Size 0 takes only its own 4 bytes: that is how the version-and-flags word of an ISO
    // metadata box is passed, while a QuickTime one starts with its first child.
    if (size == 0) continue;
    if (size > static_cast<uint64_t>(end - box.Start)) break;
    // A box of 8 bytes or fewer has no body to read and is just stepped over.
    if (size > 8) {
      stream.ReadBuffer(box.Type, 4);
      box.BodyStart = box.Start + 8;
      box.End = box.Start + size;
      if (box.Is("keys")) {
        ReadKeys(stream, box, lists);
      } else if (box.Is("ilst")) {
        ReadItemList(stream, box, lists);
      } else if (box.Is("iinf")) {
        ReadItemInfo(stream, box, lists);
      } else if (box.Is("iloc")) {
        ReadItemLocations(stream, box, lists);
      } else if (box.Is("iprp")) {
        ReadItemProperties(stream, box, depth + 1);
      }
    }
    // Sets the position from the box's own size, so the readers above may return early or leave
    // bytes unread. Size is at least 1 here, so the walk always advances.
    stream.Seek(box.Start + size);
  }
  if (!lists.Items.empty()) ResolveItems(lists);
  if (!lists.Infos.empty() && !lists.Locations.empty()) ExtractItems(stream, lists);
}

// The place of a key in the list is its number, counted from 1, so even an empty key must be added
// or the later ones would shift.
void TQtffMeta::ReadKeys(TStream& stream, const TBox& box, TMetaLists& lists) {
  if (box.BodyLength() < 8) return;
  if (stream.ReadU32BE() != 0) return;
  StreamSkip(stream, 4);
  while (box.End - stream.Position() >= 8) {
    const int64_t keyStart = stream.Position();
    const uint32_t size = stream.ReadU32BE();
    // A key shorter than its own header, or one past the box, ends the list.
    if (size < 8 || size > static_cast<uint64_t>(box.End - keyStart)) break;
    StreamSkip(stream, 4);
    std::string key;
    StreamReadAnsi(stream, key, size - 8);
    lists.Keys.push_back(NormalizeQtffKey(key));
    stream.Seek(keyStart + size);
  }
}

void TQtffMeta::ReadItemList(TStream& stream, const TBox& box, TMetaLists& lists) {
  while (box.End - stream.Position() >= 8) {
    const int64_t itemStart = stream.Position();
    const uint32_t size = stream.ReadU32BE();
    // An item of size 0 would start again where it stands: the list ends there.
    if (size < 8 || size > static_cast<uint64_t>(box.End - itemStart)) break;
    const int64_t itemEnd = itemStart + size;
    char type[4];
    stream.ReadBuffer(type, 4);
    std::string name;
    // A leading zero byte marks a key number rather than a character code: bytes 0, 0, 0, 3 give
    // the name "3", which ResolveItems turns back into a number.
    if (type[0] == 0) {
      const uint32_t index = (uint32_t(uint8_t(type[0])) << 24) | (uint32_t(uint8_t(type[1])) << 16) |
                             (uint32_t(uint8_t(type[2])) << 8) | uint32_t(uint8_t(type[3]));
      name = std::to_string(index);
    } else {
      name.assign(type, 4);
    }
    // Room for the header of the "data" child: size, type, value type and locale, 4 bytes each.
    // Only the first child of an item is looked at.
    if (itemEnd - stream.Position() >= 16) {
      const int64_t dataStart = stream.Position();
      const uint32_t childSize = stream.ReadU32BE();
      char childType[4];
      stream.ReadBuffer(childType, 4);
      if (childSize >= 16 && childSize <= static_cast<uint64_t>(itemEnd - dataStart) &&
          std::memcmp(childType, "data", 4) == 0) {
        const uint32_t typeWord = stream.ReadU32BE();
        const uint32_t locale = stream.ReadU32BE();
        const uint32_t dataBytes = childSize - 16;
        if (locale == 0) {
          std::string value;
          if (typeWord == 1) {
            StreamReadUTF8(stream, value, dataBytes);
            value = TrimBoth(value);
          } else if (typeWord == 0 && (name == "trkn" || name == "disk") && dataBytes >= 4) {
            StreamSkip(stream, 2);
            value = std::to_string(stream.ReadU16BE());
            if (dataBytes >= 6) value += " of " + std::to_string(stream.ReadU16BE());
          }
          // A value of another type is still listed, with an empty text.
          lists.Items.emplace_back(name, value);
        }
      }
    }
    stream.Seek(itemEnd);
  }
}

void TQtffMeta::ResolveItems(const TMetaLists& lists) {
  for (const auto& [name, value] : lists.Items) {
    // The release date makes no field of its own, but the item's year falls back to it.
    if (name == kReleaseDateItem) FormatValues.emplace(name, value);
    if (name.size() == 4) {
      if (const std::string* valueName = QtffItemName(name)) AddValue(*valueName, value);
      continue;
    }
    uint64_t index = 0;
    const auto res = std::from_chars(name.data(), name.data() + name.size(), index);
    // Number 1 is Keys[0]. Zero, or a number beyond the keys read, names nothing, and the item is
    // skipped.
    if (res.ec != std::errc() || index < 1 || index > lists.Keys.size()) continue;
    AddValue(lists.Keys[index - 1], value);
  }
}

}  // namespace zelv
