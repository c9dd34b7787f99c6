#include "metadata/base/meta_file_read.h"
#include "metadata/exif_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"
#include "metadata/base/meta_format.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/exif_tables.h"
#include "metadata/iptc_reader.h"
#include "metadata/xmp_reader.h"
#include "platform/system.h"

namespace zelv {

namespace {

// Real files nest two levels (IFD0 -> EXIF, IFD0 -> GPS) and hold a handful of directories;
// the limits only stop files built to send the walk round in circles or fan it out.
constexpr int kMaxIfdDepth = 8;
constexpr size_t kMaxDirectories = 64;
// Embedded blocks (XMP, IPTC, maker notes) parsed in one load; a file has one of each, and
// every further one costs a copy and a parse of up to the whole stream.
constexpr size_t kMaxBlocks = 16;
// The longest text value read; EXIF texts are short, and a count claiming the whole file must
// not copy it once for every entry.
constexpr uint32_t kMaxTextLength = 1 << 20;
// Directories claiming this many entries or more are not read.
constexpr uint16_t kMaxEntryCount = 255;
// The maker note's own header before its TIFF header: "Nikon\0", a version and two bytes.
constexpr int64_t kNikonHeaderLength = 10;

enum : uint16_t {
  kTypeByte = 1,
  kTypeAscii = 2,
  kTypeShort = 3,
  kTypeLong = 4,
  kTypeRational = 5,
  kTypeUndefined = 7,
  kTypeSLong = 9,
  kTypeSRational = 10,
  kTypeUtf8 = 129,
};

enum : uint16_t {
  kTagPanasonicPreview = 46,
  kTagOrientation = 274,
  kTagPreviewOffset = 513,
  kTagPreviewLength = 514,
  kTagXmp = 700,
  kTagIptc = 33723,
  kTagExifIfd = 34665,
  kTagGpsIfd = 34853,
  kTagExifVersion = 36864,
  kTagShutterSpeed = 37377,
  kTagAperture = 37378,
  kTagMakerNote = 37500,
  kTagFlashpixVersion = 40960,
  kTagPanasonicRawVersion = 1,
  kTagGpsLatitude = 2,
  kTagGpsLongitude = 4,
  kTagGpsTimeStamp = 7,
};

// Bytes per value of the integer and text types; 0 for the others.
uint64_t TypeSize(uint16_t type) {
  switch (type) {
    case kTypeByte:
    case kTypeAscii:
    case kTypeUndefined:
    case kTypeUtf8:
      return 1;
    case kTypeShort:
      return 2;
    case kTypeLong:
    case kTypeSLong:
      return 4;
    default:
      return 0;
  }
}

// A quotient that is a number; a zero denominator or an infinite result gives none.
std::optional<double> Quotient(double numerator, double denominator) {
  if (denominator == 0) return std::nullopt;
  const double q = numerator / denominator;
  if (!std::isfinite(q)) return std::nullopt;
  return q;
}

bool StartsWithNikon(const std::string& make) {
  return LowerCaseAscii(std::string_view(make).substr(0, 5)) == "nikon";
}

}  // namespace

std::string FormatExifFraction(double value) { return FormatFixedTrimmed(value, 2); }

uint16_t TExif::Read16(TStream& stream) const {
  return BigEndian ? stream.ReadU16BE() : stream.ReadU16LE();
}

uint32_t TExif::Read32(TStream& stream) const {
  return BigEndian ? stream.ReadU32BE() : stream.ReadU32LE();
}

uint32_t TExif::ReadHeader(TStream& stream) {
  // Too short for a header is not a TIFF structure: nothing stored, nothing raised.
  if (stream.Remaining() < 8) return 0;
  char order[2];
  stream.ReadBuffer(order, 2);
  if (order[0] == 'I' && order[1] == 'I')
    BigEndian = false;
  else if (order[0] == 'M' && order[1] == 'M')
    BigEndian = true;
  else
    return 0;
  const uint16_t magic = Read16(stream);
  const uint32_t ifdOffset = Read32(stream);
  if (magic != 42 && (ExpectedMagic == 0 || magic != ExpectedMagic)) return 0;
  if (ifdOffset < 8) return 0;
  return ifdOffset;
}

void TExif::LoadFromStream(TStream& stream) {
  BeginParse();
  visited_.clear();
  blocks_.clear();
  // A preview always names a place in the stream being read now, never one of an earlier
  // block that was read into the same reader.
  EmbeddedOffset = 0;
  EmbeddedLength = 0;
  BaseOffset = stream.Position();
  const uint32_t ifd0 = ReadHeader(stream);
  if (ifd0 == 0) return;
  const TExifIfdKind firstKind =
      ExpectedMagic == 85 ? TExifIfdKind::Panasonic : FirstIfdKind;
  uint32_t next = 0;
  WalkIfd(stream, ifd0, firstKind, 0, &next);
  if (next != 0 && BaseOffset + static_cast<int64_t>(next) < stream.Size())
    WalkIfd(stream, next, FirstIfdKind, 0, nullptr);
}

void TMakerNote::LoadFromStream(TStream& stream) {
  BeginParse();
  visited_.clear();
  // BaseOffset was set by the TExif that found the note and points at this header.
  stream.Seek(BaseOffset);
  const uint32_t ifd = ReadHeader(stream);
  if (ifd == 0) return;
  WalkIfd(stream, ifd, FirstIfdKind, 0, nullptr);
}

void TExif::WalkIfd(TStream& stream, uint64_t offset, TExifIfdKind kind, int depth,
                    uint32_t* nextOffset) {
  if (nextOffset) *nextOffset = 0;
  // A directory past the bounds is left, and the item says so.
  if (depth > kMaxIfdDepth) {
    MarkMetaReadCut();
    return;
  }
  const int64_t position = BaseOffset + static_cast<int64_t>(offset);
  if (offset > static_cast<uint64_t>(stream.Size()) || position >= stream.Size()) return;
  // A directory reached again (a chain or sub-directory pointing back) is read once.
  if (visited_.count(position) != 0) return;
  if (visited_.size() >= kMaxDirectories) {
    MarkMetaReadCut();
    return;
  }
  visited_.insert(position);

  stream.Seek(position);
  const uint16_t count = Read16(stream);
  // So many entries means this is no directory; its "next" field would be one more guess.
  if (count >= kMaxEntryCount) return;

  const bool gpsLatitudeBefore = Values.Contains("GPSLatitude");
  const bool gpsLongitudeBefore = Values.Contains("GPSLongitude");
  TPreviewPair preview;
  for (uint16_t i = 0; i < count; ++i) {
    stream.Seek(position + 2 + 12 * static_cast<int64_t>(i));
    ReadEntry(stream, kind, depth, preview);
  }
  stream.Seek(position + 2 + 12 * static_cast<int64_t>(count));

  if (kind == TExifIfdKind::Gps) {
    // The hemisphere goes with the position it belongs to, once.
    auto join = [this](const char* name, const char* refName, bool hadBefore) {
      if (hadBefore) return;
      const std::string* value = Values.Find(name);
      const std::string* ref = Values.Find(refName);
      if (value && ref) Values.SetValue(name, *value + " " + *ref);
    };
    join("GPSLatitude", "GPSLatitudeRef", gpsLatitudeBefore);
    join("GPSLongitude", "GPSLongitudeRef", gpsLongitudeBefore);
  }
  if (nextOffset) *nextOffset = Read32(stream);
}

void TExif::SetPreview(const TStream& stream, uint64_t offset, uint64_t length) {
  // Only a preview that lies wholly inside the stream is kept.
  const uint64_t size = static_cast<uint64_t>(stream.Size());
  if (length == 0 || offset >= size || length > size - offset) return;
  EmbeddedOffset = static_cast<int64_t>(offset);
  EmbeddedLength = static_cast<int64_t>(length);
}

void TExif::ReadEntry(TStream& stream, TExifIfdKind kind, int depth, TPreviewPair& preview) {
  const int64_t entryEnd = stream.Position() + 12;
  const uint16_t tag = Read16(stream);
  uint16_t type = Read16(stream);
  const uint32_t count = Read32(stream);
  uint8_t field[4];
  stream.ReadBuffer(field, 4);
  const uint32_t raw = BigEndian ? (uint32_t{field[0]} << 24) | (uint32_t{field[1]} << 16) |
                                       (uint32_t{field[2]} << 8) | field[3]
                                 : (uint32_t{field[3]} << 24) | (uint32_t{field[2]} << 16) |
                                       (uint32_t{field[1]} << 8) | field[0];
  const uint16_t first16 =
      BigEndian ? static_cast<uint16_t>((field[0] << 8) | field[1])
                : static_cast<uint16_t>((field[1] << 8) | field[0]);
  const uint16_t storedType = type;
  // XMP is stored as bytes; its value field is the offset of the packet.
  if (tag == kTagXmp && type == kTypeByte) type = kTypeLong;

  const uint64_t byteCount = uint64_t{count} * TypeSize(type);
  const bool fits = byteCount <= 4;
  // N: the number in the value field, or the offset it holds when the values do not fit.
  std::optional<uint32_t> number;
  switch (type) {
    case kTypeByte: number = fits ? field[0] : raw; break;
    case kTypeShort: number = fits ? first16 : raw; break;
    case kTypeLong: number = raw; break;
    case kTypeUndefined:
      if (count > 4)
        number = raw;
      else if (count >= 1)
        number = field[0];
      break;
    default: break;
  }
  const uint64_t target = static_cast<uint64_t>(BaseOffset) + number.value_or(0);
  const bool targetInside = number && target < static_cast<uint64_t>(stream.Size());
  const bool tiffLike = kind == TExifIfdKind::Main || kind == TExifIfdKind::Panasonic;

  if (kind == TExifIfdKind::Panasonic && tag == kTagPanasonicPreview) {
    if (number && *number > 0) SetPreview(stream, target, count);
    return;
  }
  if (tiffLike && (tag == kTagXmp || tag == kTagIptc || tag == kTagExifIfd ||
                   tag == kTagGpsIfd || tag == kTagMakerNote)) {
    if (!targetInside) return;
    if ((tag == kTagXmp || tag == kTagIptc || tag == kTagMakerNote) &&
        (blocks_.count({tag, target}) != 0 || !WithinMetaLimit(blocks_.size() + 1, kMaxBlocks) ||
         !blocks_.insert({tag, target}).second))
      return;
    switch (tag) {
      case kTagXmp:
      case kTagIptc:
        // The byte length: an IPTC block written as longs counts 4-byte units.
        LoadBlockChild(stream, target,
                       uint64_t{count} * std::max<uint64_t>(1, TypeSize(storedType)), tag);
        break;
      case kTagExifIfd:
        WalkIfd(stream, *number, TExifIfdKind::Main, depth + 1, nullptr);
        break;
      case kTagGpsIfd:
        WalkIfd(stream, *number, TExifIfdKind::Gps, depth + 1, nullptr);
        break;
      case kTagMakerNote:
        LoadMakerNote(stream, target);
        break;
    }
    return;
  }
  if (kind == TExifIfdKind::Main && (tag == kTagPreviewOffset || tag == kTagPreviewLength)) {
    // The two halves of a preview pair only within their own directory.
    if (number) {
      if (tag == kTagPreviewOffset)
        preview.Offset = target;
      else
        preview.Length = *number;
    }
    if (preview.Offset && preview.Length) SetPreview(stream, *preview.Offset, *preview.Length);
    return;
  }

  const char* name = ExifTagName(kind, tag);
  // The first value of a name wins, so a name already stored needs nothing read.
  if (!name || Values.Contains(name)) return;

  // T, the text; Q, the quotient of a rational outside the GPS directory.
  std::optional<std::string> text;
  std::optional<double> quotient;
  // The number an enumerated tag's text is looked up with.
  std::optional<uint32_t> enumValue;

  auto seekTo = [&](uint32_t offset) { stream.Seek(BaseOffset + static_cast<int64_t>(offset)); };
  auto readText = [&](auto decode) {
    if (count <= 4) return decode(std::string_view(reinterpret_cast<const char*>(field), count));
    seekTo(raw);
    std::string bytes;
    // Clamped to what the stream holds: a count past the end gives the bytes that are there.
    if (count > kMaxTextLength && stream.Remaining() > kMaxTextLength) MarkMetaReadCut();
    StreamReadRaw(stream, bytes, std::min(count, kMaxTextLength));
    return decode(bytes);
  };

  switch (type) {
    case kTypeByte:
    case kTypeShort:
    case kTypeLong: {
      uint32_t value = *number;
      if (!fits) {
        // The values lie at the offset; the first one stands for the entry.
        seekTo(raw);
        value = type == kTypeByte ? stream.ReadU8() : type == kTypeShort ? Read16(stream)
                                                                          : Read32(stream);
      }
      enumValue = value;
      text = std::to_string(value);
      break;
    }
    case kTypeAscii:
      text = readText(DecodeASCII);
      break;
    case kTypeUtf8:
      text = readText(DecodeUTF8);
      break;
    case kTypeRational: {
      seekTo(raw);
      const bool dms = kind == TExifIfdKind::Gps && count == 3 &&
                       (tag == kTagGpsLatitude || tag == kTagGpsLongitude);
      const bool time = kind == TExifIfdKind::Gps && count == 3 && tag == kTagGpsTimeStamp;
      if (dms || time) {
        std::optional<double> parts[3];
        for (auto& part : parts) {
          const uint32_t num = Read32(stream);
          const uint32_t den = Read32(stream);
          part = Quotient(num, den);
        }
        if (parts[0] && parts[1] && parts[2]) {
          if (dms)
            text = FormatShortest(*parts[0]) + " deg " + FormatShortest(*parts[1]) + "' " +
                   FormatShortest(*parts[2]) + "\"";
          else
            text = FormatShortest(*parts[0]) + ":" + FormatShortest(*parts[1]) + ":" +
                   FormatShortest(*parts[2]);
        }
      } else {
        const uint32_t num = Read32(stream);
        const uint32_t den = Read32(stream);
        if (const auto q = Quotient(num, den)) {
          text = FormatExifFraction(*q);
          if (kind != TExifIfdKind::Gps) quotient = q;
        }
      }
      break;
    }
    case kTypeUndefined:
      if (count <= 4 && (tag == kTagExifVersion || tag == kTagFlashpixVersion ||
                         (kind == TExifIfdKind::Panasonic && tag == kTagPanasonicRawVersion)))
        text = DecodeASCII(std::string_view(reinterpret_cast<const char*>(field), count));
      else if (count >= 1 && count <= 4)
        enumValue = field[0];
      break;
    case kTypeSLong:
      text = std::to_string(static_cast<int32_t>(raw));
      break;
    case kTypeSRational: {
      seekTo(raw);
      const auto num = static_cast<int32_t>(Read32(stream));
      const auto den = static_cast<int32_t>(Read32(stream));
      if (const auto q = Quotient(num, den)) {
        text = FormatExifFraction(*q);
        quotient = q;
      }
      break;
    }
    default:
      break;
  }
  stream.Seek(entryEnd);

  if (kind == TExifIfdKind::Main) {
    if (IsExifEnumeratedTag(tag)) {
      // An unlisted number, or an entry that holds no number, gives no value at all.
      const char* label = enumValue ? ExifValueText(tag, *enumValue) : nullptr;
      if (!label) return;
      text = label;
    } else if (tag == kTagShutterSpeed) {
      if (!quotient) return;
      // 1/2^Q rounded to a whole denominator (ties to even); one that rounds to 0 (an
      // exposure of a second or longer) has no such form and is left out.
      const int64_t denominator = FloatToInt64(std::nearbyint(std::exp2(*quotient)));
      if (denominator <= 0) return;
      text = "1/" + std::to_string(denominator);
    } else if (tag == kTagAperture) {
      if (!quotient) return;
      text = FormatFixedTrimmed(std::pow(std::sqrt(2.0), *quotient), 1);
    }
  } else if (kind == TExifIfdKind::Panasonic && tag == kTagOrientation) {
    const char* label = enumValue ? ExifValueText(tag, *enumValue) : nullptr;
    if (!label) return;
    text = label;
  }
  if (text) AddValue(name, *text);
}

void TExif::LoadBlockChild(TStream& stream, uint64_t offset, uint64_t length, uint16_t tag) {
  const uint64_t size = static_cast<uint64_t>(stream.Size());
  if (offset >= size) return;
  // The block never reaches past the end of the stream, whatever its count claims.
  length = std::min(length, size - offset);
  if (length == 0 || !AffordMetaRead(length)) return;
  const int64_t saved = stream.Position();
  stream.Seek(static_cast<int64_t>(offset));
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  bytes.resize(stream.Read(bytes.data(), bytes.size()));
  stream.Seek(saved);
  TMemoryStream block(std::move(bytes));
  if (tag == kTagXmp)
    Children.GetOrCreateChild<TXmp>(kXmpPriority)->LoadFromStream(block);
  else
    Children.GetOrCreateChild<TIptc>(kIptcPriority)->LoadFromStream(block);
}

void TExif::LoadMakerNote(TStream& stream, uint64_t offset) {
  if (!StartsWithNikon(GetValue("make"))) return;
  const int64_t saved = stream.Position();
  try {
    auto* note = Children.GetOrCreateChild<TMakerNote>(kMakerNotePriority);
    note->FirstIfdKind = TExifIfdKind::Nikon;
    note->BaseOffset = static_cast<int64_t>(offset) + kNikonHeaderLength;
    note->LoadFromStream(stream);
  } catch (const EReadError&) {
    // A damaged maker note (editors often cut them) costs its own values, not the EXIF
    // entries that follow it.
  }
  stream.Seek(saved);
}

}  // namespace zelv
