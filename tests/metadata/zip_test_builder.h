// Builds small ZIP archives (stored or deflated entries) for the tests of the ZIP document readers.
#pragma once

#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

#include "jpeg_test_builder.h"

namespace zelv::test {

// Lowest byte first: 0x04034b50 becomes 50 4B 03 04, the "PK" signature of a local header.
inline std::string ZipLe32(uint32_t v) {
  return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

// Raw deflate data, as a ZIP entry holds it.
inline std::string RawDeflate(const std::string& data) {
  z_stream zs{};
  // Negative window bits make zlib leave out its own header and checksum; a ZIP entry carries its
  // CRC in the headers instead.
  deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // With room for the worst case, the single deflate call with Z_FINISH below can complete the
  // data. The bound depends on the settings, so it is asked for after deflateInit2.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// entries: name and content, in archive order; stored, or deflated when deflated is true.
inline std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries, bool deflated) {
  std::string body, central;
  for (const auto& [name, data] : entries) {
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    // Taken before the body grows, so it points at this entry's local header; it is 0 for the
    // first entry.
    const uint32_t offset = static_cast<uint32_t>(body.size());
    const std::string packed = deflated ? RawDeflate(data) : data;
    // These fields stand in the same order in the local header and in the central directory, so
    // both share one string. The CRC is that of the unpacked data, and 0x21 is the DOS date 1
    // January 1980 (month 1 in bits 5-8, day 1 below).
    const std::string common = Le16(20) + Le16(0) + Le16(deflated ? 8 : 0) + Le16(0) + Le16(0x21) + ZipLe32(crc) +
                               ZipLe32(static_cast<uint32_t>(packed.size())) + ZipLe32(static_cast<uint32_t>(data.size())) +
                               Le16(static_cast<uint16_t>(name.size())) + Le16(0);
    body += ZipLe32(0x04034b50) + common + name + packed;
    central += ZipLe32(0x02014b50) + Le16(20) + common + Le16(0) + Le16(0) + Le16(0) + ZipLe32(0) + ZipLe32(offset) + name;
  }
  // The count field has 16 bits, so an archive may hold up to 65535 entries here. The directory
  // follows the entries directly, which makes body.size() its offset.
  const uint16_t n = static_cast<uint16_t>(entries.size());
  return body + central + ZipLe32(0x06054b50) + Le16(0) + Le16(0) + Le16(n) + Le16(n) +
         ZipLe32(static_cast<uint32_t>(central.size())) + ZipLe32(static_cast<uint32_t>(body.size())) + Le16(0);
}

inline std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  return Zip(entries, false);
}

}  // namespace zelv::test
