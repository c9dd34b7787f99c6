// Text and number helpers shared by the methods, the tag language, the item record and the batch
// runner: natural comparison, letter numbering, position settings, occurrence-wise replacing,
// accent folding and the batch-mode and status conversions.
//
// Texts are UTF-8. "Position" means a code-point position from 1 unless a function says bytes.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelv {

// ---- Comparison and numbering ----

// Natural comparison: negative, 0 or positive. When both texts have their first digit run at the
// same place after the same prefix, the runs compare as numbers (file2 < file10, x09 == x9) and
// the rest of the texts decides a tie; otherwise the texts compare byte-wise with a..z folded
// to A..Z, a shorter prefix first.
//
// This is NOT a strict weak ordering (a01 == a1, yet both differ from a1 in plain comparison,
// and the fallback mixes two orders), so it must never be handed to std::sort or any sort that
// relies on one. Sort with a stable merge sort that only asks the comparison for the pair in
// hand (NaturalSortStrings; for items, one key per item and MergeSortStable).
int32_t NaturalCompare(std::string_view a, std::string_view b);
// NaturalCompare in the shape of a string-list sort's compare function.
int32_t NaturalCompareStrings(const std::vector<std::string>& list, int32_t index1, int32_t index2);
// Byte-wise comparison with a..z folded to A..Z only; a text that is a prefix of the other comes
// first. This is a strict weak ordering, unlike NaturalCompare.
int32_t CompareTextIgnoringCase(std::string_view a, std::string_view b);
// Sorts list in natural order; equal texts keep their order.
void NaturalSortStrings(std::vector<std::string>& list);
// The positions of list's texts in the order NaturalSortStrings would put them (fewer than
// 2^32 texts).
std::vector<uint32_t> NaturalOrder(const std::vector<std::string>& list);

// Bijective base-26 letters: 1 A, 26 Z, 27 AA, 702 ZZ, 703 AAA (a..z with lowerCase); "" for
// n <= 0.
std::string NumberToLetters(int64_t n, bool lowerCase);
// The inverse of NumberToLetters: each A..Z or a..z adds value * 26 + (code - ('a' when
// lowerCase else 'A') + 1); other characters are skipped. The offset follows the flag, not the
// letter (with lowerCase false, "a" counts 33). Throws EConvertError when the value does not fit
// a signed 32-bit integer.
int32_t LettersToNumber(std::string_view letters, bool lowerCase);
// The number of digits of value in base; 1 for 0. A base below 2 throws EArgumentException (it
// would never end). Callers pass wider values truncated to 32 bits on purpose.
int32_t DigitCount(uint32_t value, int32_t base);
// Not empty and every byte 0..9.
bool IsAllDigits(std::string_view text);
// The bytes of query occur in text in order, not necessarily adjacent (case-sensitive).
bool IsSubsequence(std::string_view text, std::string_view query);

// text without the blanks and control characters (bytes up to ' ') at both ends.
std::string_view TrimBlankBytes(std::string_view text);

// ---- Numbers ----

// A decimal integer (optional sign, digits only, no blanks) that fits int32; throws
// EConvertError with the message "'<text>' is not a valid integer value" otherwise.
int32_t StrToInt32(std::string_view text);
bool TryStrToInt32(std::string_view text, int32_t& value);
// How a text reads as a 64-bit decimal integer (optional sign, digits only, no blanks); value is
// set only for Ok.
enum class TIntParse { Ok, NotInteger, Overflow };
TIntParse TryStrToInt64(std::string_view text, int64_t& value);

// ---- Positions and search ----

// The position setting value resolved in name from code point start (below 1 counts as 1).
// value all digits: the number n itself when before, else n + start - 1. Otherwise value
// (quotes removed) is searched ignoring case (full Unicode lower case, compared code point by
// code point so that letters whose lower case is longer do not shift the result): 0 when absent,
// else the number of code points from start up to the text when before, else the position just
// after the text. Numbers that do not fit int32 throw EConvertError.
int32_t ResolveTextPosition(std::string_view name, std::string_view value, int32_t start, bool before);
// Like ResolveTextPosition, but value (quotes removed) is a case-insensitive regular expression
// run on the bytes of name from byte start on; the result counts bytes relative to start: the
// match's position - 1 when before, else its position + its length. An empty value gives 0; an
// invalid expression throws ERegExpr.
int32_t ResolveRegexPosition(std::string_view name, std::string_view value, int32_t start, bool before);
// Counting from the end: length is the code-point position the search ends at. value all
// digits: n when before, else length - n + 1. Otherwise the last occurrence of value
// (case-sensitive) that starts at or before length and ends within name, at code point p:
// length - p when before, else p; 0 when absent.
int32_t ResolvePositionFromEnd(std::string_view name, std::string_view value, int32_t length, bool before);
// text without its first and last character when both are "'" or both are '"'.
std::string UnquoteText(std::string_view text);
// Byte position (from 1) of character c in text at or after byte offset; 0 when absent, when
// offset is below 1 or past the text.
int32_t PosFrom(std::string_view text, char c, int32_t offset);
// Byte position (from 1) of sub in text from byte offset on (A..Z-lowered copies when not
// caseSensitive); 0 when absent, when sub is empty, or offset is below 1 or past the text.
int32_t PosCase(std::string_view sub, std::string_view text, bool caseSensitive, int32_t offset);
// Non-overlapping occurrences of sub in text once text alone is lowered (A..Z); callers pass sub
// lowered. An empty sub gives 0.
int32_t CountOccurrences(std::string_view text, std::string_view sub);

