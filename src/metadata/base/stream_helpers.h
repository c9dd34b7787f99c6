// Text and positioning helpers the binary readers use on a TStream. Every text reader returns
// UTF-8, reads with a plain Read (a field cut short by the end of the stream gives the bytes
// that were there) and never allocates more than the bytes that remain in the stream, since
// the lengths come from the files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "metadata/base/streams.h"

namespace zelv {

// Turns the bytes of a text field into UTF-8.
using TTextDecoder = std::function<std::string(std::string_view bytes)>;

// Moves the position by n bytes (n may be negative; past the end is allowed).
void StreamSkip(TStream& stream, int64_t n);
// True at or beyond the end.
bool StreamAtEnd(const TStream& stream);

// 8-bit text in the user's ANSI code page. NUL bytes inside the field stay in the text.
void StreamReadAnsi(TStream& stream, std::string& text, uint32_t len);
// The bytes unchanged (the field is taken to be UTF-8 already, or is a binary signature).
void StreamReadRaw(TStream& stream, std::string& text, uint32_t len);
void StreamReadUTF8(TStream& stream, std::string& text, uint32_t len);
void StreamReadMacRoman(TStream& stream, std::string& text, uint32_t len);
// An odd last byte is dropped.
void StreamReadUTF16LE(TStream& stream, std::string& text, uint32_t len);
void StreamReadUTF16BE(TStream& stream, std::string& text, uint32_t len);
// len counts the byte-order mark; FE FF is big-endian, FF FE little-endian, no mark means
// little-endian over all len bytes.
void StreamReadUTF16BOM(TStream& stream, std::string& text, uint32_t len);
// Zero-terminated UTF-8 (invalid bytes become U+FFFD) and US-ASCII (bytes above 127 become '?').
void StreamReadUTF8Z(TStream& stream, std::string& text);
void StreamReadASCIIZ(TStream& stream, std::string& text);

// The longest zero-terminated field read; a longer run without a zero ends the text there.
constexpr int64_t kMaxZeroTerminatedLength = 1 << 20;
// Reads up to the next zero byte (consumed) or the end of the stream and decodes the bytes
// before it. Throws EReadError when the position is already at the end.
void StreamReadZeroTerminated(TStream& stream, std::string& text, const TTextDecoder& decode);

// Chooses the ANSI converter from the user's locale; runs once at start (the first ANSI read
// runs it when nothing did).
void InitReaderCodePage();
// Chooses the converter of a Windows code page number (1252, 1251, 932, 20127, 10000 ...);
// an unknown one gets Windows-1252.
void InitReaderCodePage(int codePage);
// The code page in use for ANSI text.
int ReaderAnsiCodePage();

// Decoders usable with StreamReadZeroTerminated and by readers that hold the bytes already.
// Every one returns valid UTF-8; undecodable bytes become U+FFFD unless said otherwise.
std::string DecodeAnsi(std::string_view bytes);
std::string DecodeUTF8(std::string_view bytes);
std::string DecodeASCII(std::string_view bytes);
std::string DecodeMacRoman(std::string_view bytes);
std::string DecodeUTF16LE(std::string_view bytes);
std::string DecodeUTF16BE(std::string_view bytes);
// Any Windows code page number (see InitReaderCodePage); an unknown one decodes as Windows-1252.
std::string DecodeCodePage(int codePage, std::string_view bytes);

// Bytes in a character set named as mail headers and XML declarations name them ("iso-8859-1",
// "windows-1252", "koi8-r", "shift_jis" ...). An empty or unknown name gives the bytes
// unchanged (the caller's dictionary then replaces what is not UTF-8).
std::string DecodeCharset(std::string_view charsetName, std::string_view bytes);

// Base64 that takes what mail programs write: characters outside the alphabet (line breaks,
// blanks, stray bytes) are skipped, the first '=' ends the data and a last incomplete group
// gives the whole bytes it holds.
std::string DecodeBase64Lenient(std::string_view text);

}  // namespace zelv
