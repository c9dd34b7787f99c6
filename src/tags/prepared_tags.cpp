/*
 * Compiles a rename template such as "<name> - <ext>" into a list of text, tag and delimiter
 * segments, and runs that list for each item to build its text. Compiling goes in a fixed order:
 * count the brackets, split the text, look up names and modifiers, then note the kind of each
 * segment. Compiled templates are immutable apart from a statistics stamp and sit in a
 * process-wide cache bounded by entries and bytes, shared through pointers. A second process-wide
 * state gathers the names of tags used between a begin and an end call. Errors in a template
 * surface while compiling, errors of one tag while applying.
 */
#include "tags/prepared_tags.h"

#include "core/regex.h"

#include <set>

#include "core/bounded_cache.h"
#include "core/regex.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "tags/tag_modifiers.h"
#include "tags/tag_parser.h"

namespace zelv {

void ThrowTagValueTooLong() {
  throw ETagRefusedException("A tag value is longer than " + std::to_string(kMaxTagValueBytes) + " bytes");
}

// The limit itself is still allowed; one byte more throws.
void CheckTagValueLength(const std::string& value) {
  if (value.size() > kMaxTagValueBytes) ThrowTagValueTooLong();
}

// Text that does not start with a quote is returned untouched. Otherwise the text up to the
// closing quote is taken, a doubled quote standing for one: "a""b" gives a"b. What follows the
// closing quote is dropped, and a missing closing quote takes everything to the end.
std::string RemoveTagQuotes(const std::string& text) {
  if (text.empty() || text[0] != '"') return text;
  std::string out;
  size_t i = 1;
  while (i < text.size()) {
    if (text[i] == '"') {
      if (i + 1 < text.size() && text[i + 1] == '"') {
        out += '"';
        i += 2;
        continue;
      }
      break;
    }
    out += text[i++];
  }
  // A pair of quotes with nothing inside comes back as written, quotes included, not as an empty
  // string.
  return out.empty() ? text : out;
}

namespace {

// Expects Text to be lower-cased already, since names are compared as they stand. The result is
// stored in the segment, so a cached template keeps the definition it found until it is compiled
// again.
void LookupTag(TBaseTagSegment& tag) {
  const size_t blank = tag.Text.find(' ');
  if (blank != std::string::npos) {
    tag.NameAfterBlank = tag.Text.substr(blank + 1);
    tag.IsProjectTag = tag.Text.compare(0, blank, "project") == 0;
  }
  if (tag.IsProjectTag) return;
  const TTagParser& parser = TagParser();
  tag.Definition = parser.FindDefinition(tag.Text);
  // The whole name goes first, so a registered name with a blank, such as "num files", wins over
  // its last part. Definition may stay null; RecordUsedTagName treats that as a metadata field or
  // custom tag.
  if (!tag.Definition && !tag.NameAfterBlank.empty()) tag.Definition = parser.FindDefinition(tag.NameAfterBlank);
}

// ---- Used-tag collection ----

struct TUsedTags {
  // Identifies the current collection. A template that carries the same stamp has already put its
  // names in the set, so a batch records each template once and not once per item.
  int32_t Stamp = 0;
  bool Collecting = false;
  std::set<std::string> Names;
};

TUsedTags& UsedTags() {
  static TUsedTags used;
  return used;
}

// ---- Cache ----

struct TCache {
  TBoundedCache<TPreparedTagsPtr> entries{TPreparedTagsCache::kDefaultCapacity, TPreparedTagsCache::kDefaultBytes};
};

TCache& Cache() {
  static TCache cache;
  return cache;
}

}  // namespace

// Only the numbers of brackets are compared here, not their order. Unequal numbers throw, so no
// half-built template can reach the cache.
TPreparedTags::TPreparedTags(const std::string& text) {
  int32_t opening = 0, closing = 0;
  CountTagBrackets(text, opening, closing);
  if (opening != closing) throw EInvalidTagsException("Invalid tags");
  // Without brackets there is nothing to parse: the text becomes one literal segment as it stands,
  // even with control characters, which Parse would drop.
  if (opening == 0) {
    auto literal = std::make_unique<TStrSegment>();
    literal->Text = text;
    segments_.push_back(std::move(literal));
    kinds_.push_back(kTextSegment);
    return;
  }
  Parse(text);
  ResolveSegments();
  heldBytes_ = CountHeldBytes();
  // Told apart once here: Apply runs for every item of a batch.
  kinds_.reserve(segments_.size());
  // This has to run after ResolveSegments, which replaces some tag segments by delimiters.
  // kinds_[k] must match segments_[k] for every k, because Apply and RecordUsedTags cast by it
  // without a further check.
  for (const auto& segment : segments_)
    kinds_.push_back(dynamic_cast<const TTagSegment*>(segment.get())         ? kTagSegment
                     : dynamic_cast<const TDelimiterSegment*>(segment.get()) ? kDelimiterSegment
                                                                              : kTextSegment);
}

// An estimate for the cache's byte bound, taken from capacities and not lengths because that is
// what the strings and vectors really hold. A new segment field that owns memory has to be added
// here, or the cache will hold more than its limit says.
int64_t TPreparedTags::CountHeldBytes() const {
  auto text = [](const std::string& s) { return static_cast<int64_t>(s.capacity()); };
  auto texts = [&](const std::vector<std::string>& list) {
    int64_t bytes = static_cast<int64_t>(list.capacity() * sizeof(std::string));
    for (const auto& s : list) bytes += text(s);
    return bytes;
  };
  int64_t bytes = sizeof(TPreparedTags) + static_cast<int64_t>(segments_.capacity() * sizeof(segments_[0]));
  for (const auto& segment : segments_) {
    bytes += sizeof(TTagSegment) + text(segment->Text);  // the largest kind of segment
    const auto* tag = dynamic_cast<const TTagSegment*>(segment.get());
    if (!tag) continue;
    bytes += text(tag->NameAfterBlank) + text(tag->NameAsWritten) + texts(tag->Params);
    bytes += static_cast<int64_t>((tag->RawParams.capacity() + tag->Modifiers.capacity() + tag->Alternatives.capacity()) *
                                  sizeof(void*));
    for (const auto& raw : tag->RawParams) bytes += sizeof(TParamSegment) + text(raw->Text);
    for (const auto& modifier : tag->Modifiers)
      bytes += sizeof(TTagModifierSegment) + text(modifier->Text) + texts(modifier->Params);
    for (const auto& alt : tag->Alternatives)
      bytes += sizeof(TTagAlternative) + text(alt->Text) + text(alt->NameAfterBlank) + text(alt->NameAsWritten);
  }
  return bytes;
}

TPreparedTags::~TPreparedTags() = default;

// One pass over the characters. open is the tag between its brackets, current the segment that
// receives the next character; null means that the next literal character starts a new text
// segment. Both point at heap objects owned through unique_ptr, so they stay valid when the
// vectors grow.
void TPreparedTags::Parse(const std::string& text) {
  TPreparedSegment* current = nullptr;
  TTagSegment* open = nullptr;
  bool escaping = false;
  auto append = [&](char c) {
    if (!current) {
      segments_.push_back(std::make_unique<TStrSegment>());
      current = segments_.back().get();
    }
    current->Text += c;
  };
  auto asParam = [&]() { return dynamic_cast<TParamSegment*>(current); };
  auto asAlternative = [&]() { return dynamic_cast<TTagAlternative*>(current); };

  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Control characters, line breaks included, are dropped. The cast matters: with a signed char,
    // the bytes of a multi-byte UTF-8 character would be negative and would be dropped too.
    if (static_cast<unsigned char>(c) < 32) continue;
    switch (c) {
      case '"':
        // Quotes count only in parameters and alternatives, where they protect ':' (parameters) or
        // '|' (alternatives). The quote itself stays in the text until ResolveSegments removes it.
        if (asParam() || asAlternative()) current->Quoted = !current->Quoted;
        append(c);
        break;
      case ':':
        if (!open) {
          append(c);
        } else if (TParamSegment* p = asParam(); p && p->Quoted) {
          append(c);
        } else {
          // Also reached from an alternative: in <a|b:1> the parameter belongs to the tag a, since
          // alternatives have no parameter list of their own.
          open->RawParams.push_back(std::make_unique<TParamSegment>());
          current = open->RawParams.back().get();
        }
        break;
      case '<':
        if (escaping) {
          append(c);
        } else {
          auto tag = std::make_unique<TTagSegment>();
          open = tag.get();
          current = open;
          segments_.push_back(std::move(tag));
          hasTags_ = true;
        }
        break;
      case '>':
        // The '>' that ends a group name is literal as well. Clearing the flag here lets the next
        // '<' open a tag again.
        if (escaping) {
          escaping = false;
          append(c);
        } else {
          current = nullptr;
          open = nullptr;
        }
        break;
      case '?':
        // "?<" keeps a regular expression's named group literal, as in (?<num>\d+).
        if (i + 2 < text.size() && text[i + 1] == '<' && (!current || dynamic_cast<TStrSegment*>(current)))
          escaping = true;
        append(c);
        break;
      case '|':
        // Inside a parameter '|' is ordinary text, so a regular expression can use it without
        // quotes.
        if (!open || asParam()) {
          append(c);
        } else if (current == open) {
          open->Alternatives.push_back(std::make_unique<TTagAlternative>());
          current = open->Alternatives.back().get();
        } else if (TTagAlternative* alt = asAlternative(); alt && !alt->Quoted) {
          // A second '|' straight after the first turns the still empty alternative into a tag:
          // <a|b> falls back to the text b, <a||b> to the tag b. After some text, '|' starts a
          // further alternative instead.
          if (alt->Text.empty()) {
            alt->IsTag = true;
          } else {
            open->Alternatives.push_back(std::make_unique<TTagAlternative>());
            current = open->Alternatives.back().get();
          }
        } else {
          append(c);
        }
        break;
      default:
        append(c);
    }
  }
}

