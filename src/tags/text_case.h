// Letter case of texts: the one place for the case conversions of the New Case method and the
// case modifiers of the tag language (lower, upper, titlecase), and for the word rules that
// title case follows. Case mapping is ICU's full Unicode mapping (ß uppers to SS, İ lowers to i
// with a combining dot); words, separators and first letters are whole code points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelv {

class TTagParser;

// Case types, as the New Case method stores them.
enum : uint8_t {
  ctLower = 0,
  ctUpper = 1,
  ctInverse = 2,  // every letter's case swapped
  ctTitle = 3,    // first letter of each word upper case
};

// A set of code points given as a text (each code point of the text is one member), so that a
// separator such as "·" (C2 B7) never matches a byte of another character ("¢" is C2 A2).
class TCodePointSet {
public:
  TCodePointSet() = default;
  explicit TCodePointSet(std::string_view text);
  bool Contains(char32_t c) const;

private:
  std::vector<char32_t> points_;
};

struct TWordSpan {
  size_t Begin;  // byte offsets, end exclusive
  size_t End;
};

// Every maximal run of non-separator code points, in text order. Runs of separators, and
// separators at either end, make no empty words: "_the end_" has two words, the first and the
// last.
std::vector<TWordSpan> FindWords(std::string_view text, const TCodePointSet& separators);

// What title case reads from the project: its word separators and its title-case exceptions.
struct TTextCaseRules {
  TCodePointSet Separators;
  std::vector<std::string> TitleCaseExceptions;  // lower case

  // Whether the word's full lower case is one of the exceptions.
  bool IsTitleCaseException(std::string_view word) const;
};

// The rules of the project bound to the parser; the configuration's without a project.
TTextCaseRules CaseRulesOf(const TTagParser& parser);

// A word is all caps when it equals its upper case and differs from its lower case (so digits
// alone are not, and "ß", whose upper case is "SS", is not).
bool IsAllCapsWord(std::string_view word);
// Every code point with a lower-case form is lowered, every other one with an upper-case form is
// uppered; the rest stays.
std::string InverseCase(std::string_view text);
// Title case: the first code point of every word is upper-cased when the word is the first or
// the last of the text or is not a title-case exception; the other characters keep their case.
// With skipAllCapsWords, words that are all caps are left entirely as they are.
std::string TitleCase(std::string_view text, const TTextCaseRules& rules, bool skipAllCapsWords = false);
// The same with the separators and exceptions given directly (exceptions in lower case).
std::string TitleCaseText(const std::string& text, const std::string& separators,
                          const std::vector<std::string>& exceptions);

// The case conversion of the New Case method and the case modifiers: ctLower, ctUpper,
// ctInverse, ctTitle (by the rules); any other type gives the text unchanged.
std::string ApplyCase(std::string_view text, uint8_t caseType, const TTextCaseRules& rules);
// The same with the rules of the program-wide parser's project (read only for title case).
std::string ApplyCase(std::string_view text, uint8_t caseType);

}  // namespace zelv
