#include "metadata/pdf_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "heap_peak.h"
#include "items/ren_info.h"
#include "jpeg_test_builder.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/meta_file_read.h"
#include "metadata/base/streams.h"
#include "metadata/metadata_readers.h"
#include "metadata/xmp_reader.h"
#include "pdf_test_builder.h"
#include "platform/exception.h"
#include "test_support.h"

namespace zelv {
namespace {

using namespace test;

std::map<std::string, std::string> Load(const std::string& bytes) {
  TMemoryStream stream(bytes);
  TPdfMeta reader;
  reader.LoadFromStream(stream);
  std::map<std::string, std::string> values;
  for (const auto& [key, value] : reader.Values.Items()) values[key] = value;
  return values;
}

std::string InfoPdf(const std::string& info, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objects = {PdfObj(1, "<< /Type /Catalog /Pages 3 0 R >>"), PdfObj(2, info),
                                      PdfObj(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"),
                                      PdfObj(4, "<< /Type /Page /Parent 3 0 R >>")};
  objects.insert(objects.end(), extra.begin(), extra.end());
  return PdfFile(objects);
}

// A read the system failed (an I/O error, no descriptors or memory left) gives no page texts,
// however much the pages read before gave: the read raises with the reason, never returns a part
// of the text as the whole.
TEST(PdfReader, PageTextsOfAFileTheSystemCouldNotReadRaise) {
  const std::string path = test::FixturePath("pdf/text.pdf");
  std::vector<std::string> pages;
  ASSERT_TRUE(ReadPdfPageTextsOfFile(path, 1u << 20, pages));
  ASSERT_FALSE(pages.empty());
  const struct {
    const char* name;
    bool open;  // the fault comes at the open, else at the reads
    int error;
  } cases[] = {{"no descriptors left", true, EMFILE}, {"a failing disk", false, EIO}, {"no memory left", false, ENOMEM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetFileStreamFaultHookForTesting([&](const std::string& fileName, int64_t offset, int& fault) {
      if (fileName == path && (offset < 0) == c.open) fault = c.error;
    });
    try {
      ReadPdfPageTextsOfFile(path, 1u << 20, pages);
      ADD_FAILURE() << "no failure; pages: " << pages.size();
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Code, c.error) << e.what();
    }
    SetFileStreamFaultHookForTesting(nullptr);
  }
}

TEST(PdfReader, DocumentValues) {
  const std::string xmp = XmpPacket(Description("<dc:format>application/pdf</dc:format><exif:ImageUniqueID>u1</exif:ImageUniqueID>"));
  const auto values = Load(PdfFile(
      {PdfObj(1, "<< /Type /Catalog /Pages 3 0 R /Metadata 9 0 R >>"),
       PdfObj(2, "<< /Title (Annual \\(draft\\) Report) /Author <FEFF004A00F6> /Subject (\\101\\102)"
                 " /Keywords (a, b) /Creator 12 0 R /Producer (Writer\\r) /CreationDate (D:20230115103000+05'30')"
                 " /ModDate (D:199912) /Trapped /False >>"),
       PdfObj(3, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>"), PdfObj(4, "<< /Type /Page /Parent 3 0 R >>"),
       PdfObj(5, "<< /Type /Page /Parent 3 0 R >>"), PdfStream(9, "/Type /Metadata /Subtype /XML", xmp, true)}));
  const std::map<std::string, std::string> expected = {
      {"pdfversion", "1.7"},
      {"title", "Annual (draft) Report"},
      {"author", "J\xC3\xB6"},
      {"subject", "AB"},
      {"keywords", "a, b"},
      {"creator", "12 0 R"},
      {"producer", "Writer"},
      {"creationdate", "2023-01-15T10:30:00+05:30"},
      {"moddate", "1999-12-01T00:00:00"},
      {"trapped", "False"},
      {"pagecount", "2"}};
  EXPECT_EQ(values, expected);
  TMemoryStream stream(PdfFile({PdfObj(1, "<< /Type /Catalog /Metadata 9 0 R >>"),
                                PdfStream(9, "/Type /Metadata /Subtype /XML", xmp, true)}));
  TPdfMeta reader;
  reader.LoadFromStream(stream);
  EXPECT_EQ(reader.GetValue("ImageUniqueID"), "u1");
}

TEST(PdfReader, TextStrings) {
  struct TCase {
    std::string raw;
    std::string text;
  } cases[] = {
      {"(AB)", "AB"},  // two bytes without a zero are not UTF-16
      {"(\\101\\102)", "AB"},
      {"<FEFF00410042>", "AB"},
      {"<FFFE41004200>", "AB"},
      {"<00410042>", "AB"},  // UTF-16 without mark
      {"<004>", "@"},        // a lone digit is the high half: 00 40 is two bytes, one zero
      {"<80819D>", "\xE2\x82\xAC??"},
      {"(a\\\nb\\x)", "abx"},
      {"(\\0)", "?"},
      {"<FEFFD800>", "\xEF\xBF\xBD"},            // a lone high surrogate
      {"<FEFFDC000041>", "\xEF\xBF\xBD" "A"},    // a lone low surrogate
      {"<FEFFD83DDE00>", "\xF0\x9F\x98\x80"},    // a pair
      {"/A#20B", "A B"},
      {"true", "true"},
  };
  for (const TCase& c : cases) EXPECT_EQ(TPdfMeta::DecodeValue(c.raw), c.text) << c.raw;
}

TEST(PdfReader, Dates) {
  const std::pair<std::string, std::string> cases[] = {
      {"D:199912", "1999-12-01T00:00:00"},
      {"D:2023", "2023-01-01T00:00:00"},
      {"D:20230115103000Z", "2023-01-15T10:30:00Z"},
      {"D:20230115103000-08'00'", "2023-01-15T10:30:00-08:00"},
      {"D:20230115103000+05'30'", "2023-01-15T10:30:00+05:30"},
      {"D:199", "D:199"},
      {"20230115", "2023-01-15T00:00:00"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TPdfMeta::ConvertDate(in), out) << in;
}

TEST(PdfReader, TextLevelOperations) {
  const std::string dict = "<< /Type /Pages /Kids [1 0 R (a]) 2 0 R] /Sub << /Count 3 >> /Name /A#42 /Neg -3 /Ref 12 0 R /S (x>>) >>";
  EXPECT_EQ(TPdfMeta::FirstDict("junk " + dict + " more"), dict);
  EXPECT_EQ(TPdfMeta::FirstDict("<< /A (>>) "), "");
  EXPECT_EQ(TPdfMeta::GetValueText(dict, "Kids"), "[1 0 R (a]) 2 0 R]");
  EXPECT_EQ(TPdfMeta::GetValueText(dict, "Sub"), "<< /Count 3 >>");
  EXPECT_EQ(TPdfMeta::GetValueText(dict, "Name"), "/A#42");
  EXPECT_EQ(TPdfMeta::GetValueText(dict, "Ref"), "12 0 R");
  EXPECT_EQ(TPdfMeta::GetValueText(dict, "Missing"), "");
  EXPECT_EQ(TPdfMeta::GetIntValue(dict, "Neg"), -3);
  EXPECT_EQ(TPdfMeta::GetIntValue(dict, "Ref"), 0);
  EXPECT_EQ(TPdfMeta::GetIntValue(dict, "Count"), 3);  // a text search: nested entries count
  EXPECT_EQ(TPdfMeta::FindKey("/Type /Pages", "Page"), std::string::npos);
  EXPECT_NE(TPdfMeta::FindKey("/Type /Pages", "Pages"), std::string::npos);
  const auto ref = TPdfMeta::FindRef(dict, "Ref");
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->Num, 12);
  EXPECT_FALSE(TPdfMeta::FindRef(dict, "Neg"));
}

TEST(PdfReader, WhereTheHeaderMayStand) {
  const std::string body = PdfFile({PdfObj(2, "<< /Title (T) >>")}, "/Info 2 0 R");
  EXPECT_EQ(Load(std::string(1019, 'x') + body)["title"], "T");
  EXPECT_TRUE(Load(std::string(1020, 'x') + body).empty());
  EXPECT_TRUE(Load("").empty());
  EXPECT_TRUE(Load("not a pdf").empty());
  // The version ends at a delimiter and never runs past 16 bytes.
  EXPECT_EQ(Load("%PDF-1.4%rest")["pdfversion"], "1.4");
  EXPECT_EQ(Load("%PDF-1." + std::string(5000, '7'))["pdfversion"], "1." + std::string(14, '7'));
}

TEST(PdfReader, TheVersionMayRunPastTheHeaderWindow) {
  const std::string body = PdfFile({PdfObj(2, "<< /Title (T) >>")}, "/Info 2 0 R");
  ASSERT_EQ(body.compare(0, 9, "%PDF-1.7\n"), 0);
  struct Case {
    size_t junk;
    std::string tail;
    std::string version;
  };
  const Case cases[] = {
      {1017, body, "1.7"},
      {1018, body, "1.7"},
      {1019, body, "1.7"},
      // Past the window the version still ends at the first delimiter and at 16 bytes.
      {1019, "%PDF-2.0(x)" + body, "2.0"},
      {1019, "%PDF-" + std::string(40, '9') + "\n" + body, std::string(16, '9')},
      // The header itself must start inside the window.
      {1020, body, ""},
  };
  for (const auto& c : cases) {
    const auto values = Load(std::string(c.junk, ' ') + c.tail);
    EXPECT_EQ(values.count("pdfversion") ? values.at("pdfversion") : "", c.version) << c.junk << " " << c.version;
    EXPECT_EQ(values.count("title") ? values.at("title") : "", c.version.empty() ? "" : "T") << c.junk;
  }
}

TEST(PdfReader, ObjectHeaders) {
  struct TCase {
    std::string header;
    bool found;
  } cases[] = {
      {"2 0 obj", true},
      {"2\r\n0  obj", true},
      {"2 0\nobj", false},  // a line end instead of the blank before obj
      {"2147483647 0 obj", true},
      {"2147483648 0 obj", false},
      {"99999999999 0 obj", false},
      {"2 " + std::string(300, ' ') + "0 obj", false},  // too much white space to look back over
  };
  for (const TCase& c : cases) {
    std::string text = "%PDF-1.4\n" + c.header + "\n<< /Title (T) >>\nendobj\ntrailer << /Info ";
    text += c.header.substr(0, c.header.find_first_of(" \r")) + " 0 R >>";
    EXPECT_EQ(Load(text).count("title"), c.found ? 1u : 0u) << c.header;
  }
}

TEST(PdfReader, ManyHeadersWithoutEndAreScannedOnce) {
  // Each header without "endobj" once made the reader search to the end of the file.
  std::string text = "%PDF-1.4\n";
  for (int i = 0; i < 200000; ++i) text += "1 0 obj ";
  TPdfMeta reader;
  TMemoryStream stream(text);
  reader.LoadFromStream(stream);
  EXPECT_EQ(reader.GetValue("PageCount"), "");
}

TEST(PdfReader, TheNewestDefinitionWins) {
  // An incremental save appends the changed object and a new trailer.
  std::string file = InfoPdf("<< /Title (Old) /Author (A) >>");
  file += PdfObj(2, "<< /Title (New) >>") + "trailer\n<< /Root 1 0 R /Info 2 0 R >>\n%%EOF\n";
  auto values = Load(file);
  EXPECT_EQ(values["title"], "New");
  EXPECT_EQ(values.count("author"), 0u);
  // The trailer's references: the last ones count.
  file += PdfObj(8, "<< /Title (Moved) >>") + "trailer\n<< /Info 8 0 R >>\n";
  EXPECT_EQ(Load(file)["title"], "Moved");
  // An empty redefinition is no definition.
  EXPECT_EQ(Load(InfoPdf("<< /Title (Kept) >>") + "2 0 obj \n endobj\n")["title"], "Kept");
}

std::string ObjectStream(int num, const std::vector<std::pair<int, std::string>>& objects, const std::string& nOverride = "",
                         int extraOffset = 0) {
  std::string pairs;
  std::string bodies;
  for (const auto& [n, text] : objects) {
    pairs += std::to_string(n) + " " + std::to_string(bodies.size() + extraOffset) + " ";
    bodies += text + "\n";
  }
  const std::string n = nOverride.empty() ? std::to_string(objects.size()) : nOverride;
  return PdfStream(num, "/Type /ObjStm /N " + n + " /First " + std::to_string(pairs.size()), pairs + bodies, true);
}

TEST(PdfReader, ObjectStreams) {
  const std::vector<std::pair<int, std::string>> packed = {{2, "<< /Title (Packed) >>"}, {3, "<< /Type /Pages /Count 4 >>"}};
  auto values = Load(PdfFile({PdfObj(1, "<< /Type /Catalog /Pages 3 0 R >>"), ObjectStream(10, packed)}));
  EXPECT_EQ(values["title"], "Packed");
  EXPECT_EQ(values["pagecount"], "4");
  // A packed object stands where its object stream stands: a later direct object wins, an
  // earlier one loses.
  EXPECT_EQ(Load(PdfFile({PdfObj(2, "<< /Title (Before) >>"), ObjectStream(10, packed)}))["title"], "Packed");
  EXPECT_EQ(Load(PdfFile({ObjectStream(10, packed), PdfObj(2, "<< /Title (After) >>")}))["title"], "After");
  // A count far beyond what the stream holds allocates nothing; the entries that are missing
  // count as offset 0, so the last one read ends at 0 and is dropped.
  values = Load(PdfFile({ObjectStream(10, packed, "2000000000")}));
  EXPECT_EQ(values.count("title"), 1u);
  // An end beyond the data is clamped to it.
  values = Load(PdfFile({ObjectStream(10, {{2, "<< /Title (Clamped) >>"}}, "", 0),
                         PdfObj(1, "<< /Type /Catalog >>")}));
  EXPECT_EQ(values["title"], "Clamped");
}

TEST(PdfReader, PageCount) {
  const std::string pages = "<< /Type /Page >>";
  const struct {
    std::string tree;
    std::string count;
  } cases[] = {
      {"<< /Type /Pages /Count 5 >>", "5"},
      {"<< /Type /Pages /Count 9 0 R >>", "2"},  // an indirect count: the pages are counted
      {"<< /Type /Pages /Count -3 >>", "2"},
      {"<< /Type /Pages /Count 0 >>", "2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Load(PdfFile({PdfObj(1, "<< /Type /Catalog /Pages 3 0 R >>"), PdfObj(3, c.tree), PdfObj(4, pages),
                            PdfObj(5, pages)}))["pagecount"], c.count)
        << c.tree;
  EXPECT_EQ(Load(PdfFile({PdfObj(3, "<< /Type /Pages >>")})).count("pagecount"), 0u);
}

TEST(PdfReader, EncryptedFiles) {
  // The strings are ciphertext: only what is plain is stored.
  const std::string file =
      InfoPdf("<< /Title <8F3A11> /CreationDate (x) /Trapped /True >>", {PdfObj(9, "<< /Filter /Standard /V 5 >>")});
  std::string encrypted = file;
  encrypted.insert(encrypted.rfind("/Root"), "/Encrypt 9 0 R ");
  const auto values = Load(encrypted);
  const std::map<std::string, std::string> expected = {
      {"pdfversion", "1.7"}, {"encrypted", "Yes"}, {"trapped", "True"}, {"pagecount", "1"}};
  EXPECT_EQ(values, expected);
  TMemoryStream stream(OnePagePdf("BT /F1 12 Tf (Hi) Tj ET") + "trailer << /Encrypt 9 0 R >>");
  TPdfMeta reader;
  EXPECT_TRUE(reader.GetPageTexts(stream).empty());
}

TEST(PdfReader, ADamagedPacketKeepsThePageCount) {
  TMemoryStream stream(PdfFile({PdfObj(1, "<< /Type /Catalog /Pages 3 0 R /Metadata 9 0 R >>"),
                                PdfObj(2, "<< /Title (T) >>"), PdfObj(3, "<< /Type /Pages /Count 3 >>"),
                                PdfStream(9, "/Type /Metadata /Subtype /XML", "<x:xmpmeta><broken", false)}));
  TPdfMeta reader;
  EXPECT_THROW(reader.LoadFromStream(stream), EXmpParseError);
  EXPECT_EQ(reader.GetValue("PageCount"), "3");
  EXPECT_EQ(reader.GetValue("Title"), "T");
}

TEST(PdfReader, StreamsPastTheLimitGiveNoData) {
  // 65 MiB of blanks after the packet: the stream unpacks past its limit and is not read.
  const std::string packet = XmpPacket(Description("<exif:ImageUniqueID>big</exif:ImageUniqueID>"));
  for (const size_t pad : {size_t{1000}, size_t{65} << 20}) {
    TMemoryStream stream(PdfFile({PdfObj(1, "<< /Type /Catalog /Metadata 9 0 R >>"),
                                  PdfStream(9, "/Type /Metadata /Subtype /XML", packet + std::string(pad, ' '), true)}));
    TPdfMeta reader;
    reader.LoadFromStream(stream);
    EXPECT_EQ(reader.GetValue("ImageUniqueID"), pad < 1000000 ? "big" : "") << pad;
  }
}

TEST(PdfReader, ReadsFilesInPieces) {
  // Object headers, "endobj" and the trailer's references across the edges of the pieces the
  // file is read in.
  TempDir dir;
  for (const size_t at : {size_t{1} << 20, (size_t{1} << 20) - 4096, (size_t{1} << 20) - 4099, (size_t{2} << 20) - 4093}) {
    std::string file = "%PDF-1.5\n" + PdfObj(3, "<< /Type /Pages /Count 6 >>");
    file += std::string(at - file.size() - 3, '%') + "\n";
    file += PdfObj(2, "<< /Title (Across) >>") + std::string(1 << 20, ' ') + PdfObj(1, "<< /Pages 3 0 R >>");
    file += "trailer << /Root 1 0 R /Info 2 0 R >>";
    WriteFile(dir / "a.pdf", file);
    TPdfMeta reader;
    reader.LoadFromFile(dir / "a.pdf");
    EXPECT_EQ(reader.GetValue("Title"), "Across") << at;
    EXPECT_EQ(reader.GetValue("PageCount"), "6") << at;
  }
}

TEST(PdfReader, ItemAndFactory) {
  RegisterMetadataReaders();
  EXPECT_NE(dynamic_cast<TPdfMeta*>(TMetaFileFactory::CreateReader("/x/a.pdf").get()), nullptr);
  TempDir dir;
  WriteFile(dir / "report.pdf", InfoPdf("<< /Title (Quarterly Report) >>"));
  TRenInfo item(dir / "report.pdf", true);
  item.LoadFileInfo();
  EXPECT_EQ(item.GetMetadataValue("Title"), "Quarterly Report");
  EXPECT_EQ(item.GetMetadataValue("Pages"), "1");
}

}  // namespace
}  // namespace zelv

