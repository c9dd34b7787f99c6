/*
 * Builds small fonts in memory, loads them with TOtfMeta and checks which name records come out as
 * values. NameTable packs the records, Font puts that table behind a directory with any other
 * tables, and Load runs the reader over the bytes. The fixture sets the reader code page to 1252
 * before the first test, because a record decoded as ANSI depends on it.
 */
#include "metadata/font_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "counting_stream.h"
#include "jpeg_test_builder.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/base/streams.h"
#include "metadata/metadata_readers.h"

namespace zelv {
namespace {

using namespace test;

struct Record {
  uint16_t platform, encoding, nameId;
  std::string bytes;
};

// Puts a zero byte before each character, which is right for ASCII only: "PS6" gives 00 50 00 53
// 00 36.
std::string Utf16Be(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string(1, '\0') + c;
  return out;
}

std::string NameTable(const std::vector<Record>& records) {
  // The third field is where the strings start, counted from the start of the table: 6 header
  // bytes and 12 for each record, so 30 for two records.
  std::string head = Be16(0) + Be16(static_cast<uint32_t>(records.size())) +
                     Be16(static_cast<uint32_t>(6 + 12 * records.size()));
  std::string storage;
  for (const auto& r : records) {
    // The last field is the string's offset within the storage, so it must be taken before the
    // bytes are appended: names of 6 and 8 bytes get 0 and 6.
    head += Be16(r.platform) + Be16(r.encoding) + Be16(0) + Be16(r.nameId) +
            Be16(static_cast<uint32_t>(r.bytes.size())) + Be16(static_cast<uint32_t>(storage.size()));
    storage += r.bytes;
  }
  return head + storage;
}

// A font of the given signature whose tables follow the directory in the order given;
// lengthOverride replaces the "name" table's length field when not 0.
std::string Font(const std::string& signature, const std::vector<std::pair<std::string, std::string>>& tables,
                 uint32_t lengthOverride = 0) {
  std::string directory = signature + Be16(static_cast<uint32_t>(tables.size())) + std::string(6, '\0');
  // Offsets count from the start of the file: 12 bytes and 16 for each table, so 60 for the first
  // of three. Bodies follow without padding; "xx" and "yy" in front put the third at 64.
  uint32_t offset = static_cast<uint32_t>(directory.size() + 16 * tables.size());
  std::string data;
  for (const auto& [tag, body] : tables) {
    const uint32_t length = tag == "name" && lengthOverride != 0 ? lengthOverride : static_cast<uint32_t>(body.size());
    directory += tag + Be32(0) + Be32(offset + static_cast<uint32_t>(data.size())) + Be32(length);
    data += body;
  }
  return directory + data;
}

std::unique_ptr<TOtfMeta> Load(const std::string& bytes) {
  auto font = std::make_unique<TOtfMeta>();
  TMemoryStream stream(bytes);
  font->LoadFromStream(stream);
  return font;
}

class FontReader : public ::testing::Test {
protected:
  static void SetUpTestSuite() { InitReaderCodePage(1252); }
};

TEST_F(FontReader, SignaturesAndTablePositions) {
  const std::string names = NameTable({{3, 1, 1, Utf16Be("Zelvan Sans")}});
  struct Case {
    const char* what;
    std::string bytes;
    const char* family;
  };
  // The TrueType signature begins with a zero byte, so its length is given; a bare literal would
  // make an empty string. The WOFF case holds the same name table, so its signature makes the
  // difference.
  const Case cases[] = {
      {"TrueType 00010000", Font(std::string("\0\1\0\0", 4), {{"name", names}}), "Zelvan Sans"},
      {"OTTO", Font("OTTO", {{"head", std::string(54, '\0')}, {"name", names}}), "Zelvan Sans"},
      {"true, name last of three", Font("true", {{"cmap", "xx"}, {"head", "yy"}, {"name", names}}), "Zelvan Sans"},
      {"WOFF", Font("wOFF", {{"name", names}}), ""},
      {"no name table", Font("OTTO", {{"head", "yy"}}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Load(c.bytes)->GetValue("FontFamily"), c.family) << c.what;
}

TEST_F(FontReader, FirstRecordOfANameWinsWithEachPlatformsEncoding) {
  const auto font = Load(Font(
      "OTTO", {{"name", NameTable({
                            {1, 0, 1, "Caf\x8E Mac"},            // Mac Roman: 0x8E is e acute
                            {3, 1, 1, Utf16Be("Windows Family")},
                            {3, 1, 2, Utf16Be("Bold")},
                            {1, 0, 4, "Mac Full"},
                            {3, 1, 4, Utf16Be("Windows Full")},
                            {3, 0, 13, Utf16Be("Symbol licence")},  // Symbol fonts are UTF-16BE too
                            {2, 0, 0, "Copy\xE9"},                  // other platforms: ANSI
                            {3, 1, 20, Utf16Be("PS From 20")},
                            {3, 1, 15, Utf16Be("ignored")},
                            {3, 1, 23, Utf16Be("ignored")},
                            {3, 1, 7, ""},
                        })}}));
  EXPECT_EQ(font->GetValue("FontFamily"), "Caf\xC3\xA9 Mac");
  EXPECT_EQ(font->GetValue("FontSubfamily"), "Bold");
  EXPECT_EQ(font->GetValue("FontName"), "Mac Full");
  EXPECT_EQ(font->GetValue("License"), "Symbol licence");
  EXPECT_EQ(font->GetValue("Copyright"), "Copy\xC3\xA9");
  EXPECT_EQ(font->GetValue("PostScriptFontName"), "PS From 20");
  EXPECT_FALSE(font->Values.Contains("Trademark"));
  // Names 0, 1, 2, 4, 13 and 20 make the six values; 15, 23 and the empty 7 add none.
  EXPECT_EQ(font->Values.Count(), 6u);

  // Names 6 and 20 feed the same value; here 6 stands first and keeps it.
  const auto both = Load(Font("OTTO", {{"name", NameTable({{3, 1, 6, Utf16Be("PS6")}, {3, 1, 20, Utf16Be("PS20")}})}}));
  EXPECT_EQ(both->GetValue("PostScriptFontName"), "PS6");
}

TEST_F(FontReader, LengthsAreClampedAndCutTablesRaise) {
  // With one table the name data starts at 28. Adding the length 0xFFFFFFF0 to that in 32 bits
  // would wrap to 12, below the start of the table.
  const std::string names = NameTable({{3, 1, 1, Utf16Be("Clamped")}});
  // A length far beyond the file copies only what the file holds.
  EXPECT_EQ(Load(Font("OTTO", {{"name", names}}, 0xFFFFFFF0u))->GetValue("FontFamily"), "Clamped");
  // A name table cut inside its records raises the read error.
  TOtfMeta font;
  const std::string cut = Font("OTTO", {{"name", names}});
  // The name table is last, so 8 of its bytes stay: the 6-byte header, which still announces one
  // record, and 2 bytes of that record.
  TMemoryStream stream(cut.substr(0, cut.size() - names.size() + 8));
  EXPECT_THROW(font.LoadFromStream(stream), EReadError);
}

using test::TCountingStream;

TEST_F(FontReader, ReadsTheDirectoryUpToNameAndTheNameTableOnly) {
  const std::string names = NameTable({{3, 1, 1, Utf16Be("Counted")}});
  // Directory of three records, the name table first in the data, then a megabyte of glyphs.
  const std::string bytes = Font("OTTO", {{"name", names}, {"glyf", std::string(1 << 20, '\x55')}, {"loca", "zz"}});
  TCountingStream stream(bytes);
  TOtfMeta font;
  font.LoadFromStream(stream);
  EXPECT_EQ(font.GetValue("FontFamily"), "Counted");
  // The limit is the end of the name table: 12 + 48 + 32 = 92 bytes, as "Counted" makes a table of
  // 6 + 12 + 14.
  EXPECT_LE(stream.FurthestRead, static_cast<int64_t>(12 + 3 * 16 + names.size()));
}

TEST_F(FontReader, RegisteredForFonts) {
  RegisterMetadataReaders();
  EXPECT_NE(dynamic_cast<TOtfMeta*>(TMetaFileFactory::CreateReaderForExtension(".otf").get()), nullptr);
  EXPECT_NE(dynamic_cast<TOtfMeta*>(TMetaFileFactory::CreateReaderForExtension(".ttf").get()), nullptr);
}

}  // namespace
}  // namespace zelv
