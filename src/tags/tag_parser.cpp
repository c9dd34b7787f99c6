/*
 * Holds the name-to-handler registry and turns one compiled tag segment into text. EvaluateSegment
 * drives the work: it evaluates the main tag, tries fallbacks while the value is empty, then
 * applies modifiers, zero padding and character replacement in that order. A tag is resolved as a
 * project tag, a registered handler or, failing both, item metadata. Project tags compile and
 * apply another template, so evaluation can re-enter the parser, and the InProjectTag flag limits
 * that to one level.
 */
#include "tags/tag_parser.h"

#include <algorithm>

#include "core/date_utils.h"
#include "core/file_utils.h"
#include "items/ren_info.h"
#include "tags/prepared_tags.h"
#include "tags/tag_modifiers.h"
#include "tags/tag_project.h"
#include "tags/tag_registry.h"

namespace zelv {

// From the date tags: a date-time written with the tag's format and adjustment parameters.
std::string FormatTagDate(const TTagParams& params, TDateTime date, const std::string& defaultPattern);

namespace {

bool IsZeroRun(const std::string& text) {
  return !text.empty() && text.size() <= 10 && std::all_of(text.begin(), text.end(), [](char c) { return c == '0'; });
}

}  // namespace

// Registration runs in the constructor body, when tags_ and order_ already exist, so a new parser
// starts with the built-in tags.
TTagParser::TTagParser(TTagProject* project) : Project(project) { RegisterBuiltInTags(*this); }

TTagParser::~TTagParser() = default;

void TTagParser::RegisterTag(const std::string& name, TTagHandler handler, bool alias, bool numeric,
                             std::vector<std::string> paramNames, int32_t literalCount) {
  auto store = [&](const std::string& key) {
    // A name registered again keeps its definition object: compiled templates in the cache
    // point at it.
    std::unique_ptr<TTagMethodDefinition>& def = tags_[key];
    // Only a new key is added to order_, so registering a name again changes its definition but
    // neither its position nor the tag count.
    if (!def) {
      def = std::make_unique<TTagMethodDefinition>();
      order_.push_back(key);
    }
    def->Handler = handler;
    def->Numeric = numeric;
    def->LiteralCount = literalCount;
    def->ParamNames = paramNames;
    def->Name = key;
  };
  store(name);
  // With alias set, "inc nr" is also stored as "incnr". The two keys own separate definitions, so
  // changing one later does not change the other.
  if (alias && name.find(' ') != std::string::npos) {
    std::string compact = name;
    compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
    store(compact);
  }
}

const TTagMethodDefinition* TTagParser::FindDefinition(const std::string& name) const {
  const auto it = tags_.find(name);
  return it == tags_.end() ? nullptr : it->second.get();
}

void TTagParser::EvaluateSegment(std::string& value, const TTagSegment& segment, int32_t index, TRenInfo& item) {
  value.clear();
  EvaluateTag(value, segment, segment.Params, index, item);
  // A fallback tag is evaluated with the main tag's parameters, and a literal fallback is taken as
  // it is. The first one that gives a non-empty value ends the search.
  for (const auto& alt : segment.Alternatives) {
    if (!value.empty()) break;
    if (alt->IsTag)
      EvaluateTag(value, *alt, segment.Params, index, item);
    else
      value = alt->Text;
  }
  CheckTagValueLength(value);
  for (const auto& modifier : segment.Modifiers) ApplyModifier(*this, value, *modifier, index, item);
  // Padding follows the modifiers so that the width applies to the text they leave. An empty value
  // stays empty rather than becoming a run of zeros.
  if (!value.empty() && !segment.Params.empty() && segment.Definition && segment.Definition->Numeric)
    ZeroPadTagValue(value, segment.Params.front());
  ReplaceInvalidChars(value);
}

void TTagParser::EvaluateTag(std::string& value, const TBaseTagSegment& tag, const TTagParams& params, int32_t index,
                             TRenInfo& item) {
  if (tag.IsProjectTag) {
    EvaluateProjectTag(value, Project ? Project->FindCustomTag(tag.NameAfterBlank) : nullptr, index, item);
  } else if (tag.Definition) {
    value.clear();
    tag.Definition->Handler(*this, value, params, index, item);
  } else {
    MetadataTagValue(value, item, tag.Text, params);
    // The full tag text is looked up first; the part after the blank is a second try, made only
    // when the first gave nothing.
    if (value.empty() && !tag.NameAfterBlank.empty()) MetadataTagValue(value, item, tag.NameAfterBlank, params);
    if (value.empty()) item.CheckMetadataWhole("value \"" + tag.Text + "\"");
  }
}

void TTagParser::EvaluateProjectTag(std::string& value, const TProjectCustomTag* customTag, int32_t index,
                                    TRenInfo& item) {
  value.clear();
  // An unknown project tag yields an empty value, even inside another project tag, because this
  // test comes before the nesting test.
  if (!customTag) return;
  if (InProjectTag)
    throw EInvalidTagsException("Project tags cannot contain other project tags: " + customTag->Name);
  InProjectTag = true;
  try {
    const TPreparedTagsPtr compiled = TPreparedTagsCache::GetOrCreate(customTag->Value);
    compiled->Apply(value, item, index);
  } catch (...) {
    // The flag must be cleared on failure too, or each later project tag found on this parser
    // would be rejected as nested.
    InProjectTag = false;
    throw;
  }
  InProjectTag = false;
}

void TTagParser::MetadataTagValue(std::string& value, TRenInfo& item, const std::string& name,
                                  const TTagParams& params) {
  value = item.GetMetadataValue(name);
  if (params.empty() || value.empty()) return;
  const char* defaultPattern = nullptr;
  // "date" is tested before "time", so a name containing both gets the date pattern.
  if (name.find("date") != std::string::npos)
    defaultPattern = "yyyy-mm-dd";
  else if (name.find("time") != std::string::npos)
    defaultPattern = "hh-nn-ss";
  if (!defaultPattern) return;
  const TDateTime date = ParseDateTimeText(value);
  // Text that does not parse to a positive date keeps its raw metadata form.
  if (date > 0) value = FormatTagDate(params, date, defaultPattern);
}

std::string TTagParser::WordSeparators() const {
  return Project ? Project->GetWordSeparators() : TDefaultTagProject().GetWordSeparators();
}

void TTagParser::ReplaceInvalidChars(std::string& value) const {
  if (!Project || Project->GetReplaceCharDisabled()) return;
  if (!HasInvalidFileNameChar(value)) return;
  const std::string replacement = Project->GetReplaceChar();
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    // An empty replacement text simply drops the character.
    if (IsInvalidFileNameChar(c))
      out += replacement;
    else
      out += c;
  }
  value = std::move(out);
}

TTagParser& TagParser() {
  // Declared before the parser that points to it, so it is constructed first and destroyed last.
  static TDefaultTagProject defaultProject;
  static TTagParser parser(&defaultProject);
  return parser;
}

// Both "3" and "000" give width 3, so "7" becomes "007"; "12" gives width 0 and changes nothing.
void ZeroPadTagValue(std::string& value, const std::string& padding) {
  size_t width = 0;
  if (padding.size() == 1 && padding[0] >= '1' && padding[0] <= '9')
    width = static_cast<size_t>(padding[0] - '0');
  else if (IsZeroRun(padding))
    width = padding.size();
  if (!value.empty() && value.size() < width) value.insert(0, width - value.size(), '0');
}

// Here only the length of the first parameter counts: "000" turns -5 into "-005", whereas "3" is
// one character long and so asks for a single digit.
std::string FormatTagInteger(int64_t value, const TTagParams& params) {
  if (params.empty()) return std::to_string(value);
  // The magnitude of INT64_MIN does not fit int64, so work on the unsigned value.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  const size_t width = params.front().size();
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return value < 0 ? "-" + digits : digits;
}

}  // namespace zelv