// Turns the raw segments into what Apply needs. It runs left to right because a delimiter without
// text repeats the one before it: after <-:_> a plain <-> also means "_", while the first plain
// one means " - ".
void TPreparedTags::ResolveSegments() {
  std::string defaultDelimiter = " - ";
  for (auto& segment : segments_) {
    auto* tag = dynamic_cast<TTagSegment*>(segment.get());
    if (!tag) continue;
    tag->NameAsWritten = tag->Text;
    tag->Text = LowerCaseAscii(tag->Text);
    if (tag->Text == "-" || tag->Text == "delimiter") {
      auto delimiter = std::make_unique<TDelimiterSegment>();
      if (!tag->RawParams.empty()) delimiter->Text = RemoveTagQuotes(tag->RawParams.front()->Text);
      if (delimiter->Text.empty()) delimiter->Text = defaultDelimiter;
      defaultDelimiter = delimiter->Text;
      // The assignment destroys the tag segment, so tag must not be used after it.
      segment = std::move(delimiter);
      continue;
    }
    LookupTag(*tag);
    const int32_t literalCount = tag->Definition ? tag->Definition->LiteralCount : 0;
    // Parameters go to the tag until a modifier appears; from then on they go to the latest
    // modifier.
    std::vector<std::string>* target = &tag->Params;
    for (size_t j = 0; j < tag->RawParams.size(); ++j) {
      const std::string& raw = tag->RawParams[j]->Text;
      // The first LiteralCount parameters are never taken for modifiers. With a count of 3, as
      // "substr" is registered, a modifier is recognised from the fourth parameter on, and a
      // separator text that happens to look like one stays a value.
      const uint8_t kind = static_cast<int64_t>(j) >= literalCount ? GetModifierKind(raw) : 0;
      if (kind != 0) {
        auto modifier = std::make_unique<TTagModifierSegment>();
        modifier->Kind = kind;
        modifier->Text = raw;
        target = &modifier->Params;
        tag->Modifiers.push_back(std::move(modifier));
      } else {
        target->push_back(RemoveTagQuotes(raw));
      }
    }
    for (auto& alt : tag->Alternatives) {
      if (alt->IsTag) {
        alt->NameAsWritten = alt->Text;
        alt->Text = LowerCaseAscii(alt->Text);
        LookupTag(*alt);
      } else {
        alt->Text = RemoveTagQuotes(alt->Text);
      }
    }
  }
}

