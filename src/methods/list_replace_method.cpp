#include "methods/list_replace_method.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "core/lang.h"
#include "core/regex.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "metadata/base/stream_helpers.h"
#include "methods/list_method.h"
#include "methods/work_text.h"
#include "tags/prepared_tags.h"

namespace zelv {

namespace {

// The alternatives of a search line with a wildcard: the parts between "\" characters. A part
// that begins with a double quote runs to the closing quote (two quotes inside stand for one),
// so it may hold "\" itself; text after the closing quote still belongs to the part. Blanks
// are part of the text: names hold blanks, and "IMG *" cut at its blank would leave a bare "*"
// that replaces the whole name.
TStringList SplitWildcardAlternatives(std::string_view line) {
  TStringList parts;
  size_t p = 0;
  for (;;) {
    std::string part;
    if (p < line.size() && line[p] == '"') {
      for (++p; p < line.size(); ++p) {
        if (line[p] != '"') {
          part += line[p];
        } else if (p + 1 < line.size() && line[p + 1] == '"') {
          part += '"';
          ++p;
        } else {
          ++p;
          break;
        }
      }
    }
    const size_t end = std::min(line.find('\\', p), line.size());
    part.append(line.substr(p, end - p));
    parts.push_back(std::move(part));
    if (end == line.size()) break;
    p = end + 1;
  }
  return parts;
}

// One search line of the table with its paired replacement, prepared once per Apply.
struct TPairLine {
  std::string Search;
  std::string Replace;
  bool Wildcard = false;  // the line holds "*" (never in regular-expression mode)
  bool SearchHasTags = false;
  bool ReplaceHasTags = false;
  TPreparedTagsPtr SearchTags;   // nullptr when the line has tags that do not compile
  TPreparedTagsPtr ReplaceTags;
  std::unique_ptr<TRegex> Regex;  // regular-expression mode, fixed search text that compiles
  std::string RegexError;         // the compile error of a fixed search text
};

// A template line's result for an item, or the line itself when it has no tags; a template
// that does not compile gives empty text.
std::string EvaluateLine(const std::string& text, bool hasTags, const TPreparedTagsPtr& tags, TRenInfo& item,
                         int32_t index) {
  if (!hasTags) return text;
  return tags ? tags->Apply(item, index) : std::string();
}

// The fixed search lines filed under a key: a text that must occur in the work text (in the
// form the comparison uses) for the line to change anything. Looking up the work text's
// substrings of the keys' lengths finds the few lines worth trying without trying them all.
class TLineIndex {
public:
  // Lines must be added in increasing order.
  void Add(std::string key, uint32_t line) {
    auto it = byKey_.find(key);
    if (it == byKey_.end()) {
      const std::string& stored = keys_.emplace_back(std::move(key));
      it = byKey_.emplace(std::string_view(stored), entries_.size()).first;
      entries_.emplace_back();
      lengths_.push_back(stored.size());
    }
    entries_[it->second].Lines.push_back(line);
  }

  bool Empty() const { return entries_.empty(); }

  void Finish() {
    std::sort(lengths_.begin(), lengths_.end());
    lengths_.erase(std::unique(lengths_.begin(), lengths_.end()), lengths_.end());
  }

  // The lines from `from` on whose key occurs in textKey, in increasing order.
  void Find(std::string_view textKey, uint32_t from, std::vector<uint32_t>& out) {
    out.clear();
    ++stamp_;
    for (const size_t length : lengths_) {
      if (length > textKey.size()) break;
      for (size_t pos = 0; pos + length <= textKey.size(); ++pos) {
        const auto it = byKey_.find(textKey.substr(pos, length));
        if (it == byKey_.end()) continue;
        TEntry& entry = entries_[it->second];
        if (entry.Stamp == stamp_) continue;
        entry.Stamp = stamp_;
        out.insert(out.end(), std::lower_bound(entry.Lines.begin(), entry.Lines.end(), from), entry.Lines.end());
      }
    }
    std::sort(out.begin(), out.end());
  }

private:
  struct TEntry {
    std::vector<uint32_t> Lines;
    uint64_t Stamp = 0;
  };
  std::deque<std::string> keys_;  // stable storage for the views in byKey_
  std::unordered_map<std::string_view, size_t> byKey_;
  std::vector<TEntry> entries_;
  std::vector<size_t> lengths_;
  uint64_t stamp_ = 0;
};

// The table of one Apply: working copies of the two lists, split and compiled once, so that
// the work per item does not grow with the number of lines (regular expressions aside, which
// must each be tried).
class TReplaceTable {
public:
  TReplaceTable(const TStringList& searchList, const TStringList& replaceList, bool caseSensitive,
                bool regularExpressions)
      : caseSensitive_(caseSensitive), regex_(regularExpressions) {
    TStringList replace = replaceList;
    if (replace.size() < searchList.size()) replace.resize(searchList.size());
    if (!TagsBalanced(LinesToListText(replace)) || (regex_ && !TagsBalanced(LinesToListText(searchList)))) {
      invalidTags_ = true;
      return;
    }
    for (size_t k = 0; k < searchList.size(); ++k) {
      if (regex_ || searchList[k].find('*') == std::string::npos) {
        AddLine(searchList[k], replace[k]);
        continue;
      }
      for (std::string& part : SplitWildcardAlternatives(searchList[k])) AddLine(std::move(part), replace[k]);
    }
    if (regex_)
      PrepareRegularExpressions();
    else
      BuildIndexes();
  }

