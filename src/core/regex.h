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
#include <functional>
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
// How long the searches for one item may take together in one run; no single search runs longer
// either. A search on a file name takes microseconds, so a batch of dozens of expressions per name
// stays far below it; a hostile project costs at most this much per item before the item fails.
inline constexpr std::chrono::milliseconds kRegexItemBudget{100};
// How long the searches of one operation outside a run (marking or removing by pattern or by
// condition, a folder's filter, the watch folder, a preview over many items) may take together:
// this much, and a little more for each subject the operation names, so that a list of 100,000
// names searched at a few microseconds each still fits.
inline constexpr std::chrono::milliseconds kRegexOperationBudget{100};
inline constexpr std::chrono::microseconds kRegexOperationPerSubject{20};
// Tests only: the time one search (and a subject outside a run) may take, in place of
// kRegexItemBudget, so that a test of the engine's own limits is not decided by how busy the
// machine is. Zero restores the budget.
void SetRegexSearchTimeForTest(std::chrono::milliseconds time);
// Tests only: no search tries more than this many steps, so that an expression meets its match
// limit at once on a costly name whatever the machine. Zero restores the limits above.
void SetRegexMatchLimitForTest(uint32_t limit);
// Tests only: called each time a guarded search reads the clock to see whether its time is
// spent, so that a test may make that time pass and count the readings (empty: none).
void SetRegexClockReadingHookForTesting(std::function<void()> hook);
// Tests only: called each time a search is handed to the engine (not for one given up before it
// starts, its allowance spent), so that a test may count the searches an operation made (empty:
// none).
void SetRegexSearchHookForTesting(std::function<void()> hook);

// What an item's detail says when a search on its name was given up (a limit, its time): the
// expression is fine, this name made it too costly.
inline constexpr const char* kRegexGaveUp = "Regular expression gave up: the search took too long for this name";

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

// One operation over many subjects outside a batch run: while it lives, the searches on this
// thread draw on one allowance for the whole operation. The first search given up for a limit
// ends what the operation may search: every later one is given up at once, so a loop that goes
// on anyway costs nothing more, and the operation reports it once (RaiseIfGivenUp) and changes
// nothing. Inside a run, or inside another operation, the searches draw on what is open already;
// a search given up is still told to every operation open around it.
class TRegexOperation {
public:
  // subjects: how many the operation may search (sizes the allowance, see kRegexOperationBudget).
  explicit TRegexOperation(size_t subjects = 0);
  // An allowance of exactly budget (tests).
  explicit TRegexOperation(std::chrono::nanoseconds budget);
  ~TRegexOperation();
  TRegexOperation(const TRegexOperation&) = delete;
  TRegexOperation& operator=(const TRegexOperation&) = delete;

  bool GivenUp() const { return !reason_.empty(); }
  // The first given-up search's reason ("match limit exceeded"), or "".
  const std::string& Reason() const { return reason_; }
  // Throws ERegExprGivenUp when a search of the operation was given up.
  void RaiseIfGivenUp() const;

  // Told by a search given up on this thread.
  static void NoteGivenUp(const std::string& reason);
  // The innermost operation learnt of more subjects than it was opened for (a folder listed while
  // a search goes through it): its allowance grows as though it had been opened for them too.
  static void AddSubjects(size_t subjects);

private:
  void Open(int32_t budgetUs);

  TRegexOperation* outer_;
  TRegexAllowance* outerAllowance_;
  TRegexAllowance own_;
  bool drawsOwn_ = false;
  std::string reason_;
};

// An operation over many subjects stopped at its first search given up: the expression is too
// costly for these names, and nothing was changed. The message is ready for the user.
class ERegExprGivenUp : public ERegExpr {
public:
  using ERegExpr::ERegExpr;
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

// Empties the cache of compiled expressions (tests; memory pressure).
void ClearRegexCache();
// The number of compiled expressions the cache holds now, and their whole cost in bytes (texts,
// code, entries): the measure of the cache's bound.
size_t RegexCacheSize();
int64_t RegexCacheBytes();
// Tests: the cache's bounds (0: the program's own), applied at once.
void SetRegexCacheLimitsForTest(size_t maxEntries, int64_t maxBytes);

}  // namespace zelv
