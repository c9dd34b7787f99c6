// Code-point helpers for UTF-8 text: the one place that knows how text positions (which count
// code points from 1) map to bytes, and how text changes case.
//
// Invalid UTF-8 never stops these helpers: each byte that does not start a valid sequence counts
// as one code point of its own (decoded as U+FFFD), so lengths and offsets stay consistent
// between the helpers and every byte of the text is reachable by some position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelv {

// The code point starting at byte index pos (0-based), advancing pos past it. An invalid
// sequence gives U+FFFD and advances by one byte. pos must be below text.size().
char32_t NextCodePoint(std::string_view text, size_t& pos);
// Appends the UTF-8 form of a code point (an invalid value appends U+FFFD).
void AppendCodePoint(std::string& out, char32_t codePoint);
// The number of bytes of the code point starting at byte index pos (1 for an invalid byte,
// 0 at or after the end).
size_t CodePointSize(std::string_view text, size_t pos);

// The number of code points of text.
int32_t Utf8Length(std::string_view text);
// The byte index (0-based) where code point number n (from 1) starts. n <= 1 gives 0; n past
// the last code point gives text.size().
size_t Utf8ByteOffset(std::string_view text, int32_t n);
// The code-point position (from 1) of the code point holding byte index (0-based) byteIndex;
// text.size() gives Utf8Length + 1.
int32_t Utf8PositionOfByte(std::string_view text, size_t byteIndex);
// count code points from code point start (from 1). start below 1 counts as 1; a count of 0 or
// less gives ""; a range past the end stops at the end.
std::string Utf8Copy(std::string_view text, int32_t start, int32_t count);
// Everything from code point start (from 1) to the end.
std::string Utf8CopyFrom(std::string_view text, int32_t start);
// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);
// Drops the bytes of a last character that a cut through the text left incomplete.
void DropIncompleteUtf8Tail(std::string& text);

// Full Unicode case mapping with the root locale (so "İ" lowers to "i" + U+0307 and "ß" uppers
// to "SS"). Invalid sequences come back as U+FFFD.
std::string Utf8LowerCase(std::string_view text);
std::string Utf8UpperCase(std::string_view text);
// The full lower/upper case of a single code point, as UTF-8 (may be several code points).
std::string LowerCodePoint(char32_t codePoint);
std::string UpperCodePoint(char32_t codePoint);

// Only A..Z and a..z change; every other byte, multi-byte sequences included, stays as it is,
// so byte positions in the result are those of the input.
std::string LowerCaseAscii(std::string_view text);
std::string UpperCaseAscii(std::string_view text);

// Text handed out by the script engine to UTF-8 that every other part accepts: cut at the first
// zero byte, and each lone surrogate (the 3-byte sequences ED A0..BF xx the engine writes for a
// half of a pair) replaced by U+FFFD. Everything else passes unchanged.
std::string ScriptTextToUtf8(std::string_view text);

}  // namespace zelv
