#include "methods/trim_method.h"

#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/lang.h"
#include "core/lang_helpers.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "methods/work_text.h"
#include "platform/exception.h"

namespace zelv {

namespace {

// The set of characters to strip, compared code point by code point: a byte-wise set would
// strip single bytes of a multi-byte character and leave broken text behind.
class TTrimSet {
public:
  TTrimSet(std::string_view characters, bool caseSensitive, bool inverse)
      : caseSensitive_(caseSensitive), inverse_(inverse) {
    for (size_t pos = 0; pos < characters.size();) keys_.insert(Key(NextCodePoint(characters, pos)));
  }

  // Whether each code point of text is stripped, and where each starts (text.size() last). A
  // combining mark goes with the character before it when that one is stripped, so that no mark
  // is left behind on another letter.
  void Decide(std::string_view text, std::vector<size_t>& starts, std::vector<bool>& strip) const {
    starts.clear();
    strip.clear();
    for (size_t pos = 0; pos < text.size();) {
      starts.push_back(pos);
      const char32_t cp = NextCodePoint(text, pos);
      const bool follows = !strip.empty() && strip.back() && IsCombiningMark(cp);
      strip.push_back(follows || (keys_.count(Key(cp)) > 0) != inverse_);
    }
    starts.push_back(text.size());
  }

private:
  std::string Key(char32_t cp) const {
    if (!caseSensitive_) return LowerCodePoint(cp);
    std::string key;
    AppendCodePoint(key, cp);
    return key;
  }

  bool caseSensitive_;
  bool inverse_;
  std::unordered_set<std::string> keys_;
};

constexpr const char* kLocationNames[] = {"start_and_end", "start", "end", "all"};

}  // namespace

std::string TBatchMethodTrim::LocationToStr(uint8_t value) {
  if (value > tlAll) throw EArgumentException(FormatText("Unknown Location (%d)", static_cast<int32_t>(value)));
  return kLocationNames[value];
}

uint8_t TBatchMethodTrim::StrToLocation(const std::string& text) {
  const std::string lowered = LowerCaseAscii(text);
  if (lowered.empty()) return tlStartAndEnd;
  for (uint8_t i = 0; i <= tlAll; ++i)
    if (lowered == kLocationNames[i]) return i;
  throw EArgumentException(FormatText("Location not recognized (%s)", lowered));
}

std::string TBatchMethodTrim::GetCaption() const { return Lang(TLangId::methodname_trim); }

void TBatchMethodTrim::Apply(const TRenInfoList& items, bool /*testMode*/) {
  const TTrimSet set(Characters, CaseSensitive, InverseMatch);
  std::vector<size_t> starts;
  std::vector<bool> strip;
  for (TRenInfo* itemPtr : items) {
    TRenInfo& item = *itemPtr;
    if (!Passes(item)) continue;
    const std::string original = GetWorkText(item, ApplyTo);
    set.Decide(original, starts, strip);
    const size_t count = strip.size();
    std::string work;
    if (Location == tlAll) {
      for (size_t k = 0; k < count; ++k)
        if (!strip[k]) work.append(original, starts[k], starts[k + 1] - starts[k]);
    } else {
      size_t first = 0;  // the first code point kept
      size_t last = count;  // one past the last code point kept
      if (Location == tlStartAndEnd || Location == tlStart)
        while (first < count && strip[first]) ++first;
      if (Location == tlStartAndEnd || Location == tlEnd)
        while (last > first && strip[last - 1]) --last;
      work = original.substr(starts[first], starts[last] - starts[first]);
    }
    // Writing back an untouched extension would give a name without one a trailing dot.
    if (work != original) SetWorkText(item, ApplyTo, work);
  }
}

namespace {

// The settings, in key order; the older form holds three of them.
const TMethodSetting kSettings[] = {
    TextSetting("characters", &TBatchMethodTrim::Characters, TBatchMethodTrim::kDefaultCharacters),
    JSONOnly(ChoiceSetting("location", &TBatchMethodTrim::Location, TBatchMethodTrim::LocationToStr,
                           TBatchMethodTrim::StrToLocation)),
    ApplyToSetting(&TBatchMethodTrim::ApplyTo),
    BoolSetting("casesensitive", &TBatchMethodTrim::CaseSensitive),
    JSONOnly(BoolSetting("inversematch", &TBatchMethodTrim::InverseMatch)),
};

}  // namespace

TMethodSettings TBatchMethodTrim::Settings() const { return kSettings; }

}  // namespace zelv
