#include "core/text_encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "core/bounded_cache.h"
#include "core/utf8.h"

namespace zelv {

namespace {

struct TConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using TConverterPtr = std::unique_ptr<UConverter, TConverterCloser>;

// What one open converter is reckoned to hold (its state and buffers; the tables are ICU's,
// shared), and the bounds of each thread's kept converters.
constexpr int64_t kConverterBytes = 1024;
constexpr size_t kKeptConverters = 32;
constexpr int64_t kKeptConverterBytes = 256 * 1024;

// ICU's own substitute for an unassigned byte in some code pages is U+001A, a control
// character; decoded values end up in file names, so everything undecodable becomes U+FFFD.
void SubstituteReplacementChar(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                               UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;
  static const UChar kReplacement = 0xFFFD;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, err);
}

// Writing: every character the target cannot hold becomes '?', and is counted. A surrogate pair
// reaches the callback once, so the count is one per character.
void SubstituteQuestionMark(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                            UChar32, UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;
  if (context) ++*static_cast<int64_t*>(const_cast<void*>(context));
  *err = U_ZERO_ERROR;
  ucnv_cbFromUWriteBytes(args, "?", 1, 0, err);
}

// The converters this thread keeps open, by the name asked for. Converters carry state, so each
// thread keeps its own. A name comes from a file too (ICU opens "name,anything" as "name"), so
// the kept converters are bounded by number and by what they hold; the least recently used close.
TBoundedCache<TConverterPtr>& Converters() {
  thread_local TBoundedCache<TConverterPtr> cache{kKeptConverters, kKeptConverterBytes};
  return cache;
}

// The converter of an ICU name, opened on first use. The pointer is good until the next call on
// this thread: every caller uses the converter of its last call only.
UConverter* Converter(const char* icuName) {
  TBoundedCache<TConverterPtr>& cache = Converters();
  if (TConverterPtr* found = cache.Find(icuName)) return found->get();
  UErrorCode err = U_ZERO_ERROR;
  TConverterPtr conv(ucnv_open(icuName, &err));
  if (U_FAILURE(err) || !conv) return nullptr;
  err = U_ZERO_ERROR;
  ucnv_setToUCallBack(conv.get(), SubstituteReplacementChar, nullptr, nullptr, nullptr, &err);
  std::string name(icuName);
  if (TBoundedCache<TConverterPtr>::EntryCost(name, kConverterBytes) > cache.MaxBytes()) {
    // A name too long to keep: this converter serves this call and closes at the next.
    thread_local TConverterPtr once;
    once = std::move(conv);
    return once.get();
  }
  return cache.Put(std::move(name), std::move(conv), kConverterBytes)->get();
}

std::string Utf16ToUtf8(const UChar* units, int32_t count) {
  if (count <= 0) return {};
  UErrorCode err = U_ZERO_ERROR;
  int32_t length = 0;
  // A bad surrogate becomes U+FFFD, so the result is always valid UTF-8.
  u_strToUTF8WithSub(nullptr, 0, &length, units, count, 0xFFFD, nullptr, &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return {};
  std::string out(static_cast<size_t>(length), '\0');
  err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), length, &length, units, count, 0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) return {};
  out.resize(static_cast<size_t>(length));
  return out;
}

// UTF-8 (invalid sequences as U+FFFD) to UTF-16 units.
std::vector<UChar> Utf8ToUtf16(std::string_view text) {
  std::vector<UChar> units;
  if (text.empty() || text.size() > static_cast<size_t>(INT32_MAX / 2)) return units;
  units.resize(text.size() + 1);
  UErrorCode err = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &err);
  units.resize(U_FAILURE(err) ? 0 : static_cast<size_t>(length));
  return units;
}

std::string ReplaceNonAscii(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out)
    if (static_cast<unsigned char>(c) > 127) c = '?';
  return out;
}

struct TCodePageName {
  int codePage;
  const char* icuName;
};

// Windows code page numbers to ICU converter names. ISO-8859-16 has no ICU table in the
// Debian build and falls back to Windows-1252 like any other unknown page.
const TCodePageName kCodePages[] = {
    {1250, "windows-1250"}, {1251, "windows-1251"}, {1252, "windows-1252"}, {1253, "windows-1253"},
    {1254, "windows-1254"}, {1255, "windows-1255"}, {1256, "windows-1256"}, {1257, "windows-1257"},
    {1258, "windows-1258"}, {874, "windows-874"},   {932, "windows-932"},   {936, "windows-936"},
    {949, "windows-949"},   {950, "windows-950"},   {437, "ibm-437"},       {850, "ibm-850"},
    {852, "ibm-852"},       {865, "ibm-865"},       {866, "ibm-866"},       {20866, "KOI8-R"},
    {10000, "macintosh"},   {20127, "US-ASCII"},    {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"},  {28597, "ISO-8859-7"},
    {28599, "ISO-8859-9"},  {28600, "ISO-8859-10"}, {28603, "ISO-8859-13"}, {28604, "ISO-8859-14"},
    {28605, "ISO-8859-15"}, {28606, "ISO-8859-16"},
};

}  // namespace

