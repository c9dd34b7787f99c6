/*
 * Compares, parses, searches and rewrites UTF-8 text with free functions that keep no state
 * between calls. Natural ordering rests on NaturalCompare, which the sorting functions call
 * through an index sort. Searches ignore case in one of two ways: TFoldedText lowers by Unicode
 * and maps matches back to the original, while the simpler ones lower ASCII letters and use byte
 * offsets directly. Search positions count from 1 with 0 for no match, in code points for
 * ResolveTextPosition and ResolvePositionFromEnd but in bytes for PosFrom and PosCase. Number
 * parsing has Try forms that report failure and StrToInt32, which throws.
 */
#include "core/text_utils.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/merge_sort.h"
#include "core/regex.h"
#include "core/utf8.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace zelv {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The digit run starting at start as a number; false for 20 or more digits or a value past int64.
bool ReadDigitRun(std::string_view text, size_t start, int64_t& value, size_t& end) {
  end = start;
  while (end < text.size() && IsDigit(text[end])) ++end;
  // Nineteen digits can still pass the int64 maximum, 9223372036854775807; from_chars reports that
  // as out of range. Leading zeros count towards the limit of digits.
  if (end - start >= 20) return false;
  const auto result = std::from_chars(text.data() + start, text.data() + end, value);
  return result.ec == std::errc();
}

[[noreturn]] void ThrowNotInteger(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

// Narrows a computed position; the error quotes the source text the user typed, not the computed
// value.
int32_t CheckedInt32(int64_t value, std::string_view source) {
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    ThrowNotInteger(source);
  return static_cast<int32_t>(value);
}

// Text lowered code point by code point with full Unicode case mapping, remembering for every
// byte of the result which code point of the original it came from. Searching the folded text
// then gives positions in the original even where a lower case is longer or shorter than its
// letter ("İ" lowers to two code points).
struct TFoldedText {
  std::string Text;
  std::vector<uint32_t> Origin;   // per byte of Text: index (from 0) of the original code point
  std::vector<size_t> CodePoints;  // byte offset of each original code point, plus the end

  // Text and Origin grow in step, one Origin entry per folded byte. For "İx" the original takes 2
  // + 1 bytes and the folded text 3 + 1, so Origin is {0, 0, 0, 1} and CodePoints is {0, 2, 3}.
  explicit TFoldedText(std::string_view original) {
    Text.reserve(original.size());
    Origin.reserve(original.size());
    uint32_t index = 0;
    for (size_t pos = 0; pos < original.size(); ++index) {
      CodePoints.push_back(pos);
      const auto b = static_cast<unsigned char>(original[pos]);
      if (b < 0x80) {
        Text += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
        Origin.push_back(index);
        ++pos;
        continue;
      }
      const char32_t cp = NextCodePoint(original, pos);
      const std::string lower = LowerCodePoint(cp);
      Text += lower;
      Origin.insert(Origin.end(), lower.size(), index);
    }
    // The extra end entry lets callers read CodePoints[last + 1] even when a match touches the
    // final code point.
    CodePoints.push_back(original.size());
  }

  // The first byte of Text that comes from original code point index or a later one.
  size_t FoldedStartOf(uint32_t index) const {
    // Origin never decreases, so a binary search works. An index past the last code point gives
    // Text.size(), from which Find reports no match.
    return static_cast<size_t>(std::lower_bound(Origin.begin(), Origin.end(), index) - Origin.begin());
  }

  // Finds needle (already folded) from byte from of Text; on success gives the original code
  // points (from 0) of the first and the last byte of the match.
  bool Find(const std::string& needle, size_t from, uint32_t& first, uint32_t& last) const {
    // An empty needle has no last byte: needle.size() - 1 below would wrap around.
    if (needle.empty() || from > Text.size()) return false;
    const size_t at = Text.find(needle, from);
    if (at == std::string::npos) return false;
    first = Origin[at];
    // A match may end inside the folded bytes of one original character; last then still names
    // that whole character.
    last = Origin[at + needle.size() - 1];
    return true;
  }
};


// value all digits: the number form shared by the text and expression positions.
int32_t NumberPosition(std::string_view value, int32_t s, bool before) {
  // With before set, the number is passed through as a count. Otherwise it is a position counted
  // from s: 3 with s = 5 gives 7.
  const int32_t n = StrToInt32(value);
  if (before) return n;
  // The sum is made in 64 bits, so a large number reaches the range check instead of overflowing.
  return CheckedInt32(static_cast<int64_t>(n) + s - 1, value);
}

}  // namespace

