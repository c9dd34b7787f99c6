// The plain text of PDF pages: the text-showing operators of each page's content streams, with
// the fonts' ToUnicode maps applied.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "metadata/base/meta_file_read.h"
#include "metadata/pdf_reader.h"
#include "metadata/pdf_syntax.h"
#include "platform/file_system.h"

namespace zelv {

namespace {

using pdf_syntax::IsDelimiter;
using pdf_syntax::IsWhite;
using pdf_syntax::SkipLiteral;

uint64_t Key(int32_t num, int32_t gen) { return pdf_syntax::ObjectKey(num, gen); }

uint64_t MapKey(uint32_t byteLen, uint32_t code) { return (uint64_t{byteLen} << 32) | code; }

// Content, font dictionary and CMap tokens: views into the text, returned as written.
class TTokenizer {
public:
  explicit TTokenizer(std::string_view text) : text_(text) {}

  // The next token; empty at the end.
  std::string_view Next() {
    for (;;) {
      while (pos_ < text_.size() && IsWhite(At(pos_))) ++pos_;
      if (pos_ >= text_.size()) return {};
      if (text_[pos_] != '%') break;
      while (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
    }
    const size_t start = pos_;
    const char c = text_[pos_];
    if (c == '(') {
      pos_ = SkipLiteral(text_, pos_);
    } else if (c == '<' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '<') {
      const size_t close = text_.find(">>", pos_ + 2);
      pos_ = close == std::string_view::npos ? text_.size() : close + 2;
    } else if (c == '<') {
      const size_t close = text_.find('>', pos_ + 1);
      pos_ = close == std::string_view::npos ? text_.size() : close + 1;
    } else if (c == '[') {
      pos_ = SkipArray(pos_);
    } else if (c == '/') {
      ++pos_;
      while (pos_ < text_.size() && !IsDelimiter(At(pos_))) ++pos_;
    } else if (IsDelimiter(static_cast<uint8_t>(c))) {
      ++pos_;
    } else {
      while (pos_ < text_.size() && !IsDelimiter(At(pos_))) ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

private:
  uint8_t At(size_t pos) const { return static_cast<uint8_t>(text_[pos]); }

  size_t SkipArray(size_t pos) const {
    int64_t depth = 0;
    while (pos < text_.size()) {
      const char c = text_[pos];
      if (c == '(') {
        pos = SkipLiteral(text_, pos);
      } else if (c == '<') {
        const size_t close = text_.find('>', pos + 1);
        pos = close == std::string_view::npos ? text_.size() : close + 1;
      } else {
        ++pos;
        if (c == '[') {
          ++depth;
        } else if (c == ']') {
          if (--depth == 0) return pos;
        }
      }
    }
    return text_.size();
  }

  std::string_view text_;
  size_t pos_ = 0;
};

bool IsStringToken(std::string_view token) {
  return !token.empty() && (token[0] == '(' || (token[0] == '<' && !(token.size() > 1 && token[1] == '<')));
}

std::string TokenBytes(std::string_view token) {
  return token[0] == '(' ? TPdfMeta::LiteralBytes(token) : TPdfMeta::HexBytes(token);
}

// The references "num gen R" in text, in order; anything else moves on by one byte.
std::vector<TPdfMeta::TRef> ScanRefs(std::string_view text) {
  std::vector<TPdfMeta::TRef> refs;
  size_t pos = 0;
  auto readInt = [&](size_t& p, int32_t& value) {
    while (p < text.size() && IsWhite(static_cast<uint8_t>(text[p]))) ++p;
    const size_t start = p;
    int64_t v = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9' && p - start < 10) v = v * 10 + (text[p++] - '0');
    if (p == start || v > std::numeric_limits<int32_t>::max() || (p < text.size() && text[p] >= '0' && text[p] <= '9'))
      return false;
    value = static_cast<int32_t>(v);
    return true;
  };
  while (pos < text.size()) {
    size_t p = pos;
    TPdfMeta::TRef ref;
    if (readInt(p, ref.Num) && readInt(p, ref.Gen)) {
      while (p < text.size() && IsWhite(static_cast<uint8_t>(text[p]))) ++p;
      if (p < text.size() && text[p] == 'R') {
        refs.push_back(ref);
        pos = p + 1;
        continue;
      }
    }
    ++pos;
  }
  return refs;
}

// A mapping's destination bytes: an even count is UTF-16 big-endian, an odd one Windows-1252.
std::string DestinationText(std::string_view bytes) {
  std::string text;
  if (bytes.size() % 2 == 0) {
    TPdfMeta::AppendUTF16BE(text, bytes);
  } else {
    for (const char c : bytes) TPdfMeta::AppendWin1252(text, static_cast<uint8_t>(c));
  }
  return text;
}

// A source code's bytes big-endian (the last four of a longer one) and its byte count.
std::pair<uint32_t, uint32_t> SourceCode(std::string_view token) {
  const std::string bytes = TPdfMeta::HexBytes(token);
  uint32_t code = 0;
  for (size_t i = bytes.size() > 4 ? bytes.size() - 4 : 0; i < bytes.size(); ++i)
    code = (code << 8) | static_cast<uint8_t>(bytes[i]);
  return {code, static_cast<uint32_t>(std::min<size_t>(bytes.size(), std::numeric_limits<uint32_t>::max()))};
}

}  // namespace

// A ToUnicode map, parsed once however many fonts share it. Single mappings are kept in one
// sorted table over one pool of text; a bfrange with one destination stays a range, so a map
// that claims four billion codes takes as much room as it takes text.
class TPdfMeta::TCMap {
public:
  // limit: the most mappings (single ones and range pieces) this map may make.
  explicit TCMap(size_t limit) : limit_(limit) {}

  size_t Mappings() const { return made_; }

  void Parse(std::string_view cmap) {
    TTokenizer tokens(cmap);
    for (std::string_view token = tokens.Next(); !token.empty() && !refused_; token = tokens.Next()) {
      if (token == "beginbfchar") {
        for (;;) {
          const std::string_view source = tokens.Next();
          if (source.empty() || source == "endbfchar") break;
          const std::string_view destination = tokens.Next();
          if (destination.empty() || destination == "endbfchar") break;
          if (!IsStringToken(source) || !IsStringToken(destination)) continue;
          const auto [code, byteLen] = SourceCode(source);
          Add(byteLen, code, DestinationText(HexBytes(destination)));
        }
      } else if (token == "beginbfrange") {
        for (;;) {
          const std::string_view low = tokens.Next();
          if (low.empty() || low == "endbfrange") break;
          const std::string_view high = tokens.Next();
          if (high.empty() || high == "endbfrange") break;
          const std::string_view destination = tokens.Next();
          if (destination.empty() || destination == "endbfrange") break;
          AddRange(low, high, destination);
        }
      }
    }
    // The first mapping of a code wins: a stable sort keeps the earlier of equal codes first.
    std::stable_sort(singles_.begin(), singles_.end(), [](const TSingle& x, const TSingle& y) { return x.Key < y.Key; });
    singles_.erase(std::unique(singles_.begin(), singles_.end(), [](const TSingle& x, const TSingle& y) { return x.Key == y.Key; }),
                   singles_.end());
    singles_.shrink_to_fit();
    // Pieces never overlap, so their first codes order them.
    for (auto& pieces : ranges_) {
      std::sort(pieces.begin(), pieces.end(), [](const TRange& x, const TRange& y) { return x.Low < y.Low; });
      pieces.shrink_to_fit();
    }
    for (auto& spans : covered_) spans.clear();
  }

  bool HasLength(uint32_t n) const { return hasLength_[n]; }

  // Appends the text of code (n bytes); false when the map has none.
  bool Append(uint32_t n, uint32_t code, std::string& out) const {
    const uint64_t key = MapKey(n, code);
    const auto single = std::lower_bound(singles_.begin(), singles_.end(), key, [](const TSingle& x, uint64_t k) { return x.Key < k; });
    if (single != singles_.end() && single->Key == key) {
      out.append(pool_, single->Offset, single->Length);
      return true;
    }
    const std::vector<TRange>& pieces = ranges_[n];
    auto it = std::upper_bound(pieces.begin(), pieces.end(), code, [](uint32_t c, const TRange& r) { return c < r.Low; });
    if (it == pieces.begin()) return false;
    --it;
    if (code > it->High) return false;
    std::string bytes = pool_.substr(it->Offset, it->Length);
    const size_t m = bytes.size();
    const uint32_t base = (uint32_t{static_cast<uint8_t>(bytes[m - 2])} << 8) | static_cast<uint8_t>(bytes[m - 1]);
    const uint32_t value = static_cast<uint32_t>((base + (uint64_t{code} - it->RangeLow)) & 0xFFFF);
    bytes[m - 2] = static_cast<char>(value >> 8);
    bytes[m - 1] = static_cast<char>(value & 0xFF);
    AppendUTF16BE(out, bytes);
    return true;
  }

private:
  struct TSingle {
    uint64_t Key = 0;  // MapKey(byte count, code)
    uint32_t Offset = 0;
    uint32_t Length = 0;
  };
  // Codes Low..High of a range that started at RangeLow; its destination bytes in the pool.
  struct TRange {
    uint32_t Low = 0;
    uint32_t High = 0;
    uint32_t RangeLow = 0;
    uint32_t Offset = 0;
    uint32_t Length = 0;
  };

  bool Full() const { return made_ >= limit_ || pool_.size() >= kMaxPoolBytes; }

  // A mapping the map has no room for: the codes it would map decode to other text, so the page
  // texts read with this map are not the file's (MarkMetaReadCut). Parsing stops there.
  bool Refused() {
    if (!Full()) return false;
    if (!refused_) MarkMetaReadCut();
    refused_ = true;
    return true;
  }

  uint32_t Pool(std::string_view text) {
    const auto offset = static_cast<uint32_t>(pool_.size());
    pool_ += text;
    return offset;
  }

  // Whether an earlier range holds code (n bytes): that range keeps it.
  bool Covered(uint32_t n, uint32_t code) const {
    const auto& spans = covered_[n];
    auto it = spans.upper_bound(code);
    if (it == spans.begin()) return false;
    --it;
    return code <= it->second;
  }

  void Add(uint32_t byteLen, uint32_t code, std::string text) {
    if (byteLen == 0 || byteLen > 4 || text.empty() || Covered(byteLen, code) || Refused()) return;
    singles_.push_back({MapKey(byteLen, code), Pool(text), static_cast<uint32_t>(text.size())});
    hasLength_[byteLen] = true;
    ++made_;
  }

  // Codes low..high (n bytes) map from destination bytes: only the codes no earlier range holds
  // become pieces of this range, so the pieces never overlap and a code's first range wins.
  void AddSpan(uint32_t n, uint32_t low, uint32_t high, std::string_view bytes) {
    auto& spans = covered_[n];
    uint32_t offset = 0;
    bool pooled = false;
    auto addPiece = [&](uint32_t from, uint32_t to) {
      if (Refused()) return;
      if (!pooled) {
        offset = Pool(bytes);
        pooled = true;
      }
      ranges_[n].push_back({from, to, low, offset, static_cast<uint32_t>(bytes.size())});
      ++made_;
    };
    // The spans that touch low..high merge into one once the gaps between them are filled.
    uint64_t next = low;  // the first code not yet looked at
    uint32_t mergedLow = low;
    uint32_t mergedHigh = high;
    auto it = spans.upper_bound(low);
    if (it != spans.begin() && std::prev(it)->second >= low) --it;
    while (it != spans.end() && it->first <= high) {
      if (it->first > next) addPiece(static_cast<uint32_t>(next), it->first - 1);
      next = std::max<uint64_t>(next, uint64_t{it->second} + 1);
      mergedLow = std::min(mergedLow, it->first);
      mergedHigh = std::max(mergedHigh, it->second);
      it = spans.erase(it);
    }
    if (next <= high) addPiece(static_cast<uint32_t>(next), high);
    spans.emplace(mergedLow, mergedHigh);
    hasLength_[n] = true;
  }

  void AddRange(std::string_view lowToken, std::string_view highToken, std::string_view destination) {
    const auto [low, byteLen] = SourceCode(lowToken);
    uint64_t high = SourceCode(highToken).first;
    if (byteLen == 0 || byteLen > 4 || high < low) return;
    // No range spans more codes than its byte count can hold.
    const uint64_t largest = (uint64_t{1} << (8 * byteLen)) - 1;
    high = std::min(high, largest);
    if (!destination.empty() && destination[0] == '[') {
      TTokenizer elements(destination.substr(1, destination.size() > 1 && destination.back() == ']' ? destination.size() - 2 : destination.size() - 1));
      uint64_t code = low;
      for (std::string_view e = elements.Next(); !e.empty() && code <= high && !refused_; e = elements.Next()) {
        if (!IsStringToken(e)) continue;
        Add(byteLen, static_cast<uint32_t>(code), DestinationText(HexBytes(e)));
        ++code;
      }
      return;
    }
    if (destination.empty() || destination[0] != '<') return;
    const std::string bytes = HexBytes(destination);
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return;
    AddSpan(byteLen, low, static_cast<uint32_t>(high), bytes);
  }

  // The pool's offsets are 32-bit; a map's text never comes near (its stream is at most 64 MB).
  static constexpr size_t kMaxPoolBytes = size_t{1} << 31;

  size_t limit_;
  size_t made_ = 0;
  bool refused_ = false;
  std::string pool_;
  std::vector<TSingle> singles_;
  std::vector<TRange> ranges_[5];
  // While parsing: the codes the ranges so far hold, as disjoint spans low -> high.
  std::map<uint32_t, uint32_t> covered_[5];
  bool hasLength_[5] = {false, false, false, false, false};
};

struct TPdfMeta::TFontData {
  bool IdentityH = false;
  const TCMap* Map = nullptr;  // shared with every font that names the same ToUnicode stream

  // Appends the text of bytes to out; throws EPdfTextLimit when out grows past maxSize.
  void Decode(std::string_view bytes, std::string& out, size_t maxSize) const {
    size_t pos = 0;
    while (pos < bytes.size()) {
      if (out.size() > maxSize) throw EPdfTextLimit();
      bool matched = false;
      if (Map) {
        for (uint32_t n = 4; n >= 1 && !matched; --n) {
          if (!Map->HasLength(n) || bytes.size() - pos < n) continue;
          uint32_t code = 0;
          for (uint32_t i = 0; i < n; ++i) code = (code << 8) | static_cast<uint8_t>(bytes[pos + i]);
          if (Map->Append(n, code, out)) {
            pos += n;
            matched = true;
          }
        }
      }
      if (matched) continue;
      if (IdentityH && bytes.size() - pos >= 2) {
        AppendUTF16BE(out, bytes.substr(pos, 2));
        pos += 2;
      } else {
        AppendWin1252(out, static_cast<uint8_t>(bytes[pos]));
        ++pos;
      }
    }
  }
};

namespace {

// The fonts of one Font dictionary by name, in ASCII lower case (a Tf names its font in any
// case); the first font of a name wins.
struct TFontList {
  std::unordered_map<std::string, const void*> ByName;  // to TPdfMeta::TFontData
};

void LowerAsciiInto(std::string_view text, std::string& out) {
  out.assign(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// The units of the work budget are bytes read, unpacked or scanned; a token or a code looked up
// in a map costs about as much as a few of them, and an object, reference or kid as many as a
// short line.
constexpr uint64_t kTokenCost = 4;
constexpr uint64_t kCodeCost = 4;
constexpr uint64_t kObjectCost = 64;

}  // namespace

struct TPdfMeta::TTextContext {
  TPdfMeta& Meta;
  uint64_t Limit = 0;
  uint64_t Used = 0;  // bytes of the pages done
  uint64_t Work = 0;  // what the call has spent of MaxWork
  uint64_t MaxWork = kMaxTextWork;
  const std::atomic<bool>* Stop = nullptr;  // the caller's wish to end the reading
  uint64_t MappingsLeft = kMaxCMapMappingsPerDocument;
  // Everything below is kept for the whole document, so that shared fonts, maps, resources and
  // content streams are parsed once however many pages name them, and each object's dictionary
  // is read and classified once however often the tree lists it.
  std::unordered_map<uint64_t, std::string> Dicts;
  enum class TKind : uint8_t { Other, Page, Node };
  std::unordered_map<uint64_t, TKind> Kinds;
  std::unordered_map<uint64_t, std::unique_ptr<TFontData>> Fonts;
  std::unordered_map<uint64_t, std::unique_ptr<TCMap>> CMaps;
  // By where the Font dictionary's text lies (inside a cached dictionary).
  std::map<std::pair<const char*, size_t>, size_t> FontListIds;
  // The Resources each page-tree node has, its own or inherited.
  std::unordered_map<uint64_t, std::string_view> Resources;
  std::vector<TFontList> FontLists;
  std::unordered_map<uint64_t, std::unordered_map<size_t, std::string>> StreamTexts;
  TFontData DefaultFont;

  explicit TTextContext(TPdfMeta& meta) : Meta(meta) {}

  // Draws on the call's work budget; a file that needs more is refused as a whole. A caller
  // that no longer wants the texts is heard here too.
  void Spend(uint64_t units) {
    Work += units;
    if (Work > MaxWork) throw EPdfTextWork();
    if (Stop && Stop->load(std::memory_order_relaxed)) throw EPdfTextStopped();
  }

  // The stream data of an object, paid for by what was read and what it unpacked to.
  std::string StreamData(const TPdfIndirectObject& object) {
    Spend(kObjectCost + std::min<uint64_t>(static_cast<uint64_t>(object.End - object.Start), kMaxStreamBytes + kMaxDictBytes));
    std::string data = Meta.GetStreamData(object);
    Spend(data.size());
    return data;
  }

  // The first dictionary of an object; nullptr when the object does not exist.
  const std::string* DictOf(const TRef& ref) {
    const uint64_t key = Key(ref.Num, ref.Gen);
    if (const auto it = Dicts.find(key); it != Dicts.end()) return &it->second;
    Spend(kObjectCost);
    const TPdfIndirectObject* object = Meta.FindObject(ref.Num, ref.Gen);
    if (!object) return nullptr;
    const std::string& dict = Dicts.emplace(key, Meta.ObjectDict(*object)).first->second;
    Spend(dict.size());
    return &dict;
  }

  // Whether an existing object is a page, a node of the page tree or neither.
  TKind KindOf(const TRef& ref) {
    const uint64_t key = Key(ref.Num, ref.Gen);
    if (const auto it = Kinds.find(key); it != Kinds.end()) return it->second;
    const std::string* dict = DictOf(ref);
    TKind kind = TKind::Other;
    if (dict && FindKey(*dict, "Pages") != std::string_view::npos) kind = TKind::Node;
    else if (dict && FindKey(*dict, "Page") != std::string_view::npos) kind = TKind::Page;
    Kinds.emplace(key, kind);
    return kind;
  }

  // A dictionary value written in place or given by a reference.
  std::string_view DictValue(std::string_view dict, std::string_view key) {
    const std::string_view raw = GetValueText(dict, key);
    if (raw.size() >= 2 && raw[0] == '<' && raw[1] == '<') return raw;
    if (const auto ref = FindRef(dict, key)) {
      if (const std::string* target = DictOf(*ref)) return *target;
    }
    return {};
  }

  void Check(uint64_t pending) const {
    if (Used > Limit || pending > Limit - Used) throw EPdfTextLimit();
  }
  // What a page's text may still grow to.
  size_t Room() const { return static_cast<size_t>(std::min<uint64_t>(Limit - std::min(Used, Limit), SIZE_MAX)); }
};

const TPdfMeta::TFontData* TPdfMeta::FontOf(const TPdfIndirectObject& fontObject, TTextContext& context) {
  const uint64_t key = Key(fontObject.Num, fontObject.Gen);
  if (const auto it = context.Fonts.find(key); it != context.Fonts.end()) return it->second.get();
  auto font = std::make_unique<TFontData>();
  const std::string* dict = context.DictOf({fontObject.Num, fontObject.Gen});
  if (dict) {
    std::string_view encoding = GetValueText(*dict, "Encoding");
    if (encoding.size() >= 2 && encoding[0] == '<' && encoding[1] == '<') encoding = GetValueText(encoding, "BaseEncoding");
    if (!encoding.empty() && encoding[0] == '/') {
      const std::string name = DecodeValue(encoding);
      font->IdentityH = name.size() == 10 && strncasecmp(name.c_str(), "Identity-H", 10) == 0;
    }
    if (const auto ref = FindRef(*dict, "ToUnicode")) {
      if (const TPdfIndirectObject* cmap = FindObject(ref->Num, ref->Gen)) {
        const uint64_t cmapKey = Key(ref->Num, ref->Gen);
        auto it = context.CMaps.find(cmapKey);
        if (it == context.CMaps.end()) {
          auto map = std::make_unique<TCMap>(static_cast<size_t>(std::min<uint64_t>(kMaxCMapMappings, context.MappingsLeft)));
          const std::string data = context.StreamData(*cmap);
          context.Spend(kTokenCost * (data.size() / 2));  // at most a token in two bytes
          map->Parse(data);
          context.MappingsLeft -= std::min<uint64_t>(context.MappingsLeft, map->Mappings());
          it = context.CMaps.emplace(cmapKey, std::move(map)).first;
        }
        font->Map = it->second.get();
      }
    }
  }
  return context.Fonts.emplace(key, std::move(font)).first->second.get();
}

std::string TPdfMeta::PageText(const TPdfIndirectObject& page, TTextContext& context) {
  const std::string* pageDict = context.DictOf({page.Num, page.Gen});
  if (!pageDict) return {};

  // Resources: the page's own, else the nearest ancestor's. Found once per node, since many
  // pages share the walk up a deep tree.
  std::string_view resources;
  {
    std::vector<uint64_t> chain;
    std::unordered_set<uint64_t> seen;
    std::string_view dict = *pageDict;
    uint64_t key = Key(page.Num, page.Gen);
    for (;;) {
      if (const auto it = context.Resources.find(key); it != context.Resources.end()) {
        resources = it->second;
        break;
      }
      chain.push_back(key);
      seen.insert(key);
      if (FindKey(dict, "Resources") != std::string_view::npos) {
        resources = context.DictValue(dict, "Resources");
        break;
      }
      const auto parent = FindRef(dict, "Parent");
      if (!parent || seen.count(Key(parent->Num, parent->Gen))) break;
      const std::string* parentDict = context.DictOf(*parent);
      if (!parentDict) break;
      dict = *parentDict;
      key = Key(parent->Num, parent->Gen);
    }
    for (const uint64_t node : chain) context.Resources.emplace(node, resources);
  }

  // The page's fonts, shared by every page with the same Font dictionary.
  std::string_view fontDict = resources.empty() ? std::string_view() : context.DictValue(resources, "Font");
  if (fontDict.size() >= 4 && fontDict.substr(fontDict.size() - 2) == ">>") fontDict = fontDict.substr(2, fontDict.size() - 4);
  else fontDict = {};
  const std::pair<const char*, size_t> fontKey{fontDict.data(), fontDict.size()};
  size_t fontListId;
  if (const auto it = context.FontListIds.find(fontKey); it != context.FontListIds.end()) {
    fontListId = it->second;
  } else {
    context.Spend(kObjectCost + fontDict.size());
    TFontList fonts;
    TTokenizer tokens(fontDict);
    std::array<std::string_view, 4> window{};
    std::string name;
    for (std::string_view token = tokens.Next(); !token.empty(); token = tokens.Next()) {
      window = {window[1], window[2], window[3], token};
      if (window[3] != "R" || window[0].empty() || window[0][0] != '/') continue;
      const std::string ref = std::string(window[1]) + " " + std::string(window[2]) + " R";
      const std::vector<TRef> refs = ScanRefs(ref);
      if (refs.size() != 1) continue;
      if (const TPdfIndirectObject* object = FindObject(refs[0].Num, refs[0].Gen)) {
        const TFontData* font = FontOf(*object, context);
        LowerAsciiInto(window[0].substr(1), name);
        fonts.ByName.emplace(name, font);
      }
    }
    fontListId = context.FontLists.size();
    context.FontLists.push_back(std::move(fonts));
    context.FontListIds.emplace(fontKey, fontListId);
  }
  const TFontList& fonts = context.FontLists[fontListId];

  std::string text;
  for (const TRef& ref : ScanRefs(GetValueText(*pageDict, "Contents"))) {
    context.Spend(kObjectCost);
    const TPdfIndirectObject* object = FindObject(ref.Num, ref.Gen);
    if (!object) continue;
    auto& cached = context.StreamTexts[Key(ref.Num, ref.Gen)];
    auto it = cached.find(fontListId);
    if (it == cached.end()) {
      const std::string content = context.StreamData(*object);
      std::string streamText;
      const TFontData* font = &context.DefaultFont;
      const size_t room = context.Room() - std::min(context.Room(), text.size());
      std::array<std::string_view, 16> operands{};
      size_t first = 0;
      size_t count = 0;
      std::string wanted;
      auto clear = [&] { first = count = 0; };
      auto operand = [&](size_t fromEnd) { return operands[(first + count - 1 - fromEnd) % operands.size()]; };
      auto newLine = [&] {
        const size_t n = streamText.size();
        if (n > 0 && !(n >= 2 && streamText[n - 2] == '\r' && streamText[n - 1] == '\n')) streamText += "\r\n";
      };
      // A string's codes are paid for before they are looked up; a code takes at least a byte.
      auto decode = [&](std::string_view token) {
        const std::string bytes = TokenBytes(token);
        context.Spend(kCodeCost * bytes.size());
        font->Decode(bytes, streamText, room);
      };
      auto show = [&](std::string_view value) {
        if (IsStringToken(value)) {
          decode(value);
        } else if (!value.empty() && value[0] == '[') {
          TTokenizer elements(value.substr(1, value.size() > 1 && value.back() == ']' ? value.size() - 2 : value.size() - 1));
          for (std::string_view e = elements.Next(); !e.empty(); e = elements.Next()) {
            if (IsStringToken(e)) {
              decode(e);
            } else if (e[0] == '-' || (e[0] >= '0' && e[0] <= '9')) {
              int64_t v = 0;
              size_t p = e[0] == '-' ? 1 : 0;
              const size_t digits = p;
              while (p < e.size() && e[p] >= '0' && e[p] <= '9' && v < (int64_t{1} << 40)) v = v * 10 + (e[p++] - '0');
              if (p == e.size() && p > digits && e[0] == '-' && v > 100 &&
                  !(streamText.size() > 0 && streamText.back() == ' '))
                streamText.push_back(' ');
            }
          }
        }
        context.Check(text.size() + streamText.size());
      };
      TTokenizer tokens(content);
      for (std::string_view token = tokens.Next(); !token.empty(); token = tokens.Next()) {
        context.Spend(kTokenCost);
        if (token == "Tj" || token == "TJ") {
          if (count > 0) show(operand(0));
          clear();
        } else if (token == "'" || token == "\"") {
          newLine();
          if (count > 0) show(operand(0));
          clear();
        } else if (token == "T*" || token == "Td" || token == "TD") {
          newLine();
          clear();
        } else if (token == "Tf") {
          if (count >= 2) {
            const std::string_view name = operand(1);
            if (!name.empty() && name[0] == '/') {
              LowerAsciiInto(name.substr(1), wanted);
              const auto found = fonts.ByName.find(wanted);
              font = found == fonts.ByName.end() ? &context.DefaultFont : static_cast<const TFontData*>(found->second);
            }
          }
          clear();
        } else if (token == "BT" || token == "ET" || token == "Tm" || token == "Tc" || token == "Tw" ||
                   token == "Tz" || token == "TL" || token == "Tr" || token == "Ts") {
          clear();
        } else if (count < operands.size()) {
          operands[(first + count++) % operands.size()] = token;
        } else {
          // The stack holds 16: the oldest makes room.
          operands[first] = token;
          first = (first + 1) % operands.size();
        }
      }
      it = cached.emplace(fontListId, std::move(streamText)).first;
    }
    const std::string& streamText = it->second;
    if (streamText.empty()) continue;
    const size_t n = text.size();
    if (n > 0 && !(n >= 2 && text[n - 2] == '\r' && text[n - 1] == '\n')) text += "\r\n";
    context.Check(text.size() + streamText.size());
    text += streamText;
  }
  return text;
}

std::vector<std::string> TPdfMeta::GetPageTexts(TStream& stream, uint64_t maxTextBytes, uint64_t maxWork,
                                                const std::atomic<bool>* stop) {
  std::vector<std::string> pages;
  struct TReset {
    TPdfMeta* Meta;
    ~TReset() { Meta->Reset(); }
  } reset{this};
  // Whatever a limit left out (an object stream or a content stream too large to unpack, a map
  // past its mappings) would make texts that are not the file's: the reading is refused whole.
  const uint64_t cutMarks = MetaCutMarks();
  auto whole = [&] {
    if (MetaCutMarks() != cutMarks) throw EPdfTextCut();
    return std::move(pages);
  };
  try {
    // The index of the objects is one file's reading and draws on one file's budget: a file of
    // countless tiny objects is refused rather than held whole.
    const TMetaFileRead read;
    // An encrypted file gives no texts, whatever was left of it.
    if (!Load(stream) || encrypted_) return pages;
  } catch (const EMetaReadBudgetError&) {
    throw EPdfTextWork();
  }
  TTextContext context(*this);
  context.Limit = maxTextBytes;
  context.MaxWork = maxWork;
  context.Stop = stop;
  context.Spend(0);  // the index of the objects may have taken a while
  std::unordered_map<uint64_t, size_t> pageIndex;  // a page named again repeats its text
  using TKind = TTextContext::TKind;

  auto addPage = [&](const TPdfIndirectObject& page) {
    if (pages.size() >= kMaxPages) throw EPdfTextWork();
    const uint64_t key = Key(page.Num, page.Gen);
    std::string text;
    if (const auto it = pageIndex.find(key); it != pageIndex.end()) {
      text = pages[it->second];
    } else {
      text = PageText(page, context);
      pageIndex.emplace(key, pages.size());
    }
    context.Check(text.size());
    context.Used += text.size();
    pages.push_back(std::move(text));
  };

  std::optional<TRef> treeRoot;
  if (root_) {
    if (const std::string* catalog = context.DictOf(*root_)) treeRoot = FindRef(*catalog, "Pages");
  }
  if (!treeRoot) {
    for (const TPdfIndirectObject& object : objects_) {
      context.Spend(kObjectCost);
      if (object.Live && context.KindOf({object.Num, object.Gen}) == TKind::Page) addPage(object);
    }
    return whole();
  }

  // Depth first through the tree, without recursion (a tree may be deep) and entering each
  // node once (a tree may name itself).
  struct TFrame {
    std::vector<TRef> Kids;
    size_t Next = 0;
  };
  std::vector<TFrame> stack;
  std::unordered_set<uint64_t> visited;
  if (const std::string* rootDict = context.DictOf(*treeRoot)) {
    visited.insert(Key(treeRoot->Num, treeRoot->Gen));
    stack.push_back({ScanRefs(GetValueText(*rootDict, "Kids")), 0});
  }
  while (!stack.empty()) {
    TFrame& frame = stack.back();
    if (frame.Next >= frame.Kids.size()) {
      stack.pop_back();
      continue;
    }
    const TRef kid = frame.Kids[frame.Next++];
    context.Spend(kObjectCost);
    const TPdfIndirectObject* object = FindObject(kid.Num, kid.Gen);
    if (!object) continue;
    const TKind kind = context.KindOf(kid);
    if (kind == TKind::Page) {
      addPage(*object);
    } else if (kind == TKind::Node && visited.insert(Key(kid.Num, kid.Gen)).second) {
      stack.push_back({ScanRefs(GetValueText(*context.DictOf(kid), "Kids")), 0});
    }
  }
  return whole();
}

bool ReadPdfPageTextsOfFile(const std::string& fileName, uint64_t maxTextBytes, std::vector<std::string>& pages,
                            const std::atomic<bool>* stop) {
  pages.clear();
  TFileStream stream(fileName);
  TPdfMeta reader;
  // A read the system failed (an I/O error, no memory) says nothing about the file, though the
  // reader may have taken it for a damaged file's end: no part of the text passes for the whole.
  const auto refuseFailedRead = [&] {
    if (const int error = stream.IoError(); error != 0) {
      pages.clear();
      throw EInOutError("Cannot read file \"" + fileName + "\". " + platform::SysErrorMessage(error), error);
    }
  };
  try {
    pages = reader.GetPageTexts(stream, maxTextBytes, TPdfMeta::kMaxTextWork, stop);
  } catch (const EPdfTextLimit&) {
    refuseFailedRead();
    return false;
  } catch (...) {
    refuseFailedRead();
    throw;
  }
  refuseFailedRead();
  return true;
}

}  // namespace zelv
