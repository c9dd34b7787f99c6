/*
 * Walks the EBML elements of a Matroska stream and stores the values of known ids as text. Each
 * step reads an id and a size, and the id decides whether the element is entered, read or skipped.
 * Container elements are entered by simply reading on, so the main loop needs neither recursion
 * nor a stack. The segment information and simple tags get loops of their own, because their
 * values have to be combined before they are stored. The value readers take an element header and
 * expect the stream to stand at its body; the calling loop then seeks to the element's end.
 */
#include "metadata/base/meta_file_read.h"
#include "metadata/matroska_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/utf8.h"
#include "metadata/base/meta_format.h"
#include "metadata/base/stream_helpers.h"

namespace zelv {

namespace {

// A text element is cut at this length, as EXIF text is: no title or tag needs more.
constexpr uint64_t kMaxTextBytes = 1 << 20;
// Nanoseconds per tick when the segment information gives no scale: one tick is then a
// millisecond.
constexpr uint64_t kDefaultTimecodeScale = 1000000;

// The ids are written with their length marker bits left in, which is how ReadElement delivers
// them, so they compare directly.
enum : uint32_t {
  kEbml = 0x1A45DFA3,
  kDocType = 0x4282,
  kSegment = 0x18538067,
  kInfo = 0x1549A966,
  kTimecodeScale = 0x2AD7B1,
  kDuration = 0x4489,
  kDateUtc = 0x4461,
  kTitle = 0x7BA9,
  kMuxingApp = 0x4D80,
  kWritingApp = 0x5741,
  kTracks = 0x1654AE6B,
  kTrackEntry = 0xAE,
  kTrackType = 0x83,
  kCodecId = 0x86,
  kCodecName = 0x258688,
  kLanguage = 0x22B59C,
  kDefaultDuration = 0x23E383,
  kVideo = 0xE0,
  kPixelWidth = 0xB0,
  kPixelHeight = 0xBA,
  kDisplayWidth = 0x54B0,
  kDisplayHeight = 0x54BA,
  kDisplayUnit = 0x54B2,
  kFrameRate = 0x2383E3,
  kAudio = 0xE1,
  kSamplingFrequency = 0xB5,
  kChannels = 0x9F,
  kBitDepth = 0x6264,
  kTags = 0x1254C367,
  kTag = 0x7373,
  kSimpleTag = 0x67C8,
  kTagName = 0x45A3,
  kTagString = 0x4487,
  kCluster = 0x1F43B675,
};

}  // namespace

std::string MatroskaTrackTypeName(uint64_t value) {
  switch (value) {
    case 1: return "Video";
    case 2: return "Audio";
    case 3: return "Complex";
    case 16: return "Logo";
    case 17: return "Subtitle";
    case 18: return "Buttons";
    case 32: return "Control";
    case 33: return "Metadata";
    default: return std::to_string(value);
  }
}

std::string MatroskaDisplayUnitName(uint64_t value) {
  switch (value) {
    case 0: return "Pixels";
    case 1: return "Centimeters";
    case 2: return "Inches";
    case 3: return "Display aspect ratio";
    case 4: return "Unknown";
    default: return std::to_string(value);
  }
}

// The position of the highest set bit in the first byte gives the total length: 0x42 has it in the
// second place, so two bytes are read. With the marker kept, 42 82 gives 0x4282, the id of
// kDocType; with it masked off, the size 40 02 gives 2.
uint64_t TMatroskaMeta::ReadVint(TStream& stream, bool keepMarker) {
  const uint8_t first = stream.ReadU8();
  // A zero byte has no marker bit, so the loop below would never find one and never end.
  if (first == 0) throw Exception("EBML variable-length integer too long");
  int length = 1;
  while ((first & (0x80 >> (length - 1))) == 0) ++length;
  uint64_t value = keepMarker ? first : (first & (0xFF >> length));
  for (int i = 1; i < length; ++i) value = (value << 8) | stream.ReadU8();
  return value;
}

TMatroskaMeta::TElement TMatroskaMeta::ReadElement(TStream& stream) {
  TElement element;
  // Ids are at most 4 bytes in Matroska; a longer one is kept cut to 32 bits and matches none.
  element.Id = static_cast<uint32_t>(ReadVint(stream, true));
  element.Size = ReadVint(stream, false);
  element.BodyStart = stream.Position();
  // The declared size can be far larger than the file, so End is limited to the bytes left. Size
  // keeps the declared number: with 500 declared and 200 left, End lies 200 past BodyStart, and
  // the number readers see from the difference that the body is cut short.
  const uint64_t room = static_cast<uint64_t>(std::max<int64_t>(stream.Size() - element.BodyStart, 0));
  element.End = element.BodyStart + static_cast<int64_t>(std::min(element.Size, room));
  return element;
}

bool TMatroskaMeta::ReadUnsigned(TStream& stream, const TElement& element, uint64_t& value) {
  value = 0;
  // Over 8 bytes is no 64-bit number; a body cut short by its parent or the file is none either.
  if (element.Size > 8 || element.End - element.BodyStart < static_cast<int64_t>(element.Size)) return false;
  // The bytes are big-endian: 07 80 gives 1920. An empty body reads nothing and counts as a valid
  // 0.
  for (uint64_t i = 0; i < element.Size; ++i) value = (value << 8) | stream.ReadU8();
  return true;
}

double TMatroskaMeta::ReadFloat(TStream& stream, const TElement& element) {
  if (element.Size != 4 && element.Size != 8) throw Exception("Invalid ElementSize: " + std::to_string(element.Size));
  // Cut short by its parent or the file: no number (NaN stores nothing).
  if (element.End - element.BodyStart < static_cast<int64_t>(element.Size)) return std::nan("");
  // The bits are read as an integer in big-endian order and then copied, not converted, into the
  // float: 47 3B 80 00 becomes 48000.
  if (element.Size == 4) {
    const uint32_t bits = stream.ReadU32BE();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  const uint64_t bits = stream.ReadU64BE();
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string TMatroskaMeta::ReadText(TStream& stream, const TElement& element) {
  const uint64_t whole = static_cast<uint64_t>(element.End - element.BodyStart);
  WithinMetaLimit(whole, kMaxTextBytes);
  // The limit also keeps the length within the 32 bits of the cast below. Bytes beyond it stay
  // unread until the caller seeks to the element's end.
  const uint64_t length = std::min<uint64_t>(whole, kMaxTextBytes);
  std::string text;
  StreamReadUTF8(stream, text, static_cast<uint32_t>(length));
  return text;
}

// Stores a number only when it is readable and not 0, so a zero width or channel count leaves no
// value. Fields where 0 has a meaning call ReadUnsigned themselves.
void TMatroskaMeta::AddUnsigned(TStream& stream, const TElement& element, const std::string& name) {
  uint64_t value = 0;
  // The number's own decimal text: values past 32 bits are not wrapped.
  if (ReadUnsigned(stream, element, value) && value != 0) AddValue(name, std::to_string(value));
}

// Every pass reads at least one byte for the id and one for the size, so the walk moves forward
// even through empty elements. Values of all tracks go into this one object under the same field
// names, as no state is kept per track.
void TMatroskaMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  while (stream.Position() < stream.Size()) {
    const TElement element = ReadElement(stream);
    uint64_t number = 0;
    switch (element.Id) {
      case kEbml:
      case kSegment:
      case kTracks:
      case kTrackEntry:
      case kVideo:
      case kAudio:
      case kTags:
      case kTag:
        // Entered: the walk goes on with the first child.
        continue;
      case kCluster:
        return;
      case kDocType:
        AddValue("DocType", ReadText(stream, element));
        break;
      case kInfo:
        ReadInfo(stream, element);
        break;
      case kTrackType:
        if (ReadUnsigned(stream, element, number)) AddValue("TrackType", MatroskaTrackTypeName(number));
        break;
      case kCodecId:
        AddCodec(ReadText(stream, element));
        break;
      case kCodecName:
        AddValue("CodecName", ReadText(stream, element));
        break;
      case kLanguage:
        AddValue("Language", ReadText(stream, element));
        break;
      case kDefaultDuration:
        // The element holds nanoseconds per frame, so 40000000 gives a rate of 25. Zero is refused
        // before the division.
        if (ReadUnsigned(stream, element, number) && number >= 1) {
          const double rate = 1e9 / static_cast<double>(number);
          if (rate > 0) AddValue("FrameRate", FormatFixedTrimmed(rate, 3));
        }
        break;
      case kPixelWidth:
        AddUnsigned(stream, element, "ImageWidth");
        break;
      case kPixelHeight:
        AddUnsigned(stream, element, "ImageHeight");
        break;
      case kDisplayWidth:
        AddUnsigned(stream, element, "DisplayWidth");
        break;
      case kDisplayHeight:
        AddUnsigned(stream, element, "DisplayHeight");
        break;
      case kDisplayUnit:
        // A stored 0 is kept here, unlike in AddUnsigned, since it names the unit "Pixels".
        if (ReadUnsigned(stream, element, number)) AddValue("DisplayUnit", MatroskaDisplayUnitName(number));
        break;
      case kFrameRate:
        AddValue("FrameRate", FormatShortest(ReadFloat(stream, element)));
        break;
      case kSamplingFrequency:
        AddValue("AudioSampleRate", FormatShortest(ReadFloat(stream, element)));
        break;
      case kChannels:
        AddUnsigned(stream, element, "AudioChannels");
        break;
      case kBitDepth:
        AddUnsigned(stream, element, "AudioBitDepth");
        break;
      case kSimpleTag:
        ReadSimpleTag(stream, element);
        break;
      default:
        break;
    }
    // Goes to the end computed from the header, however much of the body was read, so unknown
    // elements and refused numbers are passed over alike. The entered containers bypass this with
    // continue; seeking here would skip their children.
    stream.Seek(element.End);
  }
}

// Reads the children of the segment information up to its end. The scale and duration are only
// collected in the loop, because either may come first, and are multiplied after it. If the loop
// breaks with the position past the parent, the seek in LoadFromStream puts it back at the
// parent's end.
void TMatroskaMeta::ReadInfo(TStream& stream, const TElement& info) {
  uint64_t scale = kDefaultTimecodeScale;
  double duration = 0;
  while (stream.Position() < info.End) {
    TElement child = ReadElement(stream);
    // A child never runs past its parent.
    if (child.BodyStart > info.End) break;
    // ReadElement limits the end to the stream only. This second limit keeps text from taking in
    // bytes of the parent's siblings, and makes a number that crosses the border count as cut
    // short.
    child.End = std::min(child.End, info.End);
    switch (child.Id) {
      case kTimecodeScale: {
        uint64_t value = 0;
        if (ReadUnsigned(stream, child, value)) scale = value;
        break;
      }
      case kDuration: {
        const double value = ReadFloat(stream, child);
        // A NaN from a cut body, or an infinite value, leaves the duration as it was.
        if (std::isfinite(value)) duration = value;
        break;
      }
      case kDateUtc:
        // A date is exactly 8 bytes: nanoseconds since 2001.
        if (child.Size == 8 && child.End - child.BodyStart == 8) {
          const int64_t ns = stream.ReadI64BE();
          const int64_t seconds = ns / 1000000000;
          // The time is rounded to milliseconds first and then taken down to the whole second,
          // also before 2001. For -1500000000 ns this gives -1500 ms and then -2 s, where plain
          // integer division would give -1.
          const int64_t milliseconds = seconds * 1000 + std::llround(static_cast<double>(ns % 1000000000) / 1e6);
          const int64_t whole = milliseconds >= 0 ? milliseconds / 1000 : -((-milliseconds + 999) / 1000);
          AddValue("DateUTC", EpochSecondsToText(whole, kEpoch2001));
        }
        break;
      case kTitle:
        AddValue("Title", ReadText(stream, child));
        break;
      case kMuxingApp:
        AddValue("MuxingApp", ReadText(stream, child));
        break;
      case kWritingApp:
        AddValue("WritingApp", ReadText(stream, child));
        break;
      default:
        break;
    }
    stream.Seek(child.End);
  }
  if (duration > 0) {
    // Ticks times nanoseconds per tick, divided by 1e9, gives seconds: 5000 ticks at the default
    // scale are 5.
    if (const auto seconds = RoundHalfEven(duration * static_cast<double>(scale) / 1e9))
      AddValue("Duration", std::to_string(*seconds));
  }
}

// Collects one name and one string, in either order, and stores them as a field named after the
// tag. A repeated child replaces the earlier one, and tags nested inside are skipped with the
// other ids.
void TMatroskaMeta::ReadSimpleTag(TStream& stream, const TElement& tag) {
  std::string name, value;
  while (stream.Position() < tag.End) {
    TElement child = ReadElement(stream);
    if (child.BodyStart > tag.End) break;
    child.End = std::min(child.End, tag.End);
    if (child.Id == kTagName) {
      name = ReadText(stream, child);
    } else if (child.Id == kTagString) {
      value = ReadText(stream, child);
    }
    stream.Seek(child.End);
  }
  // An empty name has no first character for the lines below to change. Otherwise only the first
  // letter stays a capital: "ARTIST" becomes "Artist".
  if (name.empty()) return;
  name = LowerCaseAscii(name);
  name[0] = UpperCaseAscii(name.substr(0, 1))[0];
  AddValue(name, value);
}

// Splits a codec id by its prefix and first slash: "V_MPEG4/ISO/AVC" gives the major part "MPEG4"
// and the remainder "ISO/AVC" under the Video names. Ids with another prefix, such as
// "S_TEXT/UTF8", store nothing.
void TMatroskaMeta::AddCodec(const std::string& codecId) {
  const std::string prefix = UpperCaseAscii(codecId.substr(0, 2));
  std::string kind;
  if (prefix == "V_") {
    kind = "Video";
  } else if (prefix == "A_") {
    kind = "Audio";
  } else {
    return;
  }
  const std::string rest = codecId.substr(2);
  const size_t slash = rest.find('/');
  AddValue(kind + "CodecID", codecId);
  AddValue(kind + "CodecMajor", slash == std::string::npos ? rest : rest.substr(0, slash));
  // The field name keeps its long-standing spelling.
  AddValue(kind + "CodecSurfix", slash == std::string::npos ? std::string() : rest.substr(slash + 1));
}

}  // namespace zelv