// Gives a needle the same folding as the searched text, which TFoldedText::Find requires.
std::string FoldCase(std::string_view text) { return TFoldedText(text).Text; }

// Byte-wise with a..z folded to A..Z; a text that is a prefix of the other comes first.
int32_t CompareTextIgnoringCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes of non-ASCII characters sort after all ASCII. Folding upwards
    // also puts "_" after the letters.
    const auto ca = static_cast<unsigned char>(UpperAscii(a[i]));
    const auto cb = static_cast<unsigned char>(UpperAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}


// ---- Comparison and numbering ----

int32_t NaturalCompare(std::string_view a, std::string_view b) {
  // Names of one folder mostly differ first inside numbers of one width ("IMG_0041" and
  // "IMG_0042"): after identical bytes, two digit runs of the same length compare as their first
  // differing digits do, whether as numbers or, past 19 digits, as text. Everything else takes
  // the full rule below.
  const size_t n = std::min(a.size(), b.size());
  size_t m = 0;
  while (m < n && a[m] == b[m]) ++m;
  if (m < n && IsDigit(a[m]) && IsDigit(b[m])) {
    // The digits before m are identical in both texts, so equal run ends mean runs of equal
    // length. For "IMG_0041" and "IMG_0042", m is 7 and both runs end at 8, so '1' against '2'
    // decides. "file9" and "file10" end at 5 and 6 and go on to the loop.
    size_t ea = m + 1, eb = m + 1;
    while (ea < a.size() && IsDigit(a[ea])) ++ea;
    while (eb < b.size() && IsDigit(b[eb])) ++eb;
    if (ea == eb) return a[m] < b[m] ? -1 : 1;
  }
  // The tail comparison of equal numbers repeats the whole rule on the rests; a loop instead of
  // recursion keeps long texts full of numbers from using stack.
  for (;;) {
    const size_t da = std::find_if(a.begin(), a.end(), IsDigit) - a.begin();
    const size_t db = std::find_if(b.begin(), b.end(), IsDigit) - b.begin();
    // Numbers count only when both texts have their first digit at the same place after identical
    // bytes; otherwise the rests compare as plain text.
    if (da == a.size() || da != db || a.substr(0, da) != b.substr(0, db)) return CompareTextIgnoringCase(a, b);
    int64_t na = 0, nb = 0;
    size_t ea = 0, eb = 0;
    // A run too long for int64 makes the whole rest compare as text rather than by a truncated
    // number.
    if (!ReadDigitRun(a, da, na, ea) || !ReadDigitRun(b, db, nb, eb)) return CompareTextIgnoringCase(a, b);
    if (na != nb) return na < nb ? -1 : 1;
    // Equal values may have different widths, so each text drops its own run. "a01" and "a1" both
    // leave an empty rest and compare as equal.
    a = a.substr(ea);
    b = b.substr(eb);
  }
}

int32_t NaturalCompareStrings(const std::vector<std::string>& list, int32_t index1, int32_t index2) {
  // A negative index becomes a huge size_t, so at() throws for it just as for one past the end.
  return NaturalCompare(list.at(static_cast<size_t>(index1)), list.at(static_cast<size_t>(index2)));
}

