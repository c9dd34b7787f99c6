#include "metadata/base/meta_file_read.h"
#include "metadata/qtff_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>

#include "metadata/base/meta_format.h"
#include "metadata/base/stream_helpers.h"

namespace zelv {

namespace {

// Real files nest about nine boxes deep; a deeper box is passed over, so a file of nested
// containers cannot exhaust the stack.
constexpr int kMaxDepth = 24;
// Entries of the sample-size and time-to-sample tables that are looked at, whatever the counts.
constexpr uint32_t kMaxSizeEntries = 1000;
constexpr uint32_t kMaxTimeEntries = 11;
// Compressor names are a Pascal string in a 32-byte field.
constexpr uint32_t kCompressorNameField = 31;

std::string FourCC(const char* type) { return std::string(type, 4); }

// A stored size text as a number; 0 when it is not one.
uint64_t StoredNumber(const std::string* text) {
  if (!text) return 0;
  uint64_t value = 0;
  const auto res = std::from_chars(text->data(), text->data() + text->size(), value);
  return res.ec == std::errc() ? value : 0;
}

// A descriptor length of the elementary stream descriptor: up to four bytes of 7 bits.
uint32_t ReadDescriptorLength(TStream& stream) {
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t b = stream.ReadU8();
    length = (length << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) break;
  }
  return length;
}

}  // namespace

bool TQtffMeta::TBox::Is(const char* type) const { return std::memcmp(Type, type, 4) == 0; }

void TQtffMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  childError_ = nullptr;
  itemBytesLeft_ = kMaxItemBytesPerFile;
  HandlerType.clear();
  VideoTimeScale = 0;
  MediaTimeScale = 0;
  (void)QtffItemName("");  // builds the item-name table
  if (!CheckFileHeader(stream)) return;
  ReadContainer(stream, stream.Size(), 0);
  if (childError_) std::rethrow_exception(std::exchange(childError_, nullptr));
}

bool TQtffMeta::CheckFileHeader(TStream& stream) {
  if (stream.Remaining() < 8) return false;
  const int64_t start = stream.Position();
  const uint32_t size = stream.ReadU32BE();
  char type[4];
  stream.ReadBuffer(type, sizeof type);
  // A box never ends before its header: small sizes leave the position where it is.
  const int64_t end = std::min(stream.Size(), start + std::max<int64_t>(size, 8));
  if (std::memcmp(type, "moov", 4) == 0) return true;
  if (std::memcmp(type, "ftyp", 4) == 0) {
    if (stream.Remaining() < 4) return false;
    std::string brand;
    StreamReadRaw(stream, brand, 4);
    while (!brand.empty() && brand.back() == ' ') brand.pop_back();
    while (!brand.empty() && brand.front() == ' ') brand.erase(0, 1);
    Values.AddValue("HeaderFileType", brand);
    stream.Seek(std::max(end, stream.Position()));
    return true;
  }
  if (std::memcmp(type, "pnot", 4) == 0) {
    stream.Seek(end);
    return true;
  }
  return false;
}

bool TQtffMeta::ReadBoxHeader(TStream& stream, int64_t limit, TBox& box) {
  box.Start = stream.Position();
  if (limit - box.Start < 8) return false;
  const uint32_t size = stream.ReadU32BE();
  stream.ReadBuffer(box.Type, 4);
  uint64_t total = size;
  int64_t header = 8;
  if (size == 1) {
    if (limit - box.Start < 16) return false;
    total = stream.ReadU64BE();
    header = 16;
  }
  // Size 0 (to the end of the file) is not followed; sizes below the header are broken.
  if (total < static_cast<uint64_t>(header)) return false;
  if (total > static_cast<uint64_t>(limit - box.Start)) return false;
  box.BodyStart = box.Start + header;
  box.End = box.Start + static_cast<int64_t>(total);
  return true;
}

void TQtffMeta::ReadContainer(TStream& stream, int64_t end, int depth) {
  end = std::min(end, stream.Size());
  while (end - stream.Position() >= 8) {
    if (!ReadBox(stream, end, depth)) break;
  }
  if (stream.Position() < end) stream.Seek(end);
}