// Called at the start of each Apply, but does its work once per template and collection.
// Alternatives are recorded whether or not an item ends up using them.
void TPreparedTags::RecordUsedTags() const {
  TUsedTags& used = UsedTags();
  if (!used.Collecting || usedTagsStamp_ == used.Stamp) return;
  usedTagsStamp_ = used.Stamp;
  for (size_t k = 0; k < segments_.size(); ++k) {
    if (kinds_[k] == kTagSegment) {
      const auto& tag = static_cast<const TTagSegment&>(*segments_[k]);
      RecordUsedTagName(tag, tag);
      for (const auto& alt : tag.Alternatives)
        if (alt->IsTag) RecordUsedTagName(tag, *alt);
    } else if (kinds_[k] == kDelimiterSegment) {
      used.Names.insert("-");
    }
  }
}

// Builds the text in result, replacing what it held. A failing tag sets the item's error and adds
// nothing, while the segments after it are still evaluated.
void TPreparedTags::Apply(std::string& result, TRenInfo& item, int32_t index) const {
  RecordUsedTags();
  result.clear();
  std::string_view pending;
  bool hasPending = false;
  std::string part;
  TTagParser& parser = TagParser();
  // A tag that cannot give this item a value fails it with the reason.
  const auto refuse = [&](const std::exception& e) {
    item.SetError(stInvalidTag);
    item.ErrorMessage = std::string(e.what());
    part.clear();
  };
  for (size_t k = 0; k < segments_.size(); ++k) {
    const TPreparedSegment* s = segments_[k].get();
    if (kinds_[k] == kTagSegment) {
      const auto* tag = static_cast<const TTagSegment*>(s);
      try {
        parser.EvaluateSegment(part, *tag, index, item);
      } catch (const ETagRefusedException& e) {
        refuse(e);
      } catch (const EMetadataUnknownError& e) {
        refuse(e);
      } catch (const ERegExprMatch& e) {
        // An expression of the tag given up on this item (its time is spent, a limit).
        item.SetRegexError(e);
        part.clear();
      } catch (...) {
        // One failing tag marks the item and contributes nothing; the rest still counts.
        item.SetError(stInvalidTag);
        part.clear();
      }
    } else if (kinds_[k] == kDelimiterSegment) {
      // A delimiter is held back until a later piece has text, so it does not trail:
      // <name><-><ext> gives "a - jpg", but just "a" for a file without extension. A further
      // delimiter before that piece replaces the waiting one.
      pending = s->Text;
      hasPending = true;
      continue;
    }
    // A literal text goes in as it stands.
    const std::string_view piece = kinds_[k] == kTagSegment ? std::string_view(part) : std::string_view(s->Text);
    if (hasPending && !result.empty() && !piece.empty()) {
      result += pending;
      result += piece;
      hasPending = false;
    } else {
      result += piece;
    }
    // Many tags of the longest value each could still add up to far more than a name.
    if (result.size() > kMaxTagValueBytes) {
      item.SetError(stInvalidTag);
      item.ErrorMessage = "The text is longer than " + std::to_string(kMaxTagValueBytes) + " bytes";
      result.clear();
      return;
    }
  }
}