// Sorts indices instead of strings: entry k of the result is the index in list of the string that
// belongs at place k.
std::vector<uint32_t> NaturalOrder(const std::vector<std::string>& list) {
  std::vector<uint32_t> order(list.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  // A large folder's names are sorted on up to four threads: the sort is most of what listing
  // the folder costs after the system's part.
  constexpr size_t kPerPart = 8192;
  // Parts double while cores and names suffice: two parts need 2 cores and 16384 names, four need
  // 4 cores and 32768 names.
  size_t parts = 1;
  const size_t cores = platform::ProcessorCount();
  while (parts < 4 && parts * 2 <= cores && order.size() >= parts * 2 * kPerPart) parts *= 2;
  // The comparison may run on several threads at once, so it must only read the list. Stability
  // keeps names that compare equal, such as "a01" and "a1", in their given order.
  MergeSortStableParallel(
      order, [&list](uint32_t a, uint32_t b) { return NaturalCompare(list[a], list[b]); }, parts);
  return order;
}

void NaturalSortStrings(std::vector<std::string>& list) {
  // NaturalOrder holds 32-bit indices, so a list too long for them is sorted directly.
  if (list.size() >= UINT32_MAX) {
    MergeSortStable(list, [](const std::string& a, const std::string& b) { return NaturalCompare(a, b); });
    return;
  }
  std::vector<std::string> sorted;
  sorted.reserve(list.size());
  // Each index occurs exactly once in the order, so no string is moved from twice.
  for (const uint32_t i : NaturalOrder(list)) sorted.push_back(std::move(list[i]));
  list.swap(sorted);
}

std::string NumberToLetters(int64_t n, bool lowerCase) {
  const char base = lowerCase ? 'a' : 'A';
  std::string out;
  while (n > 0) {
    // There is no zero digit, so each step first shifts 1..26 to 0..25. For 28: 27 % 26 = 1 gives
    // B and leaves 1, then 0 gives A; reversed, that is "AB". Zero and negative numbers give an
    // empty text.
    --n;
    out += static_cast<char>(base + n % 26);
    n /= 26;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

int32_t LettersToNumber(std::string_view letters, bool lowerCase) {
  const int64_t offset = lowerCase ? 97 : 65;
  int64_t value = 0;
  for (const char c : letters) {
    // Other characters are skipped, so a text without letters gives 0. "AB" in upper case reads as
    // 1 * 26 + 2 = 28, the reverse of NumberToLetters.
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) continue;
    value = value * 26 + (c - offset + 1);
    // Checked after each letter, so the 64-bit value can't overflow however long the text is.
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
      throw EConvertError("'" + std::string(letters) + "' is too large for a letter counter");
  }
  return static_cast<int32_t>(value);
}

int32_t DigitCount(uint32_t value, int32_t base) {
  // A base of 1 would loop forever below and a base of 0 would divide by zero.
  if (base < 2) throw EArgumentException("Invalid number base (" + std::to_string(base) + ")");
  // Starting at 1 gives zero its one digit; 255 in base 16 divides once, to 15, and counts 2.
  int32_t count = 1;
  while (value >= static_cast<uint32_t>(base)) {
    value /= static_cast<uint32_t>(base);
    ++count;
  }
  return count;
}

bool IsAllDigits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit); }

// Greedy matching suffices: taking the earliest fitting byte never rules out a later one. "ace" is
// found in "abcde", and an empty query in every text. Case matters.
bool IsSubsequence(std::string_view text, std::string_view query) {
  size_t q = 0;
  for (size_t i = 0; i < text.size() && q < query.size(); ++i)
    if (text[i] == query[q]) ++q;
  return q == query.size();
}

// Strips control characters as well as spaces. The unsigned casts keep bytes above 127 from
// looking negative and being trimmed. The result is a view into the caller's text and must not
// outlive it.
std::string_view TrimBlankBytes(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// ---- Numbers ----

bool TryStrToInt32(std::string_view text, int32_t& value) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits[0] == '-';
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (!IsAllDigits(digits)) return false;
  int64_t result = 0;
  for (const char c : digits) {
    result = result * 10 + (c - '0');
    // One more than the maximum is let through because "-2147483648" is valid; the check after
    // negation refuses it without the minus sign. Stopping here also keeps result far from
    // overflowing.
    if (result > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
  }
  if (negative) result = -result;
  if (result > std::numeric_limits<int32_t>::max()) return false;
  value = static_cast<int32_t>(result);
  return true;
}

TIntParse TryStrToInt64(std::string_view text, int64_t& value) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits[0] == '-';
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (!IsAllDigits(digits)) return TIntParse::NotInteger;
  // Accumulate negatively so that the most negative value reads too.
  int64_t result = 0;
  for (const char c : digits) {
    if (__builtin_mul_overflow(result, int64_t{10}, &result) ||
        __builtin_sub_overflow(result, int64_t{c - '0'}, &result))
      return TIntParse::Overflow;
  }
  if (!negative) {
    // "9223372036854775808" without a minus sign accumulates to the int64 minimum, which has no
    // positive counterpart to negate to.
    if (result == std::numeric_limits<int64_t>::min()) return TIntParse::Overflow;
    result = -result;
  }
  value = result;
  return TIntParse::Ok;
}

int32_t StrToInt32(std::string_view text) {
  int32_t value = 0;
  if (!TryStrToInt32(text, value)) ThrowNotInteger(text);
  return value;
}

// ---- Positions and search ----