bool TQtffMeta::ReadBox(TStream& stream, int64_t limit, int depth) {
  TBox box;
  if (!ReadBoxHeader(stream, limit, box)) return false;
  if (depth < kMaxDepth) {
    if (box.Is("moov") || box.Is("trak") || box.Is("stbl") || box.Is("minf")) {
      ReadContainer(stream, box.End, depth + 1);
    } else if (box.Is("mvhd")) {
      ReadMovieHeader(stream, box);
    } else if (box.Is("udta")) {
      ReadUserData(stream, box, depth + 1);
    } else if (box.Is("meta")) {
      ReadMeta(stream, box.End, depth + 1);
    } else if (box.Is("XMP_")) {
      ReadXmpBox(stream, box.End);
    } else if (box.Is("uuid")) {
      ReadUuid(stream, box);
    } else if (box.Is("tkhd")) {
      ReadTrackHeader(stream, box);
    } else if (box.Is("mdia")) {
      ReadMedia(stream, box, depth + 1);
    } else if (box.Is("stsd")) {
      ReadSampleDescription(stream, box, depth + 1);
    } else if (box.Is("stts")) {
      ReadTimeToSample(stream, box);
    } else if (box.Is("esds")) {
      ReadEsds(stream, box);
    } else if (box.Is("btrt")) {
      ReadBitrate(stream, box);
    } else if (box.Is("stsz")) {
      ReadSampleSizes(stream, box);
    }
  } else {
    // A box nested past the bound is left with whatever it holds.
    MarkMetaReadCut();
  }
  // Whatever the handler read, the next box starts where this one ends.
  stream.Seek(box.End);
  return true;
}

void TQtffMeta::SetImageSize(uint64_t width, uint64_t height) {
  const std::string* storedWidth = Values.Find("imagewidth");
  const std::string* storedHeight = Values.Find("imageheight");
  if (storedWidth && storedHeight) {
    if (width > StoredNumber(storedWidth) || height > StoredNumber(storedHeight)) {
      Values.SetValue("ImageWidth", std::to_string(width));
      Values.SetValue("ImageHeight", std::to_string(height));
    }
    return;
  }
  if (width != 0) AddValue("ImageWidth", std::to_string(width));
  if (height != 0) AddValue("ImageHeight", std::to_string(height));
}

void TQtffMeta::ReadMovieHeader(TStream& stream, const TBox& box) {
  if (box.BodyLength() < 4) return;
  const uint8_t version = stream.ReadU8();
  StreamSkip(stream, 3);
  uint64_t created = 0, modified = 0, duration = 0;
  uint32_t timeScale = 0;
  if (version == 1) {
    if (box.BodyLength() < 32) return;
    created = stream.ReadU64BE();
    modified = stream.ReadU64BE();
    timeScale = stream.ReadU32BE();
    duration = stream.ReadU64BE();
  } else {
    if (box.BodyLength() < 20) return;
    created = stream.ReadU32BE();
    modified = stream.ReadU32BE();
    timeScale = stream.ReadU32BE();
    duration = stream.ReadU32BE();
  }
  if (timeScale != 0 && duration != 0) {
    if (const auto seconds = RoundHalfEven(static_cast<double>(duration) / timeScale))
      AddValue("Duration", std::to_string(*seconds));
  }
  // The times count from 1904 and are written as they stand, without a zone conversion.
  if (created != 0 && created <= static_cast<uint64_t>(INT64_MAX))
    AddValue("CreationTime", EpochSecondsToText(static_cast<int64_t>(created), kEpoch1904));
  if (modified != 0 && modified <= static_cast<uint64_t>(INT64_MAX))
    AddValue("ModifyTime", EpochSecondsToText(static_cast<int64_t>(modified), kEpoch1904));
}

void TQtffMeta::ReadTrackHeader(TStream& stream, const TBox& box) {
  // Only the version-0 layout is read; a version-1 header gives no size.
  if (box.BodyLength() != 84) return;
  StreamSkip(stream, 76);
  const uint16_t width = stream.ReadU16BE();
  StreamSkip(stream, 2);
  const uint16_t height = stream.ReadU16BE();
  SetImageSize(width, height);
}

void TQtffMeta::ReadMedia(TStream& stream, const TBox& box, int depth) {
  HandlerType.clear();
  VideoTimeScale = 0;
  MediaTimeScale = 0;
  TBox child;
  while (box.End - stream.Position() >= 8 && ReadBoxHeader(stream, box.End, child)) {
    if (child.Is("minf")) {
      ReadContainer(stream, child.End, depth + 1);
    } else if (child.Is("hdlr")) {
      ReadHandler(stream, child);
    } else if (child.Is("mdhd")) {
      ReadMediaHeader(stream, child);
    }
    stream.Seek(child.End);
  }
  HandlerType.clear();
  VideoTimeScale = 0;
  MediaTimeScale = 0;
}

