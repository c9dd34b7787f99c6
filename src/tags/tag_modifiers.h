// Tag modifiers (<name:upper:substr:1:3>): the table of modifier names and their effect on a tag
// value, with the substring and word functions the tags of the same names share.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zelv {

class TRenInfo;
class TTagParser;
struct TTagModifierSegment;

struct TTagModifierDefinition {
  uint8_t Kind = 0;
  std::vector<std::string> ParamNames;  // shown by the tag editor
};

// Modifier name -> definition.
const std::map<std::string, TTagModifierDefinition>& ModifierTable();
// The kind registered under a name (ASCII case-insensitive), 0 when none; 0 for an empty name
// and for a name starting with a digit.
uint8_t GetModifierKind(const std::string& name);
// Applies one modifier to value. May throw (bad numbers, sizes past their caps): the item then
// gets status 116.
void ApplyModifier(TTagParser& parser, std::string& value, const TTagModifierSegment& modifier, int32_t index,
                   TRenInfo& item);

}  // namespace zelv