std::string TPreparedTags::Apply(TRenInfo& item, int32_t index) const {
  std::string result;
  Apply(result, item, index);
  return result;
}

// The caller shares ownership, so a template dropped from the cache during its use lives on until
// the caller lets go. A text that fails to compile throws before Put and is compiled anew on the
// next request.
TPreparedTagsPtr TPreparedTagsCache::GetOrCreate(const std::string& templateText) {
  TCache& cache = Cache();
  if (const TPreparedTagsPtr* found = cache.entries.Find(templateText)) return *found;
  TPreparedTagsPtr compiled = std::make_shared<const TPreparedTags>(templateText);
  cache.entries.Put(templateText, compiled, compiled->HeldBytes());  // not kept when past the bound alone
  return compiled;
}

void TPreparedTagsCache::FreeAndClear() { Cache().entries.Clear(); }

size_t TPreparedTagsCache::Count() { return Cache().entries.Count(); }

int64_t TPreparedTagsCache::Bytes() { return Cache().entries.Bytes(); }

// A capacity of 0 is raised to 1; the byte limit stays as it was.
void TPreparedTagsCache::SetCapacity(size_t capacity) {
  TBoundedCache<TPreparedTagsPtr>& entries = Cache().entries;
  entries.SetLimits(capacity == 0 ? 1 : capacity, entries.MaxBytes());
}