void TQtffMeta::ReadMediaHeader(TStream& stream, const TBox& box) {
  if (box.BodyLength() < 4) return;
  const uint8_t version = stream.ReadU8();
  StreamSkip(stream, 3);
  const int64_t skip = version == 1 ? 16 : 8;
  if (box.BodyLength() < 4 + skip + 4) return;
  StreamSkip(stream, skip);
  MediaTimeScale = stream.ReadU32BE();
}

void TQtffMeta::ReadHandler(TStream& stream, const TBox& box) {
  if (box.BodyLength() < 24) return;
  StreamSkip(stream, 8);
  char type[4];
  stream.ReadBuffer(type, 4);
  const std::string handler = FourCC(type);
  HandlerType = handler == "soun" || handler == "vide" ? handler : std::string();
  if (HandlerType == "vide" && MediaTimeScale != 0) VideoTimeScale = MediaTimeScale;
}

void TQtffMeta::ReadSampleDescription(TStream& stream, const TBox& box, int depth) {
  if (box.BodyLength() < 8) return;
  StreamSkip(stream, 4);
  const uint32_t count = stream.ReadU32BE();
  if (count < 1 || box.End - stream.Position() < 16) return;
  const int64_t entryStart = stream.Position();
  const uint32_t size = stream.ReadU32BE();
  char format[4];
  stream.ReadBuffer(format, 4);
  StreamSkip(stream, 8);
  // An entry smaller than its own header has nothing to read.
  if (size < 16) return;
  const int64_t entryEnd = entryStart + std::min<int64_t>(size, box.End - entryStart);
  if (HandlerType == "soun") {
    ReadAudioEntry(stream, entryEnd, FourCC(format), depth);
  } else if (HandlerType == "vide") {
    ReadVideoEntry(stream, entryEnd, FourCC(format));
  }
}

void TQtffMeta::ReadAudioEntry(TStream& stream, int64_t entryEnd, const std::string& format, int depth) {
  if (entryEnd - stream.Position() < 20) return;
  AddValue("AudioFormat", format);
  StreamSkip(stream, 8);
  AddIntValue("AudioChannels", stream.ReadU16BE());
  const uint16_t sampleSize = stream.ReadU16BE();
  if (sampleSize != 0) AddValue("AudioSampleType", std::to_string(sampleSize) + "bit");
  StreamSkip(stream, 4);
  // The rate is 16.16 fixed point; its integer part fits a signed 32-bit value.
  AddIntValue("AudioSampleRate", static_cast<int32_t>(stream.ReadU32BE() >> 16));
  TBox child;
  while (entryEnd - stream.Position() > 7 && ReadBoxHeader(stream, entryEnd, child)) {
    if (child.Is("esds")) {
      ReadEsds(stream, child);
    } else if (child.Is("btrt")) {
      ReadBitrate(stream, child);
    } else if (child.Is("wave")) {
      if (depth < kMaxDepth) ReadContainer(stream, child.End, depth + 1);
      else MarkMetaReadCut();
    }
    stream.Seek(child.End);
  }
}

void TQtffMeta::ReadVideoEntry(TStream& stream, int64_t entryEnd, const std::string& format) {
  if (entryEnd - stream.Position() < 70) return;
  AddValue("CompressorID", format);
  StreamSkip(stream, 20);
  AddIntValue("XResolution", stream.ReadU16BE());
  StreamSkip(stream, 2);
  AddIntValue("YResolution", stream.ReadU16BE());
  StreamSkip(stream, 8);
  const uint8_t length = stream.ReadU8();
  std::string name;
  StreamReadRaw(stream, name, kCompressorNameField);
  // The length byte may claim up to 255: the field holds 31.
  name.resize(std::min<size_t>({length, name.size(), kCompressorNameField}));
  if (length != 0) AddValue("CompressorName", DecodeAnsi(name));
  AddIntValue("BitDepth", stream.ReadU16BE());
}

void TQtffMeta::ReadEsds(TStream& stream, const TBox& box) {
  if (box.BodyLength() <= 3) return;
  // The descriptor is read from a copy of its box, so no length inside it reaches past the box.
  std::vector<uint8_t> bytes;
  if (!CopyBlock(stream, std::min<int64_t>(box.BodyLength(), 256), bytes)) return;
  TMemoryStream body(std::move(bytes));
  try {
    StreamSkip(body, 4);
    if (body.ReadU8() != 3) return;
    ReadDescriptorLength(body);
    StreamSkip(body, 3);
    if (body.ReadU8() != 4) return;
    ReadDescriptorLength(body);
    StreamSkip(body, 5);
    const uint32_t maximum = body.ReadU32BE();
    const uint32_t average = body.ReadU32BE();
    if (average != 0) {
      AddValue("AudioBitrate", std::to_string(average));
    } else if (maximum != 0) {
      AddValue("AudioBitrate", std::to_string(maximum));
    }
  } catch (const Exception&) {
    // A broken descriptor ends here; the walk goes on after its box.
  }
}

