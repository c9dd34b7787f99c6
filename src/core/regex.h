// TRegex: the program's one regular-expression object (Perl dialect, PCRE2 underneath).
//
// Matching works on the bytes of UTF-8 text with Unicode character classes; text that is not
// valid UTF-8 is searched too (invalid bytes simply never match). Positions and lengths are
// bytes, positions count from 1.
//
// Replacement templates are expanded by Substitute, not by PCRE2, because the dialect's rules
// differ from pcre2_substitute in details:
//   $0..$9      the text of a group (a single digit; "$12" is group 1 followed by "2")
//   ${nn}       the text of group nn (any number of digits)
//   \n \t       line feed, tab;   \\  a backslash;   \$  a dollar sign
//   \L \U       lower / upper case everything that follows, until \E or the end
//   \l \u       lower / upper case the next character only
//   \x          any other escaped character stands for itself
// A "$" that does not start a group reference is kept as it is. Groups that do not exist or
// did not take part in the match give "".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/exception.h"

namespace zelv {

// A regular expression that cannot be compiled, or a search that the engine had to give up
// (for example a backtracking limit). The message of a compile error begins with
// "TRegExpr compile: ".
class ERegExpr : public Exception {
public:
  using Exception::Exception;
};

class TRegex {
public:
  TRegex();
  explicit TRegex(const std::string& expression, bool caseInsensitive = false);
  ~TRegex();
  TRegex(TRegex&&) noexcept;
  TRegex& operator=(TRegex&&) noexcept;
  TRegex(const TRegex&) = delete;
  TRegex& operator=(const TRegex&) = delete;

  // Changing the expression or an option forgets the current match; compiling happens on the
  // next search (or Compile), and compiled expressions are shared through a process-wide cache.
  void SetExpression(const std::string& expression);
  const std::string& Expression() const { return expression_; }
  void SetModifierI(bool caseInsensitive);
  bool ModifierI() const { return caseInsensitive_; }
  // Compiles now; throws ERegExpr for an invalid expression.
  void Compile();

  // Searches input from byte offset (from 1) and keeps a copy of input for the match accessors.
  // False when there is no match or offset lies past the end of input + 1.
  bool Exec(const std::string& input, int32_t offset = 1);
  // The next match after the current one: the search goes on at the end of the match, or one
  // code point further after an empty match. False when there is none (or no current match).
  bool ExecNext();

  // The number of groups of the expression (not counting group 0).
  int32_t SubExprMatchCount();
  // Byte position (from 1) and byte length of group i of the current match; -1 when group i
  // does not exist or did not take part in the match.
  int32_t MatchPos(int32_t i = 0) const;
  int32_t MatchLen(int32_t i = 0) const;
  // The text of group i ("" when MatchPos is -1).
  std::string Match(int32_t i = 0) const;
  // The template expanded for the current match (rules at the top of this file).
  std::string Substitute(const std::string& replacementTemplate) const;

  // input with only match number index (from 0) replaced; the expanded template is used as it
  // is when useSubstitution.
  std::string ReplaceNth(const std::string& input, const std::string& replacement, int32_t index,
                         bool useSubstitution);
  // input with every match replaced (occurrence 0) or only match number occurrence (from 1).
  // With useSubstitution, a template that expands to a lone "$" (while it is not "$" itself)
  // inserts nothing.
  std::string ReplaceEx(const std::string& input, const std::string& replacement, bool useSubstitution,
                        int32_t occurrence = 0);

  struct Compiled;

private:
  bool Search(size_t byteOffset);
  void Reset();

  std::string expression_;
  bool caseInsensitive_ = false;
  std::shared_ptr<const Compiled> compiled_;
  struct MatchState;
  std::unique_ptr<MatchState> match_;
};

// Empties the cache of compiled expressions (tests; memory pressure).
void ClearRegexCache();
// The number of compiled expressions the cache holds now.
size_t RegexCacheSize();

}  // namespace zelv