using TCharSet = std::bitset<256>;
// The bytes from byte position start (from 1) up to, not including, the first byte in charSet;
// atEnd tells that no such byte was found.
std::string ScanUntilChars(std::string_view text, int32_t start, const TCharSet& charSet, bool& atEnd);
// Index of the first string of list that contains text (ignoring case with full Unicode lower
// case unless caseSensitive); -1 when none.
int32_t IndexOfContaining(const std::vector<std::string>& list, std::string_view text, bool caseSensitive);

// ---- Replacing ----

// The fold under which the text searches ignore case: each code point replaced by its full
// lower case, one at a time (so "SS" and "ß" stay different, and lengths may change).
std::string FoldCase(std::string_view text);
// occurrence 0: every occurrence of find replaced (ignoring case with full Unicode lower case
// unless caseSensitive). Otherwise only the occurrence-th match (from 1), searched on A..Z-
// lowered copies unless caseSensitive; fewer matches leave text unchanged. An empty find leaves
// text unchanged.
std::string ReplaceOccurrence(std::string_view text, std::string_view find, std::string_view replacement,
                              bool caseSensitive, int32_t occurrence);
// ReplaceOccurrence into result, giving up as soon as the result passes maxBytes (false, result
// then unfinished), so a replacement much longer than what it replaces never builds more than it
// may keep.
bool ReplaceOccurrenceWithin(std::string_view text, std::string_view find, std::string_view replacement,
                             bool caseSensitive, int32_t occurrence, size_t maxBytes, std::string& result);
// pattern holds one "*": the first span of text that starts with the part before it and ends
// with the part after it is replaced ("(*)" with "" removes the first bracketed part). No "*":
// text unchanged.
std::string ReplaceWildcard(std::string_view text, std::string_view pattern, std::string_view replacement,
                            bool caseSensitive);
// The last extension of fileName (split as platform::ExtensionDot splits it) replaced by
// extension, or extension appended when there is none; extension gets a leading "." when it
// lacks one.
std::string ReplaceExtension(std::string_view fileName, std::string_view extension);
// The last extension of fileName without its dot ("" when none).
std::string ExtractExtNoDot(std::string_view fileName);
// Trailing "." removed, then every byte below 32.
std::string CleanFileName(std::string_view name);
// message without its first "TRegExpr compile: " (any case).
std::string StripRegexErrorPrefix(std::string_view message);

// ---- Characters ----

// U+0300..U+036F.
bool IsCombiningMark(uint32_t codePoint);
TCharSet StrToCharSet(std::string_view text);

// The accent table: each accented or decorated letter (upper case and lower case) to its base
// letter in the same case. BuildAccentTable fills it at start-up; AccentTable builds it on first
// use too, so a reader never sees it half-filled.
using TAccentTable = std::unordered_map<std::string, std::string>;
void BuildAccentTable();
const TAccentTable& AccentTable();

// ---- Conversions ----

// 0 "Rename", 1 "Move", 2 "Copy"; other values throw EArgumentException "Unknown batch mode (%d)".
std::string BatchModeToStr(int32_t mode);
// "rename", "move", "copy" in any A..Z case; others throw EArgumentException
// "Batch mode not recognized (%s)" with the lowered text.
int32_t StrToBatchMode(std::string_view text);
// Item status codes that count as success (100, 115, 122, 125, 127..130).
bool IsStatusOK(int32_t code);
// Success with a note (128, 129, 130).
bool IsStatusOKWithNote(int32_t code);
// "Mono", "Stereo", "2.1", ... "7.1 Surround"; above 8 "<n> Channels"; "" for 0 or less.
std::string AudioChannelsText(int32_t channels);
std::vector<std::string> StringsToArray(const std::vector<std::string>& list);

}  // namespace zelv
