// Builds QuickTime / ISO base media boxes byte by byte for the QuickTime reader tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jpeg_test_builder.h"

namespace zelv::test {

// Assembles QuickTime and ISO media boxes as plain strings, so a test file is built by nesting
// calls and joining the results. Box sizes come from bodies that are already finished, so the
// innermost boxes are made first. Nothing is shared between calls and nothing is validated: type
// codes, brands and handlers must be four characters for the layouts to hold.
inline std::string Be64(uint64_t v) { return Be32(static_cast<uint32_t>(v >> 32)) + Be32(static_cast<uint32_t>(v)); }

inline std::string Box(const std::string& type, const std::string& body) {
  // The size counts its own four bytes and the type: a 10-byte body gives 18.
  return Be32(static_cast<uint32_t>(body.size() + 8)) + type + body;
}
inline std::string Box(const std::string& type, const std::vector<std::string>& children) {
  std::string body;
  for (const auto& c : children) body += c;
  return Box(type, body);
}
inline std::string FullBox(const std::string& type, uint8_t version, const std::string& body) {
  return Box(type, std::string(1, char(version)) + std::string(3, '\0') + body);
}
inline std::string Ftyp(const std::string& brand = "isom") { return Box("ftyp", brand + Be32(512) + brand); }

inline std::string Mvhd(uint32_t timeScale, uint32_t duration, uint32_t created = 0, uint32_t modified = 0) {
  // The 80 zero bytes stand for the rate, volume, matrix and remaining fields, bringing the body
  // to 100 bytes.
  return FullBox("mvhd", 0, Be32(created) + Be32(modified) + Be32(timeScale) + Be32(duration) + std::string(80, '\0'));
}
inline std::string Mvhd1(uint32_t timeScale, uint64_t duration, uint64_t created, uint64_t modified) {
  return FullBox("mvhd", 1, Be64(created) + Be64(modified) + Be32(timeScale) + Be64(duration) + std::string(80, '\0'));
}
inline std::string Tkhd(uint16_t width, uint16_t height) {
  // Plain Box works here because the 76 zeros already include version and flags. Width and height
  // are 16.16 fixed point, hence the zero half after each.
  return Box("tkhd", std::string(76, '\0') + Be16(width) + Be16(0) + Be16(height) + Be16(0));
}
inline std::string Mdhd(uint32_t timeScale) {
  return FullBox("mdhd", 0, Be32(0) + Be32(0) + Be32(timeScale) + Be32(0) + Be32(0));
}
inline std::string Hdlr(const std::string& handler) {
  return FullBox("hdlr", 0, Be32(0) + handler + std::string(12, '\0') + std::string(1, '\0'));
}
// A sample-description box with one entry of the format and the entry's own fields.
inline std::string Stsd(const std::string& format, const std::string& fields) {
  // The 16 covers size, format, six reserved bytes and the data reference index.
  const std::string entry = Be32(static_cast<uint32_t>(16 + fields.size())) + format + std::string(6, '\0') + Be16(1) + fields;
  return FullBox("stsd", 0, Be32(1) + entry);
}
// nameLength is written as given, independent of the compressor text, so a test can make the two
// disagree.
inline std::string VideoFields(uint16_t width, uint16_t height, const std::string& compressor, uint8_t nameLength,
                               uint16_t depth = 24) {
  std::string name = compressor;
  // The name field is fixed at 31 bytes after its length byte; longer names are cut, shorter ones
  // zero-padded.
  name.resize(31, '\0');
  return std::string(16, '\0') + Be16(width) + Be16(height) + Be16(72) + Be16(0) + Be16(72) + Be16(0) +
         std::string(6, '\0') + char(nameLength) + name + Be16(depth) + Be16(0xFFFF);
}
inline std::string AudioFields(uint16_t channels, uint16_t sampleSize, uint32_t rate,
                               const std::string& children = "") {
  // The rate is 16.16 fixed point: 44100 becomes 0xAC440000. It must be below 65536 to fit.
  return std::string(8, '\0') + Be16(channels) + Be16(sampleSize) + Be32(0) + Be32(rate << 16) + children;
}
inline std::string Esds(uint32_t maxRate, uint32_t avgRate) {
  const std::string config = Bytes({0x40, 0x15, 0, 0, 0}) + Be32(maxRate) + Be32(avgRate);
  // Descriptor lengths take one byte each: config is 13 bytes, es 18.
  const std::string es = Be16(1) + Bytes({0}) + Bytes({4, int(config.size())}) + config;
  return FullBox("esds", 0, Bytes({3, int(es.size())}) + es);
}
inline std::string Stts(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
  // Counts the runs, not the samples they cover.
  std::string body = Be32(static_cast<uint32_t>(entries.size()));
  for (const auto& [count, delta] : entries) body += Be32(count) + Be32(delta);
  return FullBox("stts", 0, body);
}
inline std::string Trak(const std::string& tkhd, const std::string& handler, uint32_t timeScale,
                        const std::vector<std::string>& stbl) {
  return Box("trak", {tkhd, Box("mdia", {Mdhd(timeScale), Hdlr(handler), Box("minf", {Box("stbl", stbl)})})});
}
// An iTunes-style item with one "data" child.
inline std::string Item(const std::string& type, uint32_t typeWord, const std::string& payload, uint32_t locale = 0) {
  return Box(type, Box("data", Be32(typeWord) + Be32(locale) + payload));
}
inline std::string Keys(const std::vector<std::string>& keys) {
  // The leading zero word is the version and flags, so Box is used rather than FullBox.
  std::string body = Be32(0) + Be32(static_cast<uint32_t>(keys.size()));
  for (const auto& k : keys) body += Be32(static_cast<uint32_t>(k.size() + 8)) + "mdta" + k;
  return Box("keys", body);
}
// A QuickTime user-data text record.
inline std::string UdtaText(const std::string& type, const std::string& text, uint16_t language) {
  // The length covers the text alone, not the four bytes before it, and has 16 bits.
  return Box(type, Be16(static_cast<uint32_t>(text.size())) + Be16(language) + text);
}

}  // namespace zelv::test
