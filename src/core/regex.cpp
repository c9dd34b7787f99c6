#include "core/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <utility>

#include "core/bounded_cache.h"
#include "core/utf8.h"
#include "platform/system.h"
#include "platform/test_hook.h"

namespace zelv {

struct TRegex::Compiled {
  pcre2_code* Code = nullptr;
  bool Anchored = false;  // tried at the start offset only
  std::string Expression;
  uint32_t Options = 0;
  // The same expression with a callout before every item, made on first need: the searches
  // that may run long go through it, and the callout watches the clock.
  mutable std::once_flag GuardedOnce;
  mutable pcre2_code* Guarded = nullptr;
  ~Compiled() {
    pcre2_code_free(Code);
    pcre2_code_free(Guarded);
  }
  const pcre2_code* GuardedCode() const {
    std::call_once(GuardedOnce, [this] {
      int errorCode = 0;
      PCRE2_SIZE errorOffset = 0;
      Guarded = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Expression.data()), Expression.size(),
                              Options | PCRE2_AUTO_CALLOUT, &errorCode, &errorOffset, nullptr);
      if (Guarded) pcre2_jit_compile(Guarded, PCRE2_JIT_COMPLETE);
    });
    return Guarded;
  }
};

struct TRegex::MatchState {
  pcre2_match_data* Data = nullptr;
  std::string Input;
  bool Matched = false;
  ~MatchState() { pcre2_match_data_free(Data); }
};

namespace {

std::string PcreErrorText(int code) {
  PCRE2_UCHAR buffer[256];
  const int rc = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (rc < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buffer);
}

// Compiled expressions by (text, options). A batch compiles the same few expressions for every
// item, so a small cache removes nearly all compiling; the bounds keep a session that tries
// many expressions (the expression tester, long expressions in a project) from growing without
// limit: a number of entries, and what they hold (each expression's text, its compiled code, the
// guarded twin it may make, the entry itself).
class RegexCache {
public:
  static constexpr size_t kCapacity = 256;
  static constexpr int64_t kDefaultBytes = 32LL * 1024 * 1024;

  static RegexCache& Instance() {
    static RegexCache cache;
    return cache;
  }

  std::shared_ptr<const TRegex::Compiled> Get(const std::string& expression, uint32_t options) {
    std::string key = MakeKey(expression, options);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto* found = cache_.Find(key)) return *found;
    }
    auto compiled = CompileNew(expression, options);  // outside the lock: may throw, may be slow
    const int64_t bytes = CompiledBytes(*compiled);
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto* found = cache_.Find(key)) return *found;
    cache_.Put(std::move(key), compiled, bytes);  // one past the bound alone is used and dropped
    return compiled;
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    cache_.Clear();
  }

  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cache_.Count();
  }

  int64_t Bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cache_.Bytes();
  }

  void SetLimits(size_t maxEntries, int64_t maxBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    cache_.SetLimits(maxEntries, maxBytes);
  }

private:
  // The options' four bytes, then the text.
  static std::string MakeKey(const std::string& expression, uint32_t options) {
    std::string key;
    key.reserve(sizeof options + expression.size());
    key.append(reinterpret_cast<const char*>(&options), sizeof options);
    key += expression;
    return key;
  }

  // What a compiled expression holds: its own part, its text, its code and JIT code, and as much
  // again for the guarded twin (a callout before every item makes it no smaller).
  static int64_t CompiledBytes(const TRegex::Compiled& compiled) {
    size_t codeBytes = 0, jitBytes = 0;
    pcre2_pattern_info(compiled.Code, PCRE2_INFO_SIZE, &codeBytes);
    pcre2_pattern_info(compiled.Code, PCRE2_INFO_JITSIZE, &jitBytes);
    return static_cast<int64_t>(sizeof(TRegex::Compiled) + compiled.Expression.capacity() +
                                2 * (codeBytes + jitBytes));
  }

  static std::shared_ptr<const TRegex::Compiled> CompileNew(const std::string& expression, uint32_t options) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(), options,
                                     &errorCode, &errorOffset, nullptr);
    if (!code)
      throw ERegExpr("TRegExpr compile: " + PcreErrorText(errorCode) + " at offset " + std::to_string(errorOffset));
    // JIT is only a speed-up: when the platform lacks it the interpreter runs the same code.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    auto compiled = std::make_shared<TRegex::Compiled>();
    compiled->Code = code;
    compiled->Expression = expression;
    compiled->Options = options;
    uint32_t all = 0;
    pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &all);
    compiled->Anchored = (all & PCRE2_ANCHORED) != 0;
    return compiled;
  }

  std::mutex mutex_;
  TBoundedCache<std::shared_ptr<const TRegex::Compiled>> cache_{kCapacity, kDefaultBytes};
};