void TQtffMeta::ReadBitrate(TStream& stream, const TBox& box) {
  if (box.BodyLength() < 12) return;
  StreamSkip(stream, 4);
  const uint32_t maximum = stream.ReadU32BE();
  const uint32_t average = stream.ReadU32BE();
  if (average != 0) {
    AddValue("AudioBitrate", std::to_string(average));
  } else if (maximum != 0) {
    AddValue("AudioBitrate", std::to_string(maximum));
  }
}

void TQtffMeta::ReadSampleSizes(TStream& stream, const TBox& box) {
  if (box.BodyLength() <= 11) return;
  StreamSkip(stream, 4);
  const uint32_t common = stream.ReadU32BE();
  const uint32_t count = stream.ReadU32BE();
  uint64_t total = 0;
  if (common != 0) {
    total = uint64_t{common} * count;
  } else {
    // Only the entries inside this box count, at most the first thousand.
    const int64_t available = (box.End - stream.Position()) / 4;
    const uint32_t read = static_cast<uint32_t>(std::min<int64_t>({count, kMaxSizeEntries, available}));
    uint64_t sum = 0;
    for (uint32_t i = 0; i < read; ++i) sum += stream.ReadU32BE();
    if (count > kMaxSizeEntries) {
      if (sum != 0) total = uint64_t{count} * (sum / kMaxSizeEntries);
    } else {
      total = sum;
    }
  }
  if (total == 0 || HandlerType != "soun" || Values.Contains("audiobitrate")) return;
  const uint64_t duration = StoredNumber(Values.Find("duration"));
  if (duration == 0) return;
  // In floating point: total × 8 does not fit 64 bits for the largest totals.
  if (const auto rate = RoundHalfEven(static_cast<double>(total) * 8.0 / static_cast<double>(duration)))
    AddValue("AudioBitrate", std::to_string(*rate));
}

void TQtffMeta::ReadTimeToSample(TStream& stream, const TBox& box) {
  if (HandlerType != "vide" || box.BodyLength() < 8) return;
  StreamSkip(stream, 4);
  const uint32_t count = stream.ReadU32BE();
  double samples = 0, units = 0;
  for (uint32_t i = 0; i < count && i < kMaxTimeEntries && box.End - stream.Position() >= 8; ++i) {
    const uint32_t n = stream.ReadU32BE();
    const uint32_t delta = stream.ReadU32BE();
    samples += n;
    units += static_cast<double>(n) * delta;
  }
  if (samples == 0 || units == 0 || VideoTimeScale == 0) return;
  const double rate = samples * VideoTimeScale / units;
  if (!(rate >= 1 && rate <= 120)) return;
  AddValue("FrameRate", FormatFixedTrimmed(rate, rate > 23.97 && rate < 23.98 ? 3 : 2));
}

void TQtffMeta::ReadUserData(TStream& stream, const TBox& box, int depth) {
  TBox child;
  while (box.End - stream.Position() >= 8 && ReadBoxHeader(stream, box.End, child)) {
    const std::string type = FourCC(child.Type);
    if (const std::string* name = QtffItemName(type)) {
      if (child.BodyLength() >= 4) {
        const uint16_t length = stream.ReadU16BE();
        const uint16_t language = stream.ReadU16BE();
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(length, child.End - stream.Position()));
        std::string text;
        // Codes from 0x400 are packed ISO 639 languages, whose text is UTF-8; below are the
        // old Macintosh language codes with Mac Roman text.
        if (language < 0x400) {
          StreamReadMacRoman(stream, text, n);
        } else {
          StreamReadUTF8(stream, text, n);
        }
        AddValue(*name, text);
      }
    } else if (type == kReleaseDateItem && child.BodyLength() >= 4) {
      // A text record like those above, kept for the item's year only.
      const uint16_t length = stream.ReadU16BE();
      StreamSkip(stream, 2);
      std::string text;
      StreamReadMacRoman(stream, text, static_cast<uint32_t>(std::min<int64_t>(length, child.End - stream.Position())));
      FormatValues.emplace(type, text);
    } else if (type == "meta") {
      ReadMeta(stream, child.End, depth + 1);
    } else if (type == "XMP_") {
      ReadXmpBox(stream, child.End);
    }
    stream.Seek(child.End);
    if (child.End - child.Start == 8) break;
  }
}

}  // namespace zelv