int32_t ResolveTextPosition(std::string_view name, std::string_view value, int32_t start, bool before) {
  const int32_t s = std::max(start, 1);
  if (IsAllDigits(value)) return NumberPosition(value, s, before);
  // Quotes are stripped only from two or more characters, so a lone quote mark is searched for
  // literally.
  const std::string text = Utf8Length(value) >= 2 ? UnquoteText(value) : std::string(value);
  const TFoldedText folded(name);
  uint32_t first = 0, last = 0;
  // The search starts at the folded bytes of character s. An empty needle fails in Find and so
  // also ends as 0.
  if (!folded.Find(FoldCase(text), folded.FoldedStartOf(static_cast<uint32_t>(s - 1)), first, last)) return 0;
  const int32_t p = static_cast<int32_t>(first) + 1;
  // Counts the characters between s and the match: "-" in "abc-def" with s = 1 gives 3 here and 5
  // below. A match right at s gives 0, the same as no match.
  if (before) return p - s;
  // Just after the last original character the match touches; with plain letters this is
  // p + the length of the text.
  return static_cast<int32_t>(last) + 2;
}

int32_t ResolveRegexPosition(std::string_view name, std::string_view value, int32_t start, bool before) {
  const int32_t s = std::max(start, 1);
  if (IsAllDigits(value)) return NumberPosition(value, s, before);
  const std::string expression = UnquoteText(value);
  if (expression.empty()) return 0;
  // Clamped so that substr can't throw when the start lies past the end of the name.
  const size_t from = std::min(static_cast<size_t>(s) - 1, name.size());
  TRegex regex(expression, true);
  if (!regex.Exec(std::string(name.substr(from)))) return 0;
  const int32_t m = regex.MatchPos(0);
  return before ? m - 1 : m + regex.MatchLen(0);
}

int32_t ResolvePositionFromEnd(std::string_view name, std::string_view value, int32_t length, bool before) {
  if (IsAllDigits(value)) {
    const int32_t n = StrToInt32(value);
    if (before) return n;
    // Counts back from the end: 3 in a length of 10 gives 8.
    return CheckedInt32(static_cast<int64_t>(length) - n + 1, value);
  }
  const std::string text = Utf8Length(value) >= 2 ? UnquoteText(value) : std::string(value);
  if (text.empty()) return 0;
  // Byte offsets of the characters, so the backward scan can step by whole characters through
  // UTF-8.
  std::vector<size_t> starts;
  for (size_t pos = 0; pos < name.size(); pos += CodePointSize(name, pos)) starts.push_back(pos);
  const int32_t last = std::min(length, static_cast<int32_t>(starts.size()));
  // Going backwards finds the last occurrence first, and the comparison is exact in case. For "-"
  // in "abc-def" with length 7, p is 4, which gives 3 with before set and 4 otherwise.
  for (int32_t p = last; p >= 1; --p) {
    const size_t at = starts[static_cast<size_t>(p) - 1];
    if (at + text.size() <= name.size() && name.compare(at, text.size(), text) == 0)
      return before ? length - p : p;
  }
  return 0;
}

std::string UnquoteText(std::string_view text) {
  // A lone quote mark is its own front and back, so it unquotes to an empty text. Mismatched
  // quotes stay as they are.
  if (!text.empty() && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
    return std::string(text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view());
  return std::string(text);
}

// The byte at offset itself is included in the search; an offset outside the text gives 0.
int32_t PosFrom(std::string_view text, char c, int32_t offset) {
  if (offset < 1 || static_cast<size_t>(offset) > text.size()) return 0;
  const size_t at = text.find(c, static_cast<size_t>(offset) - 1);
  return at == std::string_view::npos ? 0 : static_cast<int32_t>(at) + 1;
}

int32_t PosCase(std::string_view sub, std::string_view text, bool caseSensitive, int32_t offset) {
  // An empty sub counts as not found, whereas find would report it at the offset.
  if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > text.size()) return 0;
  size_t at;
  if (caseSensitive)
    at = text.find(sub, static_cast<size_t>(offset) - 1);
  else
    at = LowerCaseAscii(text).find(LowerCaseAscii(sub), static_cast<size_t>(offset) - 1);
  return at == std::string::npos ? 0 : static_cast<int32_t>(at) + 1;
}

int32_t CountOccurrences(std::string_view text, std::string_view sub) {
  if (sub.empty()) return 0;
  // Only the text is lowered, so sub must be given in lower case.
  const std::string lowered = LowerCaseAscii(text);
  int32_t count = 0;
  // Resumes after each hit, so overlaps don't count: "aa" occurs once in "aaa".
  for (size_t at = lowered.find(sub); at != std::string::npos; at = lowered.find(sub, at + sub.size())) ++count;
  return count;
}

