/*
 * Splits text into lines and fields, quotes cells for writing, and loads a CSV file as UTF-8 text.
 * An import's path is ReadCsvFile, then one of the line splitters, then SplitCsvLine for each
 * line; because lines are cut first, a quoted line break ends its row. The functions keep no state
 * between calls.
 */
#include "core/csv.h"

#include <cerrno>

#include "core/lang_helpers.h"
#include "core/text_encoding.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/read_only_file.h"
#include "platform/system.h"

namespace zelv {

// With a comma, "a""b"c,d gives three fields: a"b, then c, then d. The doubled quote adds one
// quote, the quote before c closes the field, and c is read as a plain field.
void SplitCsvLine(std::string_view line, char delimiter, std::vector<std::string>& fields) {
  fields.clear();
  const size_t n = line.size();
  size_t pos = 0;
  while (pos < n) {
    // Quotes count only at the start of a field: a"b stays one field with its quote. A delimiter
    // that is itself a double quote turns quoting off.
    if (line[pos] == '"' && delimiter != '"') {
      // A quoted field: to the closing quote, "" standing for one quote; an unclosed one runs to
      // the end of the line.
      std::string field;
      ++pos;
      while (pos < n) {
        const size_t quote = line.find('"', pos);
        if (quote == std::string_view::npos) {
          field.append(line.substr(pos));
          pos = n;
          break;
        }
        field.append(line.substr(pos, quote - pos));
        if (quote + 1 < n && line[quote + 1] == '"') {
          field.push_back('"');
          pos = quote + 2;
        } else {
          pos = quote + 1;
          break;
        }
      }
      fields.push_back(std::move(field));
      if (pos >= n) return;
      if (line[pos] == delimiter) {
        ++pos;
        // The loop ends at n, so the empty field after a final delimiter has to be added here; the
        // plain branch below does the same for a line such as "a,".
        if (pos == n) fields.emplace_back();
        continue;
      }
      // Text after the closing quote is a plain field of its own, read below.
    }
    const size_t end = line.find(delimiter, pos);
    if (end == std::string_view::npos) {
      fields.emplace_back(line.substr(pos));
      return;
    }
    fields.emplace_back(line.substr(pos, end - pos));
    pos = end + 1;
    if (pos == n) fields.emplace_back();
  }
}

std::vector<std::string> SplitCsvLine(std::string_view line, char delimiter) {
  std::vector<std::string> fields;
  SplitCsvLine(line, delimiter, fields);
  return fields;
}

// The views are valid only as long as the text behind them lives and is unchanged.
std::vector<std::string_view> SplitTextLineViews(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  const size_t n = text.size();
  while (start < n) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR LF is skipped as one break, or each such line would be followed by an empty one.
    // "a\r\n\nb" gives a, an empty line and b.
    start = end + (text[end] == '\r' && end + 1 < n && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

std::vector<std::string> SplitTextLines(std::string_view text) {
  const std::vector<std::string_view> views = SplitTextLineViews(text);
  return std::vector<std::string>(views.begin(), views.end());
}

bool CsvCellNeedsQuotes(std::string_view cell, char delimiter, char quote) {
  // The cast matters where char is signed: bytes of UTF-8 letters would be negative there and
  // count as below the blank. An empty cell needs no quotes.
  for (const char c : cell)
    if (static_cast<unsigned char>(c) <= 32 || c == delimiter || (quote != 0 && c == quote)) return true;
  return false;
}

bool CsvCellBreaksRow(std::string_view cell, char delimiter) {
  for (const char c : cell)
    if (c == delimiter || c == '\r' || c == '\n') return true;
  return false;
}

void AppendCsvCell(std::string& out, std::string_view cell, char delimiter, char quote, bool quoteAll) {
  if (quote == 0 || !(quoteAll || CsvCellNeedsQuotes(cell, delimiter, quote))) {
    out.append(cell);
    return;
  }
  out.push_back(quote);
  size_t start = 0;
  for (size_t q; (q = cell.find(quote, start)) != std::string_view::npos; start = q + 1) {
    // Each piece is copied up to and including a quote, and the next line adds the second one: a"b
    // is written as "a""b".
    out.append(cell.substr(start, q + 1 - start));
    out.push_back(quote);
  }
  out.append(cell.substr(start));
  out.push_back(quote);
}

std::string QuoteCsvCell(std::string_view cell, char delimiter, char quote, bool quoteAll) {
  std::string out;
  AppendCsvCell(out, cell, delimiter, quote, quoteAll);
  return out;
}

namespace {

bool IsUsableCsvChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  // The blank is accepted; tab, other control characters and bytes from 127 up are not.
  return u >= 32 && u < 127;
}

}  // namespace

std::string CheckCsvDelimiterAndQuote(std::string_view delimiter, std::string_view quote) {
  // The size is counted in bytes, so a letter such as é, two bytes in UTF-8, is refused. This
  // check also makes delimiter[0] valid for the comparison further down.
  if (delimiter.size() != 1 || !IsUsableCsvChar(delimiter[0]))
    return "The delimiter must be a single ASCII character.";
  if (quote.size() > 1 || (quote.size() == 1 && !IsUsableCsvChar(quote[0])))
    return "The quotation character must be a single ASCII character, or empty for no quoting.";
  if (quote.size() == 1 && quote[0] == delimiter[0])
    return "The delimiter and the quotation character must be different characters.";
  return {};
}

int CsvEncodingCodePage(int32_t entryIndex) {
  switch (entryIndex) {
    case 1: return kCodePageUTF16LE;
    case 2: return platform::AnsiCodePage();
    case 3: return kCodePageUSASCII;
    default: return kCodePageUTF8;
  }
}

std::string ReadCsvFile(const std::string& path, int codePage, uint64_t maxBytes) {
  platform::TReadOnlyFile file;
  if (const int error = file.Open(path))
    throw EInOutError(FormatText("Cannot open \"%s\": %s", path, platform::SysErrorMessage(error)), error);
  // Opening never blocks; reading a FIFO or a device could wait or never end.
  if (!file.IsRegular()) throw EInOutError(FormatText("\"%s\" is not a regular file", path));
  const int64_t size = file.Identity().Size;
  // Checked before reading, so an oversized file is never loaded into memory. The shift turns
  // bytes into MB for the message: the default limit shows as 256.
  if (size < 0 || static_cast<uint64_t>(size) > maxBytes)
    throw EInOutError(FormatText("\"%s\" is too large to import (more than %d MB)", path,
                                 static_cast<int64_t>(maxBytes >> 20)));
  std::string bytes;
  if (const int error = file.Read(0, size, bytes))
    throw EInOutError(FormatText("Cannot read \"%s\": %s", path, platform::SysErrorMessage(error)), error);
  std::string_view view = bytes;
  const std::string_view utf8Mark = ByteOrderMark(kCodePageUTF8);
  const std::string_view mark = ByteOrderMark(codePage);
  // An empty mark would match any file and keep the branch below from being reached, so it is
  // ruled out first. A UTF-8 mark in a file read as UTF-16 is not removed.
  if (!mark.empty() && view.substr(0, mark.size()) == mark)
    view.remove_prefix(mark.size());
  else if (codePage != kCodePageUTF16LE && view.substr(0, utf8Mark.size()) == utf8Mark)
    // An 8-bit file has no mark of its own; a UTF-8 one is the only kind it may start with.
    view.remove_prefix(utf8Mark.size());
  return DecodeFromCodePage(codePage, view);
}

}  // namespace zelv