  bool InvalidTags() const { return invalidTags_; }

  // Applies the table to the work text of one item at list position index.
  void Apply(std::string& work, TRenInfo& item, int32_t index) {
    if (regex_) {
      for (TPairLine& line : lines_) ApplyLine(line, work, item, index);
      return;
    }
    // The lines in order, but only those that can match: the fixed lines the indexes find in
    // the work text and every template line. A change to the text asks the indexes again.
    uint32_t next = 0;
    size_t ci = 0, ai = 0;
    bool stale = true;
    for (;;) {
      if (stale) {
        FindCandidates(work, next);
        ci = 0;
        stale = false;
      }
      while (ci < candidates_.size() && candidates_[ci] < next) ++ci;
      while (ai < always_.size() && always_[ai] < next) ++ai;
      uint32_t k = std::numeric_limits<uint32_t>::max();
      if (ci < candidates_.size()) k = candidates_[ci];
      if (ai < always_.size()) k = std::min(k, always_[ai]);
      if (k == std::numeric_limits<uint32_t>::max()) break;
      const std::string old = work;
      ApplyLine(lines_[k], work, item, index);
      next = k + 1;
      if (work != old) stale = true;
    }
  }

private:
  void AddLine(std::string search, const std::string& replace) {
    TPairLine& line = lines_.emplace_back();
    line.Search = std::move(search);
    line.Replace = replace;
    line.Wildcard = !regex_ && line.Search.find('*') != std::string::npos;
    line.SearchHasTags = line.Search.find('<') != std::string::npos;
    line.ReplaceHasTags = line.Replace.find('<') != std::string::npos;
    if (line.SearchHasTags) line.SearchTags = GetPreparedTags(line.Search);
    if (line.ReplaceHasTags) line.ReplaceTags = GetPreparedTags(line.Replace);
  }

  void PrepareRegularExpressions() {
    for (TPairLine& line : lines_) {
      if (line.SearchHasTags || line.Search.empty()) continue;
      auto regex = std::make_unique<TRegex>(line.Search, !caseSensitive_);
      try {
        regex->Compile();
        line.Regex = std::move(regex);
      } catch (const ERegExpr& e) {
        line.RegexError = e.what();
      }
    }
  }

  // The forms of texts the two kinds of line compare in: ReplaceOccurrence folds case fully,
  // ReplaceWildcard only A..Z.
  std::string PlainKey(std::string_view text) const {
    return caseSensitive_ ? std::string(text) : FoldCase(text);
  }
  std::string WildcardKey(std::string_view text) const {
    return caseSensitive_ ? std::string(text) : LowerCaseAscii(text);
  }

  void BuildIndexes() {
    for (uint32_t k = 0; k < lines_.size(); ++k) {
      const TPairLine& line = lines_[k];
      if (line.SearchHasTags) {
        always_.push_back(k);
      } else if (line.Search.empty()) {
        // never changes a name
      } else if (!line.Wildcard) {
        plainIndex_.Add(PlainKey(line.Search), k);
      } else {
        // The part before "*" must occur; with none there, the part after it.
        const size_t star = line.Search.find('*');
        std::string_view part = std::string_view(line.Search).substr(0, star);
        if (part.empty()) part = std::string_view(line.Search).substr(star + 1);
        if (part.empty())
          always_.push_back(k);
        else
          wildcardIndex_.Add(WildcardKey(part), k);
      }
    }
    plainIndex_.Finish();
    wildcardIndex_.Finish();
  }

  // candidates_ := the fixed lines from next on that can match work, in order.
  void FindCandidates(const std::string& work, uint32_t next) {
    plainFound_.clear();
    wildcardFound_.clear();
    if (!plainIndex_.Empty()) plainIndex_.Find(PlainKey(work), next, plainFound_);
    if (!wildcardIndex_.Empty()) wildcardIndex_.Find(WildcardKey(work), next, wildcardFound_);
    candidates_.clear();
    std::merge(plainFound_.begin(), plainFound_.end(), wildcardFound_.begin(), wildcardFound_.end(),
               std::back_inserter(candidates_));
  }

