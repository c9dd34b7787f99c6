#include "methods/work_text.h"

#include <algorithm>

#include "core/regex.h"
#include "core/text_utils.h"
#include "core/utf8.h"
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
  // Methods that each lengthen a name (a Replace whose replacement is longer than what it finds)
  // must not grow it without end down a long chain: past the longest text a tag may give, the
  // item fails at once and keeps the name it had.
  if (text.size() > kMaxTagValueBytes) {
    if (item.ErrorCode < stUnknownError) {
      item.SetError(stNameTooLong);
      item.ErrorMessage = "The new name grew longer than " + std::to_string(kMaxTagValueBytes) + " bytes";
    }
    return;
  }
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

std::string TSearchTerm::For(TRenInfo& item, int32_t index) const {
  if (!HasTags) return Text;
  return Tags ? Tags->Apply(item, index) : std::string();
}

std::vector<TSearchTerm> PrepareSearchTerms(std::vector<std::string> texts, bool allowWildcards, bool& balanced) {
  std::vector<TSearchTerm> terms;
  balanced = true;
  for (std::string& text : texts) {
    TSearchTerm& term = terms.emplace_back();
    term.HasTags = text.find('<') != std::string::npos;
    term.Wildcard = allowWildcards && text.find('*') != std::string::npos;
    if (!TagsBalanced(text)) balanced = false;
    term.Text = std::move(text);
  }
  if (balanced)
    for (TSearchTerm& term : terms)
      if (term.HasTags) term.Tags = GetPreparedTags(term.Text);
  return terms;
}

namespace {

// Byte offsets where the code points of text start, text.size() last.
std::vector<size_t> CodePointStarts(std::string_view text) {
  std::vector<size_t> starts;
  starts.reserve(text.size() + 1);
  for (size_t pos = 0; pos < text.size(); pos += CodePointSize(text, pos)) starts.push_back(pos);
  starts.push_back(text.size());
  return starts;
}

// Removes every match of regex from text. Match positions are bytes, and an expression can match
// part of a character (\C does); a match is widened to the characters it touches, so that what
// is left is always whole characters.
}  // namespace

std::string RemoveRegexMatches(TRegex& regex, const std::string& text) {
  std::vector<size_t> starts;
  std::string result;
  size_t copied = 0;
  for (bool found = regex.Exec(text); found; found = regex.ExecNext()) {
    const int32_t length = regex.MatchLen(0);
    if (length <= 0) continue;
    size_t begin = static_cast<size_t>(regex.MatchPos(0)) - 1;
    size_t end = std::min(begin + static_cast<size_t>(length), text.size());
    if (starts.empty()) starts = CodePointStarts(text);
    begin = *(std::upper_bound(starts.begin(), starts.end(), begin) - 1);
    end = *std::lower_bound(starts.begin(), starts.end(), end);
    begin = std::max(begin, copied);
    if (end <= begin) continue;
    result.append(text, copied, begin - copied);
    copied = end;
  }
  result.append(text, copied, std::string::npos);
  return result;
}

std::string BackslashGroupsToDollars(const std::string& replacement) {
  std::string out;
  out.reserve(replacement.size());
  for (size_t i = 0; i < replacement.size(); ++i) {
    const char c = replacement[i];
    const char next = i + 1 < replacement.size() ? replacement[i + 1] : '\0';
    if (c == '\\' && next >= '0' && next <= '9') {
      out += '$';
    } else if (c == '\\' && next == '\\') {
      out += "\\\\";
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace zelv
