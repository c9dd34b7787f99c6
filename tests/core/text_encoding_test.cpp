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

TEST(TextEncoding, DecodesEachCodePage) {
  EXPECT_EQ(DecodeFromCodePage(1251, "\xCF\xF0\xE8"), "\xD0\x9F\xD1\x80\xD0\xB8");
  EXPECT_EQ(DecodeFromCodePage(kCodePageUSASCII, "a\xE9"), "a?");
  EXPECT_EQ(DecodeFromCodePage(kCodePageUTF8, "a\xFF"), "a\xEF\xBF\xBD");
  EXPECT_EQ(DecodeFromCodePage(kCodePageUTF16LE, std::string("a\0b", 3)), "a");
  EXPECT_EQ(DecodeFromCodePage(99999, "\xE9"), "\xC3\xA9");
}

}  // namespace
}  // namespace zelv