  void ApplyLine(TPairLine& line, std::string& work, TRenInfo& item, int32_t index) {
    const std::string search = EvaluateLine(line.Search, line.SearchHasTags, line.SearchTags, item, index);
    if (search.empty()) return;
    const std::string replace = EvaluateLine(line.Replace, line.ReplaceHasTags, line.ReplaceTags, item, index);
    if (regex_) {
      try {
        if (!line.SearchHasTags && !line.Regex) throw ERegExpr(line.RegexError);
        std::unique_ptr<TRegex> own;
        TRegex* regex = line.Regex.get();
        if (line.SearchHasTags) {
          own = std::make_unique<TRegex>(search, !caseSensitive_);
          regex = own.get();
        }
        std::string result = regex->ReplaceEx(work, BackslashGroupsToDollars(replace), true, 0);
        // Only an expression that matches single bytes (\C) can cut a character in two; such a
        // replacement is dropped rather than written into a file name.
        if (IsValidUtf8(result) || !IsValidUtf8(work)) work = std::move(result);
      } catch (const ERegExpr& e) {
        // The item is marked, its text stays as it was, and the next line still applies.
        item.SetRegexError(e);
      }
    } else if (line.Wildcard) {
      work = ReplaceWildcard(work, search, replace, caseSensitive_);
    } else {
      work = ReplaceOccurrence(work, search, replace, caseSensitive_, 0);
    }
  }

  bool caseSensitive_;
  bool regex_;
  bool invalidTags_ = false;
  std::vector<TPairLine> lines_;
  TLineIndex plainIndex_;
  TLineIndex wildcardIndex_;
  std::vector<uint32_t> always_;  // template lines and wildcard lines the index cannot rule out
  std::vector<uint32_t> plainFound_, wildcardFound_, candidates_;  // scratch of Apply
};

void ReadJSONLines(const TJSONObject& object, const char* key, TStringList& lines) {
  lines.clear();
  if (!object.is_object()) return;
  const auto it = object.find(key);
  if (it == object.end()) return;
  if (!it->is_array()) throw EJSONError("Invalid class typecast");
  TBatchMethod::JSONArrayToStrings(*it, lines);
}

}  // namespace

std::string TBatchMethodListReplace::GetCaption() const { return Lang(TLangId::methodname_listreplace); }

void TBatchMethodListReplace::Apply(const TRenInfoList& items, bool /*testMode*/) {
  TReplaceTable table(SearchList, ReplaceList, CaseSensitive, RegularExpressions);
  for (size_t i = 0; i < items.size(); ++i) {
    TRenInfo& item = *items[i];
    if (!Passes(item)) continue;
    if (table.InvalidTags()) {
      if (item.ErrorCode < stUnknownError) item.SetError(stInvalidTag);
      continue;
    }
    const std::string original = GetWorkText(item, ApplyTo);
    std::string work = original;
    table.Apply(work, item, static_cast<int32_t>(i));
    // Writing back an unchanged extension part would give a name without one a trailing dot.
    // Lines from older settings files may hold bytes that are not UTF-8; a name never does.
    if (work != original) SetWorkText(item, ApplyTo, DecodeUTF8(work));
  }
}

namespace {

// The settings after the two lists, in key order.
const TMethodSetting kSettings[] = {
    BoolSetting("casesensitive", &TBatchMethodListReplace::CaseSensitive),
    BoolSetting("regularexpressions", &TBatchMethodListReplace::RegularExpressions),
    ApplyToSetting(&TBatchMethodListReplace::ApplyTo),
};

}  // namespace

// The lists come first: one text with escaped line breaks each in the older form, arrays in JSON.
void TBatchMethodListReplace::LoadFromStrings(const TStringList& values) {
  SearchList = ListTextToLines(UnescapeLineBreaks(StringsValue(values, "replace")));
  ReplaceList = ListTextToLines(UnescapeLineBreaks(StringsValue(values, "replacewith")));
  LoadSettingsFromStrings(*this, kSettings, values);
}

void TBatchMethodListReplace::SaveToStrings(TStringList& values) const {
  StringsSetValue(values, "replace", EscapeLineBreaks(LinesToListText(SearchList)));
  StringsSetValue(values, "replacewith", EscapeLineBreaks(LinesToListText(ReplaceList)));
  SaveSettingsToStrings(*this, kSettings, values);
}

void TBatchMethodListReplace::LoadFromJSON(const TJSONObject& object) {
  TBatchMethod::LoadFromJSON(object);
  ReadJSONLines(object, "replace", SearchList);
  ReadJSONLines(object, "replacewith", ReplaceList);
  LoadSettingsFromJSON(*this, kSettings, object);
}

TJSONObject TBatchMethodListReplace::SaveToJSON() const {
  TJSONObject object = TBatchMethod::SaveToJSON();
  object["replace"] = StringsToJSONArray(SearchList);
  object["replacewith"] = StringsToJSONArray(ReplaceList);
  SaveSettingsToJSON(*this, kSettings, object);
  return object;
}

}  // namespace zelv
