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

#include "metadata/pdf_reader.h"
#include "metadata/pdf_syntax.h"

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

struct TPdfMeta::TFontData {
  bool IdentityH = false;
  // (byte count, code) to text; the first mapping of a code wins.
  std::unordered_map<uint64_t, std::string> Map;
  bool HasLength[5] = {false, false, false, false, false};

  void Add(uint32_t byteLen, uint32_t code, std::string text) {
    if (byteLen == 0 || byteLen > 4 || text.empty()) return;
    if (Map.emplace(MapKey(byteLen, code), std::move(text)).second) HasLength[byteLen] = true;
  }
  bool Full() const { return Map.size() >= kMaxCMapMappings; }

  void ParseCMap(std::string_view cmap) {
    TTokenizer tokens(cmap);
    for (std::string_view token = tokens.Next(); !token.empty() && !Full(); token = tokens.Next()) {
      if (token == "beginbfchar") {
        for (;;) {
          const std::string_view source = tokens.Next();
          if (source.empty() || source == "endbfchar") break;
          const std::string_view destination = tokens.Next();
          if (destination.empty() || destination == "endbfchar") break;
          if (!IsStringToken(source) || !IsStringToken(destination) || Full()) continue;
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
      for (std::string_view e = elements.Next(); !e.empty() && code <= high && !Full(); e = elements.Next()) {
        if (!IsStringToken(e)) continue;
        Add(byteLen, static_cast<uint32_t>(code), DestinationText(HexBytes(e)));
        ++code;
      }
      return;
    }
    if (destination.empty() || destination[0] != '<') return;
    std::string bytes = HexBytes(destination);
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return;
    const size_t n = bytes.size();
    const uint32_t base = (uint32_t{static_cast<uint8_t>(bytes[n - 2])} << 8) | static_cast<uint8_t>(bytes[n - 1]);
    for (uint64_t code = low; code <= high && !Full(); ++code) {
      const uint32_t value = static_cast<uint32_t>((base + (code - low)) & 0xFFFF);
      bytes[n - 2] = static_cast<char>(value >> 8);
      bytes[n - 1] = static_cast<char>(value & 0xFF);
      std::string text;
      AppendUTF16BE(text, bytes);
      Add(byteLen, static_cast<uint32_t>(code), std::move(text));
    }
  }

  // Appends the text of bytes to out; throws EPdfTextLimit when out grows past maxSize.
  void Decode(std::string_view bytes, std::string& out, size_t maxSize) const {
    size_t pos = 0;
    while (pos < bytes.size()) {
      if (out.size() > maxSize) throw EPdfTextLimit();
      bool matched = false;
      if (!Map.empty()) {
        for (uint32_t n = 4; n >= 1 && !matched; --n) {
          if (!HasLength[n] || bytes.size() - pos < n) continue;
          uint32_t code = 0;
          for (uint32_t i = 0; i < n; ++i) code = (code << 8) | static_cast<uint8_t>(bytes[pos + i]);
          const auto it = Map.find(MapKey(n, code));
          if (it != Map.end()) {
            out += it->second;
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

struct TFontEntry {
  std::string Name;
  const void* Font = nullptr;  // a TPdfMeta::TFontData
};

}  // namespace

struct TPdfMeta::TTextContext {
  TPdfMeta& Meta;
  uint64_t Limit = 0;
  uint64_t Used = 0;  // bytes of the pages done
  // Everything below is kept for the whole document, so that shared fonts, resources and
  // content streams are parsed once however many pages name them.
  std::unordered_map<uint64_t, std::string> Dicts;
  std::unordered_map<uint64_t, std::unique_ptr<TFontData>> Fonts;
  // By where the Font dictionary's text lies (inside a cached dictionary).
  std::map<std::pair<const char*, size_t>, size_t> FontListIds;
  // The Resources each page-tree node has, its own or inherited.
  std::unordered_map<uint64_t, std::string_view> Resources;
  std::vector<std::vector<TFontEntry>> FontLists;
  std::unordered_map<uint64_t, std::unordered_map<size_t, std::string>> StreamTexts;
  TFontData DefaultFont;

  explicit TTextContext(TPdfMeta& meta) : Meta(meta) {}

  // The first dictionary of an object; nullptr when the object does not exist.
  const std::string* DictOf(const TRef& ref) {
    const uint64_t key = Key(ref.Num, ref.Gen);
    if (const auto it = Dicts.find(key); it != Dicts.end()) return &it->second;
    const TPdfIndirectObject* object = Meta.FindObject(ref.Num, ref.Gen);
    if (!object) return nullptr;
    return &Dicts.emplace(key, Meta.ObjectDict(*object)).first->second;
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
      if (const TPdfIndirectObject* cmap = FindObject(ref->Num, ref->Gen)) font->ParseCMap(GetStreamData(*cmap));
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
    std::vector<TFontEntry> fonts;
    TTokenizer tokens(fontDict);
    std::array<std::string_view, 4> window{};
    for (std::string_view token = tokens.Next(); !token.empty(); token = tokens.Next()) {
      window = {window[1], window[2], window[3], token};
      if (window[3] != "R" || window[0].empty() || window[0][0] != '/') continue;
      const std::string ref = std::string(window[1]) + " " + std::string(window[2]) + " R";
      const std::vector<TRef> refs = ScanRefs(ref);
      if (refs.size() != 1) continue;
      if (const TPdfIndirectObject* object = FindObject(refs[0].Num, refs[0].Gen))
        fonts.push_back({std::string(window[0].substr(1)), FontOf(*object, context)});
    }
    fontListId = context.FontLists.size();
    context.FontLists.push_back(std::move(fonts));
    context.FontListIds.emplace(fontKey, fontListId);
  }
  const std::vector<TFontEntry>& fonts = context.FontLists[fontListId];

  std::string text;
  for (const TRef& ref : ScanRefs(GetValueText(*pageDict, "Contents"))) {
    const TPdfIndirectObject* object = FindObject(ref.Num, ref.Gen);
    if (!object) continue;
    auto& cached = context.StreamTexts[Key(ref.Num, ref.Gen)];
    auto it = cached.find(fontListId);
    if (it == cached.end()) {
      const std::string content = GetStreamData(*object);
      std::string streamText;
      const TFontData* font = &context.DefaultFont;
      const size_t room = context.Room() - std::min(context.Room(), text.size());
      std::array<std::string_view, 16> operands{};
      size_t first = 0;
      size_t count = 0;
      auto clear = [&] { first = count = 0; };
      auto operand = [&](size_t fromEnd) { return operands[(first + count - 1 - fromEnd) % operands.size()]; };
      auto newLine = [&] {
        const size_t n = streamText.size();
        if (n > 0 && !(n >= 2 && streamText[n - 2] == '\r' && streamText[n - 1] == '\n')) streamText += "\r\n";
      };
      auto show = [&](std::string_view value) {
        if (IsStringToken(value)) {
          font->Decode(TokenBytes(value), streamText, room);
        } else if (!value.empty() && value[0] == '[') {
          TTokenizer elements(value.substr(1, value.size() > 1 && value.back() == ']' ? value.size() - 2 : value.size() - 1));
          for (std::string_view e = elements.Next(); !e.empty(); e = elements.Next()) {
            if (IsStringToken(e)) {
              font->Decode(TokenBytes(e), streamText, room);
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
              font = &context.DefaultFont;
              const std::string_view wanted = name.substr(1);
              for (const TFontEntry& entry : fonts) {
                if (entry.Name.size() == wanted.size() &&
                    strncasecmp(entry.Name.data(), wanted.data(), wanted.size()) == 0) {
                  font = static_cast<const TFontData*>(entry.Font);
                  break;
                }
              }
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

std::vector<std::string> TPdfMeta::GetPageTexts(TStream& stream, uint64_t maxTextBytes) {
  std::vector<std::string> pages;
  struct TReset {
    TPdfMeta* Meta;
    ~TReset() { Meta->Reset(); }
  } reset{this};
  if (!Load(stream) || encrypted_) return pages;
  TTextContext context(*this);
  context.Limit = maxTextBytes;
  std::unordered_map<uint64_t, size_t> pageIndex;  // a page named again repeats its text

  auto isPage = [](std::string_view dict) {
    return FindKey(dict, "Page") != std::string_view::npos && FindKey(dict, "Pages") == std::string_view::npos;
  };
  auto addPage = [&](const TPdfIndirectObject& page) {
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
      if (object.Live && isPage(*context.DictOf({object.Num, object.Gen}))) addPage(object);
    }
    return pages;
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
    const TPdfIndirectObject* object = FindObject(kid.Num, kid.Gen);
    if (!object) continue;
    const std::string& dict = *context.DictOf(kid);
    if (isPage(dict)) {
      addPage(*object);
    } else if (FindKey(dict, "Pages") != std::string_view::npos && visited.insert(Key(kid.Num, kid.Gen)).second) {
      stack.push_back({ScanRefs(GetValueText(dict, "Kids")), 0});
    }
  }
  return pages;
}

bool ReadPdfPageTextsOfFile(const std::string& fileName, uint64_t maxTextBytes, std::vector<std::string>& pages) {
  pages.clear();
  TFileStream stream(fileName);
  TPdfMeta reader;
  try {
    pages = reader.GetPageTexts(stream, maxTextBytes);
  } catch (const EPdfTextLimit&) {
    return false;
  }
  return true;
}

}  // namespace zelv
