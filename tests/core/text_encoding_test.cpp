#include "core/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace zelv {
namespace {

TEST(TextEncoding, EncodesAndCountsWhatTheTargetCannotHold) {
  int64_t replaced = 0;
  EXPECT_EQ(EncodeToCodePage(kCodePageUSASCII, "caf\xC3\xA9 \xF0\x9F\x98\x80!", &replaced), "caf? ?!");
  EXPECT_EQ(replaced, 2);
  replaced = 0;
  EXPECT_EQ(EncodeToCodePage(1252, "caf\xC3\xA9 \xE6\x97\xA5", &replaced), "caf\xE9 ?");
  EXPECT_EQ(replaced, 1);
  replaced = 0;
  EXPECT_EQ(EncodeToCodePage(kCodePageUTF16LE, "a\xC3\xA9\xF0\x9F\x98\x80", &replaced),
            std::string("a\0\xE9\0\x3D\xD8\x00\xDE", 8));
  EXPECT_EQ(replaced, 0);
  EXPECT_EQ(EncodeToCodePage(kCodePageUTF8, "x\xC3\xA9", &replaced), "x\xC3\xA9");
  EXPECT_EQ(replaced, 0);
}

TEST(TextEncoding, RoundTripsALargeTextThroughUtf16) {
  std::string text;
  for (int i = 0; i < 300000; ++i) text += "\xC3\xA9\xE6\x97\xA5x";  // pieces cut between characters
  const std::string bytes = EncodeToCodePage(kCodePageUTF16LE, text);
  EXPECT_EQ(bytes.size(), 300000u * 6);
  EXPECT_EQ(DecodeFromCodePage(kCodePageUTF16LE, bytes), text);
}

// A file may name its charset with anything after a comma, which ICU opens as the name before
// it: many such names keep the thread's open converters within their bounds, and each still
// decodes alike, the ones closed in between and a name too long to keep included.
TEST(TextEncoding, KeptConvertersStayBoundedWhateverTheNames) {
  const std::string tail(200, 'x');
  for (int i = 0; i < 300; ++i) {
    const std::string name = "windows-1251," + tail + std::to_string(i);
    ASSERT_TRUE(HasIcuConverter(name.c_str()));
    EXPECT_EQ(DecodeIcu(name.c_str(), "\xCF\xF0\xE8"), "\xD0\x9F\xD1\x80\xD0\xB8");
    ASSERT_LE(KeptConverterCount(), 32u);
    ASSERT_LE(KeptConverterBytes(), 256 * 1024);
  }
  EXPECT_GT(KeptConverterCount(), 0u);
  EXPECT_EQ(DecodeIcu(("windows-1251," + tail + "0").c_str(), "\xCF"), "\xD0\x9F");
  const std::string longName = "windows-1251," + std::string(300 * 1024, 'y');
  EXPECT_EQ(DecodeIcu(longName.c_str(), "\xCF\xF0"), "\xD0\x9F\xD1\x80");
  EXPECT_LE(KeptConverterBytes(), 256 * 1024);
}

TEST(TextEncoding, DecodesEachCodePage) {
  EXPECT_EQ(DecodeFromCodePage(1251, "\xCF\xF0\xE8"), "\xD0\x9F\xD1\x80\xD0\xB8");
  EXPECT_EQ(DecodeFromCodePage(kCodePageUSASCII, "a\xE9"), "a?");
  EXPECT_EQ(DecodeFromCodePage(kCodePageUTF8, "a\xFF"), "a\xEF\xBF\xBD");
  EXPECT_EQ(DecodeFromCodePage(kCodePageUTF16LE, std::string("a\0b", 3)), "a");
  EXPECT_EQ(DecodeFromCodePage(99999, "\xE9"), "\xC3\xA9");
}

}  // namespace
}  // namespace zelv