std::string ScanUntilChars(std::string_view text, int32_t start, const TCharSet& charSet, bool& atEnd) {
  // A start below 1 reads from the beginning; one past the end gives an empty text with atEnd set.
  const size_t from = std::min(static_cast<size_t>(std::max(start, 1)) - 1, text.size());
  for (size_t i = from; i < text.size(); ++i) {
    if (charSet.test(static_cast<unsigned char>(text[i]))) {
      atEnd = false;
      // The stopping character is left out of the result; atEnd tells the caller whether there was
      // one.
      return std::string(text.substr(from, i - from));
    }
  }
  atEnd = true;
  return std::string(text.substr(from));
}

int32_t IndexOfContaining(const std::vector<std::string>& list, std::string_view text, bool caseSensitive) {
  // Lowered once here, while the entries are lowered as they are reached. An empty text is
  // contained in the first entry, so it gives 0 for a non-empty list.
  const std::string needle = caseSensitive ? std::string(text) : Utf8LowerCase(text);
  for (size_t i = 0; i < list.size(); ++i) {
    const bool found = caseSensitive ? list[i].find(needle) != std::string::npos
                                     : Utf8LowerCase(list[i]).find(needle) != std::string::npos;
    if (found) return static_cast<int32_t>(i);
  }
  return -1;
}

// ---- Replacing ----

bool ReplaceOccurrenceWithin(std::string_view text, std::string_view find, std::string_view replacement,
                             bool caseSensitive, int32_t occurrence, size_t maxBytes, std::string& result) {
  // Cleared before the inputs are read, so none of the views may point into result.
  result.clear();
  // An empty find would match everywhere without moving on; there is nothing to replace.
  if (find.empty() || occurrence < 0) {
    result = text;
    return result.size() <= maxBytes;
  }
  if (occurrence == 0 && caseSensitive) {
    size_t copied = 0;
    for (size_t at = text.find(find); at != std::string_view::npos; at = text.find(find, copied)) {
      result.append(text.substr(copied, at - copied));
      result.append(replacement);
      // Checked after each replacement, so an oversized result stops early. On false, result holds
      // only a partial text.
      if (result.size() > maxBytes) return false;
      // The search goes on in the original text after the match, so inserted text is never matched
      // again.
      copied = at + find.size();
    }
    result.append(text.substr(copied));
    return result.size() <= maxBytes;
  }
  if (occurrence == 0) {
    const TFoldedText folded(text);
    const std::string needle = FoldCase(find);
    size_t copied = 0;
    size_t from = 0;
    uint32_t first = 0, last = 0;
    while (folded.Find(needle, from, first, last)) {
      const size_t begin = folded.CodePoints[first];
      result.append(text.substr(copied, begin - copied));
      result.append(replacement);
      if (result.size() > maxBytes) return false;
      // A partly matched character is replaced whole. Finding "i" in "aİb" matches one folded byte
      // of "İ"; copied moves to byte 3 of the original and from to folded byte 4, past the rest of
      // the folded "İ".
      copied = folded.CodePoints[last + 1];
      from = folded.FoldedStartOf(last + 1);
    }
    result.append(text.substr(copied));
    return result.size() <= maxBytes;
  }
  // Offsets found in haystack are used on text itself, which works only because ASCII lowering
  // keeps every byte in place.
  const std::string haystack = caseSensitive ? std::string(text) : LowerCaseAscii(text);
  const std::string needle = caseSensitive ? std::string(find) : LowerCaseAscii(find);
  int32_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) {
    if (++n == occurrence) {
      result.append(text.substr(0, at));
      result.append(replacement);
      result.append(text.substr(at + find.size()));
      return result.size() <= maxBytes;
    }
  }
  // Fewer matches than the wanted occurrence leave the text unchanged.
  result = text;
  return result.size() <= maxBytes;
}

std::string ReplaceOccurrence(std::string_view text, std::string_view find, std::string_view replacement,
                              bool caseSensitive, int32_t occurrence) {
  std::string result;
  // With npos as the limit the size check can't fail, so the returned flag is ignored.
  ReplaceOccurrenceWithin(text, find, replacement, caseSensitive, occurrence, std::string::npos, result);
  return result;
}

