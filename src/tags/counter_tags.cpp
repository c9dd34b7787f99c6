/*
 * Computes the values of the counting and random tags. CounterTagRegistrations ties each tag name
 * to its function, which reads its parameters and writes the finished text into value. Most
 * counters work out start plus step times position afresh for each item, with the position coming
 * from CounterPosition. The folder counter and <rand> instead carry state from one call to the
 * next, so there the order of calls matters. The random generator and the index of issued numbers
 * are static and shared by all parsers.
 */
#include "tags/counter_tags.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <random>
#include <unordered_map>

#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "tags/name_tags.h"
#include "tags/tag_context.h"
#include "tags/tag_numbers.h"
#include "tags/tag_project.h"

namespace zelv {
namespace {

// A parameter that is absent or empty takes the default, so <inc nr::10> keeps the start of 1.
const std::string* NonEmptyParam(const TTagParams& params, size_t i) {
  return i < params.size() && !params[i].empty() ? &params[i] : nullptr;
}

int32_t Int32Param(const TTagParams& params, size_t i, int32_t fallback) {
  const std::string* p = NonEmptyParam(params, i);
  return p ? StrToInt32(*p) : fallback;
}

int64_t Int64Param(const TTagParams& params, size_t i, int64_t fallback) {
  const std::string* p = NonEmptyParam(params, i);
  return p ? StrToInt64(*p) : fallback;
}

// Without a project, numbers are padded and unchecked items are counted.
bool ZeroPadding(const TTagParser& parser) { return parser.Project ? parser.Project->GetIncNrZeroPadding() : true; }
bool SkipUnchecked(const TTagParser& parser) {
  return parser.Project ? parser.Project->GetIncNrSkipUnchecked() : false;
}

int32_t TextWidth(std::string_view text) { return Utf8Length(text); }

// Seeded from the system on first use; SeedTagRandom replaces that seed to make the draws
// repeatable.
std::mt19937_64& Generator() {
  static std::mt19937_64 generator{std::random_device{}()};
  return generator;
}

// Counts calls of Uniform: <rand str:8> adds 8, and <rand:5:5> adds none because it has nothing to
// draw.
std::atomic<uint64_t> gRandomDraws{0};

// Uniform in [low, high].
int64_t Uniform(int64_t low, int64_t high) {
  // low must not be above high, which the distribution requires.
  gRandomDraws.fetch_add(1, std::memory_order_relaxed);
  return std::uniform_int_distribution<int64_t>(low, high)(Generator());
}

std::string UpperHex(uint64_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Digits come out lowest first and are reversed afterwards: 26 gives A, then 1, and so 1A. The
  // loop body runs at least once, so zero gives 0 and not an empty text.
  do {
    out += kDigits[value % 16];
    value /= 16;
  } while (value != 0);
  std::reverse(out.begin(), out.end());
  return out;
}

// The numbers <rand> issued in the batch, indexed for "is it taken" and "the next free one
// upwards" in near-constant time: a batch of 100,000 items drawing from a small range would
// otherwise walk the list once per retry. The parser's Randoms list stays the record (the
// batch runner empties it); the index follows it and rebuilds itself when the list was
// emptied or changed behind its back.
class TRandomIndex {
public:
  void Sync(const TTagParser& parser) {
    const auto& list = parser.Randoms;
    // The index is rebuilt for another parser, a shortened list, or a list whose last indexed
    // entry has changed. Otherwise only the entries appended since the last call are marked.
    if (owner_ != &parser || list.size() < indexed_ || (indexed_ > 0 && list[indexed_ - 1] != last_)) {
      owner_ = &parser;
      indexed_ = 0;
      next_.clear();
    }
    for (; indexed_ < list.size(); ++indexed_) Mark(list[indexed_]);
    last_ = indexed_ > 0 ? list[indexed_ - 1] : std::string();
  }

  void Add(TTagParser& parser, int64_t value) {
    // The list is extended first and Sync then marks the new entry, so a number enters the index
    // by way of the record.
    parser.Randoms.push_back(std::to_string(value));
    Sync(parser);
  }

  bool Used(int64_t value) const { return next_.count(value) != 0; }

  // The smallest number at or above value that is not taken.
  int64_t NextFree(int64_t value) {
    std::vector<int64_t> path;
    // Follows the links until it meets a number that has none. With 3, 4 and 5 taken, the links
    // are 3 to 4, 4 to 5 and 5 to 6, so a search from 3 ends at 6.
    for (auto it = next_.find(value); it != next_.end(); it = next_.find(value)) {
      path.push_back(value);
      value = it->second;
    }
    // Points each number passed straight at the result, so the next search from 3 takes one step
    // instead of three.
    for (const int64_t v : path) next_[v] = value;
    return value;
  }

private:
  void Mark(const std::string& text) {
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Text that is not wholly a number is left out, and so is the largest int64_t, whose successor
    // would overflow. emplace leaves an existing link alone, so marking a number twice does not
    // undo a shortcut.
    if (ec == std::errc() && end == text.data() + text.size() && v < std::numeric_limits<int64_t>::max())
      next_.emplace(v, v + 1);
  }

