#include "metadata/base/meta_file_read.h"
#include "metadata/id3_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/base/stream_helpers.h"
#include "metadata/id3_tables.h"

namespace zelv {

namespace {

constexpr int64_t kTagHeaderSize = 10;
// A text frame longer than this is cut: frame texts are titles and notes, and the frames
// that can be large (GEOB, PRIV, lyrics) are not worth megabytes of memory.
constexpr int64_t kMaxFrameText = 1 << 20;
// An unsynchronised tag is copied to undo the inserted zeros; one larger than this is read
// as it stands instead.
constexpr int64_t kMaxUnsyncTag = 64 << 20;

uint32_t SyncSafe(const uint8_t* b) {
  return (uint32_t{b[0] & 0x7Fu} << 21) | (uint32_t{b[1] & 0x7Fu} << 14) | (uint32_t{b[2] & 0x7Fu} << 7) |
         uint32_t{b[3] & 0x7Fu};
}

// Removes the zero byte that unsynchronisation puts after every FF.
void UndoUnsync(std::string& bytes) {
  size_t out = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[out++] = bytes[i];
    if (static_cast<uint8_t>(bytes[i]) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == '\0') ++i;
  }
  bytes.resize(out);
}

std::string DecodeUtf16WithMark(std::string_view bytes) {
  if (bytes.size() >= 2) {
    const auto b0 = static_cast<uint8_t>(bytes[0]);
    const auto b1 = static_cast<uint8_t>(bytes[1]);
    if (b0 == 0xFE && b1 == 0xFF) return DecodeUTF16BE(bytes.substr(2));
    if (b0 == 0xFF && b1 == 0xFE) return DecodeUTF16LE(bytes.substr(2));
  }
  return DecodeUTF16LE(bytes);
}

// The encoding byte and the text after it; a frame of no bytes is empty.
std::string DecodeFrameText(std::string_view bytes) {
  if (bytes.empty()) return {};
  const std::string_view text = bytes.substr(1);
  switch (static_cast<uint8_t>(bytes[0])) {
    case 0: return DecodeAnsi(text);
    case 1: return DecodeUtf16WithMark(text);
    case 2: return DecodeUTF16BE(text);
    case 3: return DecodeUTF8(text);
    default: return {};
  }
}

}  // namespace

std::string TID3::ResolveGenre(const std::string& text) {
  if (text.empty() || text[0] != '(') return text;
  const size_t close = text.find(')');
  if (close == std::string::npos || close < 2) return text;
  // A number too long for an int, or anything but digits, is not a genre number.
  int n = 0;
  const char* first = text.data() + 1;
  const char* last = text.data() + close;
  const auto [ptr, ec] = std::from_chars(first, last, n);
  if (ec != std::errc() || ptr != last || n < 1) return text;
  const char* name = Id3GenreName(n);
  return name ? std::string(name) : text;
}

void TID3::LoadFromStream(TStream& stream) {
  BeginParse();
  const int64_t start = stream.Position();
  if (stream.Remaining() < kTagHeaderSize) return;
  uint8_t header[kTagHeaderSize];
  stream.ReadBuffer(header, sizeof header);
  if (std::memcmp(header, "ID3", 3) != 0 || header[3] == 0 || header[3] > 4) {
    stream.Seek(start);
    return;
  }
  Version = header[3];
  Revision = header[4];
  const uint8_t flags = header[5];
  const int64_t size = std::min<int64_t>(SyncSafe(header + 6), stream.Remaining());
  const int64_t tagEnd = start + kTagHeaderSize + size;

  // Version 1 headers exist in the wild but say nothing of their frames: the tag is passed
  // over so the audio after it is still found.
  if (Version >= 2) {
    const bool unsynchronised = Version <= 3 && (flags & 0x80) != 0;
    // A tag too large to copy is read in place: its values may keep the bytes unsynchronisation
    // added, so it is marked cut.
    if (unsynchronised && WithinMetaLimit(static_cast<uint64_t>(size), kMaxUnsyncTag) &&
        AffordMetaRead(static_cast<uint64_t>(size))) {
      std::string bytes(static_cast<size_t>(size), '\0');
      stream.ReadBuffer(bytes.data(), bytes.size());
      UndoUnsync(bytes);
      TMemoryStream body(bytes);
      if (Version == 2 || (flags & 0x40) == 0 || SkipExtendedHeader(body, body.Size())) ReadFrames(body, body.Size());
    } else if (Version == 2 || (flags & 0x40) == 0 || SkipExtendedHeader(stream, tagEnd)) {
      ReadFrames(stream, tagEnd);
    }
  }
  stream.Seek(tagEnd);
}

