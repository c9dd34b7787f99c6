// The work text of a method: the part of an item's new name that the method edits, chosen by
// its ApplyTo, and the write-back of the edited text into the new name. Every method that edits
// names goes through these two, so they all split and rejoin names the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelv {

class TRenInfo;

// ApplyTo 2 or a folder: the whole new name; 0: the new name without its last extension (from
// its last dot); 1: that extension without its dot ("" when there is none).
std::string GetWorkText(const TRenInfo& item, uint8_t applyTo);
// ApplyTo 2 or a folder: new name := text; 0: text followed by the new name's current last
// extension; 1: the last extension replaced by text, with a dot put in front when text does not
// begin with one.
void SetWorkText(TRenInfo& item, uint8_t applyTo, const std::string& text);

// The search terms of a plain search text: the pieces between "/" or "\" separators, in order;
// empty pieces are kept ("a//b" gives a, "", b; "" gives one empty term).
std::vector<std::string> SplitSearchTerms(const std::string& text);

}  // namespace zelv