// The open run of this thread (0: none), what it gives each item, and the allowance the searches
// of this thread draw on now (null: each subject its own).
std::atomic<uint32_t> gRunCounter{0};
thread_local uint32_t tRun = 0;
thread_local int32_t tRunPerItemUs = 0;
thread_local TRegexAllowance* tAllowance = nullptr;
// The innermost operation open on this thread.
thread_local TRegexOperation* tOperation = nullptr;

int32_t UsOf(std::chrono::nanoseconds span) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(span).count();
  return static_cast<int32_t>(std::clamp<int64_t>(us, 0, INT32_MAX));
}

// The time one search may take: an item's budget, unless a test widened it.
std::atomic<int32_t> gSearchTimeUs{0};
int32_t SearchTimeUs() {
  const int32_t widened = gSearchTimeUs.load(std::memory_order_relaxed);
  return widened > 0 ? widened : UsOf(kRegexItemBudget);
}

// One match context per thread: the limits that do not depend on the subject are set once, the
// match limit before every search.
pcre2_match_context* MatchContext() {
  struct Holder {
    pcre2_match_context* Context = nullptr;
    Holder() {
      Context = pcre2_match_context_create(nullptr);
      if (!Context) throw std::bad_alloc();
      pcre2_set_depth_limit(Context, kRegexDepthLimit);
      pcre2_set_heap_limit(Context, kRegexHeapLimitKiB);
    }
    ~Holder() { pcre2_match_context_free(Context); }
  };
  thread_local Holder holder;
  return holder.Context;
}

// A test's cap on the match limit (0: none).
std::atomic<uint32_t> gMatchLimitCap{0};
uint32_t CappedForTest(uint32_t limit) {
  const uint32_t cap = gMatchLimitCap.load(std::memory_order_relaxed);
  return cap > 0 ? std::min(limit, cap) : limit;
}

// The engine counts its match limit afresh at every start position, so a search that may try n
// positions gets the budget divided by n: the whole search then stays within the budget.
uint32_t MatchLimitFor(size_t positions) {
  const size_t share = kRegexSearchBudget / std::max<size_t>(positions, 1);
  return CappedForTest(static_cast<uint32_t>(std::clamp<size_t>(share, kRegexMinMatchLimit, kRegexSearchBudget)));
}

// A search first runs as it is, with a match limit small enough that even its slowest steps end
// within this much time (or the time left, when less). Nearly every search ends there. One that
// meets the limit runs again through the guarded expression, whose callouts end it on time.
constexpr int64_t kPlainSearchNs = 2'000'000;

// The engine's slowest step on a subject of n bytes: a step may compare a back reference or
// scan a repeat over the whole subject (about a nanosecond a byte, caseless), on top of its
// fixed cost.
int64_t SlowestStepNs(size_t n) { return 10 + 2 * static_cast<int64_t>(n); }

uint32_t PlainMatchLimit(size_t subjectSize, size_t positions, int64_t leftNs) {
  const int64_t worst = SlowestStepNs(subjectSize) * static_cast<int64_t>(std::max<size_t>(positions, 1));
  const int64_t steps = std::min(kPlainSearchNs, leftNs) / worst;
  return CappedForTest(static_cast<uint32_t>(std::clamp<int64_t>(steps, 1, MatchLimitFor(positions))));
}

