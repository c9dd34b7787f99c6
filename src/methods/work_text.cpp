#include "methods/work_text.h"

#include "core/text_utils.h"
#include "items/ren_info.h"
#include "methods/batch_method.h"

namespace zelv {

namespace {

// The new name up to (not including) the dot of its last extension; the whole name when it has
// none. Taken from ReplaceExtension so that the split is the core's one rule, never a second one.
std::string NameWithoutExtension(const std::string& newName) {
  std::string name = ReplaceExtension(newName, ".");
  name.pop_back();
  return name;
}

}  // namespace

std::string GetWorkText(const TRenInfo& item, uint8_t applyTo) {
  if (!item.IsFile || applyTo == atNameAndExtension) return item.NewName;
  if (applyTo == atExtension) return ExtractExtNoDot(item.NewName);
  return NameWithoutExtension(item.NewName);
}

void SetWorkText(TRenInfo& item, uint8_t applyTo, const std::string& text) {
  if (!item.IsFile || applyTo == atNameAndExtension) {
    item.NewName = text;
  } else if (applyTo == atExtension) {
    item.NewName = ReplaceExtension(item.NewName, text);
  } else {
    // The extension as it stands now, with its dot.
    item.NewName = text + item.NewName.substr(NameWithoutExtension(item.NewName).size());
  }
}

std::vector<std::string> SplitSearchTerms(const std::string& text) {
  std::vector<std::string> terms;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find_first_of("/\\", from);
    terms.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return terms;
    from = at + 1;
  }
}

}  // namespace zelv
