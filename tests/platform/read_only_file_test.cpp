/*
 * Exercises reading by range through an open TReadOnlyFile, opening things that are not regular
 * files, and the path functions that tell a file's identity and its resolved name. Failures are
 * checked as errno values, with 0 for success.
 */
#include "platform/read_only_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "test_support.h"

namespace zelv::platform {
namespace {

TEST(ReadOnlyFileTest, ReadsRangesAndStopsAtAShrunkenEnd) {
  test::TempDir dir;
  test::WriteFile(dir / "f.txt", "0123456789");
  TReadOnlyFile file;
  ASSERT_EQ(file.Open(dir / "f.txt"), 0);
  EXPECT_TRUE(file.IsRegular());
  EXPECT_EQ(file.Identity().Size, 10);
  std::string out;
  ASSERT_EQ(file.Read(3, 4, out), 0);
  EXPECT_EQ(out, "3456");
  // The file shrinks after it was measured: the read gives what is there, never zeros.
  ASSERT_EQ(::truncate((dir / "f.txt").c_str(), 5), 0);
  ASSERT_EQ(file.Read(0, 10, out), 0);
  EXPECT_EQ(out, "01234");
  // Offset 8 lies past the new end at 5, which counts as a successful read of nothing.
  ASSERT_EQ(file.Read(8, 2, out), 0);
  EXPECT_EQ(out, "");
}

TEST(ReadOnlyFileTest, SpecialFilesOpenWithoutBlockingAndAreNotRegular) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "p").c_str(), 0600), 0);
  TReadOnlyFile file;
  // No writer has the fifo open, so a plain blocking open for reading would hang the test here.
  ASSERT_EQ(file.Open(dir / "p"), 0);
  EXPECT_FALSE(file.IsRegular());
  // The same object is opened again without a close in between.
  ASSERT_EQ(file.Open(dir.Path()), 0);
  EXPECT_FALSE(file.IsRegular());
  EXPECT_EQ(file.Open(dir / "missing"), ENOENT);
}

TEST(ReadOnlyFileTest, IdentityChangesWithTheContentAndRealPathResolvesLinks) {
  test::TempDir dir;
  test::WriteFile(dir / "f.txt", "one");
  TFileIdentity before, after;
  ASSERT_TRUE(FileIdentity(dir / "f.txt", before));
  // The length goes from 3 to 5 bytes, so the identities can differ even where both writes get the
  // same timestamp.
  test::WriteFile(dir / "f.txt", "three");
  ASSERT_TRUE(FileIdentity(dir / "f.txt", after));
  EXPECT_FALSE(before == after);
  EXPECT_FALSE(FileIdentity(dir / "none", after));

  ASSERT_EQ(::symlink((dir / "f.txt").c_str(), (dir / "link.txt").c_str()), 0);
  std::string resolved;
  int error = -1;
  ASSERT_TRUE(RealPath(dir / "link.txt", resolved, error));
  EXPECT_EQ(error, 0);
  // The expected path is resolved too, because the temporary folder may itself lie behind a link.
  std::string expected;
  ASSERT_TRUE(RealPath(dir / "f.txt", expected, error));
  EXPECT_EQ(resolved, expected);
  EXPECT_FALSE(RealPath(dir / "none", resolved, error));
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace zelv::platform