  // Compared by address to notice a change of parser; not owned.
  const TTagParser* owner_ = nullptr;
  size_t indexed_ = 0;
  std::string last_;
  std::unordered_map<int64_t, int64_t> next_;  // taken number -> a candidate for the next free one
};

TRandomIndex& RandomIndex() {
  static TRandomIndex index;
  return index;
}

// r stepped upwards past taken numbers, wrapping from above max to min, at most as many steps as
// numbers were issued before.
int64_t ResolveRandomCollision(int64_t r, int64_t min, int64_t max, TRandomIndex& index, size_t issued) {
  if (issued == 0 || !index.Used(r)) return r;
  // Every draw lies at or above max here, so the first step wraps to min and stays there.
  if (min > max) return min;
  // Looks upwards from r first and from min only when nothing is free up to max. In 1 to 5 with 4
  // and 5 taken, a draw of 4 finds 6, which is too high, and the search from 1 then gives 1.
  const int64_t free = index.NextFree(r);
  if (free <= max) return free;
  const int64_t wrapped = index.NextFree(min);
  if (wrapped < r) return wrapped;
  // Every number of the range is taken: the steps only go round the range.
  const int64_t span = max - min + 1;
  // With 1 to 3 all taken, 4 numbers issued and a draw of 2, the steps are 4 % 3 = 1 and the
  // result is 1 + (2 - 1 + 1) % 3 = 3. Repeats are accepted from here on.
  const int64_t steps = static_cast<int64_t>(issued % static_cast<uint64_t>(span));
  return min + (r - min + steps) % span;
}

void PlainIncNr(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item) {
  const std::string* first = NonEmptyParam(params, 0);
  // The start is kept as text too, because its length sets a minimum width: a start of 007 writes
  // three digits.
  const std::string startText = first ? *first : "1";
  const int64_t start = StrToInt64(startText);
  const int64_t step = Int64Param(params, 1, 1);
  value = FormatCounterValue(CounterPosition(parser, index, item), start, startText, step,
                             BatchContext().BatchItemCount, ZeroPadding(parser));
}

}  // namespace

// The number is start plus step times position, padded to the wider of the start text and the
// number one step past the batch. A start of 5 with step 1 over 100 items reaches 105, so the
// first item gets 005.
std::string FormatCounterValue(int64_t position, int64_t start, std::string_view startText, int64_t step,
                               uint32_t count, bool zeroPadding) {
  const int64_t value = CheckedMulAdd(start, step, position);
  if (!zeroPadding) return std::to_string(value);
  // The width follows the number one step past the last of the batch, so that <inc nr:1:10>
  // over ten items writes 001 ... 091.
  const int64_t beyondLast = CheckedMulAdd(start, step, count);
  return PadDecimal(value, std::max(TextWidth(startText), DigitCountOf(beyondLast, 10)));
}

// When unchecked items are skipped, the batch's count of checked items before this one replaces
// index. A negative count falls back to index.
int64_t CounterPosition(const TTagParser& parser, int32_t index, const TRenInfo& item) {
  if (SkipUnchecked(parser)) {
    const int32_t before = BatchContext().CheckedItemsBefore(&item);
    if (before >= 0) return before;
  }
  return index;
}

std::string RomanNumeral(int64_t value) {
  // Zero and negative numbers have no numeral and give an empty text, not an error.
  if (value <= 0) return "";
  if (value > kMaxRomanValue)
    throw ETagRangeError("Roman numerals go up to " + std::to_string(kMaxRomanValue) + ", not " +
                         std::to_string(value));
  // Must stay in falling order, with the subtractive pairs in their places, since each entry is
  // used as often as it fits: 1994 becomes M, CM, XC, IV.
  static const struct {
    int64_t value;
    const char* text;
  } kSteps[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
                {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},   {1, "I"}};
  std::string out;
  for (const auto& s : kSteps)
    for (; value >= s.value; value -= s.value) out += s.text;
  return out;
}

// Reads an optional sign, then $ or 0x for hexadecimal, or plain decimal digits: -$1F is -31.
int32_t StrToIntHexOrDecimal(std::string_view text) {
  std::string_view t = text;
  const bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  int base = 10;
  if (!t.empty() && t[0] == '$') {
    base = 16;
    t.remove_prefix(1);
  } else if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  // Held in 64 bits because the magnitude of the lowest int32_t, 2147483648, does not itself fit
  // in 32.
  int64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
  const int64_t v = negative ? -magnitude : magnitude;
  // Refuses a bare sign or prefix, which leaves t empty, and trailing characters, as in 12x, where
  // reading stops early.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return static_cast<int32_t>(v);
}

void TagNumItems(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo&) {
  const int64_t count = BatchContext().BatchItemCount;
  value = params.empty() ? std::to_string(count) : FormatTagInteger(count, params);
}

void TagIncNr(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item) {
  const std::string* first = NonEmptyParam(params, 0);
  // A parameter that begins with an ASCII letter names a project counter; anything else is taken
  // as a start number.
  const char c = first ? (*first)[0] : '\0';
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
    TagNamedCounter(parser, value, params, index, item);
  else
    PlainIncNr(parser, value, params, index, item);
}

// Counts from the project counter's Value in steps of 1. Without a project or a counter of that
// name, the parameters are handled as those of a plain counter.
void TagNamedCounter(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index,
                     TRenInfo& item) {
  TProjectNamedCounter* counter =
      parser.Project && !params.empty() ? parser.Project->FindNamedCounter(params[0]) : nullptr;
  if (!counter) {
    PlainIncNr(parser, value, params, index, item);
    return;
  }
  const int64_t position = CounterPosition(parser, index, item);
  value = FormatCounterValue(position, counter->Value, std::to_string(counter->Value), 1,
                             BatchContext().BatchItemCount, ZeroPadding(parser));
  if (item.Checked) {
    const int64_t given = CheckedAdd(counter->Value, position);
    // RunningValue ends one past the highest number given to a checked item: with Value 5 and
    // position 2, 7 is given and 8 is kept. It is only ever raised here, so evaluating an item
    // twice or in another order does no harm.
    if (given >= counter->RunningValue) counter->RunningValue = CheckedAdd(given, 1);
  }
}

void TagDecNr(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item) {
  const std::string* first = NonEmptyParam(params, 0);
  const std::string startText = first ? *first : "1";
  const int32_t start = StrToInt32(startText);
  const int32_t step = Int32Param(params, 1, 1);
  const uint32_t count = BatchContext().BatchItemCount;
  // Counts from the end of the batch: three items with start 1 and step 1 have 2, 1 and 0 here and
  // are written 3, 2, 1.
  const int64_t fromEnd = int64_t{count} - 1 - CounterPosition(parser, index, item);
  value = FormatCounterValue(fromEnd, start, startText, step, count, ZeroPadding(parser));
}

void TagIncAlpha(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item) {
  const std::string* first = NonEmptyParam(params, 0);
  const std::string startText = first ? *first : "A";
  const int32_t step = Int32Param(params, 1, 1);
  // The first character sets the case for reading the start and for writing the result. startText
  // cannot be empty here, as an empty parameter has become A.
  const bool lowerCase = startText[0] >= 'a' && startText[0] <= 'z';
  const int64_t n = CheckedMulAdd(LettersToNumber(startText, lowerCase), step, CounterPosition(parser, index, item));
  value = NumberToLetters(n, lowerCase);
}

void TagIncHex(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item) {
  const std::string* first = NonEmptyParam(params, 0);
  const std::string startText = first ? *first : "1";
  const int32_t start = StrToIntHexOrDecimal(startText);
  const std::string* second = NonEmptyParam(params, 1);
  const int32_t step = second ? StrToIntHexOrDecimal(*second) : 1;
  const int64_t n = CheckedMulAdd(start, step, CounterPosition(parser, index, item));
  // Negative values are written with a sign, like the decimal counters.
  const uint64_t magnitude = n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string digits = UpperHex(magnitude);
  if (ZeroPadding(parser)) {
    // The width follows the last item itself, not one step past it as in FormatCounterValue: from
    // 1 in steps of 1, 15 items end at F and stay one digit wide, while 16 end at 10 and start at
    // 01.
    const int64_t last = CheckedMulAdd(start, step, int64_t{BatchContext().BatchItemCount} - 1);
    const size_t width = static_cast<size_t>(std::max(TextWidth(startText), DigitCountOf(last, 16)));
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  }
  // The sign goes in front of the padded digits and is not counted in their width.
  value = n < 0 ? "-" + digits : digits;
}

void TagIncRoman(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index,
                 TRenInfo& item) {
  const int32_t start = Int32Param(params, 0, 1);
  const int32_t step = Int32Param(params, 1, 1);
  value = RomanNumeral(CheckedMulAdd(start, step, CounterPosition(parser, index, item)));
}

void TagSwitch(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item) {
  if (params.empty()) {
    value.clear();
    return;
  }
  const int64_t position = CounterPosition(parser, index, item);
  // A negative position would give a negative remainder, and so an index outside params.
  if (position < 0) throw ETagRangeError("Invalid batch position " + std::to_string(position));
  // The parameters repeat in turn: with three of them, position 4 gives 4 % 3 = 1, the second.
  value = params[static_cast<size_t>(position % static_cast<int64_t>(params.size()))];
}

void TagRand(TTagParser& parser, std::string& value, const TTagParams& params, int32_t, TRenInfo&) {
  // The bounds are read as 32-bit numbers but held in 64 bits, so the range sums in
  // ResolveRandomCollision cannot overflow.
  const int64_t min = Int32Param(params, 0, 0);
  const int64_t max = Int32Param(params, 1, std::numeric_limits<int32_t>::max());
  const int64_t low = std::min(min, max), high = std::max(min, max);
  // The upper bound is excluded, except when both bounds are the same number.
  int64_t r = low == high ? low : Uniform(low, high - 1);
  TRandomIndex& index = RandomIndex();
  // The index has to catch up with the list before the collision test, as the list may have been
  // emptied since the last call.
  index.Sync(parser);
  r = ResolveRandomCollision(r, min, max, index, parser.Randoms.size());
  index.Add(parser, r);
  // Padded to the digits of max, whatever the project's padding setting: <rand:1:100> writes 7 as
  // 007.
  value = PadDecimal(r, DigitCountOf(max, 10));
}

void TagRandStr(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo&) {
  int32_t length = Int32Param(params, 0, 8);
  // A negative length means the default of 8, while 0 gives an empty text.
  if (length < 0) length = 8;
  if (length > kMaxRandomStringLength)
    throw ETagRangeError("Random texts are at most " + std::to_string(kMaxRandomStringLength) +
                         " characters long, not " + std::to_string(length));
  value.clear();
  value.reserve(static_cast<size_t>(length));
  // 'a' to 'y': the 25 letters the tag has always drawn from.
  for (int32_t i = 0; i < length; ++i) value += static_cast<char>('a' + Uniform(0, 24));
}

void TagIncNrDir(TTagParser& parser, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  const std::string* first = NonEmptyParam(params, 0);
  const std::string startText = first ? *first : "1";
  const int32_t start = StrToInt32(startText);
  const int32_t step = Int32Param(params, 1, 1);
  int64_t number = 0;
  // When unchecked items are skipped, such an item gets 0 and does not move its folder's counter.
  if (item.Checked || !SkipUnchecked(parser)) {
    // Keyed by the exact folder: on Linux /a/X and /a/x are two folders with two counters.
    auto [it, added] = BatchContext().IncNrDirCounters.try_emplace(item.Path, start);
    // The first item of a folder takes start itself and each later call adds step, so evaluating
    // the tag twice for one item advances the counter twice.
    if (!added) it->second = CheckedAdd(it->second, step);
    number = it->second;
  }
  if (!ZeroPadding(parser)) {
    value = std::to_string(number);
    return;
  }
  const int64_t inFolder = NeedFolderCount(item, item.IsFile);
  // The width follows the last number of the folder: start 1, step 5 and three items end at 11, so
  // they are written 01, 06, 11.
  const int64_t last = CheckedMulAdd(start, step, inFolder - 1);
  value = PadDecimal(number, std::max(TextWidth(startText), DigitCountOf(last, 10)));
}

// Restarts the generator only; numbers already issued stay in the parser's list and are still
// avoided.
void SeedTagRandom(uint64_t seed) { Generator().seed(seed); }

uint64_t TagRandomDraws() { return gRandomDraws.load(std::memory_order_relaxed); }

std::vector<TTagRegistration> CounterTagRegistrations() {
  // The names stand in the order in which the functions read their parameters, start at 0 and step
  // at 1.
  const std::vector<std::string> startStep{"start", "step"};
  return {
      {"num items", TagNumItems, true, true, {"pad"}, 0},
      {"inc nr", TagIncNr, true, false, startStep, 0},
      {"dec nr", TagDecNr, true, false, startStep, 0},
      {"inc alpha", TagIncAlpha, true, false, startStep, 0},
      {"inc hex", TagIncHex, true, false, startStep, 0},
      {"inc roman", TagIncRoman, true, false, startStep, 0},
      {"switch", TagSwitch, false, false, {"a", "b", "c", "d", "e", "f", "g"}, kAllLiteral},
      {"rand", TagRand, false, false, {"min", "max"}, 0},
      {"rand str", TagRandStr, true, false, {"length"}, 0},
      {"inc nrdir", TagIncNrDir, true, false, startStep, 0},
  };
}

}  // namespace zelv
