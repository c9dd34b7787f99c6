#include "methods/remove_method.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core/lang.h"
#include "core/regex.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "methods/work_text.h"
#include "tags/prepared_tags.h"
#include "tags/tag_sort.h"

namespace zelv {

namespace {

constexpr std::array<const char*, 10> kRemoveTypes = {"position",     "pattern",   "diacritics", "wordchars",
                                                       "nonwordchars", "uppercase", "lowercase",  "charlist",
                                                       "numbers",      "notnumbers"};
constexpr std::array<const char*, 3> kLocations = {"anywhere", "start", "end"};

// One code point of text as it is written (an invalid byte stays that byte).
struct TChar {
  char32_t CodePoint;
  std::string_view Bytes;
};

template <typename F>
void ForEachChar(std::string_view text, F&& visit) {
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const char32_t cp = NextCodePoint(text, pos);
    visit(TChar{cp, text.substr(start, pos - start)});
  }
}

// The byte length of the start of text that equals find (ignoring case unless caseSensitive);
// 0 when text does not start with it. Ignoring case, the matched text can be longer or shorter
// than find ("STRASSE" and "straße" are not the same length), so the length is taken from text.
size_t MatchedPrefix(std::string_view text, std::string_view find, bool caseSensitive) {
  if (caseSensitive) return text.substr(0, find.size()) == find ? find.size() : 0;
  const std::string folded = FoldCase(find);
  std::string seen;
  size_t pos = 0;
  while (pos < text.size() && seen.size() < folded.size()) {
    seen += LowerCodePoint(NextCodePoint(text, pos));
    if (folded.compare(0, seen.size(), seen) != 0) return 0;
  }
  return seen == folded ? pos : 0;
}

// As MatchedPrefix, at the end of text.
size_t MatchedSuffix(std::string_view text, std::string_view find, bool caseSensitive) {
  if (caseSensitive)
    return text.size() >= find.size() && text.substr(text.size() - find.size()) == find ? find.size() : 0;
  const std::string folded = FoldCase(find);
  std::vector<size_t> starts;
  for (size_t pos = 0; pos < text.size(); pos += CodePointSize(text, pos)) starts.push_back(pos);
  std::string seen;
  for (auto it = starts.rbegin(); it != starts.rend() && seen.size() < folded.size(); ++it) {
    size_t pos = *it;
    seen.insert(0, LowerCodePoint(NextCodePoint(text, pos)));
    if (folded.compare(folded.size() - std::min(seen.size(), folded.size()), std::string::npos, seen) != 0) return 0;
    if (seen == folded) return text.size() - *it;
  }
  return 0;
}

// Inside a character class only punctuation can be special ("]", "\", "^", "-", "["); an escaped
// ASCII punctuation character always stands for itself, letters and digits must stay unescaped.
std::string EscapeForClass(const std::string& chars) {
  std::string out;
  for (const char c : chars) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80 && b > 0x20 && !std::isalnum(b)) out += '\\';
    out += c;
  }
  return out;
}

// Whether the expression ends in one of chars that is not escaped by a backslash.
bool EndsInUnescaped(const std::string& expression, std::string_view chars) {
  if (expression.empty() || chars.find(expression.back()) == std::string_view::npos) return false;
  size_t backslashes = 0;
  for (size_t i = expression.size() - 1; i > 0 && expression[i - 1] == '\\'; --i) ++backslashes;
  return backslashes % 2 == 0;
}

// Deletes count units from position start (from 1) of text: characters, or bytes widened to the
// characters they touch. A start outside 1..length+1 deletes nothing; a negative count, or one
// past the end, deletes to the end.
std::string DeleteSpan(const std::string& text, int64_t start, int64_t count, bool bytes) {
  const int64_t length = bytes ? static_cast<int64_t>(text.size()) : Utf8Length(text);
  if (start < 1 || start > length + 1 || count == 0) return text;
  const int64_t end = (count < 0 || start + count > length + 1) ? length + 1 : start + count;
  size_t first = 0, last = 0;
  if (!bytes) {
    first = Utf8ByteOffset(text, static_cast<int32_t>(start));
    last = Utf8ByteOffset(text, static_cast<int32_t>(end));
  } else {
    first = static_cast<size_t>(start) - 1;
    last = static_cast<size_t>(end) - 1;
    if (first < text.size()) first = Utf8ByteOffset(text, Utf8PositionOfByte(text, first));
    if (last < text.size()) {
      const size_t lastStart = Utf8ByteOffset(text, Utf8PositionOfByte(text, last));
      if (lastStart != last) last = lastStart + CodePointSize(text, lastStart);
    }
  }
  std::string out = text;
  if (last > first) out.erase(first, last - first);
  return out;
}

