// Builds ID3 tags, MP3 frame headers and the blocks of the other audio formats byte by byte
// for the audio reader tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelv::test::audio {

inline std::string U16LE(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string U32LE(uint32_t v) { return U16LE(v & 0xFFFF) + U16LE(v >> 16); }
inline std::string U64LE(uint64_t v) { return U32LE(uint32_t(v)) + U32LE(uint32_t(v >> 32)); }
inline std::string U16BE(uint32_t v) { return {char((v >> 8) & 0xFF), char(v & 0xFF)}; }
inline std::string U24BE(uint32_t v) { return {char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)}; }
inline std::string U32BE(uint32_t v) { return U16BE(v >> 16) + U16BE(v & 0xFFFF); }
inline std::string SyncSafe(uint32_t v) {
  return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}

// A frame of version 2 (three-character id), 3 or 4; format is the second flag byte.
inline std::string Id3Frame(int version, const std::string& id, const std::string& body, uint8_t format = 0,
                            uint8_t status = 0) {
  if (version == 2) return id + U24BE(uint32_t(body.size())) + body;
  const uint32_t n = uint32_t(body.size());
  return id + (version == 4 ? SyncSafe(n) : U32BE(n)) + char(status) + char(format) + body;
}

// A text frame in ISO-8859-1 (encoding 0).
inline std::string Id3Text(int version, const std::string& id, const std::string& text) {
  return Id3Frame(version, id, std::string(1, '\0') + text);
}

// A tag around frames; size overrides the size field.
inline std::string Id3Tag(int version, const std::string& frames, uint8_t flags = 0, int64_t size = -1) {
  return std::string("ID3") + char(version) + char(0) + char(flags) +
         SyncSafe(size < 0 ? uint32_t(frames.size()) : uint32_t(size)) + frames;
}

// An MP3 frame header (FF, then three bytes) followed by a little frame data.
inline std::string Mp3Frame(uint8_t b1 = 0xFB, uint8_t b2 = 0x90, uint8_t b3 = 0x64) {
  return std::string{char(0xFF), char(b1), char(b2), char(b3)} + std::string(32, '\x55');
}

}  // namespace zelv::test::audio
