/*
 * Checks the reading rules shared by the memory and file streams. Read may hand back fewer bytes
 * than asked for, while ReadBuffer and the integer readers throw EReadError when the data runs
 * out. The tests compare both the returned bytes and the position, because a read continues where
 * the one before it ended. Memory streams are fed short literals that can be checked by hand. File
 * streams work on real files in a temporary directory, and the largest test compares them with a
 * copy of the content held in memory.
 */
#include "metadata/base/streams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "test_support.h"

namespace zelv {
namespace {

TEST(MemoryStream, ReadReturnsWhatIsThereButReadBufferThrows) {
  TMemoryStream s(std::string("abcde"));
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 3), 3u);
  EXPECT_EQ(s.Read(buf, 8), 2u);
  EXPECT_EQ(std::string(buf, 2), "de");
  EXPECT_EQ(s.Read(buf, 8), 0u);

  s.Seek(2);
  try {
    // From position 2 only "cde" is left, three bytes for a request of four.
    s.ReadBuffer(buf, 4);
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  // Seeks again so that the next check does not depend on where the failed read left the position.
  s.Seek(2);
  EXPECT_THROW(s.ReadU32LE(), EReadError);
  s.Seek(1);
  // Exactly four bytes remain from position 1, so the read ends at the last byte: 62 63 64 65,
  // lowest byte first, gives 0x65646362.
  EXPECT_EQ(s.ReadU32LE(), 0x65646362u);
}

TEST(MemoryStream, IntegerReadsInBothByteOrders) {
  // Only the last byte has its high bit set, so signed reads show sign extension when F8 is their
  // top byte: 07 F8 is 0x07F8 in big-endian order, but 0xF807, or -2041, in little-endian order.
  const std::string bytes("\x01\x02\x03\x04\x05\x06\x07\xF8", 8);
  struct Case {
    const char* name;
    uint64_t (*read)(TStream&);
    uint64_t expected;
    // The position expected after the read, counted from the start of the data, so cases that seek
    // first end at 8 whatever their width.
    int64_t size;
  };
  const Case cases[] = {
      {"U8", [](TStream& s) -> uint64_t { return s.ReadU8(); }, 0x01, 1},
      {"I8 at 7", [](TStream& s) -> uint64_t { s.Seek(7); return static_cast<uint64_t>(s.ReadI8()); },
       static_cast<uint64_t>(int64_t{-8}), 8},
      {"U16LE", [](TStream& s) -> uint64_t { return s.ReadU16LE(); }, 0x0201, 2},
      {"U16BE", [](TStream& s) -> uint64_t { return s.ReadU16BE(); }, 0x0102, 2},
      {"I16BE at 6", [](TStream& s) -> uint64_t { s.Seek(6); return static_cast<uint64_t>(s.ReadI16BE()); },
       static_cast<uint64_t>(int64_t{0x07F8}), 8},
      {"I16LE at 6", [](TStream& s) -> uint64_t { s.Seek(6); return static_cast<uint64_t>(s.ReadI16LE()); },
       static_cast<uint64_t>(int64_t{-2041}), 8},
      {"U32LE", [](TStream& s) -> uint64_t { return s.ReadU32LE(); }, 0x04030201, 4},
      {"U32BE", [](TStream& s) -> uint64_t { return s.ReadU32BE(); }, 0x01020304, 4},
      {"I32LE at 4", [](TStream& s) -> uint64_t { s.Seek(4); return static_cast<uint64_t>(s.ReadI32LE()); },
       static_cast<uint64_t>(int64_t{static_cast<int32_t>(0xF8070605u)}), 8},
      {"I32BE", [](TStream& s) -> uint64_t { return static_cast<uint64_t>(s.ReadI32BE()); }, 0x01020304, 4},
      {"U64LE", [](TStream& s) -> uint64_t { return s.ReadU64LE(); }, 0xF807060504030201ull, 8},
      {"U64BE", [](TStream& s) -> uint64_t { return s.ReadU64BE(); }, 0x01020304050607F8ull, 8},
      {"I64LE", [](TStream& s) -> uint64_t { return static_cast<uint64_t>(s.ReadI64LE()); }, 0xF807060504030201ull, 8},
      {"I64BE", [](TStream& s) -> uint64_t { return static_cast<uint64_t>(s.ReadI64BE()); }, 0x01020304050607F8ull, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new stream for each case, since most of the lambdas read from position 0 without seeking.
    TMemoryStream s(bytes);
    EXPECT_EQ(c.read(s), c.expected);
    EXPECT_EQ(s.Position(), c.size);
  }
}

TEST(MemoryStream, SeekingPastTheEndIsAllowedBeforeTheStartIsNot) {
  TMemoryStream s(std::string("abc"));
  EXPECT_EQ(s.Seek(10), 10);
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0u);
  EXPECT_EQ(s.Remaining(), 0);
  // Counted from the end of the data at 3, not from the current position 10: 3 - 1 = 2.
  EXPECT_EQ(s.Seek(-1, TSeekOrigin::soEnd), 2);
  EXPECT_EQ(s.Seek(-2, TSeekOrigin::soCurrent), 0);
  EXPECT_THROW(s.Seek(-1), EReadError);
  // Moves off 0 first: 0 plus the largest int64_t would still fit, 5 plus it does not.
  s.Seek(5);
  // An offset read from a corrupt file must not overflow the position.
  EXPECT_THROW(s.Seek(std::numeric_limits<int64_t>::max(), TSeekOrigin::soCurrent), EReadError);
}

TEST(MemoryStream, WriteGrowsTheStream) {
  TMemoryStream s;
  s.Write("abc", 3);
  // Leaves a gap behind "abc": the write at 5 makes the size 6 and bytes 3 and 4 must read as
  // zero.
  s.Seek(5);
  s.Write("x", 1);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(std::string(s.Data().begin(), s.Data().end()), std::string("abc\0\0x", 6));
}

class FileStreamTest : public testing::Test {
protected:
  // googletest builds a new fixture object for each test, so no test sees the files of another.
  test::TempDir dir;
};

TEST_F(FileStreamTest, ReadsMatchTheFileAcrossBufferRefillsAndSeeks) {
  // Larger than the stream's buffer, so reads cross refills, and large reads bypass it.
  std::string content(300 * 1024, '\0');
  // A fixed seed gives the same content in each run, so a failure can be repeated.
  std::mt19937 rng(42);
  for (auto& c : content) c = static_cast<char>(rng());
  const std::string path = dir / "big.bin";
  test::WriteFile(path, content);

  TFileStream s(path);
  EXPECT_EQ(s.Size(), static_cast<int64_t>(content.size()));
  // Reaches 10 past the end, so that some reads start where nothing is left.
  std::uniform_int_distribution<int64_t> pos(0, static_cast<int64_t>(content.size()) + 10);
  std::uniform_int_distribution<size_t> len(0, 100 * 1024);
  std::string buf;
  for (int i = 0; i < 300; ++i) {
    const int64_t at = (i % 3 == 0) ? s.Position() : pos(rng);  // sequential and random reads
    // Every fifth read may be up to 100 KiB long, the others stay below 64 bytes, so many small
    // reads fall between the large ones.
    const size_t n = (i % 5 == 0) ? len(rng) : len(rng) % 64;
    s.Seek(at);
    buf.assign(n, '\0');
    const size_t got = s.Read(buf.data(), n);
    // The end is tested first because the unsigned subtraction would wrap for a start beyond it.
    // With 307200 bytes, a read of 64 at 307195 must return 5.
    const size_t expected = at >= static_cast<int64_t>(content.size())
                                ? 0
                                : std::min(n, content.size() - static_cast<size_t>(at));
    ASSERT_EQ(got, expected) << "at " << at << " n " << n;
    // substr throws when its start lies beyond the string, so the start is held to the size; got
    // is 0 in that case.
    ASSERT_EQ(buf.substr(0, got), content.substr(std::min<size_t>(at, content.size()), got));
    ASSERT_EQ(s.Position(), at + static_cast<int64_t>(got));
  }
}

TEST_F(FileStreamTest, ReadBufferThrowsOnATruncatedFile) {
  const std::string path = dir / "short.bin";
  test::WriteFile(path, "\x01\x02\x03");
  TFileStream s(path);
  // Takes two of the three bytes, which leaves the next 16-bit read with half a value.
  EXPECT_EQ(s.ReadU16BE(), 0x0102);
  EXPECT_THROW(s.ReadU16BE(), EReadError);
}

TEST_F(FileStreamTest, RefusesWhatIsNotARegularFile) {
  // A FIFO named like a picture: opening it for reading must neither block nor be read.
  const std::string fifo = dir / "x.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(TFileStream{fifo}, EInOutError);
  EXPECT_THROW(TFileStream{dir.Path()}, EInOutError);
}

TEST_F(FileStreamTest, MissingFileCarriesTheSystemError) {
  try {
    TFileStream s(dir / "missing.jpg");
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    // Code holds the errno value of the failed open, and the message names the file.
    EXPECT_EQ(e.Code, ENOENT);
    EXPECT_NE(std::string(e.what()).find("missing.jpg"), std::string::npos);
  }
}

}  // namespace
}  // namespace zelv