// Callouts come between the engine's steps; the clock is read at every few of them.
constexpr uint32_t kCalloutsPerClockReading = 8;

struct TGuard {
  int64_t Deadline = 0;
  uint32_t Calls = 0;
  bool TimedOut = false;
};

platform::TTestHook<>& ClockReadingHook() {
  static platform::TTestHook<> hook;
  return hook;
}

platform::TTestHook<>& SearchHook() {
  static platform::TTestHook<> hook;
  return hook;
}

int GuardCallout(pcre2_callout_block*, void* data) {
  auto& guard = *static_cast<TGuard*>(data);
  if (++guard.Calls % kCalloutsPerClockReading != 0) return 0;
  ClockReadingHook()();
  if (platform::CoarseClockNs() < guard.Deadline) return 0;
  guard.TimedOut = true;
  return PCRE2_ERROR_CALLOUT;
}

[[noreturn]] void GiveUp(const std::string& reason) {
  TRegexOperation::NoteGivenUp(reason);
  throw ERegExprMatch(reason);
}

enum class CaseMode { None, Lower, Upper };

std::string ChangeCase(const std::string& text, CaseMode mode) {
  // Invalid bytes would turn into U+FFFD in the case mapping; keep them as they are instead.
  if (mode == CaseMode::None || !IsValidUtf8(text)) return text;
  return mode == CaseMode::Lower ? Utf8LowerCase(text) : Utf8UpperCase(text);
}

// Collects the expanded template, applying the pending case changes to each piece.
class TemplateWriter {
public:
  void SetMode(CaseMode mode) { mode_ = mode; }
  void SetNext(CaseMode mode) { next_ = mode; }

  void Emit(const std::string& piece) {
    if (piece.empty()) return;
    std::string text = ChangeCase(piece, mode_);
    if (next_ != CaseMode::None) {
      const size_t first = CodePointSize(text, 0);
      out_ += ChangeCase(text.substr(0, first), next_);
      out_.append(text, first, std::string::npos);
      next_ = CaseMode::None;
    } else {
      out_ += text;
    }
  }

