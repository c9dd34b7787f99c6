// Text functions shared by the tags <substr>, <rsubstr>, <word>, <rword> and the modifiers of the
// same names. Letter case, title case included, lives in tags/text_case.h.
//
// Texts are UTF-8; positions, counts, separators and words are in code points. A position or a
// count is a number (digits only) or a text to search for (ignoring case). Parameters that are
// negative numbers, or numbers past kMaxTextPosition, throw EArgumentException: the tag or the
// modifier then fails and the item gets status 116 instead of a silently odd name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tags/tag_parser.h"
#include "tags/text_case.h"

namespace zelv {

// The largest number accepted as a position, count or word index. No tag value comes near it,
// and it keeps every sum of two positions far from overflowing.
constexpr int32_t kMaxTextPosition = 1000000;

// Throws when a position or count parameter is a negative number ("-3") or a number past
// kMaxTextPosition; any other text is left to the position search.
void CheckTextPositionParam(const std::string& param);

// params: pos, count, start. The count characters from position pos, where pos is searched from
// the position start gives (1 without it). Empty without a count, or when pos or count is not
// found or below 1.
std::string SubstrValue(const std::string& text, const TTagParams& params);
// params: pos, count, end. The count characters that end at position pos counted from the end
// (of the text, or of the position end gives). Empty under the same conditions as SubstrValue.
std::string RSubstrValue(const std::string& text, const TTagParams& params);

// params: index, count, wordseparator. count words (default 1) from word number index (default
// 1), with the text between them. A word is a maximal run of code points that are not
// separators; the separators are the code points of the third parameter, or of separators when
// there is none or it is empty. Empty when the text has fewer than index words.
std::string WordValue(const std::string& text, const TTagParams& params, const std::string& separators);
// Like WordValue, with index counted from the last word; at most index words are given.
std::string RWordValue(const std::string& text, const TTagParams& params, const std::string& separators);

}  // namespace zelv