std::string ReplaceWildcard(std::string_view text, std::string_view pattern, std::string_view replacement,
                            bool caseSensitive) {
  // Only the first star is a wildcard; a later one belongs to tail and is matched literally.
  const size_t star = pattern.find('*');
  if (star == std::string_view::npos) return std::string(text);
  const std::string_view head = pattern.substr(0, star);
  const std::string_view tail = pattern.substr(star + 1);
  const int32_t s = head.empty() ? 1 : PosCase(head, text, caseSensitive, 1);
  if (s <= 0) return std::string(text);
  // The tail is searched from just after the head, so the shortest span goes. "(*)" replaced by
  // nothing in "IMG (12).jpg" has s = 5 and e = 8, which leaves "IMG .jpg". An empty tail reaches
  // to the end.
  const int32_t e = tail.empty() ? static_cast<int32_t>(text.size()) + 1
                                 : PosCase(tail, text, caseSensitive, s + static_cast<int32_t>(head.size()));
  if (e <= 0) return std::string(text);
  const size_t from = static_cast<size_t>(s) - 1;
  const size_t to = std::min(static_cast<size_t>(e) - 1 + tail.size(), text.size());
  std::string result(text.substr(0, from));
  result.append(replacement);
  result.append(text.substr(to));
  return result;
}

std::string ReplaceExtension(std::string_view fileName, std::string_view extension) {
  std::string ext(extension);
  if (ext.empty() || ext[0] != '.') ext.insert(0, ".");
  // ExtensionDot also serves ExtractExtNoDot, so both agree on where an extension begins. Without
  // one, ext is appended to the whole name.
  const size_t dot = platform::ExtensionDot(fileName);
  return std::string(fileName.substr(0, dot == std::string_view::npos ? fileName.size() : dot)) + ext;
}

std::string ExtractExtNoDot(std::string_view fileName) {
  const size_t dot = platform::ExtensionDot(fileName);
  return dot == std::string_view::npos ? std::string() : std::string(fileName.substr(dot + 1));
}

std::string CleanFileName(std::string_view name) {
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  std::string out;
  out.reserve(name.size());
  // Drops control bytes below 32. The cast keeps UTF-8 bytes above 127, which could be negative as
  // plain char.
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= 32) out += c;
  return out;
}

std::string StripRegexErrorPrefix(std::string_view message) {
  static constexpr std::string_view kPrefix = "tregexpr compile: ";
  std::string out(message);
  // Matched at any place and in any case, but only the first occurrence is erased.
  const size_t at = LowerCaseAscii(message).find(kPrefix);
  if (at != std::string::npos) out.erase(at, kPrefix.size());
  return out;
}

// ---- Characters ----

bool IsCombiningMark(uint32_t codePoint) { return codePoint >= 768 && codePoint < 880; }

// The set holds bytes, so a non-ASCII character enters as its separate UTF-8 bytes, and
// ScanUntilChars stops at any of them.
TCharSet StrToCharSet(std::string_view text) {
  TCharSet set;
  for (const char c : text) set.set(static_cast<unsigned char>(c));
  return set;
}

// ---- Conversions ----

std::string BatchModeToStr(int32_t mode) {
  switch (mode) {
    case 0: return "Rename";
    case 1: return "Move";
    case 2: return "Copy";
  }
  throw EArgumentException("Unknown batch mode (" + std::to_string(mode) + ")");
}

int32_t StrToBatchMode(std::string_view text) {
  // Accepts the names BatchModeToStr writes, in any case; both functions must keep the same
  // numbering.
  const std::string lowered = LowerCaseAscii(text);
  if (lowered == "rename") return 0;
  if (lowered == "move") return 1;
  if (lowered == "copy") return 2;
  throw EArgumentException("Batch mode not recognized (" + lowered + ")");
}

bool IsStatusOK(int32_t code) {
  switch (code) {
    case 100: case 115: case 122: case 125: case 127: case 128: case 129: case 130: return true;
  }
  return false;
}

// These codes also pass IsStatusOK, so a caller that tells them apart must test here as well.
bool IsStatusOKWithNote(int32_t code) { return code >= 128 && code <= 130; }

std::string AudioChannelsText(int32_t channels) {
  static const char* const kNames[] = {"Mono", "Stereo", "2.1", "Quad", "4.1", "5.1 Surround", "6.1 Surround",
                                       "7.1 Surround"};
  if (channels <= 0) return {};
  // The table is indexed by count minus one and needs all eight entries: 6 channels give "5.1
  // Surround", while 9 give "9 Channels".
  if (channels <= 8) return kNames[channels - 1];
  return std::to_string(channels) + " Channels";
}

std::vector<std::string> StringsToArray(const std::vector<std::string>& list) { return list; }

}  // namespace zelv