// Moves past the extended header; false when it does not fit in the tag (then no frame can
// be found reliably).
bool TID3::SkipExtendedHeader(TStream& stream, int64_t end) const {
  const int64_t pos = stream.Position();
  if (end - pos < 4) return false;
  uint8_t b[4];
  stream.ReadBuffer(b, sizeof b);
  if (Version == 4) {
    // Counts its own size bytes.
    const uint32_t size = SyncSafe(b);
    if (size < 4 || size > end - pos) return false;
    stream.Seek(pos + size);
  } else {
    const uint32_t size = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    if (size > end - pos - 4) return false;
    stream.Seek(pos + 4 + size);
  }
  return true;
}

void TID3::ReadFrames(TStream& stream, int64_t end) {
  while (ReadFrame(stream, end)) {
  }
}

bool TID3::ReadFrame(TStream& stream, int64_t end) {
  const int64_t idLength = Version == 2 ? 3 : 4;
  const int64_t headerSize = Version == 2 ? 6 : 10;
  const int64_t pos = stream.Position();
  if (end - pos < headerSize) return false;
  uint8_t h[10];
  stream.ReadBuffer(h, static_cast<size_t>(headerSize));
  // The zero fill after the last frame.
  if (h[0] == 0) return false;
  const std::string_view id(reinterpret_cast<const char*>(h), static_cast<size_t>(idLength));
  uint32_t size = 0;
  uint8_t format = 0;
  if (Version == 2) {
    size = (uint32_t{h[3]} << 16) | (uint32_t{h[4]} << 8) | h[5];
  } else {
    size = Version == 4 ? SyncSafe(h + 4)
                        : (uint32_t{h[4]} << 24) | (uint32_t{h[5]} << 16) | (uint32_t{h[6]} << 8) | h[7];
    format = h[9];
  }
  const int64_t bodyStart = pos + headerSize;
  // A frame running past the tag leaves no place where the next one could start.
  if (size > end - bodyStart) return false;
  const int64_t next = bodyStart + size;

  int64_t prefix = 0;
  bool skip = false;
  bool unsynchronised = false;
  if (Version == 3) {
    skip = (format & 0xC0) != 0;  // compressed or encrypted
    if (format & 0x20) prefix += 1;  // group id
  } else if (Version == 4) {
    if (format & 0x40) prefix += 1;  // group id
    if (format & 0x01) prefix += 4;  // data length
    skip = (format & 0x0C) != 0;     // compressed or encrypted
    unsynchronised = (format & 0x02) != 0;
  }
  if (prefix > size) skip = true;

  const char* name = skip ? nullptr : Id3FrameName(id);
  // The 2.3 year frame makes no field of its own, but the item's year falls back to it.
  const bool yearFrame = !skip && id == "TYER";
  if (name || yearFrame) {
    WithinMetaLimit(static_cast<uint64_t>(size - prefix), kMaxFrameText);
    const int64_t length = std::min<int64_t>(size - prefix, kMaxFrameText);
    std::string bytes(static_cast<size_t>(length), '\0');
    stream.Seek(bodyStart + prefix);
    stream.ReadBuffer(bytes.data(), bytes.size());
    if (unsynchronised) UndoUnsync(bytes);
    std::string text = DecodeFrameText(bytes);
    if (id == "TCON") text = ResolveGenre(text);
    if (name) {
      AddValue(name, text);
    } else {
      FormatValues.emplace("TYER", text);
    }
  }
  stream.Seek(next);
  return true;
}

}  // namespace zelv
