// Writing the checked items of an item list to a text, CSV, JSON or HTML file. The cells come
// from the list columns and from the items' metadata; every file is written to a temporary file
// and renamed over the target, so a failed or stopped export leaves no partial file behind. Rows
// go out as they are made, a piece at a time, whatever the length of the list (to the file, or to
// whoever writes the pieces elsewhere); between two rows the export takes a work turn
// (core/work_turn.h), so a caller that opens one serves the window and may stop it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"

namespace zelv {

class TBatchList;
class TColumn;
class TColumnList;
class TRenInfo;
struct TExportPlan;
class TExportOutput;

// An export that cannot be written as asked (a cell that would break its CSV row).
class EExportError : public Exception {
public:
  using Exception::Exception;
};


struct TExportListTxtOptions {
  const TColumn* Column = nullptr;  // none: the item's full path
  int CodePage = 65001;
};

struct TExportListCsvOptions {
  const TColumnList* Columns = nullptr;
  char Delimiter = ';';
  char QuoteChar = '"';  // 0: no quoting
  bool QuoteAll = false;
  bool Header = true;
  int CodePage = 65001;
};

struct TExportListJsonOptions {
  const TColumnList* Columns = nullptr;
  bool Compact = false;
  int32_t Indentation = 2;
};

struct TExportListHtmlOptions {
  const TColumnList* Columns = nullptr;
  uint8_t Layout = 0;  // 0 table, 1 details
  bool IncludeImages = false;
};

struct TExportRow {
  std::vector<std::string> Cells;
  const TRenInfo* Item = nullptr;
};

// Where the pieces of an export's file go, in order, each already encoded.
using TExportPieces = std::function<void(std::string_view piece)>;

class TExportList {
public:
  explicit TExportList(const TBatchList& list) : list_(list) {}

  // Text and CSV return how many characters the encoding could not hold (written as '?').
  // File errors raise EInOutError; a CSV without quotation character whose cell holds the
  // delimiter or a line break raises EExportError naming the item, and the target stays as it
  // was. A stop raises EWorkStopped, the target as it was.
  int64_t SaveToText(const std::string& fileName, const TExportListTxtOptions& options) const;
  int64_t SaveToCsv(const std::string& fileName, const TExportListCsvOptions& options) const;
  void SaveToJson(const std::string& fileName, const TExportListJsonOptions& options) const;
  void SaveToHtml(const std::string& fileName, const TExportListHtmlOptions& options) const;

  // The Save functions with the file's pieces handed to put instead of written: the caller writes
  // them where it likes (the export dialog, on a thread of its own). They raise as the Save
  // functions do, less the file's own errors.
  int64_t PutText(const TExportListTxtOptions& options, const TExportPieces& put) const;
  int64_t PutCsv(const TExportListCsvOptions& options, const TExportPieces& put) const;
  void PutJson(const TExportListJsonOptions& options, const TExportPieces& put) const;
  void PutHtml(const TExportListHtmlOptions& options, const TExportPieces& put) const;

  // The file contents the Save functions write (text and CSV before encoding).
  std::string TextContent(const TExportListTxtOptions& options) const;
  std::string CsvContent(const TExportListCsvOptions& options) const;
  std::string JsonContent(const TExportListJsonOptions& options) const;
  std::string HtmlContent(const TExportListHtmlOptions& options) const;

  // Captions: each column's, the all-metadata column standing for every key name.
  static std::vector<std::string> GetHeaders(const TColumnList& columns, const std::vector<std::string>& keyNames);
  // One row per checked item in list order.
  std::vector<TExportRow> GetRows(const TColumnList& columns, const std::vector<std::string>& keyNames) const;
  // Drops every column that is empty in every row (nothing when there are no headers or no
  // rows), in one pass over the rows.
  static void RemoveEmptyColumns(std::vector<std::string>& headers, std::vector<TExportRow>& rows);

  // The twelve extensions that get an image preview in HTML (compared lower-cased).
  static bool IsImageExtension(const std::string& ext);

  // How many work turns an export in the format (0 text, 1 CSV, 2 JSON, 3 HTML) takes at most:
  // one per checked item, twice where empty columns are found first (CSV and HTML).
  int64_t WorkSteps(int format) const;

private:
  void PlanColumns(const TColumnList* columns, TExportPlan& plan) const;
  void WriteText(const TExportListTxtOptions& options, TExportOutput& output) const;
  void WriteCsv(const TExportListCsvOptions& options, TExportOutput& output) const;
  void WriteJson(const TExportListJsonOptions& options, TExportOutput& output) const;
  void WriteHtml(const TExportListHtmlOptions& options, TExportOutput& output) const;

  const TBatchList& list_;
};

// Tests slow each row an export writes, to make a long export of a short list; an empty function
// removes the hook.
void SetExportRowHookForTesting(std::function<void()> hook);

// True for the column that stands for all metadata values (type 3 without a field).
bool IsAllMetadataColumn(const TColumn& column);

}  // namespace zelv
