/*
 * Holds one table of method kinds and answers lookups from it: by id, by stored text, and in menu
 * order. Creation runs from a text to a table row, then through CreateOf to that row's creator
 * function, which builds the concrete class and hands it back as a TBatchMethod. The menu index is
 * built from the same rows, so its ids are ones CreateMethodById accepts. The table and the index
 * are both static locals, filled on first use and unchanged afterwards.
 */
#include "methods/method_catalogue.h"

#include "methods/batch_method.h"
#include "methods/add_method.h"
#include "methods/list_method.h"
#include "methods/list_replace_method.h"
#include "methods/move_method.h"
#include "methods/new_case_method.h"
#include "methods/new_name_method.h"
#include "methods/remove_method.h"
#include "methods/remove_pattern_method.h"
#include "methods/renumber_method.h"
#include "methods/replace_method.h"
#include "methods/script_method.h"
#include "methods/swap_method.h"
#include "methods/timestamp_method.h"
#include "methods/trim_method.h"

namespace zelv {

namespace {

// The table needs creators of one pointer type, so the return type is the base pointer; the
// std::unique_ptr<T> made inside converts to it on return.
template <class T>
std::unique_ptr<TBatchMethod> Make() {
  return std::make_unique<T>();
}

}  // namespace

const std::vector<TMethodKind>& MethodKinds() {
  // The id and type bit must agree with GetId and GetTypeBit of the class in the same row:
  // TBatchMethodList returns "list" and 256.
  static const std::vector<TMethodKind> kinds = {
      {"newname", "TRenMethod_NewName", TLangId::methodname_newname, 1, &Make<TBatchMethodNewName>},
      {"newcase", "TRenMethod_NewCase", TLangId::methodname_newcase, 2, &Make<TBatchMethodNewCase>},
      {"remove", "TRenMethod_Remove", TLangId::methodname_remove, 8, &Make<TBatchMethodRemove>},
      {"replace", "TRenMethod_Replace", TLangId::methodname_replace, 64, &Make<TBatchMethodReplace>},
      {"add", "TRenMethod_Add", TLangId::methodname_add, 128, &Make<TBatchMethodAdd>},
      {"list", "TRenMethod_List", TLangId::methodname_list, 256, &Make<TBatchMethodList>},
      {"listreplace", "TRenMethod_ListReplace", TLangId::methodname_listreplace, 512, &Make<TBatchMethodListReplace>},
      {"timestamp", "TRenMethod_Timestamp", TLangId::methodname_timestamp, 4096, &Make<TBatchMethodTimestamp>},
      {"script", "TRenMethod_Script", TLangId::methodname_script, 8192, &Make<TBatchMethodScript>},
      {"move", "TRenMethod_Move", TLangId::methodname_move, 4, &Make<TBatchMethodMove>},
      {"removepattern", "TRenMethod_RemovePattern", TLangId::methodname_removepattern, 16, &Make<TBatchMethodRemovePattern>},
      {"trim", "TRenMethod_Trim", TLangId::methodname_trim, 2048, &Make<TBatchMethodTrim>},
      {"renumber", "TRenMethod_Renumber", TLangId::methodname_renumber, 32, &Make<TBatchMethodRenumber>},
      {"swap", "TRenMethod_Swap", TLangId::methodname_swap, 1024, &Make<TBatchMethodSwap>},
  };
  return kinds;
}

const TMethodKind* FindMethodKind(const std::string& id) {
  for (const TMethodKind& kind : MethodKinds())
    if (id == kind.Id) return &kind;
  return nullptr;
}

namespace {

std::unique_ptr<TBatchMethod> CreateOf(const TMethodKind* kind) {
  // A null kind is an id that FindMethodKind did not know, so callers can pass its result straight
  // in.
  if (!kind || !kind->Create) return nullptr;
  try {
    return kind->Create();
  } catch (...) {
    // Callers skip an entry that yields nothing; a stored method list must never stop loading
    // because one method could not be made.
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<TBatchMethod> CreateMethod(const std::string& text) {
  if (text.empty()) return nullptr;
  const auto& kinds = MethodKinds();
  // Each form gets a full pass of its own, so an id in a late row beats a caption in an early one:
  // "move" picks the tenth row even if an earlier caption reads the same.
  for (const TMethodKind& kind : kinds)
    if (text == kind.Id) return CreateOf(&kind);
  for (const TMethodKind& kind : kinds)
    if (text == kind.OlderClassName) return CreateOf(&kind);
  for (const TMethodKind& kind : kinds)
    if (text == Lang(kind.Caption)) return CreateOf(&kind);
  return nullptr;
}

std::unique_ptr<TBatchMethod> CreateMethodById(const std::string& id) { return CreateOf(FindMethodKind(id)); }

const TMethodIndexList& GetMethodIndex() {
  static const TMethodIndexList index = [] {
    // The two empty ids find no kind and become separators, giving sixteen entries from fourteen
    // kinds. An id must be spelled as in the table, or it too turns into a separator.
    static constexpr const char* kOrder[] = {
        "newname", "replace", "add",  "remove", "newcase", "renumber", "list",      "listreplace",
        "removepattern", "move", "swap", "trim", "",     "timestamp", "", "script",
    };
    TMethodIndexList entries;
    for (const char* id : kOrder) {
      const TMethodKind* kind = FindMethodKind(id);
      if (kind)
        entries.push_back({Lang(kind->Caption), kind->Id});
      else
        entries.push_back({});
    }
    return entries;
  }();
  return index;
}

}  // namespace zelv