std::string RemoveDiacritics(std::string_view text) {
  const TAccentTable& accents = AccentTable();
  std::string out;
  ForEachChar(text, [&](const TChar& c) {
    if (IsCombiningMark(c.CodePoint)) return;
    const auto it = accents.find(std::string(c.Bytes));
    out += it != accents.end() ? std::string_view(it->second) : c.Bytes;
  });
  return out;
}

// Drops upper-case (or lower-case) characters; a combining mark goes with the character before.
std::string RemoveCase(std::string_view text, bool upper) {
  std::string out;
  bool dropped = false;
  ForEachChar(text, [&](const TChar& c) {
    if (!IsCombiningMark(c.CodePoint)) {
      std::string self;
      AppendCodePoint(self, c.CodePoint);  // an invalid byte compares as U+FFFD, which has no case
      dropped = (upper ? LowerCodePoint(c.CodePoint) : UpperCodePoint(c.CodePoint)) != self;
    }
    if (!dropped) out += c.Bytes;
  });
  return out;
}

}  // namespace

std::string RemoveTypeToStr(uint8_t value) {
  return value < kRemoveTypes.size() ? kRemoveTypes[value] : kRemoveTypes[rtPosition];
}

uint8_t StrToRemoveType(const std::string& text) {
  const std::string lower = LowerCaseAscii(text);
  for (size_t i = 0; i < kRemoveTypes.size(); ++i)
    if (lower == kRemoveTypes[i]) return static_cast<uint8_t>(i);
  return rtPosition;
}

std::string RemoveLocationToStr(uint8_t value) {
  return value < kLocations.size() ? kLocations[value] : kLocations[rlAnywhere];
}

uint8_t StrToRemoveLocation(const std::string& text) {
  const std::string lower = LowerCaseAscii(text);
  for (size_t i = 0; i < kLocations.size(); ++i)
    if (lower == kLocations[i]) return static_cast<uint8_t>(i);
  return rlAnywhere;
}

std::string TBatchMethodRemove::GetCaption() const { return Lang(TLangId::methodname_remove); }

std::string TBatchMethodRemove::BuildExpression() const {
  std::string expression;
  switch (RemoveType) {
    case rtPattern: expression = Pattern; break;
    case rtWordChars: expression = "[^\\W" + EscapeForClass(CharExceptions) + "]"; break;
    case rtNonWordChars: expression = "[^\\w" + EscapeForClass(CharExceptions) + "]"; break;
    case rtNumbers: expression = "[^\\D" + EscapeForClass(CharExceptions) + "]"; break;
    case rtNotNumbers: expression = "[^\\d" + EscapeForClass(CharExceptions) + "]"; break;
    default: return {};
  }
  if ((Location != rlStart && Location != rlEnd) || expression.empty()) return expression;
  // The user's own anchor gives way to the one added here, which stands outside the repetition.
  if (Location == rlStart && expression.front() == '^') expression.erase(0, 1);
  if (Location == rlEnd && EndsInUnescaped(expression, "$")) expression.pop_back();
  // The user's expression is grouped, so that the repetition and the anchor apply to all of it
  // ("ab" must not become "^ab+", "a|b" not "^a|b+"). An expression that already ends in a
  // quantifier is not repeated again: a repeated quantified group can backtrack without end.
  std::string decorated = "(?:" + expression + ")";
  if (!EndsInUnescaped(expression, "*+?}")) decorated += '+';
  return Location == rlStart ? "^" + decorated : decorated + "$";
}

