// TTagParser: the registry of the tag language and the evaluator of one tag of a compiled
// template (main tag, fallbacks, modifiers, zero padding, replacement of characters that file
// names cannot hold), bound to the project whose settings, custom tags and counters it uses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/date_time.h"

namespace zelv {

class TRenInfo;
class TTagParser;
class TTagProject;
struct TTagSegment;
struct TBaseTagSegment;
struct TProjectCustomTag;

using TTagParams = std::vector<std::string>;
// Computes a tag value. params are the main tag's literal parameters, index the batch position
// given to Apply. May throw: the item then gets status 116 and the tag contributes nothing.
using TTagHandler = void (*)(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index,
                             TRenInfo& item);

struct TTagMethodDefinition {
  TTagHandler Handler = nullptr;
  bool Numeric = false;          // a first parameter that is a padding width zero-pads the value
  int32_t LiteralCount = 0;      // the first LiteralCount parameters are never modifier names
  std::vector<std::string> ParamNames;  // shown by the tag editor
  std::string Name;              // the name it was registered under
};

constexpr int32_t kAllLiteral = 32767;

class TTagParser {
public:
  explicit TTagParser(TTagProject* project);
  ~TTagParser();
  TTagParser(const TTagParser&) = delete;
  TTagParser& operator=(const TTagParser&) = delete;

  TTagProject* Project;       // not owned
  bool InProjectTag = false;  // guards against project tags inside project tags
  std::vector<std::string> Randoms;  // numbers <rand> issued in the current batch

  // Stores a definition under the name and, with alias and a blank in the name, under the name
  // with every blank removed.
  void RegisterTag(const std::string& name, TTagHandler handler, bool alias, bool numeric,
                   std::vector<std::string> paramNames, int32_t literalCount = 0);
  // The definition registered under a lower-case name, or nullptr.
  const TTagMethodDefinition* FindDefinition(const std::string& name) const;
  size_t TagCount() const { return tags_.size(); }
  // Every registered name, in registration order.
  const std::vector<std::string>& TagNames() const { return order_; }

  // The value of one tag segment for an item.
  void EvaluateSegment(std::string& value, const TTagSegment& segment, int32_t index, TRenInfo& item);
  // The value of a main tag or a tag alternative (with the main tag's parameters).
  void EvaluateTag(std::string& value, const TBaseTagSegment& tag, const TTagParams& params, int32_t index,
                   TRenInfo& item);
  void EvaluateProjectTag(std::string& value, const TProjectCustomTag* customTag, int32_t index, TRenInfo& item);
  // Item metadata under a tag name that is not registered; dates and times are re-formatted
  // when the tag has parameters.
  void MetadataTagValue(std::string& value, TRenInfo& item, const std::string& name, const TTagParams& params);
  // The bound project's word separators (the configured ones when no project is bound).
  std::string WordSeparators() const;
  // The nine characters file names cannot hold, replaced by the project's replacement text.
  void ReplaceInvalidChars(std::string& value) const;

private:
  std::unordered_map<std::string, std::unique_ptr<TTagMethodDefinition>> tags_;
  std::vector<std::string> order_;
};

// The program-wide parser (bound to a default project until one is bound).
TTagParser& TagParser();

// Pads value with '0' on the left to the width a padding parameter gives: a single digit 1..9,
// or the length of a run of 1 to 10 zeros; any other parameter pads nothing.
void ZeroPadTagValue(std::string& value, const std::string& padding);
// value in decimal with at least as many digits as the first parameter has characters (a minus
// sign does not count); without parameters the plain decimal value.
std::string FormatTagInteger(int64_t value, const TTagParams& params);

}  // namespace zelv
