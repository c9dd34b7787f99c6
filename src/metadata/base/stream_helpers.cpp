#include "metadata/base/stream_helpers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/text_encoding.h"
#include "metadata/base/meta_file_read.h"
#include "platform/system.h"

namespace zelv {

namespace {

// The ANSI converter chosen once at start; 0 = not chosen yet.
int gAnsiCodePage = 0;
const char* gAnsiIcuName = "windows-1252";

void EnsureAnsiConverter() {
  if (gAnsiCodePage == 0) InitReaderCodePage();
}

// Reads up to len bytes, never allocating more than the stream still holds.
std::string ReadBytes(TStream& stream, uint64_t len) {
  const uint64_t take = std::min<uint64_t>(len, static_cast<uint64_t>(stream.Remaining()));
  std::string bytes(static_cast<size_t>(take), '\0');
  const size_t got = stream.Read(bytes.data(), bytes.size());
  bytes.resize(got);
  return bytes;
}

}  // namespace

// ---- decoders ----

std::string DecodeUTF8(std::string_view bytes) { return DecodeFromCodePage(kCodePageUTF8, bytes); }

std::string DecodeASCII(std::string_view bytes) { return DecodeFromCodePage(kCodePageUSASCII, bytes); }

std::string DecodeAnsi(std::string_view bytes) {
  EnsureAnsiConverter();
  return DecodeIcu(gAnsiIcuName, bytes);
}

std::string DecodeMacRoman(std::string_view bytes) { return DecodeIcu("macintosh", bytes); }

std::string DecodeUTF16LE(std::string_view bytes) { return DecodeFromCodePage(kCodePageUTF16LE, bytes); }

std::string DecodeUTF16BE(std::string_view bytes) {
  return DecodeIcu("UTF-16BE", bytes.substr(0, bytes.size() & ~size_t{1}));
}

std::string DecodeCodePage(int codePage, std::string_view bytes) {
  // Readers name 8-bit tables here; the two Unicode pages have no table and keep decoding as
  // Windows-1252, like any other page without one.
  if (codePage == kCodePageUTF8 || codePage == kCodePageUTF16LE) codePage = 1252;
  return DecodeFromCodePage(codePage, bytes);
}

std::string DecodeCharset(std::string_view charsetName, std::string_view bytes) {
  // The name comes from the file: one with a NUL or of absurd length is no charset, and an
  // empty one would open ICU's default converter.
  if (bytes.empty() || charsetName.empty() || charsetName.size() > 64 ||
      charsetName.find('\0') != std::string_view::npos)
    return std::string(bytes);
  const std::string name(charsetName);
  if (!HasIcuConverter(name.c_str())) return std::string(bytes);
  return DecodeIcu(name.c_str(), bytes);
}

std::string DecodeBase64Lenient(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int count = 0;
  for (const char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '+') v = 62;
    else if (ch == '/') v = 63;
    else if (ch == '=') break;
    else continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<char>((bits >> 16) & 0xFF));
      out.push_back(static_cast<char>((bits >> 8) & 0xFF));
      out.push_back(static_cast<char>(bits & 0xFF));
      bits = 0;
      count = 0;
    }
  }
  // Two characters carry one byte, three carry two; a lone sixth of a byte carries nothing.
  if (count == 2) {
    out.push_back(static_cast<char>((bits >> 4) & 0xFF));
  } else if (count == 3) {
    out.push_back(static_cast<char>((bits >> 10) & 0xFF));
    out.push_back(static_cast<char>((bits >> 2) & 0xFF));
  }
  return out;
}

// ---- code page choice ----

void InitReaderCodePage() { InitReaderCodePage(platform::AnsiCodePage()); }

void InitReaderCodePage(int codePage) {
  const char* name = IcuNameOfCodePage(codePage);
  if (!name || !HasIcuConverter(name)) {
    codePage = 1252;
    name = "windows-1252";
  }
  gAnsiCodePage = codePage;
  gAnsiIcuName = name;
}

int ReaderAnsiCodePage() {
  EnsureAnsiConverter();
  return gAnsiCodePage;
}

// ---- stream helpers ----

void StreamSkip(TStream& stream, int64_t n) {
  if (n == 0) return;
  int64_t target = 0;
  // A skip computed from a corrupt length must not wrap around; it lands past the end instead.
  if (__builtin_add_overflow(stream.Position(), n, &target)) target = n > 0 ? INT64_MAX : -1;
  stream.Seek(target);
}

bool StreamAtEnd(const TStream& stream) { return stream.Position() >= stream.Size(); }

void StreamReadAnsi(TStream& stream, std::string& text, uint32_t len) { text = DecodeAnsi(ReadBytes(stream, len)); }

void StreamReadRaw(TStream& stream, std::string& text, uint32_t len) { text = ReadBytes(stream, len); }

void StreamReadUTF8(TStream& stream, std::string& text, uint32_t len) { text = ReadBytes(stream, len); }

void StreamReadMacRoman(TStream& stream, std::string& text, uint32_t len) {
  text = DecodeMacRoman(ReadBytes(stream, len));
}

void StreamReadUTF16LE(TStream& stream, std::string& text, uint32_t len) {
  text = DecodeUTF16LE(ReadBytes(stream, len));
}

void StreamReadUTF16BE(TStream& stream, std::string& text, uint32_t len) {
  text = DecodeUTF16BE(ReadBytes(stream, len));
}

void StreamReadUTF16BOM(TStream& stream, std::string& text, uint32_t len) {
  if (len < 2) {
    StreamReadUTF16LE(stream, text, len);
    return;
  }
  uint8_t mark[2] = {0, 0};
  const size_t got = stream.Read(mark, 2);
  if (got == 2 && mark[0] == 0xFE && mark[1] == 0xFF) {
    StreamReadUTF16BE(stream, text, len - 2);
  } else if (got == 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
    StreamReadUTF16LE(stream, text, len - 2);
  } else {
    StreamSkip(stream, -static_cast<int64_t>(got));
    StreamReadUTF16LE(stream, text, len);
  }
}

void StreamReadZeroTerminated(TStream& stream, std::string& text, const TTextDecoder& decode) {
  if (StreamAtEnd(stream)) throw EReadError();
  const int64_t start = stream.Position();
  // Scan in chunks rather than byte by byte; the bytes before the zero are kept as we go, so
  // nothing is read twice. The cap bounds the work on a file without any zero byte.
  std::string bytes;
  bool terminated = false;
  char chunk[4096];
  while (static_cast<int64_t>(bytes.size()) < kMaxZeroTerminatedLength) {
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(sizeof chunk, kMaxZeroTerminatedLength - static_cast<int64_t>(bytes.size())));
    const size_t got = stream.Read(chunk, want);
    if (got == 0) break;
    const void* zero = std::memchr(chunk, 0, got);
    if (zero) {
      bytes.append(chunk, static_cast<size_t>(static_cast<const char*>(zero) - chunk));
      terminated = true;
      break;
    }
    bytes.append(chunk, got);
  }
  // A text that runs past the cap keeps its first part only.
  if (!terminated && static_cast<int64_t>(bytes.size()) >= kMaxZeroTerminatedLength) MarkMetaReadCut();
  stream.Seek(start + static_cast<int64_t>(bytes.size()) + (terminated ? 1 : 0));
  text = bytes.empty() ? std::string() : decode(bytes);
}

void StreamReadUTF8Z(TStream& stream, std::string& text) { StreamReadZeroTerminated(stream, text, DecodeUTF8); }

void StreamReadASCIIZ(TStream& stream, std::string& text) { StreamReadZeroTerminated(stream, text, DecodeASCII); }

}  // namespace zelv
