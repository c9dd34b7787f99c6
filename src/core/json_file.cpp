#include "core/json_file.h"
#include "core/json_keeping.h"

#include <cstdint>
#include <cstring>

#include "core/utf8.h"
#include "core/work_turn.h"
#include "platform/file_system.h"

namespace zelv {

namespace {

// The library's value builder with a limit on nesting. Copying and freeing a value recurse once
// per level: a file nested deeper than any of ours would exhaust the stack, so it is refused
// while parsing. (The library's own filtering parser would do it too, but it walks the whole
// enclosing array after every object it ends: a file of many objects in one array took time
// growing with the square of their number.)
class TDepthLimitedParser : public nlohmann::detail::json_sax_dom_parser<TJSONObject> {
  using Base = nlohmann::detail::json_sax_dom_parser<TJSONObject>;

public:
  explicit TDepthLimitedParser(TJSONObject& result) : Base(result, true) {}
  bool start_object(std::size_t elements) {
    Enter();
    return Base::start_object(elements);
  }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t elements) {
    Enter();
    return Base::start_array(elements);
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  // A long text (a project of many methods, a large undo or cache file) is parsed with the
  // window's turns between values when the caller opened a work turn.
  bool string(typename Base::string_t& value) {
    ServeWorkTurn();
    return Base::string(value);
  }

private:
  void Enter() {
    if (++depth_ > kMaxJSONDepth) throw EJSONError("JSON nested too deeply");
    ServeWorkTurn();
  }
  int depth_ = 0;
};

// The depth-limited builder that builds only the first elements of one top-level array and
// reads past the rest: a file of a million elements costs the lexer's pass, not a million values.
class TKeepingParser : public TDepthLimitedParser {
  using Base = TDepthLimitedParser;
  using Json = TJSONObject;

public:
  TKeepingParser(TJSONObject& result, const std::string& listKey, uint64_t keep)
      : Base(result), listKey_(listKey), keep_(keep) {}

  uint64_t ListLength() const { return length_; }

