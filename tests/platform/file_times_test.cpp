#include "platform/file_times.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/file_system.h"
#include "test_support.h"

namespace zelv::platform {
namespace {

TEST(FileTimes, SetAndReadBackModifiedAndAccessed) {
  test::TempDir dir;
  test::WriteFile(dir / "f", "x");
  const TDateTime modified = EncodeDateTime(2021, 6, 15, 10, 30, 0, 500);
  const TDateTime accessed = EncodeDateTime(2022, 1, 2, 3, 4, 5);
  ASSERT_TRUE(SetFileTimes(dir / "f", accessed, modified));
  TFileTimes t;
  ASSERT_TRUE(GetFileTimes(dir / "f", t));
  EXPECT_NEAR(t.Modified, modified, 1e-8);
  EXPECT_NEAR(t.Accessed, accessed, 1e-8);
  // The birth time is whatever the file system recorded, or 0; never a made-up value.
  EXPECT_TRUE(t.Created == 0 || t.Created > EncodeDateTime(2000, 1, 1));
}

TEST(FileTimes, ZeroLeavesATimeUnchanged) {
  test::TempDir dir;
  test::WriteFile(dir / "f", "x");
  const TDateTime modified = EncodeDateTime(2020, 5, 5, 5, 5, 5);
  ASSERT_TRUE(SetFileTimes(dir / "f", 0, modified));
  const TDateTime accessed = EncodeDateTime(2019, 1, 1);
  ASSERT_TRUE(SetFileTimes(dir / "f", accessed, 0));
  TFileTimes t;
  ASSERT_TRUE(GetFileTimes(dir / "f", t));
  EXPECT_NEAR(t.Modified, modified, 1e-8);
  EXPECT_NEAR(t.Accessed, accessed, 1e-8);
}

TEST(FileTimes, MissingFileFails) {
  test::TempDir dir;
  TFileTimes t;
  EXPECT_FALSE(GetFileTimes(dir / "gone", t));
  EXPECT_FALSE(SetFileTimes(dir / "gone", 0, EncodeDateTime(2020, 1, 1)));
  EXPECT_EQ(LastErrorCode(), ENOENT);
}

}  // namespace
}  // namespace zelv::platform