void TPreparedTagsCache::SetByteLimitForTest(int64_t bytes) {
  TBoundedCache<TPreparedTagsPtr>& entries = Cache().entries;
  entries.SetLimits(entries.MaxEntries(), bytes <= 0 ? kDefaultBytes : bytes);
}

// The variant for callers that want no exceptions: null stands for any failure, unbalanced
// brackets among them.
TPreparedTagsPtr GetPreparedTags(const std::string& templateText) {
  try {
    return TPreparedTagsCache::GetOrCreate(templateText);
  } catch (...) {
    return nullptr;
  }
}

// Text without '<' is copied without touching the cache. This also lets "a > b" through unchanged,
// which the TPreparedTags constructor would refuse for its lone '>'. A template that does not
// compile gives an empty result.
void ApplyTags(std::string& result, const std::string& templateText, TRenInfo& item, int32_t index) {
  if (templateText.find('<') == std::string::npos) {
    result = templateText;
    return;
  }
  const TPreparedTagsPtr compiled = GetPreparedTags(templateText);
  if (!compiled) {
    result.clear();
    return;
  }
  compiled->Apply(result, item, index);
}

void CountTagBrackets(const std::string& text, int32_t& opening, int32_t& closing) {
  opening = 0;
  closing = 0;
  for (char c : text) {
    if (c == '<') ++opening;
    if (c == '>') ++closing;
  }
}

bool TagsBalanced(const std::string& text) {
  int32_t opening = 0, closing = 0;
  CountTagBrackets(text, opening, closing);
  return opening == closing;
}

// The new stamp makes every template, cached ones included, record its names again for this
// collection.
void BeginUsedTagsCollection() {
  TUsedTags& used = UsedTags();
  if (++used.Stamp == 0) used.Stamp = 1;
  used.Names.clear();
  used.Collecting = true;
}

// Empties the set too, so GetUsedTags has to be called before this.
void EndUsedTagsCollection() {
  UsedTags().Collecting = false;
  UsedTags().Names.clear();
}

std::vector<std::string> GetUsedTags() { return {UsedTags().Names.begin(), UsedTags().Names.end()}; }

// named is the tag itself or one of its alternatives; tag supplies the parameters, which
// alternatives share.
void RecordUsedTagName(const TTagSegment& tag, const TBaseTagSegment& named) {
  TUsedTags& used = UsedTags();
  if (named.IsProjectTag) {
    // One fixed word stands for all project tags, so the name behind the blank does not enter the
    // set.
    used.Names.insert("project");
    return;
  }
  if (!named.Definition) {
    // A metadata field or a custom tag: kept under its lower-cased name for this run only; the
    // statistics turn every such name into the bit of an unknown tag, so no name leaves.
    used.Names.insert(named.Text);
    return;
  }
  // A first parameter that starts with an ASCII letter marks a named counter: <inc nr:abc> is
  // recorded as "named counter", <inc nr:1> under the definition's own name.
  if (named.Definition == TagParser().FindDefinition("inc nr") && !tag.Params.empty() && !tag.Params[0].empty()) {
    const char first = tag.Params[0][0];
    if ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')) {
      used.Names.insert("named counter");
      return;
    }
  }
  used.Names.insert(named.Definition->Name);
}

}  // namespace zelv