void TBatchMethodRemove::Apply(const TRenInfoList& items, bool /*testMode*/) {
  if (RemoveType == rtPattern && !RegularExpressions) {
    ApplyPlainPattern(items);
    return;
  }
  const bool compiled = RemoveType != rtPosition || (GetPreparedTags(Start) && GetPreparedTags(Count));

  // Compiled before any item is touched; a failure leaves Apply for the caller to report.
  std::unique_ptr<TRegex> regex;
  const bool byExpression = RemoveType == rtPattern || RemoveType == rtWordChars ||
                            RemoveType == rtNonWordChars || RemoveType == rtNumbers || RemoveType == rtNotNumbers;
  if (byExpression) {
    const std::string expression = BuildExpression();
    if (expression.empty()) throw ERegExpr("TRegExpr compile: empty expression");
    regex = std::make_unique<TRegex>(expression, !CaseSensitive);
    regex->Compile();
  }

  std::unordered_set<std::string> listed;
  if (RemoveType == rtCharList)
    ForEachChar(CharList, [&](const TChar& c) {
      listed.insert(CaseSensitive ? std::string(c.Bytes) : LowerCodePoint(c.CodePoint));
    });

  for (size_t i = 0; i < items.size(); ++i) {
    TRenInfo& item = *items[i];
    if (!PassesAndCompiled(item, compiled)) continue;
    const auto index = static_cast<int32_t>(i);
    const std::string original = GetWorkText(item, ApplyTo);
    std::string work;
    try {
      if (regex) {
        work = RemoveRegexMatches(*regex, original);
      } else if (RemoveType == rtPosition) {
        int64_t s = ResolvePosition(original, Start, index, 1, item, false, Backwards, RegularExpressions);
        int64_t c = ResolvePosition(original, Count, index, static_cast<int32_t>(s), item, true, Backwards,
                                    RegularExpressions);
        if (Backwards && !RegularExpressions) {
          s = s - c + 1;
          if (s < 1) {
            c = c + s - 1;
            s = 1;
          }
        }
        work = DeleteSpan(original, s, c, RegularExpressions);
      } else if (RemoveType == rtDiacritics) {
        work = RemoveDiacritics(original);
      } else if (RemoveType == rtUpperCase || RemoveType == rtLowerCase) {
        work = RemoveCase(original, RemoveType == rtUpperCase);
      } else if (RemoveType == rtCharList) {
        bool dropped = false;
        ForEachChar(original, [&](const TChar& c) {
          dropped = (dropped && IsCombiningMark(c.CodePoint)) ||
                    listed.count(CaseSensitive ? std::string(c.Bytes) : LowerCodePoint(c.CodePoint)) > 0;
          if (!dropped) work += c.Bytes;
        });
      } else {
        work = original;
      }
    } catch (const Exception& e) {
      item.SetRegexError(e);
      continue;
    }
    // Writing back an unchanged extension part would give a name without one a trailing dot.
    if (work != original) SetWorkText(item, ApplyTo, work);
  }
}

void TBatchMethodRemove::ApplyPlainPattern(const TRenInfoList& items) {
  bool balanced = true;
  const std::vector<TSearchTerm> terms = PrepareSearchTerms(SplitSearchTerms(Pattern), true, balanced);

  for (size_t i = 0; i < items.size(); ++i) {
    TRenInfo& item = *items[i];
    if (!PassesAndCompiled(item, balanced)) continue;
    const std::string original = GetWorkText(item, ApplyTo);
    std::string work = original;
    for (const TSearchTerm& term : terms) {
      const std::string find = term.For(item, static_cast<int32_t>(i));
      if (find.empty()) continue;
      if (Location == rlStart) {
        work.erase(0, MatchedPrefix(work, find, CaseSensitive));
      } else if (Location == rlEnd) {
        work.erase(work.size() - MatchedSuffix(work, find, CaseSensitive));
      } else if (term.Wildcard) {
        work = ReplaceWildcard(work, find, "", CaseSensitive);
      } else {
        work = ReplaceOccurrence(work, find, "", CaseSensitive, 0);
      }
    }
    if (work != original) SetWorkText(item, ApplyTo, work);
  }
}

namespace {

// The settings, in key order; the older form holds the position ones, and an empty
// start or count reads as "1".
const TMethodSetting kSettings[] = {
    JSONOnly(ChoiceSetting("removetype", &TBatchMethodRemove::RemoveType, RemoveTypeToStr, StrToRemoveType,
                           "position")),
    TextSetting("start", &TBatchMethodRemove::Start, "1"),
    TextSetting("count", &TBatchMethodRemove::Count, "1"),
    JSONOnly(TextSetting("pattern", &TBatchMethodRemove::Pattern)),
    BoolSetting("backwards", &TBatchMethodRemove::Backwards),
    ApplyToSetting(&TBatchMethodRemove::ApplyTo),
    BoolSetting("regularexpressions", &TBatchMethodRemove::RegularExpressions),
    JSONOnly(BoolSetting("casesensitive", &TBatchMethodRemove::CaseSensitive)),
    JSONOnly(TextSetting("charlist", &TBatchMethodRemove::CharList)),
    JSONOnly(TextSetting("charexceptions", &TBatchMethodRemove::CharExceptions)),
    JSONOnly(ChoiceSetting("location", &TBatchMethodRemove::Location, RemoveLocationToStr, StrToRemoveLocation,
                           "anywhere")),
};

}  // namespace

TMethodSettings TBatchMethodRemove::Settings() const { return kSettings; }

}  // namespace zelv
