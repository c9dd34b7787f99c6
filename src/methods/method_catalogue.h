// The method kinds: their ids, older class names, captions and type bits, how a method object is
// made from stored text, and the catalogue order of the "add method" menu.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/lang.h"

namespace zelv {

class TBatchMethod;

using TMethodCreator = std::unique_ptr<TBatchMethod> (*)();

struct TMethodKind {
  const char* Id;               // "newname"
  const char* OlderClassName;   // "TRenMethod_NewName"
  TLangId Caption;              // methodname_newname
  int32_t TypeBit;
  TMethodCreator Create;        // nullptr while the kind is not built into this program
};

// The fourteen kinds in the order stored text is matched against them.
const std::vector<TMethodKind>& MethodKinds();
// The kind of an id, or nullptr.
const TMethodKind* FindMethodKind(const std::string& id);

// A new method for an id, an older class name or a caption in the current interface language
// (matched exactly, in that order); nullptr when nothing matches. Never throws.
std::unique_ptr<TBatchMethod> CreateMethod(const std::string& text);
// A new method of an id; nullptr when unknown.
std::unique_ptr<TBatchMethod> CreateMethodById(const std::string& id);

// One entry of the catalogue; an entry with empty caption and id is a separator.
struct TMethodIndexEntry {
  std::string Caption;
  std::string Id;
  bool IsSeparator() const { return Caption.empty() && Id.empty(); }
};
using TMethodIndexList = std::vector<TMethodIndexEntry>;

// The catalogue in display order (New Name, Replace, Add, Remove, New Case, Renumber, List,
// List replace, Remove pattern, Move, Swap, Trim, separator, Timestamp, separator, Script), with
// the captions of the interface language when it was first asked for.
const TMethodIndexList& GetMethodIndex();

}  // namespace zelv
