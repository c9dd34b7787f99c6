#include "tags/tag_modifiers.h"

#include <algorithm>
#include <limits>

#include "core/text_utils.h"
#include "core/utf8.h"
#include "platform/exception.h"
#include "tags/prepared_tags.h"
#include "tags/tag_numbers.h"
#include "tags/tag_parser.h"
#include "tags/text_case.h"
#include "tags/text_functions.h"

namespace zelv {
namespace {

enum : uint8_t {
  mkSubstr = 1,
  mkRSubstr = 2,
  mkRemove = 3,
  mkReplace = 4,
  mkLower = 5,
  mkUpper = 6,
  mkWord = 7,
  mkAppend = 8,
  mkPrepend = 9,
  mkPad = 10,
  mkAdd = 11,
  mkSubtract = 12,
  mkTrim = 13,
  mkPrefix = 14,
  mkSuffix = 15,
  mkInsert = 16,
  mkDefault = 17,
  mkAlt = 18,
  mkTitleCase = 19,
  mkDivide = 20,
  mkMultiply = 21,
  mkRWord = 22,
};

// The widest padding a template may ask for, in code points. Far above any file name, and small
// enough that a typing slip (pad:99999999) cannot allocate gigabytes per item.
constexpr int32_t kMaxPadLength = 1024;

struct TModifierRow {
  const char* Name;
  uint8_t Kind;
  std::vector<std::string> ParamNames;
};

// In catalogue order (the map of ModifierTable is keyed by name).
const TModifierRow kModifierRows[] = {
    {"substr", mkSubstr, {"pos", "count"}},
    {"rsubstr", mkRSubstr, {"pos", "count"}},
    {"remove", mkRemove, {"pos", "count"}},
    {"replace", mkReplace, {"replace", "with"}},
    {"lower", mkLower, {"pos", "count"}},
    {"upper", mkUpper, {"pos", "count"}},
    {"word", mkWord, {"index", "count", "wordseparator"}},
    {"rword", mkRWord, {"index", "count", "wordseparator"}},
    {"append", mkAppend, {"text"}},
    {"prepend", mkPrepend, {"text"}},
    {"pad", mkPad, {"length", "character"}},
    {"add", mkAdd, {"number"}},
    {"subtract", mkSubtract, {"number"}},
    {"trim", mkTrim, {}},
    {"prefix", mkPrefix, {"text"}},
    {"suffix", mkSuffix, {"text"}},
    {"insert", mkInsert, {"text", "pos"}},
    {"default", mkDefault, {"text"}},
    {"alt", mkAlt, {"tagname"}},
    {"titlecase", mkTitleCase, {"pos", "count"}},
    {"divide", mkDivide, {"number"}},
    {"multiply", mkMultiply, {"number"}},
};

[[noreturn]] void ThrowParamOutOfRange(const std::string& param) {
  throw EArgumentException("Tag parameter out of range: " + param);
}

bool IsNegativeNumber(const std::string& text) {
  return text.size() >= 2 && text[0] == '-' && IsAllDigits(std::string_view(text).substr(1));
}

const std::string* ParamAt(const TTagParams& params, size_t i) { return i < params.size() ? &params[i] : nullptr; }

// A word index or count: default when absent or not a number, at least 1; negative numbers and
// numbers past the cap throw.
int32_t ReadWordNumber(const TTagParams& params, size_t i, int32_t defaultValue) {
  const std::string* param = ParamAt(params, i);
  if (!param) return defaultValue;
  CheckTextPositionParam(*param);
  int32_t value = 0;
  if (!TryStrToInt32(*param, value)) return defaultValue;
  return std::max(value, 1);
}

// ---- Words ----

const std::string& SeparatorsFor(const TTagParams& params, const std::string& fallback) {
  const std::string* own = ParamAt(params, 2);
  return own && !own->empty() ? *own : fallback;
}

// Words first..first+count-1 (from 1) with what lies between them; past the last word the text
// runs to its end.
std::string CopyWords(const std::string& text, const std::vector<TWordSpan>& words, int64_t first, int64_t count) {
  const auto total = static_cast<int64_t>(words.size());
  if (first < 1 || first > total) return {};
  const int64_t last = first + count - 1;
  const size_t begin = words[static_cast<size_t>(first - 1)].Begin;
  const size_t end = last <= total ? words[static_cast<size_t>(last - 1)].End : text.size();
  return text.substr(begin, end - begin);
}

// ---- Numbers ----

[[noreturn]] void ThrowOverflow(const std::string& value, const std::string& operand) {
  throw EConvertError("Integer overflow: " + value + ", " + operand);
}

// add, subtract, multiply, divide on a value that is a 64-bit integer; anything else stays.
void ApplyArithmetic(uint8_t kind, std::string& value, const TTagParams& params) {
  int64_t v = 0;
  if (TryStrToInt64(value, v) != TIntParse::Ok) return;
  int64_t n = 0;
  const std::string operand = params.empty() ? std::string() : params[0];
  if (TryStrToInt64(operand, n) == TIntParse::Overflow) ThrowOverflow(value, operand);
  int64_t result = 0;
  bool overflow = false;
  switch (kind) {
    case mkAdd: overflow = __builtin_add_overflow(v, n, &result); break;
    case mkSubtract: overflow = __builtin_sub_overflow(v, n, &result); break;
    case mkMultiply: overflow = __builtin_mul_overflow(v, n, &result); break;
    case mkDivide:
      // Dividing by 0 (also a missing or non-numeric divisor) leaves the value as it is.
      if (n == 0) return;
      if (v == std::numeric_limits<int64_t>::min() && n == -1) overflow = true;
      else result = v / n;
      break;
    default: return;
  }
  if (overflow) ThrowOverflow(value, operand);
  value = std::to_string(result);
}

// ---- The other modifiers ----

bool StartsWithAsciiCase(const std::string& text, const std::string& part) {
  return text.size() >= part.size() && LowerCaseAscii(text.substr(0, part.size())) == LowerCaseAscii(part);
}

bool EndsWithAsciiCase(const std::string& text, const std::string& part) {
  return text.size() >= part.size() && LowerCaseAscii(text.substr(text.size() - part.size())) == LowerCaseAscii(part);
}

std::string RemoveRange(const std::string& value, const TTagParams& params) {
  const int32_t length = Utf8Length(value);
  for (const auto& param : params) CheckTextPositionParam(param);
  const std::string first = params.size() > 0 ? params[0] : "1";
  const std::string second = params.size() > 1 ? params[1] : std::to_string(length);
  const int32_t p = ResolveTextPosition(value, first, 1, false);
  if (p < 1 || p > length) return value;
  const int32_t n = ResolveTextPosition(value, second, p, true);
  if (n < 1) return value;
  const int64_t after = std::min<int64_t>(int64_t{p} + n, int64_t{length} + 1);
  return Utf8Copy(value, 1, p - 1) + Utf8CopyFrom(value, static_cast<int32_t>(after));
}

// lower, upper and titlecase, of the whole value or of the range pos, count. The conversion is
// the New Case method's, so a modifier and the method never disagree about a letter.
std::string ConvertCase(uint8_t kind, const std::string& value, const TTagParams& params,
                        const TTagParser& parser) {
  const uint8_t caseType = kind == mkLower ? ctLower : kind == mkUpper ? ctUpper : ctTitle;
  const TTextCaseRules rules = caseType == ctTitle ? CaseRulesOf(parser) : TTextCaseRules{};
  auto convert = [&](const std::string& text) { return ApplyCase(text, caseType, rules); };
  const int32_t length = Utf8Length(value);
  int32_t p = 1;
  if (const std::string* first = ParamAt(params, 0)) {
    CheckTextPositionParam(*first);
    p = std::max(ResolveTextPosition(value, *first, 1, false), 1);
  }
  int32_t n = length;
  if (const std::string* second = ParamAt(params, 1)) {
    CheckTextPositionParam(*second);
    n = ResolveTextPosition(value, *second, p, true);
    if (n < 1) n = length;
  }
  if (p == 1 && n >= length) return convert(value);
  const int64_t after = int64_t{p} + n;  // both within the cap, so this fits easily
  return Utf8Copy(value, 1, p - 1) + convert(Utf8Copy(value, p, n)) +
         (after > length ? std::string() : Utf8CopyFrom(value, static_cast<int32_t>(after)));
}

std::string Pad(const std::string& value, const TTagParams& params) {
  int64_t width = 1;
  if (const std::string* first = ParamAt(params, 0)) {
    if (!first->empty() && (*first)[0] >= '1' && (*first)[0] <= '9') {
      int32_t parsed = 0;
      if (TryStrToInt32(*first, parsed))
        width = parsed;
      else if (IsAllDigits(*first))
        ThrowParamOutOfRange(*first);  // digits too many for a number: far past the cap
      // anything else that starts with a digit ("3x") pads to 1
    } else {
      width = Utf8Length(*first);  // "000" means 3
    }
  }
  if (width > kMaxPadLength) ThrowParamOutOfRange(params[0]);
  // The fill is one whole code point, so "é" pads with é rather than with half of it.
  std::string fill = "0";
  if (const std::string* second = ParamAt(params, 1); second && !second->empty())
    fill = second->substr(0, CodePointSize(*second, 0));
  const int32_t length = Utf8Length(value);
  if (length >= width) return value;
  std::string out;
  out.reserve(fill.size() * static_cast<size_t>(width - length) + value.size());
  for (int64_t i = length; i < width; ++i) out += fill;
  return out + value;
}

std::string Trim(const std::string& value) {
  // Bytes up to the blank never occur inside a multi-byte sequence, so bytes are safe here.
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  size_t begin = 0, end = value.size();
  while (begin < end && isBlank(value[begin])) ++begin;
  while (end > begin && isBlank(value[end - 1])) --end;
  return value.substr(begin, end - begin);
}

std::string Insert(const std::string& value, const TTagParams& params) {
  const std::string text = params.empty() ? std::string() : params[0];
  const std::string position = params.size() > 1 ? params[1] : "1";
  CheckTextPositionParam(position);
  const int32_t p = ResolveTextPosition(value, position, 1, false);
  if (p > Utf8Length(value)) return value + text;
  if (p < 1) return text + value;
  std::string out = value;
  out.insert(Utf8ByteOffset(value, p), text);
  return out;
}

// The value of the tag the parameters name (with the rest as its parameters), evaluated as a
// template of its own so that it behaves exactly like the same tag written in the template:
// lookup, project tags, padding and the replacement of invalid characters included. The text is
// always shorter than the template holding it, so alternatives cannot recurse without end; a
// project tag reached again raises inside and marks the item.
std::string AltValue(const TTagParams& params, TRenInfo& item, int32_t index) {
  std::string text = "<";
  for (size_t i = 0; i < params.size(); ++i) {
    if (i > 0) text += ':';
    text += params[i];
  }
  text += '>';
  std::string result;
  ApplyTags(result, text, item, index);
  return result;
}

}  // namespace

// ---- Shared text functions ----

void CheckTextPositionParam(const std::string& param) {
  if (IsNegativeNumber(param)) ThrowParamOutOfRange(param);
  if (!IsAllDigits(param)) return;
  int32_t value = 0;
  if (!TryStrToInt32(param, value) || value > kMaxTextPosition) ThrowParamOutOfRange(param);
}

std::string SubstrValue(const std::string& text, const TTagParams& params) {
  for (const auto& param : params) CheckTextPositionParam(param);
  int32_t start = 1;
  if (params.size() > 2) {
    start = ResolveTextPosition(text, params[2], 1, false);
    if (start < 0) start = 1;
  }
  const int32_t pos = params.empty() ? 0 : ResolveTextPosition(text, params[0], start, false);
  const int32_t count = params.size() > 1 && pos > 0 ? ResolveTextPosition(text, params[1], pos, true) : 0;
  if (pos < 1 || count < 1) return {};
  return Utf8Copy(text, pos, count);
}

std::string RSubstrValue(const std::string& text, const TTagParams& params) {
  for (const auto& param : params) CheckTextPositionParam(param);
  const int32_t length = Utf8Length(text);
  int32_t end = length;
  if (params.size() > 2) {
    end = ResolvePositionFromEnd(text, params[2], length, false);
    if (end < 0) end = length;
  }
  const int32_t pos = params.empty() ? 0 : ResolvePositionFromEnd(text, params[0], end, false);
  int32_t count = params.size() > 1 && pos > 0 ? ResolvePositionFromEnd(text, params[1], pos, true) : 0;
  if (pos < 1 || count < 1) return {};
  int32_t s = pos - count;
  if (s < 0) {
    count = pos;
    s = 0;
  }
  return Utf8Copy(text, s + 1, count);
}

std::string WordValue(const std::string& text, const TTagParams& params, const std::string& separators) {
  const int32_t index = ReadWordNumber(params, 0, 1);
  const int32_t count = ReadWordNumber(params, 1, 1);
  const auto words = FindWords(text, TCodePointSet(SeparatorsFor(params, separators)));
  return CopyWords(text, words, index, count);
}

std::string RWordValue(const std::string& text, const TTagParams& params, const std::string& separators) {
  const int32_t index = ReadWordNumber(params, 0, 1);
  const int32_t count = std::min(ReadWordNumber(params, 1, 1), index);
  const auto words = FindWords(text, TCodePointSet(SeparatorsFor(params, separators)));
  const auto total = static_cast<int64_t>(words.size());
  if (index > total) return {};
  return CopyWords(text, words, total - index + 1, count);
}

// ---- The modifier table ----

const std::map<std::string, TTagModifierDefinition>& ModifierTable() {
  static const std::map<std::string, TTagModifierDefinition> table = [] {
    std::map<std::string, TTagModifierDefinition> t;
    for (const TModifierRow& row : kModifierRows) t[row.Name] = TTagModifierDefinition{row.Kind, row.ParamNames};
    return t;
  }();
  return table;
}

uint8_t GetModifierKind(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return 0;
  const auto& table = ModifierTable();
  const auto it = table.find(LowerCaseAscii(name));
  return it == table.end() ? 0 : it->second.Kind;
}

void ApplyModifier(TTagParser& parser, std::string& value, const TTagModifierSegment& modifier, int32_t index,
                   TRenInfo& item) {
  const TTagParams& params = modifier.Params;
  const uint8_t kind = modifier.Kind;
  if (value.empty()) {
    // Only these two give something for nothing; every other modifier keeps a value empty.
    if (params.empty()) return;
    if (kind == mkDefault)
      value = params[0];
    else if (kind == mkAlt)
      value = AltValue(params, item, index);
    CheckTagValueLength(value);
    return;
  }
  const std::string first = params.empty() ? std::string() : params[0];
  switch (kind) {
    case mkSubstr: value = SubstrValue(value, params); break;
    case mkRSubstr: value = RSubstrValue(value, params); break;
    case mkRemove: value = RemoveRange(value, params); break;
    case mkReplace: {
      std::string replaced;
      if (!ReplaceOccurrenceWithin(value, first, params.size() > 1 ? params[1] : std::string(), false, 0,
                                   kMaxTagValueBytes, replaced))
        ThrowTagValueTooLong();
      value = std::move(replaced);
      break;
    }
    case mkLower:
    case mkUpper:
    case mkTitleCase: value = ConvertCase(kind, value, params, parser); break;
    case mkWord: value = WordValue(value, params, parser.WordSeparators()); break;
    case mkRWord: value = RWordValue(value, params, parser.WordSeparators()); break;
    case mkAppend: value += first; break;
    case mkPrepend: value.insert(0, first); break;
    case mkPad: value = Pad(value, params); break;
    case mkAdd:
    case mkSubtract:
    case mkMultiply:
    case mkDivide: ApplyArithmetic(kind, value, params); break;
    case mkTrim: value = Trim(value); break;
    case mkPrefix:
      if (!StartsWithAsciiCase(value, first)) value.insert(0, first);
      break;
    case mkSuffix:
      if (!EndsWithAsciiCase(value, first)) value += first;
      break;
    case mkInsert: value = Insert(value, params); break;
    default: break;  // default, alt and unknown kinds leave a value as it is
  }
  CheckTagValueLength(value);
}

}  // namespace zelv
