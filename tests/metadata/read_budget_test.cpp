// One file's reading draws on one budget, shared by every reader of the file: the work done and
// what the item keeps. Past it the file keeps what was read and says so; it is not an error.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "counting_stream.h"
#include "audio_test_builder.h"
#include "jpeg_test_builder.h"
#include "metadata/base/meta_data.h"
#include "metadata/base/meta_file_read.h"
#include "metadata/base/meta_key_registry.h"
#include "metadata/flac_reader.h"
#include "metadata/inflate.h"
#include "metadata/jpeg_reader.h"
#include "metadata/office_reader.h"
#include "metadata/pdf_reader.h"
#include "metadata/png_reader.h"
#include "metadata/riff_reader.h"
#include "metadata/svg_reader.h"
#include "metadata/tiff_reader.h"
#include "metadata/xmp_extended_reader.h"
#include "metadata/xmp_reader.h"
#include "metadata/zip_archive.h"
#include "pdf_test_builder.h"
#include "test_support.h"
#include "tiff_test_builder.h"
#include "zip_test_builder.h"

namespace zelv {
namespace {

using namespace test;
using namespace test::audio;

constexpr uint16_t kTagXmp = 700;

// Properties "<dc:P{i}>{value}{i}</dc:P{i}>" for i below count.
std::string Properties(size_t count, const std::string& value = "v") {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const std::string name = "dc:P" + std::to_string(i);
    text += "<" + name + ">" + value + std::to_string(i) + "</" + name + ">";
  }
  return text;
}

std::string TiffWithXmp(const std::string& packet) {
  TTiffBuilder b;
  const int ifd0 = b.AddIfd();
  b.Short(ifd0, 256, 640);
  b.Entry(ifd0, kTagXmp, 7, static_cast<uint32_t>(packet.size()), packet);
  return b.Build();
}

std::string OdfWithFields(size_t count) {
  return StoredZip({{"meta.xml", "<office:document-meta xmlns:office=\"o\" xmlns:dc=\"d\"><office:meta>" +
                                     Properties(count) + "</office:meta></office:document-meta>"}});
}

std::string SvgWithXmp(const std::string& properties) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"><title>Drawing</title><metadata>"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description xmlns:dc=\"d\">" +
         properties + "</rdf:Description></rdf:RDF></metadata></svg>";
}

// A PDF whose information dictionary lies behind a stretch of filler that its reader scans.
std::string PdfWithFiller(size_t filler) {
  return "%PDF-1.4\n1 0 obj\n<< /Title (Plan) >>\nendobj\n" + std::string(filler, ' ') +
         "\ntrailer\n<< /Info 1 0 R >>\n%%EOF\n";
}

// A chunk of a PNG with its real CRC; length overrides the length field.
std::string PngChunk(const std::string& type, const std::string& data, std::optional<uint32_t> length = {}) {
  const std::string body = type + data;
  const auto crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  return Be32(length.value_or(static_cast<uint32_t>(data.size()))) + body + Be32(crc);
}

const std::string kPngHead = "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", Be32(640) + Be32(480) + Bytes({8, 2, 0, 0, 0}));
const std::string kPngEnd = PngChunk("IEND", "");

// The XMP chunk of a PNG, its packet deflated.
std::string PackedXmpChunk(const std::string& packet) {
  return PngChunk("iTXt", std::string("XML:com.adobe.xmp\0\1\0\0\0", 22) + Deflate(packet));
}

// A FLAC file: its stream information, then the given blocks (type, body), the last one marked.
std::string Flac(const std::vector<std::pair<uint8_t, std::string>>& blocks) {
  std::string out = "fLaC" + std::string(1, '\0') + U24BE(34) + std::string(10, '\0') + Bytes({0x0A, 0xC4, 0x42, 0xF0}) +
                    std::string(20, '\0');
  for (size_t i = 0; i < blocks.size(); ++i)
    out += std::string(1, char(blocks[i].first | (i + 1 == blocks.size() ? 0x80 : 0))) +
           U24BE(static_cast<uint32_t>(blocks[i].second.size())) + blocks[i].second;
  return out;
}

std::string VorbisComments(const std::vector<std::string>& comments) {
  std::string out = U32LE(6) + "Zelvan" + U32LE(static_cast<uint32_t>(comments.size()));
  for (const std::string& c : comments) out += U32LE(static_cast<uint32_t>(c.size())) + c;
  return out;
}

std::string RiffChunk(const std::string& id, const std::string& data) {
  return id + U32LE(static_cast<uint32_t>(data.size())) + data + (data.size() % 2 ? std::string(1, '\0') : "");
}