  std::string Take() { return std::move(out_); }

private:
  std::string out_;
  CaseMode mode_ = CaseMode::None;
  CaseMode next_ = CaseMode::None;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

TRegexRun::TRegexRun(std::chrono::nanoseconds perItem) : outerRun_(tRun), outerPerItem_(tRunPerItemUs) {
  do tRun = ++gRunCounter;
  while (tRun == 0);  // 0 is "no run"
  tRunPerItemUs = UsOf(perItem);
}

TRegexRun::~TRegexRun() {
  tRun = outerRun_;
  tRunPerItemUs = outerPerItem_;
}

TRegexItemScope::TRegexItemScope() : outer_(tAllowance) {}

TRegexItemScope::TRegexItemScope(TRegexAllowance& allowance) : outer_(tAllowance) { Switch(allowance); }

TRegexItemScope::~TRegexItemScope() { tAllowance = outer_; }

void SetRegexSearchTimeForTest(std::chrono::milliseconds time) {
  gSearchTimeUs.store(time.count() > 0 ? UsOf(time) : 0, std::memory_order_relaxed);
}

void SetRegexMatchLimitForTest(uint32_t limit) { gMatchLimitCap.store(limit, std::memory_order_relaxed); }

void SetRegexClockReadingHookForTesting(std::function<void()> hook) { ClockReadingHook().Set(std::move(hook)); }

void SetRegexSearchHookForTesting(std::function<void()> hook) { SearchHook().Set(std::move(hook)); }

void TRegexItemScope::Switch(TRegexAllowance& allowance) {
  if (tRun != 0) {
    if (allowance.Run != tRun) allowance = {tRun, tRunPerItemUs};
    tAllowance = &allowance;
  } else if (outer_) {
    tAllowance = outer_;
  } else {
    own_ = {0, SearchTimeUs()};
    tAllowance = &own_;
  }
}

TRegexOperation::TRegexOperation(size_t subjects) : outer_(tOperation), outerAllowance_(tAllowance) {
  const int64_t us = int64_t{UsOf(kRegexOperationBudget)} +
                     static_cast<int64_t>(std::min<size_t>(subjects, INT32_MAX)) * kRegexOperationPerSubject.count();
  Open(static_cast<int32_t>(std::min<int64_t>(us, INT32_MAX)));
}

TRegexOperation::TRegexOperation(std::chrono::nanoseconds budget) : outer_(tOperation), outerAllowance_(tAllowance) {
  Open(UsOf(budget));
}

void TRegexOperation::Open(int32_t budgetUs) {
  tOperation = this;
  // Within an item's scope (a run) or an outer operation the allowance open already is the one.
  if (outerAllowance_) return;
  own_ = {0, budgetUs};
  drawsOwn_ = true;
  tAllowance = &own_;
}

TRegexOperation::~TRegexOperation() {
  tOperation = outer_;
  tAllowance = outerAllowance_;
}

void TRegexOperation::NoteGivenUp(const std::string& reason) {
  for (TRegexOperation* op = tOperation; op; op = op->outer_) {
    if (op->reason_.empty()) op->reason_ = reason.empty() ? std::string("given up") : reason;
    // The rest of the operation is not worth searching: the answer would be incomplete anyway.
    if (op->drawsOwn_) op->own_.LeftUs = 0;
  }
}

void TRegexOperation::AddSubjects(size_t subjects) {
  for (TRegexOperation* op = tOperation; op; op = op->outer_) {
    if (!op->drawsOwn_) continue;
    if (!op->reason_.empty()) return;  // given up: it stays spent
    const int64_t more = static_cast<int64_t>(std::min<size_t>(subjects, INT32_MAX)) * kRegexOperationPerSubject.count();
    op->own_.LeftUs = static_cast<int32_t>(std::min<int64_t>(int64_t{op->own_.LeftUs} + more, INT32_MAX));
    return;
  }
}

void TRegexOperation::RaiseIfGivenUp() const {
  if (reason_.empty()) return;
  throw ERegExprGivenUp("The regular expression is too costly for these names (" + reason_ +
                        "): it was given up, and nothing was changed.");
}

TRegex::TRegex() : match_(std::make_unique<MatchState>()) {}

TRegex::TRegex(const std::string& expression, bool caseInsensitive)
    : expression_(expression), caseInsensitive_(caseInsensitive), match_(std::make_unique<MatchState>()) {}

TRegex::~TRegex() = default;
TRegex::TRegex(TRegex&&) noexcept = default;
TRegex& TRegex::operator=(TRegex&&) noexcept = default;

void TRegex::Reset() {
  compiled_.reset();
  if (!match_) match_ = std::make_unique<MatchState>();
  pcre2_match_data_free(match_->Data);
  match_->Data = nullptr;
  match_->Matched = false;
}

void TRegex::SetExpression(const std::string& expression) {
  expression_ = expression;
  Reset();
}

void TRegex::SetModifierI(bool caseInsensitive) {
  caseInsensitive_ = caseInsensitive;
  Reset();
}

void TRegex::Compile() {
  if (!match_) match_ = std::make_unique<MatchState>();
  if (compiled_) return;
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (caseInsensitive_) options |= PCRE2_CASELESS;
  compiled_ = RegexCache::Instance().Get(expression_, options);
  pcre2_match_data_free(match_->Data);
  match_->Data = pcre2_match_data_create_from_pattern(compiled_->Code, nullptr);
  if (!match_->Data) throw std::bad_alloc();
  match_->Matched = false;
}

bool TRegex::Search(size_t byteOffset) {
  MatchState& m = *match_;
  m.Matched = false;
  if (byteOffset > m.Input.size()) return false;
  TRegexAllowance& allowance = tAllowance ? *tAllowance : subject_;
  if (allowance.LeftUs <= 0) GiveUp("time budget exceeded");
  SearchHook()();
  // An operation's allowance may be larger than an item's, but no one search holds the thread
  // longer than an item may.
  const int64_t leftNs = std::min<int64_t>(allowance.LeftUs, SearchTimeUs()) * 1000;
  pcre2_match_context* context = MatchContext();
  const size_t positions = compiled_->Anchored ? 1 : m.Input.size() - byteOffset + 1;
  const auto subject = reinterpret_cast<PCRE2_SPTR>(m.Input.data());
  const int64_t start = platform::CoarseClockNs();
  pcre2_set_match_limit(context, PlainMatchLimit(m.Input.size(), positions, leftNs));
  int rc = pcre2_match(compiled_->Code, subject, m.Input.size(), byteOffset, 0, m.Data, context);
  TGuard guard;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    // Once more with the clock watching; the interpreter (it has no small stack) when the
    // compiled code ran out of its own.
    const pcre2_code* guarded = compiled_->GuardedCode();
    if (guarded) {
      guard.Deadline = start + leftNs;
      pcre2_set_match_limit(context, MatchLimitFor(positions));
      pcre2_set_callout(context, GuardCallout, &guard);
      const uint32_t options = rc == PCRE2_ERROR_JIT_STACKLIMIT ? PCRE2_NO_JIT : 0;
      rc = pcre2_match(guarded, subject, m.Input.size(), byteOffset, options, m.Data, context);
      if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(guarded, subject, m.Input.size(), byteOffset, PCRE2_NO_JIT, m.Data, context);
      pcre2_set_callout(context, nullptr, nullptr);
    }
  }
  const int64_t spentUs = (platform::CoarseClockNs() - start) / 1000;
  allowance.LeftUs = static_cast<int32_t>(std::max<int64_t>(allowance.LeftUs - spentUs, INT32_MIN));
  if (guard.TimedOut) {
    allowance.LeftUs = std::min(allowance.LeftUs, 0);
    GiveUp("time budget exceeded");
  }
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  // Every other failure of a compiled expression comes from this subject.
  if (rc < 0) GiveUp(PcreErrorText(rc));
  m.Matched = true;
  return true;
}

