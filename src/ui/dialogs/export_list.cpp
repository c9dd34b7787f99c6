#include "ui/dialogs/export_list.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <map>

#include "core/columns.h"
#include "core/csv.h"
#include "core/html_text.h"
#include "core/json_file.h"
#include "core/lang_helpers.h"
#include "core/text_encoding.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "metadata/base/meta_data.h"

namespace zelv {

namespace {

constexpr const char* kCrLf = "\r\n";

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

void TExportList::HeadersAndRows(const TColumnList* columns, std::vector<std::string>& headers,
                                 std::vector<TExportRow>& rows) const {
  const TColumnList empty;
  const TColumnList& cols = columns ? *columns : empty;
  bool needKeys = false;
  for (int32_t c = 0; c < cols.Count(); ++c) needKeys = needKeys || IsAllMetadataColumn(cols[c]);
  const std::vector<std::string> keyNames = needKeys ? TMetaDataDictionary::GetAllKeyNames() : std::vector<std::string>();
  headers = GetHeaders(cols, keyNames);
  rows = GetRows(cols, keyNames);
  RemoveEmptyColumns(headers, rows);
}

std::string TExportList::TextContent(const TExportListTxtOptions& options) const {
  std::string text;
  for (const auto& owned : list_.Items) {
    if (!owned->Checked) continue;
    text += options.Column ? options.Column->GetValue(*owned) : owned->FileName;
    text += kCrLf;
  }
  return text;
}

int64_t TExportList::SaveToText(const std::string& fileName, const TExportListTxtOptions& options) const {
  int64_t replaced = 0;
  const std::string bytes = EncodeToCodePage(options.CodePage, TextContent(options), &replaced);
  WriteTextFile(fileName, bytes);
  return replaced;
}

std::string TExportList::CsvContent(const TExportListCsvOptions& options) const {
  std::vector<std::string> headers;
  std::vector<TExportRow> rows;
  HeadersAndRows(options.Columns, headers, rows);
  const char delimiter = options.Delimiter;
  const char quote = options.QuoteChar;
  if (quote == 0) {
    // Without quoting such a cell would split its row or start a new one: the file would not
    // read back as the rows that were meant.
    if (options.Header)
      for (const std::string& caption : headers)
        if (CsvCellBreaksRow(caption, delimiter))
          throw EExportError(FormatText(
              "The column \"%s\" cannot be written without a quotation character: it holds the delimiter or a line break.",
              caption));
    for (const TExportRow& row : rows)
      for (const std::string& cell : row.Cells)
        if (CsvCellBreaksRow(cell, delimiter))
          throw EExportError(FormatText("The item \"%s\" cannot be written without a quotation character: one of its "
                                        "values holds the delimiter or a line break.",
                                        row.Item->FileName));
  }
  std::string text;
  auto appendLine = [&](const std::vector<std::string>& cells) {
    if (cells.size() == 1 && cells[0].empty()) {
      if (quote != 0) {
        text.push_back(quote);
        text.push_back(quote);
      }
    } else {
      for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) text.push_back(delimiter);
        AppendCsvCell(text, cells[i], delimiter, quote, options.QuoteAll);
      }
    }
    text += kCrLf;
  };
  if (options.Header) appendLine(headers);
  for (const TExportRow& row : rows) appendLine(row.Cells);
  return text;
}

int64_t TExportList::SaveToCsv(const std::string& fileName, const TExportListCsvOptions& options) const {
  int64_t replaced = 0;
  const std::string bytes = EncodeToCodePage(options.CodePage, CsvContent(options), &replaced);
  WriteTextFile(fileName, bytes);
  return replaced;
}

std::string TExportList::JsonContent(const TExportListJsonOptions& options) const {
  TJSONObject array = TJSONObject::array();
  const TColumnList empty;
  const TColumnList& cols = options.Columns ? *options.Columns : empty;
  for (const auto& owned : list_.Items) {
    const TRenInfo& item = *owned;
    if (!item.Checked) continue;
    TJSONObject object = TJSONObject::object();
    for (int32_t c = 0; c < cols.Count(); ++c) {
      if (!IsAllMetadataColumn(cols[c])) {
        object[cols[c].Caption] = cols[c].GetValue(item);
        continue;
      }
      if (!item.MetaReader) continue;
      std::map<std::string, std::pair<std::string, std::string>> byKey;
      CollectNameValues(*item.MetaReader, byKey);
      std::vector<std::pair<std::string, std::string>> pairs;
      pairs.reserve(byKey.size());
      for (auto& entry : byKey) pairs.push_back(std::move(entry.second));
      std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return CompareTextIgnoringCase(a.first, b.first) < 0;
      });
      TJSONObject values = TJSONObject::object();
      for (auto& [name, value] : pairs) values[name] = std::move(value);
      object["MetaData"] = std::move(values);
    }
    array.push_back(std::move(object));
  }
  return FormatJSON(array, TJSONFormatOptions{}, options.Compact ? -1 : std::max(0, options.Indentation));
}

void TExportList::SaveToJson(const std::string& fileName, const TExportListJsonOptions& options) const {
  WriteTextFile(fileName, JsonContent(options));
}

std::string TExportList::HtmlContent(const TExportListHtmlOptions& options) const {
  std::vector<std::string> headers;
  std::vector<TExportRow> rows;
  HeadersAndRows(options.Columns, headers, rows);
  std::string html;
  for (const char* line : kHtmlHead) {
    html += line;
    html += kCrLf;
  }
  const bool images = options.IncludeImages;
  if (options.Layout == 1) {
    for (const TExportRow& row : rows) {
      html += "<div class=\"detail\"><h2>";
      AppendHtmlEscaped(html, FileNamePart(row.Item->FileName));
      html += "</h2><table>";
      if (images && IsImageExtension(row.Item->Ext)) AppendImageLink(html, row.Item->FileName, true);
      for (size_t c = 0; c < row.Cells.size(); ++c) {
        if (row.Cells[c].empty()) continue;
        html += "<tr><th>";
        if (c < headers.size()) AppendHtmlEscaped(html, headers[c]);
        html += "</th><td>";
        AppendHtmlEscaped(html, row.Cells[c]);
        html += "</td></tr>";
        html += kCrLf;
      }
      html += "</table></div>";
      html += kCrLf;
    }
  } else {
    html += "<table><thead><tr>";
    if (images) html += "<th></th>";
    for (const std::string& caption : headers) {
      html += "<th>";
      AppendHtmlEscaped(html, caption);
      html += "</th>";
    }
    html += "</tr></thead><tbody>";
    for (const TExportRow& row : rows) {
      html += "<tr>";
      if (images) {
        html += "<td>";
        if (IsImageExtension(row.Item->Ext)) AppendImageLink(html, row.Item->FileName, false);
        html += "</td>";
      }
      for (const std::string& cell : row.Cells) {
        html += "<td>";
        AppendHtmlEscaped(html, cell);
        html += "</td>";
      }
      html += "</tr>";
      html += kCrLf;
    }
    html += "</tbody></table>";
  }
  html += "</body>";
  html += kCrLf;
  html += "</html>";
  html += kCrLf;
  return html;
}

void TExportList::SaveToHtml(const std::string& fileName, const TExportListHtmlOptions& options) const {
  WriteTextFile(fileName, HtmlContent(options));
}

}  // namespace zelv
