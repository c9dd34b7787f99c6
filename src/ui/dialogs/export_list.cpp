#include "ui/dialogs/export_list.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <map>
#include <type_traits>

#include "core/columns.h"
#include "core/csv.h"
#include "core/html_text.h"
#include "core/json_file.h"
#include "core/lang_helpers.h"
#include "core/text_encoding.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "core/work_turn.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "platform/file_system.h"

namespace zelv {

namespace {

constexpr const char* kCrLf = "\r\n";

std::function<void()> gRowHook;

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The link markup of an image preview: the file URL of the path, escaped for the attribute.
void AppendImageLink(std::string& out, const std::string& path, bool details) {
  const QByteArray url = QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded();
  const std::string href = HtmlEscape(std::string_view(url.constData(), static_cast<size_t>(url.size())));
  out += details ? "<div><a href=\"" : "<a href=\"";
  out += href;
  out += "\"><img src=\"";
  out += href;
  out += details ? "\" style=\"max-width:100%;max-height:350px\"></a></div>"
                 : "\" style=\"max-width:150px;max-height:150px\"></a>";
}

const char* const kHtmlHead[] = {
    "<!DOCTYPE html>",
    "<html>",
    "<head>",
    "<meta charset=\"UTF-8\">",
    "<title>Zelvan Studio Export</title>",
    "<style>",
    "body{font-family:sans-serif;margin:1em;background:#fff;color:#000;}",
    "h2{font-size:1.1em;margin-bottom:0.2em;}",
    "table{border-collapse:collapse;width:100%;font-size:.95em;box-shadow:0 2px 8px rgba(0,0,0,.05);}",
    "th,td{border:1px solid #646464;padding:.2em .3em;text-align:left;}",
    "th{font-weight:bold;background-color:#f0f0f0;}",
    ".detail{margin-bottom:20pt;}",
    ".detail th{width:20%}",
    "@media screen{tr:nth-child(even){background-color:#f5f5f5;}}",
    "@media print{",
    "body{margin:5mm;font-size:10pt;}",
    "table,th,td{border:1pt solid #646464;}",
    "th,td{padding:.1em .2em;}",
    "th{background:none!important;font-weight:bold;}",
    "tr,td,th{page-break-inside:avoid;}",
    "tr:nth-child(even){background:none!important;}",
    "table{page-break-inside:auto;page-break-after:auto;}",
    "thead{display:table-header-group;}",
    "tfoot{display:table-footer-group;}",
    ".detail{page-break-after:always;break-after:always;}.detail:last-of-type{page-break-after:auto;break-after:auto;}",
    ".detail th{width:30%}",
    "}",
    "</style>",
    "</head>",
    "<body>",
};

// The values of a reader and its children for JSON: the reader's own pairs, then those of its
// children, depth first, whose name has no value yet; sorted by name without regard to case.
void CollectNameValues(const TMetaData& reader, std::map<std::string, std::pair<std::string, std::string>>& byKey) {
  for (const std::string& pair : reader.Values.GetNameValueList()) {
    const size_t eq = pair.find('=');
    std::string name = pair.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
    byKey.emplace(Utf8LowerCase(name), std::make_pair(std::move(name), std::move(value)));
  }
  for (const auto& child : reader.Children) CollectNameValues(*child, byKey);
}

}  // namespace

void SetExportRowHookForTesting(std::function<void()> hook) { gRowHook = std::move(hook); }

bool IsAllMetadataColumn(const TColumn& column) { return column.ColumnType == ctMetadata && column.Field.empty(); }

bool TExportList::IsImageExtension(const std::string& ext) {
  static const char* const kImageExtensions[] = {".jpg", ".jpeg", ".png", ".gif",  ".bmp",  ".ico",
                                                 ".webp", ".avif", ".svg", ".heic", ".heif", ".tiff"};
  const std::string lower = LowerCaseAscii(ext);
  return std::any_of(std::begin(kImageExtensions), std::end(kImageExtensions),
                     [&](const char* e) { return lower == e; });
}

std::vector<std::string> TExportList::GetHeaders(const TColumnList& columns, const std::vector<std::string>& keyNames) {
  std::vector<std::string> headers;
  for (int32_t c = 0; c < columns.Count(); ++c) {
    if (IsAllMetadataColumn(columns[c]))
      headers.insert(headers.end(), keyNames.begin(), keyNames.end());
    else
      headers.push_back(columns[c].Caption);
  }
  return headers;
}

std::vector<TExportRow> TExportList::GetRows(const TColumnList& columns, const std::vector<std::string>& keyNames) const {
  std::vector<TExportRow> rows;
  size_t width = 0;
  for (int32_t c = 0; c < columns.Count(); ++c) width += IsAllMetadataColumn(columns[c]) ? keyNames.size() : 1;
  for (const auto& owned : list_.Items) {
    const TRenInfo& item = *owned;
    if (!item.Checked) continue;
    TExportRow row;
    row.Item = &item;
    row.Cells.reserve(width);
    for (int32_t c = 0; c < columns.Count(); ++c) {
      if (IsAllMetadataColumn(columns[c])) {
        for (const std::string& key : keyNames) row.Cells.push_back(item.GetMetadataValue(key));
      } else {
        row.Cells.push_back(columns[c].GetValue(item));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void TExportList::RemoveEmptyColumns(std::vector<std::string>& headers, std::vector<TExportRow>& rows) {
  if (headers.empty() || rows.empty()) return;
  // Which columns to keep is found once; then each row is compacted once.
  std::vector<char> keep(headers.size(), 0);
  size_t remaining = headers.size();
  for (const TExportRow& row : rows) {
    const size_t n = std::min(row.Cells.size(), keep.size());
    for (size_t c = 0; c < n; ++c)
      if (!keep[c] && !row.Cells[c].empty()) {
        keep[c] = 1;
        --remaining;
      }
    if (remaining == 0) return;
  }
  auto compact = [&](std::vector<std::string>& cells) {
    size_t to = 0;
    for (size_t c = 0; c < cells.size(); ++c)
      if (c >= keep.size() || keep[c]) {
        if (to != c) cells[to] = std::move(cells[c]);
        ++to;
      }
    cells.resize(to);
  };
  compact(headers);
  for (TExportRow& row : rows) compact(row.Cells);
}

// Where a writer puts its text: all of it into one string (the Content functions), or pieces
// handed on as they are made, from one buffer used again and again, so that a large export
// neither holds its whole text nor touches fresh memory for it, and the disk writes while the rest
// is made. Text and CSV pieces are encoded on their way out; a piece ends with a row, so no
// character is ever cut in two.
class TExportOutput {
public:
  explicit TExportOutput(std::string& text) : text_(text) {}
  TExportOutput(std::string& buffer, const TExportPieces& put, int codePage = kCodePageUTF8)
      : text_(buffer), put_(&put), codePage_(codePage) {
    text_.reserve(kPiece + kPiece / 4);
  }
  std::string& Text() { return text_; }
  // Between rows: a full piece goes out, and the work takes its turn.
  void RowDone() {
    if (gRowHook) gRowHook();
    if (put_ && text_.size() >= kPiece) Flush();
    Turn();
  }
  // The rest goes out.
  void Finish() {
    if (put_) Flush();
  }
  // Characters the encoding could not hold, so far.
  int64_t Replaced() const { return replaced_; }

  // One work turn; a stopped export goes no further.
  static void Turn(uint64_t points = 1) {
    if (!WorkTurn(points)) throw EWorkStopped();
  }

private:
  static constexpr size_t kPiece = size_t{1} << 18;

  void Flush() {
    if (codePage_ == kCodePageUTF8 && IsValidUtf8(text_)) {
      (*put_)(text_);
    } else {
      int64_t replaced = 0;
      (*put_)(EncodeToCodePage(codePage_, text_, &replaced));
      replaced_ += replaced;
    }
    text_.clear();
  }

  std::string& text_;
  const TExportPieces* put_ = nullptr;
  int codePage_ = kCodePageUTF8;
  int64_t replaced_ = 0;
};

namespace {

// A Put function's pieces written to fileName, which they then replace.
template <typename TPut>
auto SaveThrough(const std::string& fileName, const TPut& put) {
  platform::TAtomicFileWriter file(fileName);
  const TExportPieces write = [&file](std::string_view piece) { file.Write(piece); };
  if constexpr (std::is_void_v<decltype(put(write))>) {
    put(write);
    file.Commit();
  } else {
    const auto result = put(write);
    file.Commit();
    return result;
  }
}

}  // namespace

// The columns of a CSV or HTML export: every caption, where each cell comes from, and which
// columns keep at least one value. A first walk over the items finds them, asking only for the
// cells of columns still empty so far and keeping none: the rows are made again as they are
// written, so an export of many items with hundreds of metadata columns holds one row at a time,
// never a table of every cell.
struct TExportPlan {
  const TColumnList* Columns = nullptr;
  TMetaKeyNames Keys;
  std::vector<std::string> Headers;  // every column's
  struct TSource {
    int32_t Column = 0;  // in Columns
    int32_t Key = -1;    // in Keys, for the all-metadata column
  };
  std::vector<TSource> Sources;  // per header
  std::vector<size_t> Kept;      // the columns written
  bool AnyRow = false;

  void AppendCell(std::string& out, const TRenInfo& item, size_t header) const {
    const TSource& source = Sources[header];
    if (source.Key >= 0)
      out += item.GetMetadataValue(Keys[static_cast<size_t>(source.Key)]);
    else
      (*Columns)[source.Column].AppendValue(out, item);
  }
};

void TExportList::PlanColumns(const TColumnList* columns, TExportPlan& plan) const {
  static const TColumnList empty;
  const TColumnList& cols = columns ? *columns : empty;
  plan.Columns = &cols;
  bool needKeys = false;
  for (int32_t c = 0; c < cols.Count(); ++c) needKeys = needKeys || IsAllMetadataColumn(cols[c]);
  if (needKeys) plan.Keys = TMetaDataDictionary::GetAllKeyNames();
  plan.Headers = GetHeaders(cols, plan.Keys.Names());
  for (int32_t c = 0; c < cols.Count(); ++c) {
    if (IsAllMetadataColumn(cols[c])) {
      for (size_t k = 0; k < plan.Keys.size(); ++k) plan.Sources.push_back({c, static_cast<int32_t>(k)});
    } else {
      plan.Sources.push_back({c, -1});
    }
  }
  // The columns with no value so far; each row asks only about them, and the walk ends as soon
  // as every column has one.
  std::vector<size_t> pending(plan.Headers.size());
  for (size_t h = 0; h < pending.size(); ++h) pending[h] = h;
  std::vector<char> keep(plan.Headers.size(), 0);
  std::string cell;
  uint64_t left = 0;
  for (const auto& owned : list_.Items) left += owned->Checked ? 1 : 0;
  for (const auto& owned : list_.Items) {
    const TRenInfo& item = *owned;
    if (!item.Checked) continue;
    plan.AnyRow = true;
    --left;
    size_t still = 0;
    for (const size_t h : pending) {
      cell.clear();
      plan.AppendCell(cell, item, h);
      if (!cell.empty())
        keep[h] = 1;
      else
        pending[still++] = h;
    }
    pending.resize(still);
    if (pending.empty()) {
      // The items not walked count as walked: the progress moves on to the writing.
      TExportOutput::Turn(1 + left);
      break;
    }
    TExportOutput::Turn();
  }
  // With no rows every caption stays; otherwise a column empty in every row goes.
  for (size_t h = 0; h < plan.Headers.size(); ++h)
    if (keep[h] || !plan.AnyRow) plan.Kept.push_back(h);
}

int64_t TExportList::WorkSteps(int format) const {
  int64_t checked = 0;
  for (const auto& owned : list_.Items) checked += owned->Checked ? 1 : 0;
  return format == 1 || format == 3 ? 2 * checked : checked;
}

void TExportList::WriteText(const TExportListTxtOptions& options, TExportOutput& output) const {
  std::string& text = output.Text();
  for (const auto& owned : list_.Items) {
    if (!owned->Checked) continue;
    if (options.Column)
      options.Column->AppendValue(text, *owned);
    else
      text += owned->FileName;
    text += kCrLf;
    output.RowDone();
  }
}

std::string TExportList::TextContent(const TExportListTxtOptions& options) const {
  std::string text;
  TExportOutput output(text);
  WriteText(options, output);
  return text;
}

int64_t TExportList::PutText(const TExportListTxtOptions& options, const TExportPieces& put) const {
  std::string buffer;
  TExportOutput output(buffer, put, options.CodePage);
  WriteText(options, output);
  output.Finish();
  return output.Replaced();
}

int64_t TExportList::SaveToText(const std::string& fileName, const TExportListTxtOptions& options) const {
  return SaveThrough(fileName, [&](const TExportPieces& put) { return PutText(options, put); });
}

void TExportList::WriteCsv(const TExportListCsvOptions& options, TExportOutput& output) const {
  TExportPlan plan;
  PlanColumns(options.Columns, plan);
  const char delimiter = options.Delimiter;
  const char quote = options.QuoteChar;
  // Without quoting such a cell would split its row or start a new one: the file would not read
  // back as the rows that were meant.
  if (quote == 0 && options.Header)
    for (const size_t c : plan.Kept)
      if (CsvCellBreaksRow(plan.Headers[c], delimiter))
        throw EExportError(FormatText(
            "The column \"%s\" cannot be written without a quotation character: it holds the delimiter or a line break.",
            plan.Headers[c]));
  std::string& text = output.Text();
  // One row's cells, one after another; ends says where each stops.
  std::string cells;
  std::vector<size_t> ends(plan.Kept.size());
  const auto appendLine = [&](const auto& cellAt) {
    if (plan.Kept.size() == 1 && cellAt(0).empty()) {
      if (quote != 0) {
        text.push_back(quote);
        text.push_back(quote);
      }
    } else {
      for (size_t i = 0; i < plan.Kept.size(); ++i) {
        if (i > 0) text.push_back(delimiter);
        AppendCsvCell(text, cellAt(i), delimiter, quote, options.QuoteAll);
      }
    }
    text += kCrLf;
  };
  if (options.Header) appendLine([&](size_t i) { return std::string_view(plan.Headers[plan.Kept[i]]); });
  const auto cellAt = [&](size_t i) {
    const size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(cells).substr(begin, ends[i] - begin);
  };
  for (const auto& owned : list_.Items) {
    const TRenInfo& item = *owned;
    if (!item.Checked) continue;
    cells.clear();
    for (size_t i = 0; i < plan.Kept.size(); ++i) {
      plan.AppendCell(cells, item, plan.Kept[i]);
      ends[i] = cells.size();
    }
    if (quote == 0)
      for (size_t i = 0; i < plan.Kept.size(); ++i)
        if (CsvCellBreaksRow(cellAt(i), delimiter))
          throw EExportError(FormatText("The item \"%s\" cannot be written without a quotation character: one of its "
                                        "values holds the delimiter or a line break.",
                                        item.FileName));
    appendLine(cellAt);
    output.RowDone();
  }
}

std::string TExportList::CsvContent(const TExportListCsvOptions& options) const {
  std::string text;
  TExportOutput output(text);
  WriteCsv(options, output);
  return text;
}

int64_t TExportList::PutCsv(const TExportListCsvOptions& options, const TExportPieces& put) const {
  std::string buffer;
  TExportOutput output(buffer, put, options.CodePage);
  WriteCsv(options, output);
  output.Finish();
  return output.Replaced();
}

int64_t TExportList::SaveToCsv(const std::string& fileName, const TExportListCsvOptions& options) const {
  return SaveThrough(fileName, [&](const TExportPieces& put) { return PutCsv(options, put); });
}

namespace {

// JSON written as the program's JSON writer formats it (nlohmann's dump: ": " and one member a
// line when indented, no blanks at all when compact), without building a value first: an
// export of 100,000 items would spend most of its time in the value.
class TJsonWriter {
public:
  TJsonWriter(std::string& out, int indentation) : out_(out), indentation_(indentation) {}

  void BeginArray() { Begin('['); }
  void EndArray() { End(']'); }
  void BeginObject() { Begin('{'); }
  void EndObject() { End('}'); }
  // The next element of the innermost array or object.
  void Next() {
    if (counts_.back()++ > 0) out_ += ',';
    NewLine(counts_.size());
  }
  void Key(std::string_view key) {
    Next();
    AppendJSONString(out_, key);
    out_ += indentation_ >= 0 ? ": " : ":";
  }
  // A key made once by KeyText, for members every object has.
  void PreparedKey(std::string_view keyText) {
    Next();
    out_ += keyText;
  }
  std::string KeyText(std::string_view key) const {
    std::string text;
    AppendJSONString(text, key);
    text += indentation_ >= 0 ? ": " : ":";
    return text;
  }
  void String(std::string_view value) { AppendJSONString(out_, value); }
  // The line break and indentation before an element at a depth (1: of the outer array);
  // nothing when compact.
  const std::string& LineText(size_t depth) {
    static const std::string none;
    if (indentation_ < 0) return none;
    while (newLines_.size() <= depth) {
      std::string line(1 + newLines_.size() * static_cast<size_t>(indentation_), ' ');
      line[0] = '\n';
      newLines_.push_back(std::move(line));
    }
    return newLines_[depth];
  }

private:
  void Begin(char bracket) {
    out_ += bracket;
    counts_.push_back(0);
  }
  void End(char bracket) {
    const bool empty = counts_.back() == 0;
    counts_.pop_back();
    if (!empty) NewLine(counts_.size());
    out_ += bracket;
  }
  void NewLine(size_t depth) { out_ += LineText(depth); }

  std::string& out_;
  int indentation_;
  std::vector<size_t> counts_;
  std::vector<std::string> newLines_;
};

}  // namespace

void TExportList::WriteJson(const TExportListJsonOptions& options, TExportOutput& output) const {
  const TColumnList empty;
  const TColumnList& cols = options.Columns ? *options.Columns : empty;
  // Members are named by captions; a caption that comes again gives its value to the first
  // member of that name, as a JSON object keeps one member per name.
  std::vector<int32_t> slotOfColumn(static_cast<size_t>(cols.Count()), -1);
  std::vector<std::string> slotNames;
  bool metadata = false;
  for (int32_t c = 0; c < cols.Count(); ++c) {
    const std::string name = IsAllMetadataColumn(cols[c]) ? std::string("MetaData") : cols[c].Caption;
    if (IsAllMetadataColumn(cols[c])) {
      if (metadata) continue;
      metadata = true;
    }
    const auto found = std::find(slotNames.begin(), slotNames.end(), name);
    if (found != slotNames.end() && !IsAllMetadataColumn(cols[c])) {
      slotOfColumn[static_cast<size_t>(c)] = static_cast<int32_t>(found - slotNames.begin());
      continue;
    }
    slotOfColumn[static_cast<size_t>(c)] = static_cast<int32_t>(slotNames.size());
    slotNames.push_back(name);
  }
  std::string& out = output.Text();
  TJsonWriter json(out, options.Compact ? -1 : std::max(0, options.Indentation));
  json.BeginArray();
  std::vector<std::string> keyTexts;
  for (const std::string& name : slotNames) keyTexts.push_back(json.KeyText(name));
  // The values of one item, one after another in cells; spans says where each member's is.
  std::string cells;
  std::vector<std::pair<size_t, size_t>> spans(slotNames.size());
  std::vector<char> present(slotNames.size());
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!metadata) {
    // Every item then has the same members, all strings: what stands between two values is the
    // same in each object and is made once (the comma, line break, indentation and key).
    std::vector<std::string> memberTexts;
    for (size_t slot = 0; slot < slotNames.size(); ++slot)
      memberTexts.push_back((slot > 0 ? "," : "") + json.LineText(2) + keyTexts[slot]);
    const std::string closeText = slotNames.empty() ? std::string("}") : json.LineText(1) + "}";
    for (const auto& owned : list_.Items) {
      const TRenInfo& item = *owned;
      if (!item.Checked) continue;
      cells.clear();
      for (int32_t c = 0; c < cols.Count(); ++c) {
        const size_t begin = cells.size();
        cols[c].AppendValue(cells, item);
        spans[static_cast<size_t>(slotOfColumn[static_cast<size_t>(c)])] = {begin, cells.size()};
      }
      json.Next();
      out += '{';
      for (size_t slot = 0; slot < slotNames.size(); ++slot) {
        out += memberTexts[slot];
        AppendJSONString(out, std::string_view(cells).substr(spans[slot].first, spans[slot].second - spans[slot].first));
      }
      out += closeText;
      output.RowDone();
    }
    json.EndArray();
    return;
  }
  for (const auto& owned : list_.Items) {
    const TRenInfo& item = *owned;
    if (!item.Checked) continue;
    std::fill(present.begin(), present.end(), 0);
    cells.clear();
    pairs.clear();
    for (int32_t c = 0; c < cols.Count(); ++c) {
      const int32_t slot = slotOfColumn[static_cast<size_t>(c)];
      if (slot < 0) continue;
      if (!IsAllMetadataColumn(cols[c])) {
        const size_t begin = cells.size();
        cols[c].AppendValue(cells, item);
        spans[static_cast<size_t>(slot)] = {begin, cells.size()};
        present[static_cast<size_t>(slot)] = 1;
      } else if (const TMetaData* reader = item.Metadata()) {
        std::map<std::string, std::pair<std::string, std::string>> byKey;
        CollectNameValues(*reader, byKey);
        for (auto& entry : byKey) pairs.push_back(std::move(entry.second));
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
          return CompareTextIgnoringCase(a.first, b.first) < 0;
        });
        present[static_cast<size_t>(slot)] = 2;
      }
    }
    json.Next();
    json.BeginObject();
    for (size_t slot = 0; slot < slotNames.size(); ++slot) {
      if (!present[slot]) continue;
      json.PreparedKey(keyTexts[slot]);
      if (present[slot] == 1) {
        json.String(std::string_view(cells).substr(spans[slot].first, spans[slot].second - spans[slot].first));
        continue;
      }
      // The names are unique already: they were collected by their lower case.
      json.BeginObject();
      for (const auto& [name, value] : pairs) {
        json.Key(name);
        json.String(value);
      }
      json.EndObject();
    }
    json.EndObject();
    output.RowDone();
  }
  json.EndArray();
}

std::string TExportList::JsonContent(const TExportListJsonOptions& options) const {
  std::string text;
  TExportOutput output(text);
  WriteJson(options, output);
  return text;
}

void TExportList::PutJson(const TExportListJsonOptions& options, const TExportPieces& put) const {
  std::string buffer;
  TExportOutput output(buffer, put);
  WriteJson(options, output);
  output.Finish();
}

void TExportList::SaveToJson(const std::string& fileName, const TExportListJsonOptions& options) const {
  SaveThrough(fileName, [&](const TExportPieces& put) { PutJson(options, put); });
}

void TExportList::WriteHtml(const TExportListHtmlOptions& options, TExportOutput& output) const {
  TExportPlan plan;
  PlanColumns(options.Columns, plan);
  std::string& html = output.Text();
  for (const char* line : kHtmlHead) {
    html += line;
    html += kCrLf;
  }
  const bool images = options.IncludeImages;
  std::string cell;
  if (options.Layout == 1) {
    for (const auto& owned : list_.Items) {
      const TRenInfo& item = *owned;
      if (!item.Checked) continue;
      html += "<div class=\"detail\"><h2>";
      AppendHtmlEscaped(html, FileNamePart(item.FileName));
      html += "</h2><table>";
      if (images && IsImageExtension(item.Ext)) AppendImageLink(html, item.FileName, true);
      for (const size_t c : plan.Kept) {
        cell.clear();
        plan.AppendCell(cell, item, c);
        if (cell.empty()) continue;
        html += "<tr><th>";
        AppendHtmlEscaped(html, plan.Headers[c]);
        html += "</th><td>";
        AppendHtmlEscaped(html, cell);
        html += "</td></tr>";
        html += kCrLf;
      }
      html += "</table></div>";
      html += kCrLf;
      output.RowDone();
    }
  } else {
    html += "<table><thead><tr>";
    if (images) html += "<th></th>";
    for (const size_t c : plan.Kept) {
      html += "<th>";
      AppendHtmlEscaped(html, plan.Headers[c]);
      html += "</th>";
    }
    html += "</tr></thead><tbody>";
    for (const auto& owned : list_.Items) {
      const TRenInfo& item = *owned;
      if (!item.Checked) continue;
      html += "<tr>";
      if (images) {
        html += "<td>";
        if (IsImageExtension(item.Ext)) AppendImageLink(html, item.FileName, false);
        html += "</td>";
      }
      for (const size_t c : plan.Kept) {
        html += "<td>";
        cell.clear();
        plan.AppendCell(cell, item, c);
        AppendHtmlEscaped(html, cell);
        html += "</td>";
      }
      html += "</tr>";
      html += kCrLf;
      output.RowDone();
    }
    html += "</tbody></table>";
  }
  html += "</body>";
  html += kCrLf;
  html += "</html>";
  html += kCrLf;
}

std::string TExportList::HtmlContent(const TExportListHtmlOptions& options) const {
  std::string text;
  TExportOutput output(text);
  WriteHtml(options, output);
  return text;
}

void TExportList::PutHtml(const TExportListHtmlOptions& options, const TExportPieces& put) const {
  std::string buffer;
  TExportOutput output(buffer, put);
  WriteHtml(options, output);
  output.Finish();
}

void TExportList::SaveToHtml(const std::string& fileName, const TExportListHtmlOptions& options) const {
  SaveThrough(fileName, [&](const TExportPieces& put) { PutHtml(options, put); });
}

}  // namespace zelv