bool TRegex::Exec(const std::string& input, int32_t offset) {
  Compile();
  match_->Input = input;
  if (offset < 1) offset = 1;
  // A new subject starts its own allowance unless an item's is open.
  if (!tAllowance) subject_ = {0, SearchTimeUs()};
  return Search(static_cast<size_t>(offset) - 1);
}

bool TRegex::ExecNext() {
  if (!compiled_ || !match_->Matched) return false;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match_->Data);
  size_t next = ov[1];
  if (ov[1] <= ov[0]) {  // empty match: move on by one code point, or stop at the end
    if (ov[1] >= match_->Input.size()) {
      match_->Matched = false;
      return false;
    }
    next += CodePointSize(match_->Input, ov[1]);
  }
  return Search(next);
}

int32_t TRegex::SubExprMatchCount() {
  Compile();
  uint32_t count = 0;
  pcre2_pattern_info(compiled_->Code, PCRE2_INFO_CAPTURECOUNT, &count);
  return static_cast<int32_t>(count);
}

int32_t TRegex::MatchPos(int32_t i) const {
  if (!match_ || !match_->Matched || i < 0 || static_cast<uint32_t>(i) >= pcre2_get_ovector_count(match_->Data))
    return -1;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match_->Data);
  if (ov[2 * i] == PCRE2_UNSET) return -1;
  return static_cast<int32_t>(ov[2 * i]) + 1;
}

int32_t TRegex::MatchLen(int32_t i) const {
  if (MatchPos(i) < 0) return -1;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match_->Data);
  return static_cast<int32_t>(ov[2 * i + 1] - ov[2 * i]);
}

std::string TRegex::Match(int32_t i) const {
  const int32_t pos = MatchPos(i);
  if (pos < 0) return {};
  return match_->Input.substr(static_cast<size_t>(pos) - 1, static_cast<size_t>(MatchLen(i)));
}