// A file of head, a hole of hole zero bytes (sparse: it takes no disk and is never read) and
// tail: a block that claims more than a reader holds, made at no cost.
void WriteWithHole(const std::string& path, const std::string& head, uint64_t hole, const std::string& tail) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  out.seekp(static_cast<std::streamoff>(head.size() + hole));
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  ASSERT_TRUE(out.good());
}

// Every value of the reader and its children, and their bytes (names included).
void CountValues(const TMetaData& reader, size_t& values, size_t& bytes) {
  for (const auto& [key, value] : reader.Values.Items()) {
    ++values;
    bytes += key.size() + value.size();
  }
  for (const auto& child : reader.Children) CountValues(*child, values, bytes);
}

class ReadBudget : public testing::Test {
protected:
  void SetUp() override {
    ClearMetaKeyRegistry();
    saved_ = MetaReadLimits();
  }
  void TearDown() override {
    SetMetaReadLimits(saved_);
    ClearMetaKeyRegistry();
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ / name;
    WriteFile(path, bytes);
    return path;
  }

  TempDir dir_;

private:
  TMetaReadLimits saved_;
};

TEST_F(ReadBudget, AFilePastItsBudgetKeepsWhatItReadAndSaysSo) {
  struct TCase {
    const char* name;
    TMetaReadLimits limits;
    std::string file;
    std::function<std::unique_ptr<TMetaData>()> create;
    // A value read before the budget ran out, and one it left.
    std::pair<const char*, const char*> kept;
    const char* left;
  };
  const TCase cases[] = {
      {"TIFF whose XMP alone passes the work budget",
       {.Work = 64 << 10},
       TiffWithXmp(XmpPacket(Description(Properties(4, std::string(40000, 'x'))))),
       [] { return std::make_unique<TTiffMeta>(); },
       {"ImageWidth", "640"},
       "P0"},
      {"TIFF whose XMP holds more properties than an item keeps",
       {.Values = 50},
       TiffWithXmp(XmpPacket(Description(Properties(400)))),
       [] { return std::make_unique<TTiffMeta>(); },
       {"P10", "v10"},
       "P399"},
      {"OpenDocument with more fields than an item keeps",
       {.Values = 50},
       OdfWithFields(400),
       [] { return std::make_unique<TOdfMeta>(); },
       {"P10", "v10"},
       "P399"},
      {"SVG whose values pass the bytes an item keeps",
       {.Bytes = 16 << 10},
       SvgWithXmp(Properties(60, std::string(1000, 'y'))),
       [] { return std::make_unique<TSvgMeta>(); },
       {"Title", "Drawing"},
       "P59"},
      {"OpenDocument past the work budget",
       {.Work = 48 << 10},
       OdfWithFields(400),
       [] { return std::make_unique<TOdfMeta>(); },
       {"P10", "v10"},
       "P399"},
      {"PDF whose scan passes the work budget",
       {.Work = 16 << 10},
       PdfWithFiller(1 << 20),
       [] { return std::make_unique<TPdfMeta>(); },
       {"", ""},
       "Title"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetMetaReadLimits(c.limits);
    const std::string path = Write("file", c.file);
    const std::unique_ptr<TMetaData> reader = c.create();
    ASSERT_NO_THROW(reader->LoadFromFile(path));
    if (*c.kept.first) {
      EXPECT_EQ(reader->GetValue(c.kept.first), c.kept.second);
    }
    EXPECT_EQ(reader->GetValue(c.left), "");
    EXPECT_TRUE(reader->ReadCut);
    EXPECT_EQ(reader->GetValue(kMetaReadCutName), kMetaReadCutText);
    size_t values = 0, bytes = 0;
    CountValues(*reader, values, bytes);
    EXPECT_LE(values, c.limits.Values + 1);  // the note comes on top
    EXPECT_LE(bytes, c.limits.Bytes + 200);
  }
}

TEST_F(ReadBudget, AFileWithinItsBudgetSaysNothing) {
  const std::string path = Write("file.pdf", PdfWithFiller(1 << 20));
  TPdfMeta pdf;
  pdf.LoadFromFile(path);
  EXPECT_FALSE(pdf.ReadCut);
  EXPECT_EQ(pdf.GetValue(kMetaReadCutName), "");
  TTiffMeta tiff;
  tiff.LoadFromFile(Write("file.tif", TiffWithXmp(XmpPacket(Description(Properties(400))))));
  EXPECT_FALSE(tiff.ReadCut);
  EXPECT_EQ(tiff.GetValue("P399"), "v399");
}

TEST_F(ReadBudget, EveryValueIsCutXmpIncluded) {
  const std::string longText(kMaxMetaValueBytes + 5000, 'z');
  // A multi-byte character across the cut is not split.
  const std::string wide = std::string(kMaxMetaValueBytes - 1, 'a') + "\xC3\xA9" + "tail";
  TTiffMeta tiff;
  tiff.LoadFromFile(Write("long.tif", TiffWithXmp(XmpPacket(Description("<dc:source>" + wide + "</dc:source>")))));
  EXPECT_EQ(tiff.GetValue("Source"), std::string(kMaxMetaValueBytes - 1, 'a'));
  // The item keeps less than the file holds, and says so.
  EXPECT_TRUE(tiff.ReadCut);
  EXPECT_EQ(tiff.GetValue(kMetaReadCutName), kMetaReadCutText);
  // Plain text is cut before it is decoded, and says so all the same; blanks past the cut are no
  // loss.
  const struct {
    const char* name;
    std::string value;
    bool cut;
  } plainCases[] = {
      {"text", longText, true},
      {"trailing blanks", std::string(kMaxMetaValueBytes, 'y') + std::string(5000, ' '), false},
  };
  for (const auto& c : plainCases) {
    SCOPED_TRACE(c.name);
    TTiffMeta plainTiff;
    plainTiff.LoadFromFile(Write("plain.tif", TiffWithXmp(XmpPacket(Description("<dc:source>" + c.value + "</dc:source>")))));
    EXPECT_EQ(plainTiff.GetValue("Source").size(), kMaxMetaValueBytes);
    EXPECT_EQ(plainTiff.ReadCut, c.cut);
  }
  // Values stored by any reader, read from a file or not.
  TMetaData plain;
  plain.AddValue("Comment", longText);
  EXPECT_EQ(plain.GetValue("Comment").size(), kMaxMetaValueBytes);
}

TEST_F(ReadBudget, AStoreWithinAReadingLeavesWhatPassesTheBoundsWithoutThrowing) {
  SetMetaReadLimits({.Values = 10});
  TMetaDataDictionary values;
  const TMetaFileRead read;
  for (int i = 0; i < 100; ++i) ASSERT_NO_THROW(values.AddValue("Name" + std::to_string(i), "value"));
  EXPECT_EQ(values.Count(), 10u);
  EXPECT_TRUE(read.Cut());
}

// The main packet names the extension it has: only that one is gathered, and only when the file's
// budget can read it whole.
TEST_F(ReadBudget, ExtendedXmpIsCheckedBeforeItIsGathered) {
  const std::string extension = XmpDocument(Description("<dc:source>from the extension</dc:source>"));
  const std::string guid = Md5Hex(extension);
  const uint32_t size = static_cast<uint32_t>(extension.size());
  const auto mainNaming = [](const std::string& named) {
    return XmpSegment(XmpPacket(Description(
        "<dc:format>main</dc:format>",
        "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmpNote:HasExtendedXMP=\"" + named + "\"")));
  };
  const std::string parts = XmpExtendedSegment(guid, size, 0, extension.substr(0, 40)) +
                            XmpExtendedSegment(guid, size, 40, extension.substr(40));
  const std::string otherGuid = Md5Hex("another extension");
  // Parts that claim a whole far beyond the budget, under the GUID the main packet names.
  const uint32_t huge = 200u << 20;
  const std::string hugeParts = XmpExtendedSegment(otherGuid, huge, 0, std::string(60000, ' ')) +
                                XmpExtendedSegment(otherGuid, huge, 60000, std::string(60000, ' '));
  struct TCase {
    const char* name;
    std::vector<std::string> segments;
    uint64_t gathered;
    bool values;
    bool cut;
  };
  const TCase cases[] = {
      {"the parts the main packet names", {mainNaming(guid), parts}, size, true, false},
      {"parts of another extension", {mainNaming(otherGuid), parts}, 0, false, false},
      {"parts without a main packet before them", {parts}, 0, false, false},
      {"a main packet that names none", {XmpSegment(XmpPacket(Description("<dc:format>main</dc:format>"))), parts},
       0, false, false},
      {"a whole larger than the budget", {mainNaming(otherGuid), hugeParts}, 0, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TJpegMeta jpeg;
    ASSERT_NO_THROW(jpeg.LoadFromFile(Write("photo.jpg", Jpeg(c.segments))));
    const auto* extended = jpeg.Children.FindChild<TXmpExtended>();
    EXPECT_EQ(extended ? extended->BytesGathered() : 0u, c.gathered);
    EXPECT_EQ(jpeg.GetValue("Source"), c.values ? "from the extension" : "");
    EXPECT_EQ(jpeg.ReadCut, c.cut);
  }
}

// Whatever limit a reader leaves bytes for (the largest block it holds, the longest text, the most
// blocks it walks), the values that go with them are missing, and the item says so.
TEST_F(ReadBudget, AReaderThatLeavesBytesForItsOwnLimitSaysSo) {
  const uint64_t past = kMaxMetaBlockBytes + 100;
  const std::string xmpKeyword("XML:com.adobe.xmp\0\0\0\0\0", 22);
  struct TCase {
    const char* name;
    std::string head;
    uint64_t hole;
    std::string tail;
    std::function<std::unique_ptr<TMetaData>()> create;
    std::pair<const char*, const char*> kept;
  };
  const std::string wave = "WAVE" + RiffChunk("LIST", "INFO" + RiffChunk("INAM", std::string((1 << 20) + 10, 'n')));
  TTiffBuilder tiff;
  const int ifd0 = tiff.AddIfd();
  tiff.Short(ifd0, 256, 640);
  tiff.Ascii(ifd0, 270, std::string((1 << 20) + 10, 'd'));
  std::vector<std::pair<uint8_t, std::string>> manyBlocks(5000, {1, ""});
  manyBlocks.push_back({4, VorbisComments({"TITLE=Song"})});
  const TCase cases[] = {
      {"PNG whose XMP chunk is past the largest block",
       kPngHead + Be32(static_cast<uint32_t>(past)) + "iTXt" + xmpKeyword, past - xmpKeyword.size(), "CRC!" + kPngEnd,
       [] { return std::make_unique<TPngMeta>(); },
       {"ImageWidth", "640"}},
      {"PNG whose EXIF chunk is past the largest block", kPngHead + Be32(static_cast<uint32_t>(past)) + "eXIf", past,
       "CRC!" + kPngEnd, [] { return std::make_unique<TPngMeta>(); },
       {"ImageWidth", "640"}},
      {"SVG larger than a drawing is read", "<svg width=\"10\">", static_cast<uint64_t>(kMaxSvgBytes), "</svg>",
       [] { return std::make_unique<TSvgMeta>(); },
       {"", ""}},
      {"WAV whose INFO text is longer than a text is read", "RIFF" + U32LE(static_cast<uint32_t>(wave.size())) + wave,
       0, "", [] { return std::make_unique<TRiffMeta>(); },
       {"", ""}},
      {"TIFF whose text is longer than a text is read", tiff.Build(), 0, "",
       [] { return std::make_unique<TTiffMeta>(); },
       {"ImageWidth", "640"}},
      {"FLAC whose comment is longer than a comment is read",
       Flac({{4, VorbisComments({"TITLE=Song", "COMMENT=" + std::string((1 << 20) + 10, 'c')})}}), 0, "",
       [] { return std::make_unique<TFlacMeta>(); },
       {"Title", "Song"}},
      {"FLAC with more blocks than are walked", Flac(manyBlocks), 0, "", [] { return std::make_unique<TFlacMeta>(); },
       {"AudioSampleRate", "44100"}},
      {"PDF whose information dictionary is longer than a dictionary is read",
       PdfFile({PdfObj(1, "<< /Type /Catalog /Pages 3 0 R >>"),
                PdfObj(2, "<< /Title (Report) /Keywords (" + std::string(TPdfMeta::kMaxDictBytes, 'k') + ") >>"),
                PdfObj(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"), PdfObj(4, "<< /Type /Page /Parent 3 0 R >>")}),
       0, "", [] { return std::make_unique<TPdfMeta>(); },
       {"PageCount", "1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / "file";
    WriteWithHole(path, c.head, c.hole, c.tail);
    const std::unique_ptr<TMetaData> reader = c.create();
    ASSERT_NO_THROW(reader->LoadFromFile(path));
    if (*c.kept.first) {
      EXPECT_EQ(reader->GetValue(c.kept.first), c.kept.second);
    }
    EXPECT_TRUE(reader->ReadCut);
    EXPECT_EQ(reader->GetValue(kMetaReadCutName), kMetaReadCutText);
  }
}

// Unpacking is charged piece by piece, and stops once what it unpacked could no longer be parsed
// within the work left: a stream that packs a thousand to one is not unpacked whole first.
TEST_F(ReadBudget, UnpackingStopsWhereTheBudgetCouldNoLongerParseIt) {
  const uint64_t work = uint64_t{1} << 20;
  SetMetaReadLimits({.Work = work});
  const std::string packed = Deflate(std::string(3 << 20, ' '));
  {
    const TMetaFileRead read;
    std::vector<uint8_t> out;
    EXPECT_THROW(Inflate(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), kMaxMetaBlockBytes, out),
                 EMetaReadBudgetError);
    EXPECT_TRUE(read.Cut());
    // What was unpacked, charged once as it came and once more for its parse, fits the budget.
    EXPECT_GT(out.size(), 0u);
    EXPECT_LE(out.size(), work / 2);
  }
  {
    // libzip unpacks archive members: the same charge applies to them.
    const std::string zip = Zip({{"big", std::string(3 << 20, ' ')}}, true);
    TMemoryStream stream(zip.data(), zip.size());
    const TMetaFileRead read;
    const TZipArchive archive(stream);
    EXPECT_THROW(archive.ReadEntry("big"), EMetaReadBudgetError);
    EXPECT_TRUE(read.Cut());
  }
  // With no reading open nothing is charged: the cap alone bounds it, and passing it marks nothing.
  std::vector<uint8_t> out;
  EXPECT_TRUE(Inflate(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), kMaxMetaBlockBytes, out));
  EXPECT_EQ(out.size(), 3u << 20);
  {
    const TMetaFileRead read;
    SetMetaReadLimits({});
    EXPECT_FALSE(Inflate(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), 1 << 20, out));
    EXPECT_TRUE(read.Cut());
  }
}

// Every compressed stream a reader opens is charged as it is unpacked: the reading stops inside
// the first stream that passes the budget, says so, and keeps what it read before.
TEST_F(ReadBudget, EveryCompressedStreamIsChargedAsItIsUnpacked) {
  // Each stream unpacks to three times the budget: charged a quarter a byte, as it once was, it
  // would have been unpacked whole.
  const uint64_t work = uint64_t{512} << 10;
  const std::string bomb = XmpPacket(Description("<dc:title>" + std::string(3 * work, ' ') + "</dc:title>"));
  const std::string bombChunk = PackedXmpChunk(bomb);
  std::string pngBombs = kPngHead;
  for (int i = 0; i < 20; ++i) pngBombs += bombChunk;
  pngBombs += kPngEnd;
  const size_t firstChunkEnd = kPngHead.size() + bombChunk.size();
  struct TCase {
    const char* name;
    std::string file;
    std::function<std::unique_ptr<TMetaData>()> create;
    std::pair<const char*, const char*> kept;
  };
  const TCase cases[] = {
      {"PNG of many deflated XMP chunks", pngBombs, [] { return std::make_unique<TPngMeta>(); }, {"ImageWidth", "640"}},
      {"OpenDocument whose deflated meta.xml passes the budget",
       Zip({{"mimetype", "application/vnd.oasis.opendocument.text"},
            {"meta.xml", "<office:document-meta xmlns:office=\"o\"><office:meta>" + std::string(3 * work, ' ') +
                             "</office:meta></office:document-meta>"}},
           true),
       [] { return std::make_unique<TOdfMeta>(); },
       {"", ""}},
      {"PDF whose deflated metadata stream passes the budget",
       PdfFile({PdfObj(1, "<< /Type /Catalog /Metadata 3 0 R >>"), PdfObj(2, "<< /Title (Plan) >>"),
                PdfStream(3, "/Type /Metadata /Subtype /XML", bomb, true)}),
       [] { return std::make_unique<TPdfMeta>(); },
       {"Title", "Plan"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetMetaReadLimits({.Work = work});
    const std::unique_ptr<TMetaData> reader = c.create();
    ASSERT_NO_THROW(reader->LoadFromFile(Write("file", c.file)));
    if (*c.kept.first) {
      EXPECT_EQ(reader->GetValue(c.kept.first), c.kept.second);
    }
    EXPECT_TRUE(reader->ReadCut);
    EXPECT_EQ(reader->GetValue(kMetaReadCutName), kMetaReadCutText);
    // The work, unpacking included, stayed within the budget.
    const TMetaFileRead read;
    TMemoryStream stream(c.file.data(), c.file.size());
    try {
      c.create()->LoadFromStream(stream);
    } catch (const EMetaReadBudgetError&) {
    }
    EXPECT_TRUE(read.Cut());
    EXPECT_LE(read.Work(), work);
  }
  // The PNG's reading ended inside its first chunk: none of the others was read, let alone unpacked.
  SetMetaReadLimits({.Work = work});
  const TMetaFileRead read;
  TCountingStream stream(pngBombs.data(), pngBombs.size());
  EXPECT_THROW(TPngMeta().LoadFromStream(stream), EMetaReadBudgetError);
  EXPECT_LE(stream.FurthestRead, static_cast<int64_t>(firstChunkEnd));
}

}  // namespace
}  // namespace zelv
