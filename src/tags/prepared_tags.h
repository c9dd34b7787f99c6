// Compiled tag templates: a template text ("<Name>_<Inc Nr:001>") is compiled once into segments
// and evaluated per item and position. Compiled templates are immutable and shared through a
// bounded cache keyed by the exact text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace zelv {

class TRenInfo;
struct TTagMethodDefinition;

// A template whose brackets do not balance, or a project tag inside a project tag.
class EInvalidTagsException : public Exception {
public:
  using Exception::Exception;
};

// A tag that may not do its work for a reason the user has to see: the item fails with it.
class ETagRefusedException : public Exception {
public:
  using Exception::Exception;
};

// The longest text a tag, a modifier or a whole template may give, in bytes. Far above any file
// name or path, and as much as a tag may read of a file's content, so that a long comment or
// text can still be cut down by modifiers; one byte more fails the item at once, before chained
// modifiers can multiply a value into gigabytes.
constexpr size_t kMaxTagValueBytes = 64 * 1024;
// Throws ETagRefusedException, naming the limit, when value is longer than kMaxTagValueBytes.
void CheckTagValueLength(const std::string& value);
[[noreturn]] void ThrowTagValueTooLong();

struct TPreparedSegment {
  virtual ~TPreparedSegment() = default;
  std::string Text;
  bool Quoted = false;  // parse-time toggle
};

// Literal text copied to the result unchanged.
struct TStrSegment : TPreparedSegment {};

// One raw parameter as written between ':' characters, quotes included.
struct TParamSegment : TPreparedSegment {};

// One modifier of a tag value; Text is its name as written, Params the dequoted parameters after it.
struct TTagModifierSegment : TPreparedSegment {
  uint8_t Kind = 0;
  std::vector<std::string> Params;
};

struct TBaseTagSegment : TPreparedSegment {
  std::string NameAfterBlank;  // the part of the lower-cased name after its first blank
  bool IsProjectTag = false;   // the name's first word is "project"
  const TTagMethodDefinition* Definition = nullptr;
};

// One fallback of a tag: a literal text, or another tag (IsTag).
struct TTagAlternative : TBaseTagSegment {
  bool IsTag = false;
  std::string NameAsWritten;
};

// One tag in angle brackets. Text is the lower-cased name.
struct TTagSegment : TBaseTagSegment {
  std::vector<std::unique_ptr<TParamSegment>> RawParams;
  std::string NameAsWritten;
  std::vector<std::string> Params;
  std::vector<std::unique_ptr<TTagModifierSegment>> Modifiers;
  std::vector<std::unique_ptr<TTagAlternative>> Alternatives;
};

// A delimiter tag (<-> or <delimiter:text>): inserted only between two non-empty parts.
struct TDelimiterSegment : TPreparedSegment {};

class TPreparedTags {
public:
  // Compiles a template. Throws EInvalidTagsException "Invalid tags" when the numbers of '<' and
  // '>' differ.
  explicit TPreparedTags(const std::string& templateText);
  ~TPreparedTags();
  TPreparedTags(const TPreparedTags&) = delete;
  TPreparedTags& operator=(const TPreparedTags&) = delete;

  // Evaluates the template for one item at one batch position. A failing tag sets the item's
  // status to 116 and contributes nothing; the rest is still evaluated. Never throws for a tag.
  void Apply(std::string& result, TRenInfo& item, int32_t index) const;
  std::string Apply(TRenInfo& item, int32_t index) const;

  const std::vector<std::unique_ptr<TPreparedSegment>>& Segments() const { return segments_; }
  bool HasTags() const { return hasTags_; }
  // An estimate of what the compiled template holds: its segments, their texts and parameters.
  int64_t HeldBytes() const { return heldBytes_; }

private:
  void Parse(const std::string& text);
  void ResolveSegments();
  void RecordUsedTags() const;
  int64_t CountHeldBytes() const;

  std::vector<std::unique_ptr<TPreparedSegment>> segments_;
  // What each segment is, by position.
  enum : uint8_t { kTextSegment, kTagSegment, kDelimiterSegment };
  std::vector<uint8_t> kinds_;
  bool hasTags_ = false;
  int64_t heldBytes_ = 0;
  mutable int32_t usedTagsStamp_ = 0;
};

using TPreparedTagsPtr = std::shared_ptr<const TPreparedTags>;

// The process-wide cache of compiled templates. Bounded by a number of entries and by what they
// hold (each template's text as its key, its compiled segments, the entry itself): the least
// recently used entries go first, and a template that alone is past the bound is compiled for
// its caller and not kept. A template handed out stays valid for as long as its holder keeps the
// pointer.
class TPreparedTagsCache {
public:
  static constexpr size_t kDefaultCapacity = 5000;
  static constexpr int64_t kDefaultBytes = 32LL * 1024 * 1024;

  // The cached template, compiled and added when absent; throws what compiling throws (a template
  // that does not compile is never cached).
  static TPreparedTagsPtr GetOrCreate(const std::string& templateText);
  static void FreeAndClear();
  static size_t Count();
  static int64_t Bytes();  // every entry's whole cost, the measure of the byte bound
  static void SetCapacity(size_t capacity);
  // Tests: the byte bound (0: the program's own).
  static void SetByteLimitForTest(int64_t bytes);
};

// The compiled template, or nullptr when it does not compile.
TPreparedTagsPtr GetPreparedTags(const std::string& templateText);
// Evaluates a template; a text without '<' comes back unchanged, one that does not compile empty.
void ApplyTags(std::string& result, const std::string& templateText, TRenInfo& item, int32_t index);
// A text that begins with a double quote becomes the text up to the next single quote (each pair
// of quotes inside standing for one, anything after the closing quote dropped); any other text,
// and a quoted text that comes out empty, stays as written.
std::string RemoveTagQuotes(const std::string& text);
// True when the text has as many '<' as '>'.
bool TagsBalanced(const std::string& text);
void CountTagBrackets(const std::string& text, int32_t& opening, int32_t& closing);

// Usage statistics: the tag names used by the templates applied during a run.
void BeginUsedTagsCollection();
void EndUsedTagsCollection();
std::vector<std::string> GetUsedTags();
// Records one tag name: a registered one as registered, every project tag as "project", a counter
// named by the user as "named counter", any other tag under its lower-cased name.
void RecordUsedTagName(const TTagSegment& tag, const TBaseTagSegment& named);

}  // namespace zelv
