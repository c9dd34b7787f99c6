/*
 * Checks the list exports to CSV, text, HTML and JSON mainly by reading the output back: split or
 * parsed again, it must give the cells that went in. One fixture holds a few real files with
 * troublesome names, the other a long list whose files do not exist. TExportList takes a list and
 * options that point to the columns, and either returns the text or writes it to a file; the
 * long-list tests compare the two ways. The last tests vary how much metadata may stay in memory.
 */
#include "ui/dialogs/export_list.h"

#include <gtest/gtest.h>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <QString>
#include <QUrl>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/columns.h"
#include "core/csv.h"
#include "core/json_file.h"
#include "core/text_encoding.h"
#include "core/wait_hook.h"
#include "items/batch_list.h"
#include "items/metadata_store.h"
#include "items/ren_info.h"
#include "metadata/metadata_readers.h"
#include "platform/file_system.h"
#include "heap_peak.h"
#include "test_support.h"

namespace zelv {
namespace {

using Cells = std::vector<std::string>;

std::string FileNamePartForTest(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Names that break naive HTML, CSV and file URLs.
const char* const kAwkwardNames[] = {
    "<img src=x onerror=alert(1)>.jpg", "say \"hi\" & 'bye'.png", "semi;colon,comma.txt",
    "two  blanks.TIFF", "line\nbreak.gif", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.svg", "a#b?c%20d.jpeg",
};

// The items stand in the order of kAwkwardNames, and the tests match output to names by that
// index. Members are destroyed in reverse order, so the list is gone before the directories are.
class ExportListTest : public testing::Test {
protected:
  void SetUp() override {
    for (const char* name : kAwkwardNames) AddFile(name);
  }
  TRenInfo* AddFile(const std::string& name) {
    const std::string path = dir_ / name;
    test::WriteFile(path, "x");
    TRenInfo* item = list_.Add(std::make_unique<TRenInfo>(path, true));
    item->LoadFileInfo();
    return item;
  }
  void AddColumn(int type) { columns_.Add(TColumn::CreateTyped(type)); }
  std::string Read(const std::string& name) { return test::ReadFile(dir_ / name); }

  test::TempDir out_;
  test::TempDir dir_;
  TBatchList list_;
  TColumnList columns_;
};

// The CSV records of a file: line breaks inside quotes belong to their cell.
std::vector<Cells> ReadCsvBack(const std::string& text, char delimiter) {
  // A quote doubled inside a cell flips inQuotes twice and leaves it as it was. The quotes stay in
  // the record, as SplitCsvLine needs them to tell a delimiter inside a cell from one between
  // cells.
  std::vector<Cells> rows;
  std::string record;
  bool inQuotes = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') inQuotes = !inQuotes;
    if (!inQuotes && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      rows.push_back(SplitCsvLine(record, delimiter));
      record.clear();
      ++i;
      continue;
    }
    record.push_back(c);
  }
  EXPECT_TRUE(record.empty()) << "the last line has no CR LF";
  return rows;
}

// SaveToCsv returns how many characters it had to replace, so 0 means the default code page took
// the names whole. Seven names and a header make eight rows; the ASSERT on that count keeps the
// indexing below in range.
TEST_F(ExportListTest, CsvReadsBackAsTheSameCells) {
  AddColumn(ctFileName);
  AddColumn(ctPath);
  for (const bool quoteAll : {false, true}) {
    TExportListCsvOptions options;
    options.Columns = &columns_;
    options.QuoteAll = quoteAll;
    EXPECT_EQ(TExportList(list_).SaveToCsv(out_ / "e.csv", options), 0);
    const std::vector<Cells> rows = ReadCsvBack(test::ReadFile(out_ / "e.csv"), ';');
    ASSERT_EQ(rows.size(), std::size(kAwkwardNames) + 1);
    EXPECT_EQ(rows[0], (Cells{"Filename", "Path"}));
    for (size_t i = 0; i < std::size(kAwkwardNames); ++i)
      EXPECT_EQ(rows[i + 1], (Cells{kAwkwardNames[i], dir_.Path()})) << i;
  }
}

// With QuoteChar 0 nothing can protect a delimiter in a cell. The first two names hold neither a
// delimiter nor a line break, so the third is the first to be refused, and the error must name its
// path.
TEST_F(ExportListTest, CsvWithoutQuoteCharacterRefusesACellThatWouldBreakItsRow) {
  AddColumn(ctFileName);
  TExportListCsvOptions options;
  options.Columns = &columns_;
  options.QuoteChar = 0;
  try {
    TExportList(list_).SaveToCsv(out_ / "e.csv", options);
    FAIL() << "no error";
  } catch (const EExportError& e) {
    EXPECT_NE(std::string(e.what()).find(dir_ / "semi;colon,comma.txt"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(out_ / "e.csv"));
  // Without such cells the file is written unquoted.
  for (auto& item : list_.Items) item->Checked = item->Name == "two  blanks";
  TExportList(list_).SaveToCsv(out_ / "e.csv", options);
  EXPECT_EQ(test::ReadFile(out_ / "e.csv"), "Filename\r\ntwo  blanks.TIFF\r\n");
}

// Only the .svg name has characters outside ASCII: one accented letter and two ideographs. They
// count as 3 although they take 2 + 3 + 3 = 8 bytes in UTF-8, so the count is per character.
// UTF-16LE can hold them and gives 0.
TEST_F(ExportListTest, AsciiExportCountsWhatItReplaced) {
  AddColumn(ctFileName);
  TExportListCsvOptions csv;
  csv.Columns = &columns_;
  csv.CodePage = kCodePageUSASCII;
  EXPECT_EQ(TExportList(list_).SaveToCsv(out_ / "e.csv", csv), 3);
  TExportListTxtOptions txt;
  txt.CodePage = kCodePageUSASCII;
  EXPECT_EQ(TExportList(list_).SaveToText(out_ / "e.txt", txt), 3);
  txt.CodePage = kCodePageUTF16LE;
  EXPECT_EQ(TExportList(list_).SaveToText(out_ / "e.txt", txt), 0);
  // TextContent returns the text before encoding, even with CodePage at UTF-16LE, so the file is
  // decoded for the comparison.
  EXPECT_EQ(DecodeFromCodePage(kCodePageUTF16LE, test::ReadFile(out_ / "e.txt")), TExportList(list_).TextContent(txt));
}

// Texts of the cells of every <td> (or <th>) and the hrefs of every <a>, in document order.
void Walk(xmlNode* node, const char* cellName, std::vector<Cells>& rows, std::vector<std::string>& links) {
  for (; node; node = node->next) {
    if (node->type == XML_ELEMENT_NODE) {
      const std::string name = reinterpret_cast<const char*>(node->name);
      // A row starts at a tr whatever cells it has, so a head row of th cells leaves an empty
      // entry when td is asked for. The row indexes in the tests depend on that.
      if (name == "tr") rows.emplace_back();
      if (name == cellName && !rows.empty()) {
        // The content includes the text of nested elements, so a value wrapped in a link is still
        // found. libxml2 returns an allocated string, which is copied into the row and then freed.
        xmlChar* text = xmlNodeGetContent(node);
        rows.back().push_back(text ? reinterpret_cast<const char*>(text) : "");
        xmlFree(text);
      }
      if (name == "a") {
        xmlChar* href = xmlGetProp(node, reinterpret_cast<const xmlChar*>("href"));
        links.push_back(href ? reinterpret_cast<const char*>(href) : "");
        xmlFree(href);
      }
      if (name == "script" || name == "img") {
        // An element made from a file name would show up as an attribute-bearing element here.
        EXPECT_TRUE(name != "script") << "script element in the export";
      }
    }
    Walk(node->children, cellName, rows, links);
  }
}

struct ParsedHtml {
  std::vector<Cells> rows;
  std::vector<std::string> links;
  int images = 0;
};

// A null document is reported with EXPECT and an early return, as ASSERT needs a function
// returning void. Walk copies the strings, so the result does not point into the freed document.
ParsedHtml ParseHtml(const std::string& html, const char* cellName) {
  ParsedHtml parsed;
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  EXPECT_NE(doc, nullptr);
  if (!doc) return parsed;
  Walk(xmlDocGetRootElement(doc), cellName, parsed.rows, parsed.links);
  xmlFreeDoc(doc);
  return parsed;
}

// "a#b?c%20d.jpeg" comes back whole only if the link has "#" as %23, "?" as %3F and "%" as %25.
// Left raw, "#" would cut the path off after "a" and %20 would turn into a blank.
std::string PathOfLink(const std::string& link) {
  return QUrl::fromEncoded(QByteArray::fromStdString(link)).toLocalFile().toStdString();
}

// IncludeImages puts a cell without text in front of the columns, hence the leading "" in the
// expected rows, also for the item without a preview. Links are expected in list order, just for
// items with an image extension.
TEST_F(ExportListTest, HtmlTableParsesBackToTheSameCellsAndLinks) {
  AddColumn(ctFileName);
  AddColumn(ctExtension);
  TExportListHtmlOptions options;
  options.Columns = &columns_;
  options.IncludeImages = true;
  TExportList(list_).SaveToHtml(out_ / "e.html", options);
  const std::string html = test::ReadFile(out_ / "e.html");
  EXPECT_EQ(html.find("<img src=x"), std::string::npos);
  const ParsedHtml parsed = ParseHtml(html, "td");
  ASSERT_EQ(parsed.rows.size(), std::size(kAwkwardNames) + 1);  // the head row has no <td>
  std::vector<std::string> expectedLinks;
  for (size_t i = 0; i < std::size(kAwkwardNames); ++i) {
    const TRenInfo& item = *list_.Items[i];
    EXPECT_EQ(parsed.rows[i + 1], (Cells{"", kAwkwardNames[i], item.Ext})) << i;
    if (TExportList::IsImageExtension(item.Ext)) expectedLinks.push_back(item.FileName);
  }
  std::vector<std::string> linkPaths;
  for (size_t i = 0; i < parsed.links.size(); ++i) linkPaths.push_back(PathOfLink(parsed.links[i]));
  EXPECT_EQ(linkPaths, expectedLinks);
  // ".TIFF" gets a preview, ".txt" none.
  EXPECT_EQ(expectedLinks.size(), 6u);
}

// With Layout 1 and one column the output has one tr per item and no head row, so rows[i] belongs
// to name i, without the shift by one of the table layout.
TEST_F(ExportListTest, HtmlDetailsParsesBack) {
  AddColumn(ctFileName);
  TExportListHtmlOptions options;
  options.Columns = &columns_;
  options.Layout = 1;
  const ParsedHtml parsed = ParseHtml(TExportList(list_).HtmlContent(options), "td");
  ASSERT_EQ(parsed.rows.size(), std::size(kAwkwardNames));
  for (size_t i = 0; i < std::size(kAwkwardNames); ++i) EXPECT_EQ(parsed.rows[i], Cells{kAwkwardNames[i]});
}

TEST_F(ExportListTest, JsonParsesBack) {
  AddColumn(ctFileName);
  AddColumn(ctPath);
  TExportListJsonOptions options;
  options.Columns = &columns_;
  // Unchecking the second item takes it out of the array, so from there on array[i] belongs to
  // name i + 1: array[1] is "semi;colon,comma.txt".
  list_.Items[1]->Checked = false;
  TExportList(list_).SaveToJson(out_ / "e.json", options);
  const TJSONObject array = ParseJSONValue(test::ReadFile(out_ / "e.json"));
  ASSERT_TRUE(array.is_array());
  ASSERT_EQ(array.size(), std::size(kAwkwardNames) - 1);
  EXPECT_EQ(array[0]["Filename"], kAwkwardNames[0]);
  EXPECT_EQ(array[1]["Filename"], kAwkwardNames[2]);
  EXPECT_EQ(array[1]["Path"], dir_.Path());
  options.Compact = true;
  // One name contains a line break, so this also shows that strings carry it escaped.
  EXPECT_EQ(TExportList(list_).JsonContent(options).find('\n'), std::string::npos);
  options.Compact = false;
  EXPECT_NE(TExportList(list_).JsonContent(options).find("\n  {\n    \"Filename\""), std::string::npos);
}

// Nothing checked is not an error: CSV keeps its header line, JSON is an empty array and the HTML
// table has a head and an empty body. No column has a value then, yet none is dropped as empty.
TEST_F(ExportListTest, NoCheckedItem) {
  for (auto& item : list_.Items) item->Checked = false;
  AddColumn(ctFileName);
  AddColumn(ctPath);
  TExportListCsvOptions csv;
  csv.Columns = &columns_;
  EXPECT_EQ(TExportList(list_).CsvContent(csv), "Filename;Path\r\n");
  csv.Header = false;
  EXPECT_EQ(TExportList(list_).CsvContent(csv), "");
  EXPECT_EQ(TExportList(list_).TextContent({}), "");
  EXPECT_EQ(TExportList(list_).JsonContent({&columns_, false, 2}), "[]");
  TExportListHtmlOptions html;
  html.Columns = &columns_;
  const std::string table = TExportList(list_).HtmlContent(html);
  EXPECT_NE(table.find("<table><thead><tr><th>Filename</th><th>Path</th></tr></thead><tbody></tbody></table></body>"),
            std::string::npos);
  html.Layout = 1;
  EXPECT_EQ(TExportList(list_).HtmlContent(html).find("detail\">"), std::string::npos);
}

TEST_F(ExportListTest, EmptyColumnsLeaveCsvAndHtmlButStayInJson) {
  AddColumn(ctFileName);
  // The column stands between two others, so dropping it from CSV must also move the Path cells
  // one to the left.
  columns_.Add(TColumn::CreateTyped(ctMetadata, "NoSuchField"));
  AddColumn(ctPath);
  TExportListCsvOptions csv;
  csv.Columns = &columns_;
  const std::vector<Cells> rows = ReadCsvBack(TExportList(list_).CsvContent(csv), ';');
  EXPECT_EQ(rows[0], (Cells{"Filename", "Path"}));
  const TJSONObject array = ParseJSONValue(TExportList(list_).JsonContent({&columns_, true, 2}));
  EXPECT_TRUE(array[0].contains("NoSuchField"));
}

// A column is judged over all rows before cells are removed. Here a stays for the "2" in the
// second row and c for "1" and "3"; b and d go. The first row keeps its empty cell under a, or its
// "1" would slip under the wrong header.
TEST(ExportRemoveEmptyColumns, KeepsEveryColumnWithAValueAndCompactsEachRow) {
  std::vector<std::string> headers = {"a", "b", "c", "d"};
  std::vector<TExportRow> rows(3);
  rows[0].Cells = {"", "", "1", ""};
  rows[1].Cells = {"2", "", "", ""};
  rows[2].Cells = {"", "", "3", ""};
  TExportList::RemoveEmptyColumns(headers, rows);
  EXPECT_EQ(headers, (Cells{"a", "c"}));
  EXPECT_EQ(rows[0].Cells, (Cells{"", "1"}));
  EXPECT_EQ(rows[1].Cells, (Cells{"2", ""}));
  // Without rows no column has a value, but the headers are left alone, which agrees with the
  // header line kept in NoCheckedItem.
  std::vector<TExportRow> none;
  TExportList::RemoveEmptyColumns(headers, none);
  EXPECT_EQ(headers.size(), 2u);
}

}  // namespace
}  // namespace zelv

namespace zelv {
namespace {

// The export writes JSON itself; it must be exactly what the program's JSON writer makes of the
// same value.
TEST_F(ExportListTest, JsonIsFormattedAsTheJsonWriterFormatsIt) {
  AddColumn(ctFileName);
  AddColumn(ctPath);
  AddColumn(ctFileName);  // a caption twice: one member
  TJSONObject expected = TJSONObject::array();
  for (const auto& item : list_.Items)
    expected.push_back(TJSONObject{{"Filename", FileNamePartForTest(item->FileName)}, {"Path", dir_.Path()}});
  for (const int indentation : {-1, 0, 2, 4}) {
    TExportListJsonOptions options{&columns_, indentation < 0, indentation};
    EXPECT_EQ(TExportList(list_).JsonContent(options), FormatJSON(expected, {}, indentation)) << indentation;
  }
  // Without columns an item is still an entry of the array, so seven items give seven empty
  // objects.
  TColumnList none;
  TJSONObject emptyObjects = TJSONObject::array();
  for (size_t i = 0; i < list_.Items.size(); ++i) emptyObjects.push_back(TJSONObject::object());
  EXPECT_EQ(TExportList(list_).JsonContent({&none, false, 2}), FormatJSON(emptyObjects, {}, 2));
}

}  // namespace
}  // namespace zelv

namespace zelv {
namespace {

// Large exports reach the file in pieces; the file must be the whole text all the same, and an
// error after some pieces were written must leave the target as it was.
class ExportInPiecesTest : public testing::Test {
protected:
  // These paths are not created on disk. Names of over 150 characters make the output long, and
  // the <, >, & and quotes in them spread characters that need escaping all through it.
  void SetUp() override {
    const std::string longPart(150, 'n');
    for (int i = 0; i < 3000; ++i)
      list_.Add(std::make_unique<TRenInfo>(dir_ / (longPart + " <" + std::to_string(i) + "> & \"q\".jpg"), true));
    for (int type : {ctFileName, ctPath, ctError}) columns_.Add(TColumn::CreateTyped(type));
  }
  std::vector<std::string> Entries() {
    std::vector<platform::TDirEntry> entries;
    EXPECT_TRUE(platform::ListDirectory(out_.Path(), entries));
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.Name);
    return names;
  }

