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

#include <chrono>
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

// A search given up on one subject: a match, depth or heap limit, or the time budget. It says
// nothing about other subjects, so a caller fails the item it was searching and goes on. The
// message is the reason alone ("match limit exceeded"), ready to be an item's detail text.
class ERegExprMatch : public ERegExpr {
public:
  using ERegExpr::ERegExpr;
};

// Every search runs with limits sized for file names, so that no expression holds the program on
// one name. The match limit is a budget for one search, spread over the start positions the
// search may try (an anchored expression has one); it is never below the floor per position.
inline constexpr uint32_t kRegexSearchBudget = 5'000'000;
inline constexpr uint32_t kRegexMinMatchLimit = 20'000;
inline constexpr uint32_t kRegexDepthLimit = 25'000;
inline constexpr uint32_t kRegexHeapLimitKiB = 16 * 1024;
// How long the searches for one item may take together in one run (and one subject outside a
// run). A search on a file name takes microseconds, so a batch of dozens of expressions per name
// stays far below it; a hostile project costs at most this much per item before the item fails.
inline constexpr std::chrono::milliseconds kRegexItemBudget{100};

// What one item may still spend on searches. The open run keys it: the first search for the
// item in a run starts it in full, later searches of that run (every method, condition, rule and
// tag) draw on what is left.
struct TRegexAllowance {
  uint32_t Run = 0;
  int32_t LeftUs = 0;  // microseconds
};

// One batch run on this thread: while it is open, every TRegexItemScope draws on its item's
// allowance for this run. Runs do not nest: an inner run starts new allowances, and the outer
// one's come back when it ends.
class TRegexRun {
public:
  explicit TRegexRun(std::chrono::nanoseconds perItem = kRegexItemBudget);
  ~TRegexRun();
  TRegexRun(const TRegexRun&) = delete;
  TRegexRun& operator=(const TRegexRun&) = delete;

private:
  uint32_t outerRun_;
  int32_t outerPerItem_;
};

// While one lives, the searches on this thread draw on one item's allowance. Outside a run the
// scope gives the item a fresh allowance of its own, and an inner scope never extends what an
// outer one has left. Switch moves the scope to another item (a method walking its list).
class TRegexItemScope {
public:
  // No item yet: searches keep their own allowance per subject until Switch.
  TRegexItemScope();
  explicit TRegexItemScope(TRegexAllowance& allowance);
  ~TRegexItemScope();
  TRegexItemScope(const TRegexItemScope&) = delete;
  TRegexItemScope& operator=(const TRegexItemScope&) = delete;

  void Switch(TRegexAllowance& allowance);

private:
  TRegexAllowance* outer_;
  TRegexAllowance own_;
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
  // False when there is no match or offset lies past the end of input + 1. Throws ERegExprMatch
  // when the search is given up (a limit, the time budget). A search stops within a few
  // milliseconds of the end of its allowance, also in the middle of a long subject.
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
  // The current subject's allowance, drawn on when no item scope is open.
  TRegexAllowance subject_;
  struct MatchState;
  std::unique_ptr<MatchState> match_;
};

// For commands over a whole list (marking, removing by pattern): a search given up on one item
// leaves that item as it was, the others go on, and the reason is reported once at the end.
class TRegexFailures {
public:
  // test(), or fallback when its search is given up.
  template <class Test>
  bool Run(Test&& test, bool fallback) {
    try {
      return test();
    } catch (const ERegExprMatch& e) {
      if (count_++ == 0) reason_ = e.what();
      return fallback;
    }
  }
  int32_t Count() const { return count_; }
  // Throws ERegExprMatch with the first reason and the number of items left as they were, when
  // there was any.
  void RaiseIfAny() const;

private:
  int32_t count_ = 0;
  std::string reason_;
};

// Empties the cache of compiled expressions (tests; memory pressure).
void ClearRegexCache();
// The number of compiled expressions the cache holds now.
size_t RegexCacheSize();

}  // namespace zelv
