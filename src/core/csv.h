// CSV as the imports read it and the exports write it. One splitter for every import and one
// cell quoting for every writer, so that what the program writes reads back as the same rows.
//
// The splitter's rules: fields are separated by the delimiter and keep their blanks; a field
// that begins with a double quote runs to its closing double quote, two double quotes inside
// stand for one and the enclosing quotes go; text after the closing quote up to the next
// delimiter is a field of its own; a line that ends with the delimiter has a final empty field;
// an empty line has no fields; a field never spans lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelv {

// Splits one line (without its line break) into fields, replacing the contents of fields.
void SplitCsvLine(std::string_view line, char delimiter, std::vector<std::string>& fields);
std::vector<std::string> SplitCsvLine(std::string_view line, char delimiter);

// The lines of a text: each ends at CR LF, LF or CR; a break at the very end adds no empty line.
std::vector<std::string> SplitTextLines(std::string_view text);
// The same without copying: each view points into text.
std::vector<std::string_view> SplitTextLineViews(std::string_view text);

// Whether a cell has to be quoted: it holds a character from code 0 to the blank, the quote
// character or the delimiter.
bool CsvCellNeedsQuotes(std::string_view cell, char delimiter, char quote);
// Whether a cell written without quotes would not read back as one cell of its row: it holds
// the delimiter, a CR or an LF.
bool CsvCellBreaksRow(std::string_view cell, char delimiter);
// Appends a cell: between quote characters, each quote inside doubled, when quoteAll is set or
// the cell needs it; quote 0 writes every cell as it is.
void AppendCsvCell(std::string& out, std::string_view cell, char delimiter, char quote, bool quoteAll);
std::string QuoteCsvCell(std::string_view cell, char delimiter, char quote, bool quoteAll);

// Delimiter and quote of a CSV writer: each a single ASCII character (the quote may be 0 for
// none), not a line break, and not the same character. The message names what is wrong; empty
// when the pair is good.
std::string CheckCsvDelimiterAndQuote(std::string_view delimiter, std::string_view quote);

// The encodings the CSV dialogs offer, by entry: "UTF-8", "UTF-16" (little-endian), "ANSI" (the
// locale's Windows code page), "ASCII" (US-ASCII). An index outside 0..3 counts as UTF-8.
int CsvEncodingCodePage(int32_t entryIndex);

// CSV files larger than this are not read: an import of that size is not a list of files.
constexpr uint64_t kMaxCsvFileBytes = 256u << 20;

// Reads a CSV file as UTF-8 text: only a regular file (a FIFO or a device is refused without
// blocking) of at most maxBytes, decoded from the code page, a byte-order mark at the start
// skipped. Throws EInOutError with a message naming the file when it cannot be read.
std::string ReadCsvFile(const std::string& path, int codePage, uint64_t maxBytes = kMaxCsvFileBytes);

}  // namespace zelv
