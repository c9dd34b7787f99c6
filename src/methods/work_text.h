// The work text of a method: the part of an item's new name that the method edits, chosen by
// its ApplyTo, and the write-back of the edited text into the new name. Every method that edits
// names goes through these two, so they all split and rejoin names the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tags/prepared_tags.h"

namespace zelv {

class TRenInfo;
class TRegex;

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

// One search term of a method, compiled once per run.
struct TSearchTerm {
  std::string Text;
  bool HasTags = false;
  TPreparedTagsPtr Tags;  // null for a term with tags that does not compile: it finds nothing
  bool Wildcard = false;  // each term decides for itself, so "foo/bar*" still finds plain "foo"

  // What the term looks for in an item's name ("" finds nothing).
  std::string For(TRenInfo& item, int32_t index) const;
};
// Prepares the terms; wildcards only when allowed. balanced is false when any term's angle
// brackets do not balance (the method then marks its items 116 and no term is compiled).
std::vector<TSearchTerm> PrepareSearchTerms(std::vector<std::string> texts, bool allowWildcards, bool& balanced);

// Every match of regex removed from text. Match positions are bytes and an expression can match
// part of a character (\C does): a match is widened to the characters it touches, so that what
// is left is always whole characters.
std::string RemoveRegexMatches(TRegex& regex, const std::string& text);

// A replacement of a regular-expression method with "\1" meaning group 1, as "$1" does; an
// escaped backslash ("\\1") stays a backslash followed by a digit.
std::string BackslashGroupsToDollars(const std::string& replacement);

}  // namespace zelv
