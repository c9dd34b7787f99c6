/*
 * Walks the chunks of an AVI, WAVE or WebP stream and stores what it finds as named values. The
 * walk and the chunk handler call each other for nested lists, and the walk sets the position of
 * the next chunk itself, whatever a handler consumed. Some handlers depend on earlier chunks: a
 * stream format needs its stream header, and wave data needs the format chunk, plus the sample
 * count when it is not PCM. Embedded XMP and EXIF blocks go to child readers, whose first error is
 * raised only after the walk.
 */
#include "metadata/base/meta_file_read.h"
#include "metadata/riff_reader.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "metadata/base/meta_format.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/exif_reader.h"
#include "metadata/riff_tables.h"
#include "metadata/xmp_reader.h"

namespace zelv {

namespace {

constexpr int64_t kChunkHeader = 8;
// Real files nest lists two or three deep (RIFF > hdrl > strl); more is damage or an attack.
constexpr int kMaxListDepth = 8;
constexpr int64_t kMaxText = 1 << 20;

std::string ReadId(TStream& stream) {
  std::string id(4, '\0');
  stream.ReadBuffer(id.data(), id.size());
  return id;
}

// Blanks and control characters off both ends.
std::string TrimBoth(const std::string& text) {
  // The casts below keep bytes from 0x80 up from comparing as negative and being trimmed; text of
  // blanks alone ends with first equal to last and gives an empty string.
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

// Zero becomes empty text, not "0".
std::string Unsigned(uint64_t value) { return value == 0 ? std::string() : std::to_string(value); }

}  // namespace

void TRiffMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  // A reader used for a second file must not keep the first one's format, or a data chunk could
  // get its duration from it.
  FormatTag = 0;
  StreamType.clear();
  BlockAlign = 0;
  SampleRate = 0;
  SampleCount = 0;
  HasFormat = false;
  childError_ = nullptr;
  if (stream.Remaining() < 12) return;
  if (ReadId(stream) != "RIFF") return;
  stream.ReadU32LE();
  const std::string form = ReadId(stream);
  if (form != "AVI " && form != "WAVE" && form != "WEBP") return;
  // The RIFF size is often wrong in files cut short or still being written; the stream's end
  // bounds the walk instead.
  ReadChunks(stream, stream.Size(), 0);
  if (childError_) std::rethrow_exception(std::exchange(childError_, nullptr));
}

void TRiffMeta::ReadChunks(TStream& stream, int64_t end, int depth) {
  // The difference is signed: a pad byte can put the position one past the end, which gives -1 and
  // ends the loop.
  while (end - stream.Position() >= kChunkHeader) {
    const std::string id = ReadId(stream);
    const uint32_t size = stream.ReadU32LE();
    const int64_t bodyStart = stream.Position();
    // With 60 bytes left, a chunk that declares 100 has size 100 and available 60; handlers must
    // bound their reads by available.
    const int64_t available = std::min<int64_t>(size, end - bodyStart);
    ReadChunk(stream, id, size, available, depth);
    // A chunk past its parent's end leaves no place for a next one.
    if (size > end - bodyStart) return;
    // Whatever the handler read, the next chunk follows the body and its pad byte.
    stream.Seek(bodyStart + size + (size & 1));
  }
}

void TRiffMeta::ReadChunk(TStream& stream, const std::string& id, uint32_t size, int64_t available, int depth) {
  const int64_t bodyStart = stream.Position();
  // Looked up before the structural ids and at every level of the walk, so these ids are read as
  // text outside an INFO list too.
  if (const char* name = RiffInfoName(id)) {
    std::string text;
    WithinMetaLimit(static_cast<uint64_t>(available), kMaxText);
    StreamReadAnsi(stream, text, static_cast<uint32_t>(std::min(available, kMaxText)));
    AddValue(name, TrimBoth(text));
  } else if (id == "LIST") {
    if (available < 4) return;
    const std::string type = ReadId(stream);
    // The media data is passed over whole: the caller seeks to the end of the list.
    if (type == "movi") return;
    if (depth >= kMaxListDepth) {
      MarkMetaReadCut();
      return;
    }
    // The end counts from before the list type, because the list's size includes those four bytes.
    ReadChunks(stream, bodyStart + available, depth + 1);
  } else if (id == "avih") {
    if (available < 40) return;
    StreamSkip(stream, 32);
    const uint32_t width = stream.ReadU32LE();
    const uint32_t height = stream.ReadU32LE();
    AddValue("ImageWidth", Unsigned(width));
    AddValue("ImageHeight", Unsigned(height));
  } else if (id == "strh") {
    ReadStreamHeader(stream, available);
  } else if (id == "strf") {
    ReadStreamFormat(stream, available);
  } else if (id == "fmt ") {
    if (available >= 16) ReadWaveFormat(stream);
  } else if (id == "fact") {
    if (available >= 4) SampleCount = stream.ReadU32LE();
  } else if (id == "data") {
    // Takes the declared size, so PCM data cut short still gives the duration the file claims.
    ReadData(size);
  } else if (id == "bext") {
    // The five fields read take 256 + 32 + 32 + 10 + 8 = 338 bytes, which this bound covers.
    if (available > 601) ReadBroadcastExtension(stream);
  } else if (id == "_PMX" || id == "XMP " || id == "XMP_" || id == "aXML" || id == "iXML") {
    ReadBlock<TXmp>(stream, kXmpPriority, available);
  } else if (id == "EXIF") {
    ReadBlock<TExif>(stream, kExifPriority, available);
  } else if (id == "VP8X" || id == "VP8 " || id == "VP8L") {
    ReadWebPSize(stream, id, available);
  }
}

void TRiffMeta::ReadStreamHeader(TStream& stream, int64_t available) {
  if (available < 4) return;
  // Kept even when the header is not video or is too short for the rest, because the strf chunk
  // after it is read according to this type.
  StreamType = ReadId(stream);
  if (StreamType != "vids" || available < 56) return;
  std::string handler;
  StreamReadAnsi(stream, handler, 4);
  StreamSkip(stream, 12);
  const uint32_t scale = stream.ReadU32LE();
  const uint32_t rate = stream.ReadU32LE();
  StreamSkip(stream, 4);
  const uint32_t length = stream.ReadU32LE();
  AddValue("Codec", handler);
  // A scale of 0 says nothing about the rate.
  if (scale == 0) return;
  // The frame rate is kept whole, and the duration is counted in those whole frames.
  const auto frameRate = RoundHalfEven(static_cast<double>(rate) / scale);
  // A rate of 30000 over a scale of 1001 is 29.97 and becomes 30, so 300 frames last 10 seconds. A
  // rate that rounds to 0 stores neither value and must not reach the division below.
  if (!frameRate || *frameRate <= 0) return;
  AddValue("FrameRate", std::to_string(*frameRate));
  const auto seconds = RoundHalfEven(static_cast<double>(length) / static_cast<double>(*frameRate));
  if (seconds && *seconds > 0) AddValue("Duration", std::to_string(*seconds));
}

void TRiffMeta::ReadStreamFormat(TStream& stream, int64_t available) {
  if (StreamType != "auds" || available < 12) return;
  FormatTag = stream.ReadU16LE();
  if (const char* name = RiffAudioFormatName(FormatTag)) AddValue("AudioFormat", name);
  AddIntValue("AudioChannels", stream.ReadU16LE());
  AddValue("AudioSampleRate", Unsigned(stream.ReadU32LE()));
}

void TRiffMeta::ReadWaveFormat(TStream& stream) {
  HasFormat = true;
  FormatTag = stream.ReadU16LE();
  const uint16_t channels = stream.ReadU16LE();
  SampleRate = stream.ReadU32LE();
  stream.ReadU32LE();  // average bytes per second
  BlockAlign = stream.ReadU16LE();
  const uint16_t bits = stream.ReadU16LE();
  if (const char* name = RiffAudioFormatName(FormatTag)) AddValue("AudioFormat", name);
  AddIntValue("AudioChannels", channels);
  AddValue("AudioSampleRate", Unsigned(SampleRate));
  AddIntValue("BitsPerSample", bits);
}

// PCM length comes from whole sample frames: 1764000 bytes at 4 bytes a frame are 441000 frames,
// or 10 seconds at 44100 Hz. Other formats have no fixed relation between bytes and time, so they
// need the count from a fact chunk read earlier. A result that rounds to 0 is not stored.
void TRiffMeta::ReadData(uint32_t size) {
  if (!HasFormat || SampleRate == 0) return;
  double seconds = 0;
  if (FormatTag == 1) {
    if (BlockAlign == 0) return;
    seconds = static_cast<double>(size / BlockAlign) / SampleRate;
  } else {
    if (SampleCount == 0) return;
    seconds = static_cast<double>(SampleCount) / SampleRate;
  }
  const auto rounded = RoundHalfEven(seconds);
  if (rounded && *rounded > 0) AddValue("Duration", std::to_string(*rounded));
}

void TRiffMeta::ReadBroadcastExtension(TStream& stream) {
  // In the order of the record: the fields are read one after another without seeking, so moving
  // or resizing a row shifts those after it.
  static constexpr std::pair<const char*, uint32_t> kFields[] = {
      {"Description", 256}, {"Originator", 32}, {"OriginatorReference", 32}, {"OriginationDate", 10},
      {"OriginationTime", 8}};
  for (const auto& [name, width] : kFields) {
    std::string text;
    StreamReadRaw(stream, text, width);
    AddValue(name, text);
  }
}

void TRiffMeta::ReadWebPSize(TStream& stream, const std::string& id, int64_t available) {
  uint32_t width = 0;
  uint32_t height = 0;
  if (id == "VP8X") {
    if (available < 10) return;
    StreamSkip(stream, 4);
    uint8_t b[6];
    stream.ReadBuffer(b, sizeof b);
    // Each dimension is a 24-bit little-endian number stored less one: bytes 7F 07 00 are 1919, a
    // width of 1920.
    width = 1 + (b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16));
    height = 1 + (b[3] | (uint32_t{b[4]} << 8) | (uint32_t{b[5]} << 16));
  } else if (id == "VP8 ") {
    if (available < 10) return;
    StreamSkip(stream, 3);
    uint8_t start[3];
    stream.ReadBuffer(start, sizeof start);
    if (start[0] != 0x9D || start[1] != 0x01 || start[2] != 0x2A) return;
    // The low 14 bits are the size; the top two are a scaling hint and are masked off.
    width = stream.ReadU16LE() & 0x3FFF;
    height = stream.ReadU16LE() & 0x3FFF;
  } else {
    if (available < 5 || stream.ReadU8() != 0x2F) return;
    // Two 14-bit fields, each stored less one, with the width lowest: 0x77C27F holds 639 and 479,
    // an image of 640 by 480.
    const uint32_t w = stream.ReadU32LE();
    width = (w & 0x3FFF) + 1;
    height = ((w >> 14) & 0x3FFF) + 1;
  }
  AddValue("ImageWidth", Unsigned(width));
  AddValue("ImageHeight", Unsigned(height));
}

// Copies the chunk into a stream of its own, so the child counts offsets from the block's start
// and cannot move the walk's position. The copy is made outside the try: a failed read of the file
// itself ends the walk at once, while a child's error does not.
template <class T>
void TRiffMeta::ReadBlock(TStream& stream, int32_t priority, int64_t available) {
  // Asked before the allocation, since the length comes from the file; a refused block is skipped.
  if (!AffordMetaBlock(static_cast<uint64_t>(available))) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(available));
  stream.ReadBuffer(bytes.data(), bytes.size());
  TMemoryStream block(std::move(bytes));
  try {
    Children.GetOrCreateChild<T>(priority)->LoadFromStream(block);
  } catch (const Exception&) {
    // A later block's error does not replace the first.
    if (!childError_) childError_ = std::current_exception();
  }
}

}  // namespace zelv
