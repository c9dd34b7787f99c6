/*
 * Checks the UTF-8 helpers mostly against one mixed string whose five code points start at bytes
 * 0, 1, 3, 7 and 8, so expected counts, offsets and copies can be worked out by hand. Positions
 * are 1-based, and a byte that cannot be decoded counts as one code point. Further tests cover
 * validity, full and ASCII-only case mapping, and appending code points and reading them back.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

namespace zelv {
namespace {

// "a", "é" (2 bytes), "😀" (4 bytes), an invalid byte, "b".
const std::string kMixed = "a\xC3\xA9\xF0\x9F\x98\x80\xFF" "b";

TEST(Utf8, LengthAndOffsetsCountCodePointsAndInvalidBytesAsOne) {
  EXPECT_EQ(Utf8Length(kMixed), 5);
  EXPECT_EQ(Utf8Length(""), 0);
  // Positions below 1 give offset 0 and positions past the end give the byte size: the string has
  // five code points in 9 bytes, so 6 and 99 both give 9.
  const struct {
    int32_t n;
    size_t offset;
  } cases[] = {{-3, 0}, {1, 0}, {2, 1}, {3, 3}, {4, 7}, {5, 8}, {6, 9}, {99, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(Utf8ByteOffset(kMixed, c.n), c.offset);
  }
  EXPECT_EQ(Utf8PositionOfByte(kMixed, 0), 1);
  EXPECT_EQ(Utf8PositionOfByte(kMixed, 2), 2);  // inside "é"
  EXPECT_EQ(Utf8PositionOfByte(kMixed, 5), 3);  // inside the emoji
  EXPECT_EQ(Utf8PositionOfByte(kMixed, kMixed.size()), 6);
}

TEST(Utf8, CopyByCodePoints) {
  EXPECT_EQ(Utf8Copy(kMixed, 2, 2), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8Copy(kMixed, 0, 1), "a");
  EXPECT_EQ(Utf8Copy(kMixed, 4, 100), "\xFF" "b");
  EXPECT_EQ(Utf8Copy(kMixed, 2, 0), "");
  EXPECT_EQ(Utf8Copy(kMixed, 2, -1), "");
  EXPECT_EQ(Utf8Copy(kMixed, 7, 1), "");
  EXPECT_EQ(Utf8CopyFrom(kMixed, 5), "b");
}

TEST(Utf8, Validity) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},      // surrogate
      {"\xE2\x82", false},          // cut short
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\x80", false},              // lone continuation byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsValidUtf8(c.text), c.valid);
  }
}

TEST(Utf8, FullCaseMappingChangesLengths) {
  EXPECT_EQ(Utf8LowerCase("\xC4\xB0STANBUL"), "i\xCC\x87stanbul");  // İ -> i + U+0307
  // Six code points become seven, so a result cannot be written over its source in place.
  EXPECT_EQ(Utf8UpperCase("stra\xC3\x9F" "e"), "STRASSE");
  EXPECT_EQ(Utf8LowerCase("\xC3\x84PFEL \xD0\x81"), "\xC3\xA4pfel \xD1\x91");  // Äpfel Ё
  EXPECT_EQ(LowerCodePoint(U'A'), "a");
  EXPECT_EQ(UpperCodePoint(0xDF), "SS");
}

TEST(Utf8, AsciiCaseTouchesOnlyLatinLetters) {
  EXPECT_EQ(LowerCaseAscii("AbC \xC3\x84\xFF"), "abc \xC3\x84\xFF");
  EXPECT_EQ(UpperCaseAscii("aBc \xC3\xA4"), "ABC \xC3\xA4");
}

TEST(Utf8, AppendAndDecodeRoundTrip) {
  std::string text;
  for (char32_t cp : {U'a', char32_t(0xE9), char32_t(0x20AC), char32_t(0x1F600)}) AppendCodePoint(text, cp);
  EXPECT_EQ(text, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // NextCodePoint moves pos past what it read: 1, 3, 6, then 10, the size.
  size_t pos = 0;
  EXPECT_EQ(NextCodePoint(text, pos), U'a');
  EXPECT_EQ(NextCodePoint(text, pos), char32_t(0xE9));
  EXPECT_EQ(NextCodePoint(text, pos), char32_t(0x20AC));
  EXPECT_EQ(NextCodePoint(text, pos), char32_t(0x1F600));
  EXPECT_EQ(pos, text.size());
  std::string bad;
  // A surrogate has no UTF-8 form, so U+FFFD is appended in its place.
  AppendCodePoint(bad, 0xD800);
  EXPECT_EQ(bad, "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zelv
