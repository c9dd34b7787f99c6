/*
 * Builds small ASF files as byte strings and checks which values TAsfMeta stores from them. The
 * helpers nest: the object builders return a GUID, a size and a body, Asf wraps them in a header
 * object followed by a data object, and Load runs the reader over the result. A size, count or
 * length left at its default is worked out from the content. Passing one makes the field disagree
 * with the bytes, which is how most of the malformed files are made.
 */
#include "metadata/asf_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_test_builder.h"
#include "metadata/base/streams.h"

namespace zelv {
namespace {

using namespace test::audio;

// Stored byte order: the first three groups little-endian.
std::string Guid(const std::string& text) {
  // The loop turns 36 characters into 16 bytes, stepping over dashes; the first eight are then
  // reversed within their groups of four, two and two. 75B22630-668E-11CF-A6D9 starts as 30 26 B2
  // 75, 8E 66, CF 11, followed by A6 D9 in reading order.
  std::string plain;
  for (size_t i = 0; i < text.size(); i += 2) {
    if (text[i] == '-') ++i;
    plain += char(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  return std::string{plain[3], plain[2], plain[1], plain[0], plain[5], plain[4], plain[7], plain[6]} + plain.substr(8);
}

const std::string kHeader = Guid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
const std::string kFileProperties = Guid("8CABDCA1-A947-11CF-8EE4-00C00C205365");
const std::string kExtendedContent = Guid("D2D0A440-E307-11D2-97F0-00A0C95EA850");
const std::string kStreamProperties = Guid("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
const std::string kAudio = Guid("F8699E40-5B4D-11CF-A8FD-00805F5C442B");
const std::string kVideo = Guid("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B");

// The size field counts the 24 bytes of GUID and size as well as the body, so an empty object has
// size 24.
std::string Object(const std::string& guid, const std::string& body, int64_t size = -1) {
  return guid + U64LE(size < 0 ? body.size() + 24 : uint64_t(size)) + body;
}

// The header's own fields take 30 bytes: GUID 16, size 8, object count 4 and two more bytes. The
// count stays 3 whatever objects holds.
std::string Asf(const std::string& objects, std::optional<uint64_t> size = {}) {
  return kHeader + U64LE(size.value_or(objects.size() + 30)) + U32LE(3) + "\x01\x02" + objects +
         Object(Guid("75B22636-668E-11CF-A6D9-00AA0062CE6C"), std::string(50, 'D'));
}

// Creation and play time are in units of 100 ns but the preroll is in milliseconds, so one unit of
// preroll equals 10000 of the others.
std::string FileProperties(uint64_t created, uint64_t play, uint64_t prerollMs) {
  return Object(kFileProperties, std::string(24, '\0') + U64LE(created) + U64LE(1) + U64LE(play) + U64LE(play) +
                                     U64LE(prerollMs) + std::string(16, '\0'));
}

std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

struct TDescriptor {
  std::string Name;
  uint16_t Type;
  std::string Value;
  int Length = -1;
};

std::string ExtendedContent(const std::vector<TDescriptor>& descriptors, int count = -1) {
  std::string body = U16LE(count < 0 ? uint32_t(descriptors.size()) : uint32_t(count));
  for (const auto& d : descriptors) {
    const std::string name = Utf16(d.Name);
    body += U16LE(uint32_t(name.size())) + name + U16LE(d.Type) +
            U16LE(d.Length < 0 ? uint32_t(d.Value.size()) : uint32_t(d.Length)) + d.Value;
  }
  return Object(kExtendedContent, body);
}

// The fixed part is 54 bytes long, and the type-specific data follows it.
std::string StreamProperties(const std::string& type, const std::string& specific) {
  return Object(kStreamProperties, type + std::string(16, '\0') + U64LE(0) + U32LE(uint32_t(specific.size())) +
                                       U32LE(0) + U16LE(1) + U32LE(0) + specific);
}

// The stream is gone when this returns, so the tests see what the reader stored while loading.
std::unique_ptr<TAsfMeta> Load(const std::string& bytes) {
  auto asf = std::make_unique<TAsfMeta>();
  TMemoryStream stream(bytes);
  asf->LoadFromStream(stream);
  return asf;
}

TEST(AsfReader, FilePropertiesAndStreams) {
  const auto asf = Load(Asf(FileProperties(0, 2450000000ull, 0) + StreamProperties(kAudio, std::string(18, 'a')) +
                            StreamProperties(kVideo, U32LE(1280) + U32LE(720) + std::string(40, 'v'))));
  // 2450000000 units of 100 ns are 245 s. A creation time of 0 is the start of 1601, where this
  // clock begins.
  EXPECT_EQ(asf->GetValue("Duration"), "245");
  EXPECT_EQ(asf->GetValue("CreationDate"), "1601-01-01 00:00:00");
  EXPECT_EQ(asf->GetValue("HasAudio"), "1");
  EXPECT_EQ(asf->GetValue("HasVideo"), "1");
  EXPECT_EQ(asf->GetValue("ImageWidth"), "1280");
  EXPECT_EQ(asf->GetValue("ImageHeight"), "720");
}

TEST(AsfReader, DurationAndDate) {
  struct Case {
    uint64_t created, play, preroll;
    const char* duration;
    const char* date;
  };
  // The preroll is subtracted from the play time: 51500000 units are 5.15 s, less 3.1 s leaves
  // 2.05 s, cut to 2. A preroll longer than the play time must give 0 instead of wrapping around,
  // and the largest one would overflow if simply multiplied by 10000.
  const std::vector<Case> cases = {
      // 2.05 s of media after 3.1 s of preroll.
      {0, 51500000, 3100, "2", "1601-01-01 00:00:00"},
      {0, 10000000, 3100, "0", "1601-01-01 00:00:00"},
      {0, 1, 0xFFFFFFFFFFFFFFFFull, "0", "1601-01-01 00:00:00"},
      // 2000-01-01 00:00:00
      {125911584000000000ull, 0, 0, "0", "2000-01-01 00:00:00"},
      // Beyond 9999: no date.
      {0xFFFFFFFFFFFFFFFFull, 0, 0, "0", ""},
  };
  for (const auto& c : cases) {
    const auto asf = Load(Asf(FileProperties(c.created, c.play, c.preroll)));
    EXPECT_EQ(asf->GetValue("Duration"), c.duration) << c.play;
    EXPECT_EQ(asf->GetValue("CreationDate"), c.date) << c.created;
  }
}

TEST(AsfReader, Descriptors) {
  const auto asf = Load(Asf(ExtendedContent({
      {"WM/AlbumTitle", 0, Utf16(" Album \n")},
      {"WM/TrackNumber", 3, U32LE(7)},
      {"WM/Picture", 1, "\x89PNG"},
      {"Big", 4, U64LE(0xFFFFFFFFFFFFFFFFull)},
      {"Short", 5, U16LE(65535)},
      {"Flag", 2, U32LE(1)},
      {"Wide", 3, U32LE(9) + "extra", 9},  // the value ends at its length
      {"Narrow", 3, "\x01\x02", 2},        // too short for its type
      {"WM/Year", 0, Utf16("2024")},
  })));
  // TMetaData::AddValue strips trailing blanks but keeps leading ones, so the blank before Album
  // has to go earlier.
  EXPECT_EQ(asf->GetValue("AlbumTitle"), "Album");
  EXPECT_EQ(asf->GetValue("TrackNumber"), "7");
  EXPECT_EQ(asf->GetValue("Picture"), "");
  EXPECT_EQ(asf->GetValue("Big"), "18446744073709551615");
  EXPECT_EQ(asf->GetValue("Short"), "65535");
  EXPECT_EQ(asf->GetValue("Flag"), "1");
  EXPECT_EQ(asf->GetValue("Wide"), "9");
  EXPECT_EQ(asf->GetValue("Narrow"), "");
  EXPECT_EQ(asf->GetValue("Year"), "2024");
}

// The year object mostly stands behind the damaged one, so its value tells whether the walk went
// on. Sizes below 24 cannot lead to a next object and end the walk; an object that is merely too
// short for its fields is skipped.
TEST(AsfReader, MalformedObjects) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* year;
  };
  const std::string year = ExtendedContent({{"WM/Year", 0, Utf16("1999")}});
  const std::vector<Case> cases = {
      {"object of size 0", Asf(Object(Guid("00000000-0000-0000-0000-000000000001"), "", 0) + year), ""},
      {"object below its header", Asf(Object(Guid("00000000-0000-0000-0000-000000000001"), "", 10) + year), ""},
      {"object past the header", Asf(Object(Guid("00000000-0000-0000-0000-000000000001"), "", 1 << 20) + year), ""},
      {"header size of 2^64 - 1", Asf(year, 0xFFFFFFFFFFFFFFFFull), "1999"},
      {"header size below its own", Asf(year, 5), ""},
      {"count past the object", Asf(ExtendedContent({{"WM/Year", 0, Utf16("1999")}}, 60000)), "1999"},
      {"value length past the object", Asf(ExtendedContent({{"WM/Year", 0, Utf16("1999"), 4000}})), ""},
      {"short file properties", Asf(Object(kFileProperties, std::string(20, '\0')) + year), "1999"},
      {"short video stream", Asf(StreamProperties(kVideo, "ab") + year), "1999"},
      {"not ASF", std::string(100, 'x'), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Load(c.bytes)->GetValue("Year"), c.year) << c.what;
  }
}

}  // namespace
}  // namespace zelv
