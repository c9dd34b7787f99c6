// Conversion between UTF-8 and the 8-bit and 16-bit encodings that files of other programs use,
// through ICU. This is the one place that opens ICU converters: the metadata readers decode
// their fields with it, the CSV imports read files with it and the exports write with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelv {

// Code pages that are not 8-bit tables.
constexpr int kCodePageUTF8 = 65001;
constexpr int kCodePageUTF16LE = 1200;
constexpr int kCodePageUSASCII = 20127;

// The ICU converter name of a Windows code page number (1252, 1251, 932, 20127, 10000 ...),
// nullptr for one we do not know.
const char* IcuNameOfCodePage(int codePage);
// Whether ICU can open a converter of that name.
bool HasIcuConverter(const char* icuName);
// The converters this thread keeps open, and their whole cost in bytes (names, converters,
// entries); both are bounded.
size_t KeptConverterCount();
int64_t KeptConverterBytes();

// Bytes in the encoding of an ICU converter name as UTF-8; bytes that do not decode become
// U+FFFD, so the result is always valid UTF-8. A name ICU does not know decodes as
// Windows-1252.
std::string DecodeIcu(const char* icuName, std::string_view bytes);
// Any code page number, UTF-8 and UTF-16 little-endian included. US-ASCII turns every byte
// above 127 into '?'; an unknown page decodes as Windows-1252.
std::string DecodeFromCodePage(int codePage, std::string_view bytes);

// UTF-8 text in a code page (UTF-8, UTF-16 little-endian, US-ASCII or an 8-bit page), without
// a byte-order mark. A character the encoding cannot hold is written as '?' and counted in
// *replaced when it is given. Invalid UTF-8 in text counts as U+FFFD.
std::string EncodeToCodePage(int codePage, std::string_view text, int64_t* replaced = nullptr);

// UTF-16 little-endian text as UTF-8: a byte-order mark at the start is skipped, an odd last
// byte dropped, and a surrogate without its partner becomes U+FFFD.
std::string DecodeUtf16LEText(std::string_view bytes);

// The byte-order mark of an encoding (UTF-8 and UTF-16 little-endian), else empty.
std::string_view ByteOrderMark(int codePage);

}  // namespace zelv
