/*
 * Checks the helpers that read text from a stream, move within it and decode bytes to UTF-8. Most
 * cases compare both the text and the stream position afterwards, since a parser continues from
 * wherever the helper stopped. Lengths taken from a file may exceed what the stream holds, so the
 * fixed-length readers and forward skips are held to its end. The ANSI code page is shared state
 * that StreamReadAnsi consults, so tests that change it go through a fixture that sets it up
 * again.
 */
#include "metadata/base/stream_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace zelv {
namespace {

using TReader = void (*)(TStream&, std::string&, uint32_t);

TMemoryStream Bytes(const std::string& bytes) { return TMemoryStream(bytes); }

TEST(StreamHelpers, FixedLengthTextReaders) {
  struct Case {
    const char* name;
    TReader read;
    std::string bytes;
    uint32_t len;
    std::string text;
    int64_t end;
  };
  // Texts with zero bytes carry an explicit length, as a plain literal would end at the first
  // zero. Some literals are split because a hex escape would otherwise swallow a following letter
  // such as A. In the cut-short case 40 bytes are asked of a 4-byte stream: the mark takes two,
  // the other two give "A", and the position ends at 4.
  const Case cases[] = {
      {"UTF16BOM little-endian mark", StreamReadUTF16BOM, std::string("\xFF\xFE" "A\0B\0", 6), 6, "AB", 6},
      {"UTF16BOM no mark", StreamReadUTF16BOM, std::string("A\0B\0C\0", 6), 6, "ABC", 6},
      {"UTF16BOM big-endian mark", StreamReadUTF16BOM, std::string("\xFE\xFF\0A\0B", 6), 6, "AB", 6},
      {"UTF16BOM length below 2", StreamReadUTF16BOM, "\xFF\xFE", 1, "", 1},
      {"UTF16BOM mark only", StreamReadUTF16BOM, "\xFF\xFE" "A", 2, "", 2},
      {"UTF16BOM cut short after a mark", StreamReadUTF16BOM, std::string("\xFE\xFF\0A", 4), 40, "A", 4},
      {"UTF16BE", StreamReadUTF16BE, std::string("\0A\0B", 4), 4, "AB", 4},
      {"UTF16LE odd length drops the last byte", StreamReadUTF16LE, std::string("A\0B", 3), 3, "A", 3},
      {"UTF16LE surrogate pair", StreamReadUTF16LE, std::string("\x3D\xD8\x00\xDE", 4), 4, "\xF0\x9F\x98\x80", 4},
      {"UTF16LE lone surrogate", StreamReadUTF16LE, std::string("\x3D\xD8" "A\0", 4), 4, "\xEF\xBF\xBD" "A", 4},
      {"MacRoman", StreamReadMacRoman, "\x8A\xA5" "a", 3, "\xC3\xA4\xE2\x80\xA2" "a", 3},
      {"Raw keeps every byte", StreamReadRaw, std::string("\xFF\0x", 3), 3, std::string("\xFF\0x", 3), 3},
      {"UTF8 keeps every byte", StreamReadUTF8, "\xC3\xA9z", 2, "\xC3\xA9", 2},
      {"Raw length 0", StreamReadRaw, "abc", 0, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream s = Bytes(c.bytes);
    // Starts with old content so that a reader which leaves the text untouched on empty input is
    // caught.
    std::string text = "old";
    c.read(s, text, c.len);
    EXPECT_EQ(text, c.text);
    // The requested length is consumed even where bytes yield no text: an odd last byte is passed
    // over, and a length of 1 still moves the position to 1.
    EXPECT_EQ(s.Position(), c.end);
  }
}

TEST(StreamHelpers, LengthsFromTheFileNeverReachPastTheStream) {
  // A 4 GiB length on a 10-byte stream: no allocation of that size, the bytes that are there.
  const TReader readers[] = {StreamReadAnsi, StreamReadRaw, StreamReadUTF8, StreamReadMacRoman,
                             StreamReadUTF16LE, StreamReadUTF16BE, StreamReadUTF16BOM};
  for (const TReader read : readers) {
    TMemoryStream s = Bytes("abcdefghij");
    // Starting at 2 leaves 8 bytes, so a clamp to the stream's size alone, ignoring the position,
    // would not be enough.
    s.Seek(2);
    std::string text;
    read(s, text, std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(s.Position(), 10);
    EXPECT_FALSE(text.empty());
    // Past the end: nothing to read, and no failure.
    read(s, text, 100);
    EXPECT_EQ(text, "");
  }
}

// When a zero is found the position ends just after it; otherwise it ends at the end of the
// stream.
TEST(StreamHelpers, ZeroTerminatedText) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    int64_t end;
  };
  const Case cases[] = {
      {"stops at the zero and consumes it", std::string("AB\0C", 4), "AB", 3},
      {"a lone zero is empty text", std::string("\0A", 2), "", 1},
      {"no zero before the end", "AB", "AB", 2},
      {"bytes above 127 are not ASCII", std::string("a\xE9\0", 3), "a?", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream s = Bytes(c.bytes);
    std::string text = "old";
    StreamReadASCIIZ(s, text);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(s.Position(), c.end);
  }

  TMemoryStream utf8 = Bytes(std::string("\xC3\xA9\xFF\0rest", 8));
  std::string text;
  StreamReadUTF8Z(utf8, text);
  EXPECT_EQ(text, "\xC3\xA9\xEF\xBF\xBD");
  // Two bytes of é, the invalid FF and the zero make 4, so "rest" stays unread.
  EXPECT_EQ(utf8.Position(), 4);

  TMemoryStream atEnd = Bytes("AB");
  atEnd.Seek(2);
  // Text without its zero is accepted, but having no byte left at all is an error here, unlike in
  // the fixed-length readers.
  EXPECT_THROW(StreamReadASCIIZ(atEnd, text), EReadError);
}

TEST(StreamHelpers, ZeroTerminatedTextIsCapped) {
  // With no zero in the data, reading must stop at the cap and leave the last 1000 bytes unread.
  const int64_t size = kMaxZeroTerminatedLength + 1000;
  TMemoryStream s(std::string(static_cast<size_t>(size), 'x'));
  std::string text;
  StreamReadZeroTerminated(s, text, DecodeUTF8);
  EXPECT_EQ(static_cast<int64_t>(text.size()), kMaxZeroTerminatedLength);
  EXPECT_EQ(s.Position(), kMaxZeroTerminatedLength);
}

TEST(StreamHelpers, SkipAndEnd) {
  TMemoryStream s = Bytes("abcdef");
  s.Seek(3);
  StreamSkip(s, 0);
  EXPECT_EQ(s.Position(), 3);
  // A negative count moves back, from 3 to 1.
  StreamSkip(s, -2);
  EXPECT_EQ(s.Position(), 1);
  EXPECT_FALSE(StreamAtEnd(s));
  StreamSkip(s, 5);
  EXPECT_TRUE(StreamAtEnd(s));
  StreamSkip(s, 100);
  EXPECT_TRUE(StreamAtEnd(s));
  std::string text;
  StreamReadRaw(s, text, 4);
  EXPECT_EQ(text, "");
  // A corrupt length must not wrap the position around.
  StreamSkip(s, std::numeric_limits<int64_t>::max());
  EXPECT_TRUE(StreamAtEnd(s));
  s.Seek(1);
  // Going back past the start, here to -1, throws, whereas going past the end does not.
  EXPECT_THROW(StreamSkip(s, -2), EReadError);
}

class AnsiCodePageTest : public testing::Test {
protected:
  // Called without an argument, this picks the page from the locale again, so a page chosen by one
  // test does not affect later ones.
  void TearDown() override { InitReaderCodePage(); }
  // Decodes with whichever page is current, so InitReaderCodePage has to come first.
  static std::string Ansi(const std::string& bytes) {
    TMemoryStream s(bytes);
    std::string text;
    StreamReadAnsi(s, text, static_cast<uint32_t>(bytes.size()));
    return text;
  }
};

TEST_F(AnsiCodePageTest, UTF8LocaleReadsWindows1252) {
  // The tests run under C.UTF-8. ISO-8859-1 would turn the curly quotes into C1 controls.
  InitReaderCodePage();
  EXPECT_EQ(ReaderAnsiCodePage(), 1252);
  EXPECT_EQ(Ansi("\x93" "Hi\x94 \x80 \xE9"), "\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x82\xAC \xC3\xA9");
  // NUL bytes inside a field stay; AddValue removes trailing ones later.
  EXPECT_EQ(Ansi(std::string("A\0B", 3)), std::string("A\0B", 3));
}

TEST_F(AnsiCodePageTest, OtherCodePages) {
  struct Case {
    int codePage;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {1251, "\xC0\xFF", "\xD0\x90\xD1\x8F"},  // А я
      {1253, "\xE1", "\xCE\xB1"},              // α
      {932, "\x82\xA0", "\xE3\x81\x82"},       // あ
      // A byte 932 leaves unassigned: U+FFFD, never ICU's U+001A control character.
      {932, "\xA0", "\xEF\xBF\xBD"},
      {20866, "\xC1", "\xD0\xB0"},  // KOI8-R а
      {12345, "\x93", "\xE2\x80\x9C"},  // unknown: Windows-1252
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    InitReaderCodePage(c.codePage);
    EXPECT_EQ(Ansi(c.bytes), c.text);
  }
  InitReaderCodePage(12345);
  // The page reported is the one really used, not the unknown number that was asked for.
  EXPECT_EQ(ReaderAnsiCodePage(), 1252);
}

// The page is passed in, so the shared one plays no part. Byte 0x93 shows the difference: a curly
// quote in 1252, but the control character U+0093 in 28591, which is ISO-8859-1.
TEST(StreamHelpers, DecodeCodePageNeedsNoStream) {
  EXPECT_EQ(DecodeCodePage(1252, "\x93x\x94"), "\xE2\x80\x9Cx\xE2\x80\x9D");
  EXPECT_EQ(DecodeCodePage(10000, "\x8A"), "\xC3\xA4");
  EXPECT_EQ(DecodeCodePage(20127, "a\xFF"), "a?");
  EXPECT_EQ(DecodeCodePage(28591, "\x93"), "\xC2\x93");
}

// Characters outside the alphabet are skipped, and the first = ends the data, so the AAAA after it
// is ignored. Padding may be missing: SGVs gives "Hel", and bG8 holds 18 bits, enough for "lo"
// with two bits dropped. A single S has only 6 bits and gives nothing.
TEST(StreamHelpers, LenientBase64) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"SGVsbG8=", "Hello"}, {"SGVs\r\nbG8", "Hello"}, {"S G V s b G 8 =", "Hello"}, {"SGVsbA==", "Hell"},
      {"SGVsbG8=AAAA", "Hello"}, {"!!SGV*sbG8", "Hello"}, {"", ""}, {"S", ""}, {"=", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeBase64Lenient(c.in), c.out) << c.in;
}

// Charset names match in either case.
TEST(StreamHelpers, DecodeByCharsetName) {
  EXPECT_EQ(DecodeCharset("iso-8859-1", "Caf\xE9"), "Caf\xC3\xA9");
  EXPECT_EQ(DecodeCharset("WINDOWS-1252", "\x93q\x94"), "\xE2\x80\x9Cq\xE2\x80\x9D");
  EXPECT_EQ(DecodeCharset("shift_jis", "\x82\xA0"), "\xE3\x81\x82");
  // Unknown, empty or odd names give the bytes unchanged.
  EXPECT_EQ(DecodeCharset("no-such-charset", "Caf\xE9"), "Caf\xE9");
  EXPECT_EQ(DecodeCharset("", "Caf\xE9"), "Caf\xE9");
  // The explicit length keeps the zero inside the name; without it the name would be just "utf".
  EXPECT_EQ(DecodeCharset(std::string("utf\0-8", 6), "x"), "x");
  EXPECT_EQ(DecodeCharset(std::string(200, 'a'), "x"), "x");
}

}  // namespace
}  // namespace zelv