const char* IcuNameOfCodePage(int codePage) {
  for (const auto& e : kCodePages)
    if (e.codePage == codePage) return e.icuName;
  return nullptr;
}

size_t KeptConverterCount() { return Converters().Count(); }

int64_t KeptConverterBytes() { return Converters().Bytes(); }

bool HasIcuConverter(const char* icuName) { return icuName && Converter(icuName) != nullptr; }

std::string DecodeIcu(const char* icuName, std::string_view bytes) {
  if (bytes.empty()) return {};
  UConverter* conv = Converter(icuName);
  if (!conv) conv = Converter("windows-1252");
  if (!conv) {
    return ReplaceNonAscii(bytes);
  }
  // No byte of any code page we use turns into more than two UTF-16 units.
  if (bytes.size() > static_cast<size_t>(INT32_MAX / 2 - 2)) bytes = bytes.substr(0, INT32_MAX / 2 - 2);
  const int32_t srcLen = static_cast<int32_t>(bytes.size());
  std::vector<UChar> units(static_cast<size_t>(srcLen) * 2 + 2);
  UErrorCode err = U_ZERO_ERROR;
  const int32_t count =
      ucnv_toUChars(conv, units.data(), static_cast<int32_t>(units.size()), bytes.data(), srcLen, &err);
  if (U_FAILURE(err)) return {};
  return Utf16ToUtf8(units.data(), count);
}

std::string DecodeFromCodePage(int codePage, std::string_view bytes) {
  switch (codePage) {
    case kCodePageUTF8: {
      if (IsValidUtf8(bytes)) return std::string(bytes);
      std::string out;
      out.reserve(bytes.size() + 8);
      size_t pos = 0;
      while (pos < bytes.size()) AppendCodePoint(out, NextCodePoint(bytes, pos));
      return out;
    }
    case kCodePageUTF16LE: return DecodeIcu("UTF-16LE", bytes.substr(0, bytes.size() & ~size_t{1}));
    case kCodePageUSASCII: return ReplaceNonAscii(bytes);
    default: {
      const char* name = IcuNameOfCodePage(codePage);
      return DecodeIcu(name ? name : "windows-1252", bytes);
    }
  }
}

std::string EncodeToCodePage(int codePage, std::string_view text, int64_t* replaced) {
  int64_t count = 0;
  std::string out;
  if (codePage == kCodePageUTF8) {
    out = DecodeFromCodePage(kCodePageUTF8, text);
  } else if (codePage == kCodePageUSASCII) {
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
      const char32_t cp = NextCodePoint(text, pos);
      if (cp < 128) {
        out.push_back(static_cast<char>(cp));
      } else {
        out.push_back('?');
        ++count;
      }
    }
  } else {
    const char* name = codePage == kCodePageUTF16LE ? "UTF-16LE" : IcuNameOfCodePage(codePage);
    UConverter* conv = Converter(name ? name : "windows-1252");
    if (conv) {
      UErrorCode err = U_ZERO_ERROR;
      ucnv_setFromUCallBack(conv, SubstituteQuestionMark, &count, nullptr, nullptr, &err);
      ucnv_resetFromUnicode(conv);
      // Pieces of at most 1 MiB, cut between characters, streamed through a fixed buffer: no
      // size computation can overflow on a large text.
      constexpr size_t kPiece = 1 << 20;
      size_t start = 0;
      while (start < text.size()) {
        size_t end = std::min(text.size(), start + kPiece);
        while (end < text.size() && end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        const std::vector<UChar> units = Utf8ToUtf16(text.substr(start, end - start));
        start = end;
        const bool last = start >= text.size();
        const UChar* source = units.data();
        const UChar* sourceEnd = units.data() + units.size();
        char buffer[1 << 15];
        for (;;) {
          char* target = buffer;
          err = U_ZERO_ERROR;
          ucnv_fromUnicode(conv, &target, buffer + sizeof buffer, &source, sourceEnd, nullptr, last, &err);
          out.append(buffer, static_cast<size_t>(target - buffer));
          if (err != U_BUFFER_OVERFLOW_ERROR) break;
        }
      }
      err = U_ZERO_ERROR;
      ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
    }
  }
  if (replaced) *replaced += count;
  return out;
}

std::string_view ByteOrderMark(int codePage) {
  switch (codePage) {
    case kCodePageUTF8: return "\xEF\xBB\xBF";
    case kCodePageUTF16LE: return std::string_view("\xFF\xFE", 2);
    default: return {};
  }
}

}  // namespace zelv

namespace zelv {

std::string DecodeUtf16LEText(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    bytes.remove_prefix(2);
  const size_t units = bytes.size() / 2;
  const auto unitAt = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
  };
  std::string out;
  out.reserve(units + units / 2);
  for (size_t i = 0; i < units; ++i) {
    uint32_t unit = unitAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      const uint32_t low = unitAt(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
    AppendCodePoint(out, unit);
  }
  return out;
}

}  // namespace zelv