  // A value read past is taken (true) without being built: false would end the parse.
  bool null() { return !Element() || Base::null(); }
  bool boolean(bool value) { return !Element() || Base::boolean(value); }
  bool number_integer(Json::number_integer_t value) { return !Element() || Base::number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return !Element() || Base::number_unsigned(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return !Element() || Base::number_float(value, text);
  }
  bool string(Json::string_t& value) { return !Element() || Base::string(value); }
  bool binary(Json::binary_t& value) { return !Element() || Base::binary(value); }
  bool key(Json::string_t& value) {
    if (skipped_ > 0) return true;
    if (level_ == 1) topKey_ = value;
    return Base::key(value);
  }
  bool start_object(std::size_t elements) {
    if (!Open()) return true;
    ++level_;
    return Base::start_object(elements);
  }
  bool end_object() {
    if (Close()) return true;
    --level_;
    return Base::end_object();
  }
  bool start_array(std::size_t elements) {
    if (!Open()) return true;
    ++level_;
    if (level_ == 2 && topKey_ == listKey_) {
      // A key given twice keeps its last value, and so its last count.
      inList_ = true;
      length_ = 0;
    }
    return Base::start_array(elements);
  }
  bool end_array() {
    if (Close()) return true;
    if (level_ == 2) inList_ = false;
    --level_;
    return Base::end_array();
  }

private:
  // A value starts: false when it is one to read past.
  bool Element() {
    if (skipped_ > 0) return false;
    if (!inList_ || level_ != 2) return true;
    ++length_;
    ServeWorkTurn();
    if (WorkStopped()) throw EWorkStopped();
    return length_ <= keep_;
  }
  // A container starts: false when it is read past, and so is everything inside it.
  bool Open() {
    if (skipped_ == 0 && Element()) return true;
    if (level_ + ++skipped_ > kMaxJSONDepth) throw EJSONError("JSON nested too deeply");
    return false;
  }
  // A container ends: true when it was one read past.
  bool Close() {
    if (skipped_ == 0) return false;
    --skipped_;
    return true;
  }

  const std::string& listKey_;
  uint64_t keep_;
  std::string topKey_;
  int level_ = 0;
  int skipped_ = 0;  // containers open inside an element read past
  bool inList_ = false;
  uint64_t length_ = 0;
};

}  // namespace

TJSONObject ParseJSONObjectKeeping(std::string_view text, const std::string& listKey, uint64_t keep,
                                   uint64_t* listLength) {
  TJSONObject result;
  TKeepingParser parser(result, listKey, keep);
  try {
    TJSONObject::sax_parse(text.begin(), text.end(), &parser);
  } catch (const nlohmann::json::exception& e) {
    throw EJSONError(e.what());
  }
  if (!result.is_object())
    throw EJSONError(std::string("JSON top level must be an object, but is ") + result.type_name());
  if (listLength) *listLength = parser.ListLength();
  return result;
}

TJSONObject ParseJSONValue(std::string_view text) {
  TJSONObject result;
  TDepthLimitedParser parser(result);
  try {
    TJSONObject::sax_parse(text.begin(), text.end(), &parser);
  } catch (const nlohmann::json::exception& e) {
    throw EJSONError(e.what());
  }
  return result;
}

TJSONObject ParseJSONObject(const std::string& text) {
  TJSONObject value = ParseJSONValue(text);
  if (!value.is_object())
    throw EJSONError(std::string("JSON top level must be an object, but is ") + value.type_name());
  return value;
}

TJSONObject LoadJSONFile(const std::string& path, uint64_t maxBytes) {
  return ParseJSONObject(platform::ReadWholeFile(path, maxBytes));
}

std::string FormatJSON(const TJSONObject& value, const TJSONFormatOptions& formatOptions, int indentation) {
  try {
    return value.dump(indentation < 0 ? -1 : indentation, ' ', formatOptions.AsciiOnly);
  } catch (const nlohmann::json::exception& e) {
    throw EJSONError(e.what());
  }
}

namespace {

// The length of the plain ASCII start of text that JSON takes as it stands: no control
// character, quotation mark, backslash or byte of a multi-byte character. Eight bytes at a time,
// as most values are names and paths without any of them.
size_t PlainJSONPrefix(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  auto hasZeroByte = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // Some byte is below 0x20 exactly when (word - 0x20 each) & ~word has a high bit set; then
    // '"' and '\\' as zero bytes of word XOR that character, and any byte with its high bit.
    const uint64_t special = ((word - kOnes * 0x20) & ~word) | hasZeroByte(word ^ (kOnes * '"')) |
                             hasZeroByte(word ^ (kOnes * '\\'));
    if (((word | special) & kHigh) != 0) break;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
  }
  return i;
}

}  // namespace

void AppendJSONString(std::string& out, std::string_view text) {
  const size_t prefix = PlainJSONPrefix(text);
  if (prefix == text.size()) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  // The prefix is ASCII, so the rest starts a character.
  if (!IsValidUtf8(text.substr(prefix))) throw EJSONError("The text is not valid UTF-8");
  static const char* hex = "0123456789abcdef";
  out += '"';
  size_t plain = 0;
  for (size_t i = prefix; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

void SaveJSONFile(const std::string& path, const TJSONObject& object) {
  SaveJSONFileFormatted(path, object, TJSONFormatOptions{}, 2);
}

void SaveJSONFileFormatted(const std::string& path, const TJSONObject& object,
                           const TJSONFormatOptions& formatOptions, int indentation) {
  // Formatting first means a value that cannot be written never touches the file.
  platform::WriteFileAtomic(path, FormatJSON(object, formatOptions, indentation));
}

void WriteTextFile(const std::string& path, const std::string& text) { platform::WriteFileAtomic(path, text); }

}  // namespace zelv