std::string TRegex::Substitute(const std::string& tmpl) const {
  TemplateWriter out;
  const size_t n = tmpl.size();
  size_t i = 0;
  while (i < n) {
    const char c = tmpl[i];
    if (c == '\\' && i + 1 < n) {
      const char d = tmpl[i + 1];
      i += 2;
      switch (d) {
        case 'n': out.Emit("\n"); break;
        case 't': out.Emit("\t"); break;
        case 'L': out.SetMode(CaseMode::Lower); break;
        case 'U': out.SetMode(CaseMode::Upper); break;
        case 'E': out.SetMode(CaseMode::None); break;
        case 'l': out.SetNext(CaseMode::Lower); break;
        case 'u': out.SetNext(CaseMode::Upper); break;
        default: {  // the escaped character itself, whole code point
          const size_t size = CodePointSize(tmpl, i - 1);
          out.Emit(tmpl.substr(i - 1, size));
          i += size - 1;
        }
      }
      continue;
    }
    if (c == '$' && i + 1 < n && IsDigit(tmpl[i + 1])) {
      out.Emit(Match(tmpl[i + 1] - '0'));
      i += 2;
      continue;
    }
    if (c == '$' && i + 1 < n && tmpl[i + 1] == '{') {
      size_t j = i + 2;
      int64_t group = 0;
      while (j < n && IsDigit(tmpl[j])) {
        if (group < 1000000) group = group * 10 + (tmpl[j] - '0');
        ++j;
      }
      if (j > i + 2 && j < n && tmpl[j] == '}') {
        out.Emit(group < 1000000 ? Match(static_cast<int32_t>(group)) : std::string());
        i = j + 1;
        continue;
      }
    }
    const size_t size = CodePointSize(tmpl, i);
    out.Emit(tmpl.substr(i, size));
    i += size;
  }
  return out.Take();
}

std::string TRegex::ReplaceEx(const std::string& input, const std::string& replacement, bool useSubstitution,
                              int32_t occurrence) {
  std::string result;
  size_t copied = 0;
  int32_t n = 1;
  for (bool found = Exec(input); found; found = ExecNext(), ++n) {
    if (occurrence != 0 && occurrence != n) continue;
    const size_t pos = static_cast<size_t>(MatchPos(0)) - 1;
    if (pos < copied) continue;
    result.append(input, copied, pos - copied);
    if (useSubstitution) {
      std::string text = Substitute(replacement);
      // A template that comes out as a bare "$" is a reference to nothing, not a dollar sign.
      if (text == "$" && replacement != "$") text.clear();
      result += text;
    } else {
      result += replacement;
    }
    copied = pos + static_cast<size_t>(MatchLen(0));
    if (occurrence != 0) break;
  }
  result.append(input, copied, std::string::npos);
  return result;
}

std::string TRegex::ReplaceNth(const std::string& input, const std::string& replacement, int32_t index,
                               bool useSubstitution) {
  if (index < 0) return input;
  int32_t counter = 0;
  for (bool found = Exec(input); found; found = ExecNext(), ++counter) {
    if (counter != index) continue;
    const size_t pos = static_cast<size_t>(MatchPos(0)) - 1;
    const size_t end = pos + static_cast<size_t>(MatchLen(0));
    return input.substr(0, pos) + (useSubstitution ? Substitute(replacement) : replacement) + input.substr(end);
  }
  return input;
}

void ClearRegexCache() { RegexCache::Instance().Clear(); }

size_t RegexCacheSize() { return RegexCache::Instance().Size(); }

int64_t RegexCacheBytes() { return RegexCache::Instance().Bytes(); }

void SetRegexCacheLimitsForTest(size_t maxEntries, int64_t maxBytes) {
  RegexCache::Instance().SetLimits(maxEntries == 0 ? RegexCache::kCapacity : maxEntries,
                                   maxBytes <= 0 ? RegexCache::kDefaultBytes : maxBytes);
}

}  // namespace zelv