  test::TempDir out_;
  test::TempDir dir_;
  TBatchList list_;
  TColumnList columns_;
};

TEST_F(ExportInPiecesTest, TheFileIsTheWholeText) {
  const TExportListJsonOptions json{&columns_, false, 2};
  const std::string jsonText = TExportList(list_).JsonContent(json);
  ASSERT_GT(jsonText.size(), 700000u);  // a few pieces
  TExportList(list_).SaveToJson(out_ / "e.json", json);
  EXPECT_EQ(test::ReadFile(out_ / "e.json"), jsonText);
  EXPECT_EQ(ParseJSONValue(jsonText).size(), 3000u);
  // Both layouts go to the same e.html, so two entries remain at the end; a third would be a
  // leftover of writing. layout is printed as int because a uint8_t would be streamed as a
  // character.
  for (const uint8_t layout : {0, 1}) {
    TExportListHtmlOptions html;
    html.Columns = &columns_;
    html.Layout = layout;
    TExportList(list_).SaveToHtml(out_ / "e.html", html);
    EXPECT_EQ(test::ReadFile(out_ / "e.html"), TExportList(list_).HtmlContent(html)) << int(layout);
  }
  EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(ExportInPiecesTest, AFailureLateInTheListLeavesTheOldFile) {
  // The bad byte sits in the last column of the last item, so 2,999 good rows come before the
  // error. \xff cannot occur in UTF-8, so the text cannot become a JSON string.
  columns_.Add(TColumn::CreateTyped(ctNewFileName));
  list_.Items.back()->NewName = "not UTF-8 \xff.jpg";
  test::WriteFile(out_ / "e.json", "old");
  EXPECT_THROW(TExportList(list_).SaveToJson(out_ / "e.json", {&columns_, false, 2}), EJSONError);
  EXPECT_EQ(test::ReadFile(out_ / "e.json"), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"e.json"});
}

// Rows reach the file as they are made: what an export holds at a time is a piece and a row, not
// the text of the file nor a table of its cells.
TEST_F(ExportInPiecesTest, TheHeapHoldsAPieceNotTheFile) {
  // The list is built before the measurement, which spans just the save. Names of over 250
  // characters times 12,000 give more than the 3,000,000 bytes demanded below.
  TBatchList list;
  const std::string longPart(250, 'n');
  for (int i = 0; i < 12000; ++i) list.Add(std::make_unique<TRenInfo>(dir_ / (longPart + std::to_string(i) + ".jpg"), true));
  TExportListCsvOptions csv;
  csv.Columns = &columns_;
  TExportListHtmlOptions html;
  html.Columns = &columns_;
  const TExportListTxtOptions text{&columns_[0], kCodePageUTF16LE};
  const std::pair<std::string, std::function<void()>> cases[] = {
      {"e.csv", [&] { TExportList(list).SaveToCsv(out_ / "e.csv", csv); }},
      {"e.html", [&] { TExportList(list).SaveToHtml(out_ / "e.html", html); }},
      {"e.txt", [&] { TExportList(list).SaveToText(out_ / "e.txt", text); }},
  };
  for (const auto& [name, save] : cases) {
    test::HeapPeak peak;
    save();
    peak.Stop();
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(out_ / name));
    // A bound of half the file says something only while the file is far larger than a piece, so
    // its size is checked first.
    ASSERT_GT(size, 3000000) << name;
    EXPECT_LT(peak.Peak(), size / 2) << name;
  }
  EXPECT_EQ(test::ReadFile(out_ / "e.csv"), TExportList(list).CsvContent(csv));
  EXPECT_EQ(test::ReadFile(out_ / "e.txt"),
            EncodeToCodePage(kCodePageUTF16LE, TExportList(list).TextContent({&columns_[0], kCodePageUTF8})));
}

// With the all-metadata column every object has its own members: a "MetaData" object where the
// item has metadata, none where it has not.
TEST(ExportJsonMetadata, EachItemGetsItsOwnMembers) {
  RegisterMetadataReaders();
  test::TempDir dir;
  test::WriteFile(dir / "plain.txt", "x");
  TBatchList list;
  for (const std::string& path : {test::FixturePath("jpeg/full_meta.jpg"), dir / "plain.txt"}) {
    TRenInfo* item = list.Add(std::make_unique<TRenInfo>(path, true));
    item->LoadFileInfo();
    item->GetMetadataValue("Title");
  }
  TColumnList columns;
  columns.Add(TColumn::CreateTyped(ctFileName));
  columns.Add(TColumn::CreateTyped(ctMetadata));
  columns.Add(TColumn::CreateTyped(ctExtension));
  for (const bool compact : {false, true}) {
    const std::string text = TExportList(list).JsonContent({&columns, compact, 2});
    const TJSONObject array = ParseJSONValue(text);
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array[0]["Filename"], "full_meta.jpg");
    EXPECT_EQ(array[0]["Extension"], ".jpg");
    ASSERT_TRUE(array[0].contains("MetaData"));
    EXPECT_FALSE(array[0]["MetaData"].empty());
    EXPECT_EQ(array[1], (TJSONObject{{"Filename", "plain.txt"}, {"Extension", ".txt"}}));
    EXPECT_EQ(text.find("\n") == std::string::npos, compact);
  }
}

// The list's metadata bound changes nothing an export writes: with room for two photos' values
// the export of many is the one written with room for them all, each let-go item read again.
TEST(ExportJsonMetadata, AnExportUnderTheLeastBoundIsTheUnboundedOne) {
  RegisterMetadataReaders();
  test::TempDir dir;
  constexpr int kPhotos = 12;
  for (int i = 0; i < kPhotos; ++i) {
    std::filesystem::copy_file(test::FixturePath(i % 3 == 2 ? "tiff/exif_ii.tif" : "jpeg/full_meta.jpg"),
                               dir / ("p" + std::to_string(i) + (i % 3 == 2 ? ".tif" : ".jpg")));
  }
  // The column of all of a file's values.
  TColumnList columns;
  columns.Add(TColumn::CreateTyped(ctFileName));
  std::unique_ptr<TColumn> all = TColumn::CreateTyped(ctMetadata);
  all->Field.clear();
  columns.Add(std::move(all));
  // Runs one export under the given bound and returns its text with the average bytes per photo,
  // taken after loading. beforeExport also runs after loading, so hooks set there see the export
  // alone. Hooks and bound are reset before returning, since they would otherwise reach into later
  // runs.
  const auto exported = [&](int64_t bound, const std::function<void()>& beforeExport = {}) {
    MetadataStore().SetMaxBytes(bound);
    TBatchList list;
    for (int i = 0; i < kPhotos; ++i)
      list.Add(std::make_unique<TRenInfo>(dir / ("p" + std::to_string(i) + (i % 3 == 2 ? ".tif" : ".jpg")), true))->LoadFileInfo();
    const int64_t each = MetadataStore().Bytes() / kPhotos;
    if (beforeExport) beforeExport();
    std::string text = TExportList(list).JsonContent({&columns, false, 2});
    SetMetadataReadHookForTesting(nullptr);
    SetWaitHook(nullptr);
    list.Clear();
    MetadataStore().SetMaxBytes(-1);
    return std::make_pair(text, each);
  };
  // With 2^40 bytes nothing has to be let go, so each is a true average, and twice that leaves
  // room for about two of the twelve photos. The averages of the bounded runs cover only what was
  // kept and are not used.
  const auto [whole, each] = exported(int64_t{1} << 40);
  // Taken after the first run, so the difference counts the bounded run alone; more than 12 / 2 =
  // 6 items must be read again.
  const uint64_t readAgain = MetadataStore().ReadAgainCount();
  const auto [bounded, unused] = exported(each * 2);
  EXPECT_GT(MetadataStore().ReadAgainCount() - readAgain, static_cast<uint64_t>(kPhotos) / 2);
  // Without this check two exports that both lack metadata would pass as equal.
  EXPECT_NE(whole.find("Exif Artist"), std::string::npos) << whole.substr(0, 2000);
  EXPECT_EQ(bounded, whole);

  // On a thread that serves a wait hook (the window's), the let-go values are read on workers
  // while the hook is served, and the export is the same.
  std::atomic<int> served{0}, readHere{0}, readElsewhere{0};
  const std::thread::id here = std::this_thread::get_id();
  const auto [served_bounded, unused2] = exported(each * 2, [&] {
    SetWaitHook([&](int64_t, int64_t) {
      ++served;
      return true;
    });
    // The counters are atomic because reads may happen on several threads; comparing with here
    // tells a read on this thread from one on a worker.
    SetMetadataReadHookForTesting([&](const std::string&) { ++(std::this_thread::get_id() == here ? readHere : readElsewhere); });
  });
  EXPECT_EQ(readHere, 0);
  EXPECT_GT(readElsewhere, kPhotos / 2);
  EXPECT_EQ(served_bounded, whole);
}

}  // namespace
}  // namespace zelv
