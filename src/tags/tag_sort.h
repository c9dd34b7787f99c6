// Work on item lists that needs compiled templates: sorting by a template's text, and resolving
// the position settings of the methods.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tags/prepared_tags.h"

namespace zelv {

class TRenInfo;

// The template of the last tag sort, kept for the views.
TPreparedTagsPtr& SortTemplate();

// Sorts items in natural order of the text a template yields for each (evaluated with index 0, so
// counters give every item the same value). Each item's text is computed once; the merge sort is
// stable. Throws with the "Invalid tag" status text when the template does not compile, and
// ERegExprGivenUp when an expression of the template is given up on an item (the items share one
// allowance, TRegexOperation); the order is then unchanged.
void SortItemsByTag(std::vector<std::unique_ptr<TRenInfo>>& items, const std::string& templateText, bool descending);

// A method's position setting for one item: the template's value taken as a number, a text to
// find or a regular expression, searched from start (from the end with fromEnd). A value made by
// tags is always searched as text.
int32_t ResolvePosition(const std::string& name, const std::string& templateText, int32_t index, int32_t start,
                        TRenInfo& item, bool before, bool fromEnd, bool isRegex);

}  // namespace zelv
