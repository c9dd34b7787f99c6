/*
 * Changes the case of UTF-8 text, with title case built on splitting the text into words. The
 * separators and exception words travel in a TTextCaseRules, which CaseRulesOf fills from the
 * parser's project or the configuration. FindWords returns byte spans, and TitleCase rewrites just
 * the first code point of the chosen words, copying the rest unchanged. ApplyCase selects the
 * operation by case type.
 */
#include "tags/text_case.h"

#include <algorithm>

#include "core/config.h"
#include "core/utf8.h"
#include "tags/tag_parser.h"
#include "tags/tag_project.h"

namespace zelv {

TCodePointSet::TCodePointSet(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) points_.push_back(NextCodePoint(text, pos));
}

bool TCodePointSet::Contains(char32_t c) const { return std::find(points_.begin(), points_.end(), c) != points_.end(); }

// Spans are half-open byte ranges, and runs of separators produce no empty words: "ab  cd" with a
// blank as separator gives {0,2} and {4,6}.
std::vector<TWordSpan> FindWords(std::string_view text, const TCodePointSet& separators) {
  std::vector<TWordSpan> words;
  bool inWord = false;
  for (size_t pos = 0; pos < text.size();) {
    const size_t at = pos;
    const bool isSeparator = separators.Contains(NextCodePoint(text, pos));
    if (isSeparator && inWord) {
      words.back().End = at;
      inWord = false;
    } else if (!isSeparator && !inWord) {
      // The end is set to the end of the text in advance, so a last word with no separator after
      // it needs no closing step.
      words.push_back({at, text.size()});
      inWord = true;
    }
  }
  return words;
}

// Only the word is lower-cased, so an exception matches only if its list entry is already in lower
// case.
bool TTextCaseRules::IsTitleCaseException(std::string_view word) const {
  // The lists are a handful of short words; a plain search needs no promise that they are sorted.
  const std::string lower = Utf8LowerCase(word);
  return std::find(TitleCaseExceptions.begin(), TitleCaseExceptions.end(), lower) != TitleCaseExceptions.end();
}

TTextCaseRules CaseRulesOf(const TTagParser& parser) {
  TTextCaseRules rules;
  rules.Separators = TCodePointSet(parser.WordSeparators());
  rules.TitleCaseExceptions = parser.Project ? parser.Project->GetTitleCaseExceptions() : Config.TitleCaseExceptions;
  return rules;
}

// The second test demands at least one letter that has a lower case; without it, a word such as
// "123" would count as all capitals.
bool IsAllCapsWord(std::string_view word) { return Utf8UpperCase(word) == word && Utf8LowerCase(word) != word; }

std::string InverseCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t at = pos;
    const char32_t c = NextCodePoint(text, pos);
    std::string self;
    AppendCodePoint(self, c);
    // Each code point is compared with its own encoding to see whether a mapping changes it; lower
    // case is tried first, then upper case.
    if (std::string lower = LowerCodePoint(c); lower != self) {
      out += lower;
    } else if (std::string upper = UpperCodePoint(c); upper != self) {
      out += upper;
    } else {
      out.append(text, at, pos - at);  // no case; bytes that are no valid UTF-8 stay as they were
    }
  }
  return out;
}

// With "of" as an exception, "lord of rings" becomes "Lord of Rings". Letters after the first keep
// their case, so "hELLO" becomes "HELLO".
std::string TitleCase(std::string_view text, const TTextCaseRules& rules, bool skipAllCapsWords) {
  const std::vector<TWordSpan> words = FindWords(text, rules.Separators);
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const TWordSpan& span = words[i];
    const std::string_view word = text.substr(span.Begin, span.End - span.Begin);
    // The first and the last word are capitalised even when they are exceptions.
    const bool edge = i == 0 || i + 1 == words.size();
    // Skipping leaves copied where it was, so the skipped word goes out unchanged with the next
    // append.
    if (!edge && rules.IsTitleCaseException(word)) continue;
    if (skipAllCapsWords && IsAllCapsWord(word)) continue;
    out.append(text, copied, span.Begin - copied);
    size_t pos = span.Begin;
    out += UpperCodePoint(NextCodePoint(text, pos));
    // copied now stands after the original first code point, whose upper-case form may differ in
    // byte length.
    copied = pos;
  }
  out.append(text, copied, std::string_view::npos);
  return out;
}

std::string TitleCaseText(const std::string& text, const std::string& separators,
                          const std::vector<std::string>& exceptions) {
  TTextCaseRules rules;
  rules.Separators = TCodePointSet(separators);
  rules.TitleCaseExceptions = exceptions;
  return TitleCase(text, rules);
}

std::string ApplyCase(std::string_view text, uint8_t caseType, const TTextCaseRules& rules) {
  switch (caseType) {
    case ctLower: return Utf8LowerCase(text);
    case ctUpper: return Utf8UpperCase(text);
    case ctInverse: return InverseCase(text);
    case ctTitle: return TitleCase(text, rules);
    default: return std::string(text);
  }
}

std::string ApplyCase(std::string_view text, uint8_t caseType) {
  // Only title case reads the rules, so the other types avoid building them from the program-wide
  // parser.
  if (caseType != ctTitle) return ApplyCase(text, caseType, TTextCaseRules{});
  return ApplyCase(text, caseType, CaseRulesOf(TagParser()));
}

}  // namespace zelv