namespace zelv {
namespace {

using namespace test;

std::vector<std::string> Pages(const std::string& bytes, uint64_t limit = TPdfMeta::kMaxPageTextBytes) {
  TMemoryStream stream(bytes);
  TPdfMeta reader;
  return reader.GetPageTexts(stream, limit);
}

std::string PageOf(const std::string& content, const std::string& font = "/Subtype /Type1 /BaseFont /Helvetica",
                   const std::string& toUnicode = "") {
  const auto pages = Pages(OnePagePdf(content, font, toUnicode));
  return pages.size() == 1 ? pages[0] : "<" + std::to_string(pages.size()) + " pages>";
}

TEST(PdfPageText, ContentOperators) {
  const std::pair<std::string, std::string> cases[] = {
      {"BT /F1 12 Tf (Hello) Tj T* (World) Tj ET", "Hello\r\nWorld"},
      {"BT [(Hel) 20 (lo) -250 (World)] TJ ET", "Hello World"},
      {"BT (a) Tj T* 0 -14 Td (b) Tj ET", "a\r\nb"},  // two line operators give one line end
      {"BT T* (a) Tj ET", "a"},                       // no line end before any text
      {"BT (a) Tj (b) ' 1 2 (c) \" ET", "a\r\nb\r\nc"},
      {"BT [(a) -250.5 (b) -99 (c) -101 -300 (d)] TJ ET", "abc d"},
      {"BT /F9 12 Tf (\x80\x81) Tj ET", "\xE2\x82\xAC?"},  // a font the page lacks: Windows-1252
      {"BT % comment (x) Tj\n <48 69> Tj ET", "Hi"},
      {"BT 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 (a) 17 Tj ET", ""},  // only the last operand shows
  };
  for (const auto& [content, text] : cases) EXPECT_EQ(PageOf(content), text) << content;
}

TEST(PdfPageText, FontsAndUnicodeMaps) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "2 beginbfchar <01> <0043> <02> <00E9> endbfchar\n"
      "1 beginbfchar <01> <0058> endbfchar\n"  // a later mapping of the same code loses
      "2 beginbfrange <20> <22> <0041> <30> <31> [<0078> (0079)] endbfrange\n"
      "1 beginbfrange <0300> <0301> <D83DDE00> endbfrange\n"
      "endcmap end end";
  EXPECT_EQ(PageOf("BT /F1 1 Tf <01 02 20 21 22 30 31> Tj ET", "/Subtype /Type1", cmap), "C\xC3\xA9" "ABCxy");
  EXPECT_EQ(PageOf("BT /f1 1 Tf <0301> Tj ET", "/Subtype /Type1", cmap), "\xF0\x9F\x98\x81");  // names ignore case
  EXPECT_EQ(PageOf("BT /F1 1 Tf <0041 00E9 D800> Tj ET", "/Subtype /Type0 /Encoding /Identity-H"), "A\xC3\xA9\xEF\xBF\xBD");
  // One-byte codes never span more than 256: the range ends at FF.
  const std::string wide = "beginbfrange <00> <FFFF> <0041> endbfrange";
  EXPECT_EQ(PageOf("BT /F1 1 Tf <01 FF> Tj ET", "/Subtype /Type1", wide), "B\xC5\x80");  // 0x41 + 0xFF
}

TEST(PdfPageText, RangesKeepTheFirstMappingOfACode) {
  // Singles and ranges in any order: whichever names a code first gives its text, whether the
  // later one is a single, a range, or a range overlapping several earlier ones.
  const std::string cmap =
      "beginbfchar <05> <0058> endbfchar\n"
      "beginbfrange <00> <0A> <0041> <08> <10> <0061> <03> <06> <0030> endbfrange\n"
      "beginbfchar <07> <0059> <0C> <005A> endbfchar\n"
      "beginbfrange <20> <21> <0070> <24> <25> <0072> <1F> <26> <0030> endbfrange";
  EXPECT_EQ(PageOf("BT /F1 1 Tf <05 00 07 0A 0B 0C 10 03 11> Tj ET", "/Subtype /Type1", cmap), "XAHKdei" "D\x11");
  EXPECT_EQ(PageOf("BT /F1 1 Tf <1F 20 21 22 23 24 25 26 27> Tj ET", "/Subtype /Type1", cmap), "0pq34rs7'");
}

TEST(PdfPageText, LargeRangesAreHeldAsRanges) {
  // A four-byte range claims four billion codes; it maps every one of them.
  const std::string wide = "beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange";
  EXPECT_EQ(PageOf("BT /F1 1 Tf <000FFFFF 00100000 FFFFFFFF> Tj ET", "/Subtype /Type1", wide), "@A@");
}

TEST(PdfPageText, PageOrder) {
  const std::string page = "<< /Type /Page /Contents 9 0 R >>";
  // Without a catalog the page objects come in file order; the resources of the tree apply.
  EXPECT_EQ(Pages(PdfFile({PdfObj(5, page), PdfStream(9, "", "BT (p) Tj ET"), PdfObj(6, page)}, "")),
            (std::vector<std::string>{"p", "p"}));
  // An empty tree gives no pages, and the objects are not counted instead.
  EXPECT_TRUE(Pages(PdfFile({PdfObj(1, "<< /Pages 3 0 R >>"), PdfObj(3, "<< /Type /Pages /Kids [] >>"), PdfObj(5, page),
                             PdfStream(9, "", "BT (p) Tj ET")}, "/Root 1 0 R"))
                  .empty());
  // Nested nodes are walked depth first; Resources are inherited from the nearest ancestor.
  const std::string file = PdfFile(
      {PdfObj(1, "<< /Pages 3 0 R >>"),
       PdfObj(3, "<< /Type /Pages /Kids [4 0 R 10 0 R 6 0 R 3 0 R] /Resources << /Font << /F1 20 0 R >> >> >>"),
       PdfObj(10, "<< /Type /Pages /Parent 3 0 R /Kids [5 0 R 10 0 R] >>"),
       PdfObj(4, "<< /Type /Page /Parent 3 0 R /Contents [7 0 R 8 0 R 7 0 R] >>"),
       PdfObj(5, "<< /Type /Page /Parent 10 0 R /Contents 8 0 R >>"),
       PdfObj(6, "<< /Type /Page /Parent 3 0 R /Contents 99 0 R >>"),
       PdfStream(7, "", "BT /F1 1 Tf <01> Tj ET"), PdfStream(8, "", "BT (two) Tj ET"),
       PdfObj(20, "<< /Type /Font /ToUnicode 21 0 R >>"), PdfStream(21, "", "beginbfchar <01> <0031> endbfchar")},
      "/Root 1 0 R");
  EXPECT_EQ(Pages(file), (std::vector<std::string>{"1\r\ntwo\r\n1", "two", ""}));
}

TEST(PdfPageText, DeepAndLoopingTrees) {
  // 100,000 levels, each node's only kid the next; the last holds the page, whose resources
  // come from the root. Neither the walk down nor the walk up may use the call stack.
  const int depth = 100000;
  std::string file = "%PDF-1.4\n" + PdfObj(1, "<< /Pages 2 0 R >>");
  file += PdfObj(2, "<< /Type /Pages /Kids [3 0 R] /Resources << /Font << /F1 100002 0 R >> >> >>");
  for (int i = 3; i < depth; ++i)
    file += PdfObj(i, "<< /Type /Pages /Parent " + std::to_string(i - 1) + " 0 R /Kids [" + std::to_string(i + 1) + " 0 R] >>");
  file += PdfObj(depth, "<< /Type /Page /Parent " + std::to_string(depth - 1) + " 0 R /Contents 100001 0 R >>");
  file += PdfStream(depth + 1, "", "BT /F1 1 Tf <01> Tj ET") + PdfObj(depth + 2, "<< /ToUnicode 200000 0 R >>") +
          PdfStream(200000, "", "beginbfchar <01> <0044> endbfchar") + "trailer << /Root 1 0 R >>";
  EXPECT_EQ(Pages(file), (std::vector<std::string>{"D"}));
  // A node that names itself, a parent chain that loops.
  EXPECT_EQ(Pages(PdfFile({PdfObj(1, "<< /Pages 3 0 R >>"), PdfObj(3, "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] >>"),
                           PdfObj(4, "<< /Type /Page /Parent 4 0 R /Contents 8 0 R >>"), PdfStream(8, "", "BT (x) Tj ET")},
                          "/Root 1 0 R")),
            (std::vector<std::string>{"x"}));
}

TEST(PdfPageText, OutputIsLimited) {
  EXPECT_EQ(Pages(OnePagePdf("BT (0123456789) Tj ET"), 10), (std::vector<std::string>{"0123456789"}));
  try {
    Pages(OnePagePdf("BT (0123456789) Tj ET"), 9);
    FAIL() << "no limit";
  } catch (const EPdfTextLimit& e) {
    EXPECT_STREQ(e.what(), "File size exceeds limit (100mb)");
  }
  // One page named many times, one stream many times, one code mapped to a long text.
  std::string kids;
  for (int i = 0; i < 5000; ++i) kids += "4 0 R ";
  const std::string many = PdfFile({PdfObj(1, "<< /Pages 3 0 R >>"), PdfObj(3, "<< /Type /Pages /Kids [" + kids + "] >>"),
                                    PdfObj(4, "<< /Type /Page /Contents [8 0 R 8 0 R] >>"), PdfStream(8, "", "BT (abcdef) Tj ET")},
                                   "/Root 1 0 R");
  EXPECT_EQ(Pages(many).size(), 5000u);
  EXPECT_THROW(Pages(many, 40000), EPdfTextLimit);
  std::string longText = "<";
  for (int i = 0; i < 4096; ++i) longText += "0041";
  // 10,000 codes of 4,096 letters each: stopped at the limit, not after 40 MB.
  EXPECT_THROW(Pages(OnePagePdf("BT /F1 1 Tf <" + std::string(20000, '1') + "> Tj ET", "/Subtype /Type1",
                                "beginbfchar <11> " + longText + "> endbfchar"),
                     1 << 20),
               EPdfTextLimit);
}

// What one reading takes: files of a few KB that make a reader that walks the same bytes again
// and again, or builds a table per user of a shared object, slow or large.
struct TMeasured {
  std::vector<std::string> Pages;
  bool TooMuchWork = false;  // the reading needed more than kReadWork
  int64_t Heap = 0;
};

// The work a reading of one of these files (under 64 KB, a megabyte unpacked at most) may do, in
// the reader's own units (bytes read, unpacked or scanned): each byte a few hundred times, where a
// reader that walks the same bytes again and again needs gigabytes.
constexpr uint64_t kReadWork = uint64_t{16} << 20;
constexpr int64_t kReadHeap = 32 << 20;

TMeasured MeasuredPages(const std::string& bytes) {
  TMeasured measured;
  TMemoryStream stream(bytes);
  TPdfMeta reader;
  HeapPeak heap;
  try {
    measured.Pages = reader.GetPageTexts(stream, TPdfMeta::kMaxPageTextBytes, kReadWork);
  } catch (const EPdfTextWork&) {
    measured.TooMuchWork = true;
  }
  heap.Stop();
  measured.Heap = heap.Peak();
  return measured;
}

// A page whose resources name a Font dictionary kept in an object stream, so that a large
// dictionary takes few bytes of the file.
std::string PageWithPackedFonts(const std::string& fontEntries, const std::string& content,
                                std::vector<std::string> extra = {}) {
  std::vector<std::string> objects = {
      PdfObj(1, "<< /Type /Catalog /Pages 3 0 R >>"),
      PdfObj(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"),
      PdfObj(4, "<< /Type /Page /Parent 3 0 R /Resources << /Font 9 0 R >> /Contents 5 0 R >>"),
      PdfStream(5, "", content, true),
      ObjectStream(10, {{9, "<< " + fontEntries + " >>"}}),
  };
  for (std::string& e : extra) objects.push_back(std::move(e));
  return PdfFile(objects, "/Root 1 0 R");
}

TEST(PdfPageText, CraftedFilesAreReadInBoundedWorkAndMemory) {
  // Ten thousand fonts, twenty thousand switches to the last of them.
  std::string manyFonts;
  char name[16];
  for (int i = 0; i < 10000; ++i) {
    std::snprintf(name, sizeof name, "/Z%05d", i);
    manyFonts += std::string(name) + " 6 0 R ";
  }
  std::string switches = "BT ";
  for (int i = 0; i < 20000; ++i) switches += "/z09999 1 Tf ";
  const std::string fonts = PageWithPackedFonts(manyFonts, switches + "(x) Tj ET", {PdfObj(6, "<< /Type /Font >>")});

  // A page with a dictionary of 200 KB, listed five thousand times.
  std::string kids;
  for (int i = 0; i < 5000; ++i) kids += "4 0 R ";
  std::string pad;
  for (int i = 0; i < 100000; ++i) pad += "/a";
  const std::string listed = PdfFile({PdfObj(1, "<< /Type /Catalog /Pages 3 0 R >>"),
                                      ObjectStream(10, {{3, "<< /Type /Pages /Kids [" + kids + "] >>"},
                                                        {4, "<< /Type /Page /Contents 8 0 R /Pad [" + pad + "] >>"}}),
                                      PdfStream(8, "", "BT (p) Tj ET")},
                                     "/Root 1 0 R");

  // Four fonts sharing one map whose one range claims every four-byte code.
  const std::string shared = PageWithPackedFonts(
      "/F0 20 0 R /F1 21 0 R /F2 22 0 R /F3 23 0 R", "BT /F3 1 Tf <00000001 FFFFFFFF> Tj /F0 1 Tf <00000002> Tj ET",
      {PdfObj(20, "<< /ToUnicode 30 0 R >>"), PdfObj(21, "<< /ToUnicode 30 0 R >>"), PdfObj(22, "<< /ToUnicode 30 0 R >>"),
       PdfObj(23, "<< /ToUnicode 30 0 R >>"), PdfStream(30, "", "beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange", true)});

  const struct {
    const char* shape;
    const std::string& file;
    size_t pages;
    const char* firstText;
  } cases[] = {
      {"many fonts", fonts, 1, "x"},
      {"one page listed often", listed, 5000, "p"},
      {"one map for many fonts", shared, 1, "B@C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    EXPECT_LT(c.file.size(), 64u << 10);
    const TMeasured measured = MeasuredPages(c.file);
    EXPECT_FALSE(measured.TooMuchWork);
    ASSERT_EQ(measured.Pages.size(), c.pages);
    EXPECT_EQ(measured.Pages[0], c.firstText);
    EXPECT_LT(measured.Heap, kReadHeap);
  }
}

// An object stream whose offsets go back and forth: every other entry would be the whole
// stream, a megabyte without a dictionary, to be read once per entry.
std::string BackAndForthObjectStream() {
  const std::string body(1 << 20, 'x');
  std::string pairs;
  for (int i = 0; i < 2000; ++i)
    pairs += std::to_string(100 + 2 * i) + " 0 " + std::to_string(101 + 2 * i) + " " + std::to_string(body.size()) + " ";
  return PdfFile({PdfStream(10, "/Type /ObjStm /N 4000 /First " + std::to_string(pairs.size()), pairs + body, true),
                  PdfObj(4, "<< /Type /Page /Contents 8 0 R >>"), PdfStream(8, "", "BT (p) Tj ET")},
                 "");
}

// Of the 4,000 entries of that stream, those taken: only the first at each place, not the
// megabyte once for each.
int PackedEntriesTaken(const std::string& file) {
  TMemoryStream stream(file);
  TPdfMeta reader;
  if (!reader.Load(stream)) return -1;
  int taken = 0;
  for (int32_t number = 100; number < 4100; ++number) taken += reader.FindObject(number, 0) != nullptr;
  return taken;
}

TEST(PdfPageText, PackedObjectsDoNotShareBytes) {
  const std::string file = BackAndForthObjectStream();
  EXPECT_LT(file.size(), 64u << 10);
  const int taken = PackedEntriesTaken(file);
  EXPECT_GE(taken, 0);
  EXPECT_LE(taken, 2);
  const TMeasured measured = MeasuredPages(file);
  EXPECT_FALSE(measured.TooMuchWork);
  EXPECT_EQ(measured.Pages, (std::vector<std::string>{"p"}));
  EXPECT_LT(measured.Heap, kReadHeap);
}

TEST(PdfReader, PackedObjectsDoNotShareBytes) {
  const std::string file = BackAndForthObjectStream();
  HeapPeak heap;
  const auto values = Load(file);
  heap.Stop();
  EXPECT_LT(heap.Peak(), kReadHeap);
  EXPECT_EQ(values.at("pagecount"), "1");
  const int taken = PackedEntriesTaken(file);
  EXPECT_GE(taken, 0);
  EXPECT_LE(taken, 2);
  // An entry that starts inside one taken before is dropped; the others are read as before.
  const std::string pairs = "2 0 3 11 4 0 5 11 ";
  TMemoryStream stream(PdfFile({PdfStream(10, "/Type /ObjStm /N 4 /First " + std::to_string(pairs.size()),
                                          pairs + "<< /A 1 >>\n<< /B 2 >>", true)},
                               ""));
  TPdfMeta reader;
  ASSERT_TRUE(reader.Load(stream));
  ASSERT_NE(reader.FindObject(2, 0), nullptr);
  EXPECT_EQ(reader.ObjectDict(*reader.FindObject(2, 0)), "<< /A 1 >>");
  EXPECT_EQ(reader.FindObject(3, 0), nullptr);  // it would end before it begins
  EXPECT_EQ(reader.FindObject(4, 0), nullptr);  // it would share the bytes of 2
  ASSERT_NE(reader.FindObject(5, 0), nullptr);
  EXPECT_EQ(reader.ObjectDict(*reader.FindObject(5, 0)), "<< /B 2 >>");
}

TEST(PdfPageText, AFileThatNeedsTooMuchWorkIsRefused) {
  // Fifty pages with fonts of their own share one content stream of 35 KB: each reads it
  // anew, since its fonts may give other texts.
  std::vector<std::string> objects = {PdfObj(1, "<< /Type /Catalog /Pages 3 0 R >>"), PdfObj(6, "<< /Type /Font >>")};
  std::string kids;
  for (int i = 0; i < 50; ++i) {
    objects.push_back(PdfObj(100 + i, "<< /Type /Page /Resources << /Font << /F" + std::to_string(i) +
                                          " 6 0 R >> >> /Contents 5 0 R >>"));
    kids += std::to_string(100 + i) + " 0 R ";
  }
  objects.push_back(PdfObj(3, "<< /Type /Pages /Kids [" + kids + "] >>"));
  std::string content = "BT ";
  for (int i = 0; i < 5000; ++i) content += "(a) Tj ";
  objects.push_back(PdfStream(5, "", content + "ET", true));
  const std::string file = PdfFile(objects, "/Root 1 0 R");
  TPdfMeta reader;
  TMemoryStream stream(file);
  EXPECT_EQ(reader.GetPageTexts(stream, TPdfMeta::kMaxPageTextBytes, 16u << 20).size(), 50u);
  try {
    TMemoryStream again(file);
    reader.GetPageTexts(again, TPdfMeta::kMaxPageTextBytes, 2u << 20);
    FAIL() << "no limit";
  } catch (const EPdfTextWork& e) {
    EXPECT_STREQ(e.what(), "The PDF file is too complex to read its text");
  }
}

// The index of a file's objects is bounded as one file's reading is: a file of countless tiny
// objects is refused, not held whole.
TEST(PdfPageText, AFileOfCountlessObjectsIsRefused) {
  std::vector<std::string> objects = {PdfObj(1, "<< /Type /Catalog /Pages 3 0 R >>"),
                                      PdfObj(3, "<< /Type /Pages /Kids [4 0 R] >>"),
                                      PdfObj(4, "<< /Type /Page >>")};
  for (int i = 0; i < 2000; ++i) objects.push_back(PdfObj(10 + i, "1"));
  const std::string file = PdfFile(objects, "/Root 1 0 R");
  TPdfMeta reader;
  TMemoryStream stream(file);
  EXPECT_EQ(reader.GetPageTexts(stream).size(), 1u);
  // The same file against a budget that holds a few hundred objects.
  TMetaReadLimits limits = MetaReadLimits();
  limits.Work = 20000;
  const TMetaReadLimits saved = SetMetaReadLimits(limits);
  TMemoryStream again(file);
  EXPECT_THROW(reader.GetPageTexts(again), EPdfTextWork);
  SetMetaReadLimits(saved);
}

// A stream or a map the page texts need that lies past one of the reader's limits would leave
// texts that are not the file's: the reading is refused whole, naming why, instead of giving
// the part read as the whole.
TEST(PdfPageText, ATextALimitLeftShortIsRefused) {
  const std::string padding(TPdfMeta::kMaxStreamBytes, ' ');
  // A map of one mapping more than a map may make; the page shows the code of the last one.
  std::string codes;
  codes.reserve((TPdfMeta::kMaxCMapMappings + 1) * 7);
  for (size_t i = 0; i < TPdfMeta::kMaxCMapMappings; ++i) codes += "<0041> ";
  const std::string fullMap = "1 beginbfrange <000000> <100000> [" + codes + "<0042>] endbfrange";
  const struct {
    const char* shape;
    std::string file;
  } cases[] = {
      {"a page's content unpacks past the largest stream", OnePagePdf("BT (Hello) Tj ET" + padding)},
      {"a map with more mappings than a map may make",
       OnePagePdf("BT /F1 1 Tf <100000> Tj ET", "/Subtype /Type0", fullMap)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    EXPECT_LT(c.file.size(), 1u << 20);
    TPdfMeta reader;
    TMemoryStream stream(c.file);
    try {
      const std::vector<std::string> pages = reader.GetPageTexts(stream);
      ADD_FAILURE() << pages.size() << " pages read, the first \"" << (pages.empty() ? "" : pages[0]) << "\"";
    } catch (const EPdfTextCut& e) {
      EXPECT_STREQ(e.what(), "The PDF file is too large to read its text whole");
    }
  }
  // The same shapes within the limits read whole.
  EXPECT_EQ(Pages(OnePagePdf("BT (Hello) Tj ET" + std::string(1000, ' '))), std::vector<std::string>{"Hello"});
  EXPECT_EQ(PageOf("BT /F1 1 Tf <000002> Tj ET", "/Subtype /Type0",
                   "1 beginbfrange <000000> <000002> [<0041> <0041> <0042>] endbfrange"),
            "B");
}

// A caller that no longer wants the texts sets its flag; the reading ends at its next check of
// the work budget, with its own error, and reads as before while the flag is clear.
TEST(PdfPageText, AReadingItsCallerStopsEndsAtTheNextCheck) {
  std::string content = "BT ";
  for (int i = 0; i < 1000; ++i) content += "(a) Tj ";
  const std::string file = OnePagePdf(content + "ET");
  std::atomic<bool> stop{false};
  TPdfMeta reader;
  TMemoryStream stream(file);
  EXPECT_EQ(reader.GetPageTexts(stream, TPdfMeta::kMaxPageTextBytes, TPdfMeta::kMaxTextWork, &stop),
            (std::vector<std::string>{std::string(1000, 'a')}));
  stop = true;
  TMemoryStream again(file);
  try {
    reader.GetPageTexts(again, TPdfMeta::kMaxPageTextBytes, TPdfMeta::kMaxTextWork, &stop);
    FAIL() << "not stopped";
  } catch (const EPdfTextStopped& e) {
    EXPECT_STREQ(e.what(), "The PDF text read was stopped");
  }
}

TEST(PdfPageText, NotAPdf) {
  TMemoryStream stream(std::string("hello"));
  TPdfMeta reader;
  EXPECT_TRUE(reader.GetPageTexts(stream).empty());
  EXPECT_EQ(reader.Values.Count(), 0u);
}

}  // namespace
}  // namespace zelv

namespace zelv {
namespace {

// A PDF of several GiB made up while it is read: a few objects, then one stream of blanks.
class TGeneratedPdf : public TStream {
public:
  explicit TGeneratedPdf(int64_t size) : size_(size) {}
  int64_t Size() const override { return size_; }
  size_t LargestRead = 0;

protected:
  size_t DoRead(void* buffer, size_t count) override {
    LargestRead = std::max(LargestRead, count);
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size_ - position_));
    auto* out = static_cast<char*>(buffer);
    for (size_t i = 0; i < n;) {
      const int64_t pos = position_ + static_cast<int64_t>(i);
      const int64_t tailStart = size_ - static_cast<int64_t>(kTail.size());
      if (pos < static_cast<int64_t>(kHead.size())) {
        const size_t k = std::min(n - i, kHead.size() - static_cast<size_t>(pos));
        std::memcpy(out + i, kHead.data() + pos, k);
        i += k;
      } else if (pos >= tailStart) {
        const size_t k = std::min(n - i, kTail.size() - static_cast<size_t>(pos - tailStart));
        std::memcpy(out + i, kTail.data() + (pos - tailStart), k);
        i += k;
      } else {
        const size_t k = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n - i), tailStart - pos));
        std::memset(out + i, ' ', k);
        i += k;
      }
    }
    return n;
  }

private:
  static constexpr std::string_view kHead =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Count 7 >> endobj\n"
      "3 0 obj << /Length 0 >>\nstream\n";
  static constexpr std::string_view kTail =
      "\nendstream\nendobj\n4 0 obj << /Title (Huge) >> endobj\ntrailer << /Root 1 0 R /Info 4 0 R >>\n";
  int64_t size_;
};

TEST(PdfReader, AFileOfSeveralGigabytesIsReadInPieces) {
  TGeneratedPdf stream(int64_t{3} << 30);
  TPdfMeta reader;
  reader.LoadFromStream(stream);
  EXPECT_EQ(reader.GetValue("Title"), "Huge");
  EXPECT_EQ(reader.GetValue("PageCount"), "7");
  EXPECT_LE(stream.LargestRead, size_t{2} << 20);
}

}  // namespace
}  // namespace zelv
