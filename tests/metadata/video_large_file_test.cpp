// A 4 GiB movie is read by seeking: sparse files made at test time (no disk space taken) with
// the media data in front of the values, read through a stream that counts what the reader took.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "counting_stream.h"
#include "metadata/base/streams.h"
#include "metadata/matroska_reader.h"
#include "metadata/qtff_reader.h"
#include "qtff_test_builder.h"
#include "test_support.h"

namespace zelv {
namespace {

using namespace test;

// The cast comes before the shift because 4 << 30 does not fit a 32-bit int. The result,
// 4294967296, is one more than a 32-bit size field can hold.
constexpr int64_t k4GiB = int64_t{4} << 30;

// head, then a hole up to tailOffset, then tail.
void WriteSparse(const std::string& path, const std::string& head, int64_t tailOffset, const std::string& tail) {
  // ASSERT_ macros return from the function they stand in, so this helper has to return void.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  // Extends the file without writing, so the gap reads as zeros. With an empty tail this alone
  // sets the file's length. A tailOffset below the size of head would cut the head off.
  ASSERT_EQ(::ftruncate(fd, tailOffset), 0);
  if (!tail.empty()) {
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), tailOffset), static_cast<ssize_t>(tail.size()));
  }
  ::close(fd);
}

TEST(LargeVideoFiles, Mp4WithTheMovieBoxAfter4GiB) {
  TempDir dir;
  const std::string path = dir / "large.mp4";
  // A 32-bit box size of 1 means that the real size follows the type as 64 bits. It counts its own
  // header, 4 + 4 + 8 = 16 bytes, so the box ends exactly where WriteSparse puts the movie box.
  const std::string head = Ftyp() + Be32(1) + "mdat" + Be64(16 + static_cast<uint64_t>(k4GiB));
  const std::string moov =
      Box("moov", {Mvhd(600, 4500, 3786912000u), Trak(Tkhd(1920, 1080), "vide", 30000,
                                                        {Stsd("avc1", VideoFields(1920, 1080, "x", 1)),
                                                         Stts({{100, 1001}})})});
  WriteSparse(path, head, static_cast<int64_t>(head.size()) + k4GiB, moov);
  TCountingFileStream stream(path);
  TQtffMeta reader;
  reader.LoadFromStream(stream);
  // 4500 units at 600 a second are 7.5 s, given as 8, while the Matroska test below gives 120.5 s
  // as 120: both fit a half rounded to the even number.
  EXPECT_EQ(reader.GetValue("Duration"), "8");
  EXPECT_EQ(reader.GetValue("ImageWidth"), "1920");
  EXPECT_EQ(reader.GetValue("ImageHeight"), "1080");
  // 30000 units a second over 1001 units a frame is 29.97.
  EXPECT_EQ(reader.GetValue("FrameRate"), "29.97");
  EXPECT_EQ(reader.GetValue("CreationTime"), "2024-01-01 00:00:00");
  // Less than 64 KiB taken from a file of over 4 GiB shows that the media data was jumped over.
  EXPECT_LT(stream.BytesTaken, 64 * 1024);
  EXPECT_LE(stream.FileReads(), 3);
}

// Writes the size in one byte whose top bit marks the length, so 8 bytes of body give 0x88. The
// body may have at most 126 bytes: 127 would give 0xFF, which means an unknown size.
std::string Ebml(const std::string& id, const std::string& body) {
  return id + std::string(1, char(0x80 | body.size())) + body;
}

TEST(LargeVideoFiles, MatroskaWithA4GiBFirstCluster) {
  TempDir dir;
  const std::string path = dir / "large.mkv";
  const std::string header = Ebml("\x1A\x45\xDF\xA3", Ebml("\x42\x82", "matroska"));
  // No time scale is written, so the default of one millisecond a unit holds and 120500 is 120.5
  // s.
  const std::string info = Ebml("\x15\x49\xA9\x66", Ebml("\x44\x89", Be32(0x47EB5A00) /* 120500.0f */));
  const std::string video = Ebml("\xE0", Ebml("\xB0", Be16(1920)) + Ebml("\xBA", Be16(1080)));
  const std::string tracks = Ebml("\x16\x54\xAE\x6B", Ebml("\xAE", Ebml("\x83", "\x01") + video));
  // The segment of unknown size, then a cluster of 4 GiB.
  const std::string segment = std::string("\x18\x53\x80\x67", 4) + "\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF";
  // The leading 01 marks a size of eight bytes, and the other seven hold 0x100000000, which is 4
  // GiB. They need an explicit length because a plain literal would end at its first zero byte.
  const std::string cluster = std::string("\x1F\x43\xB6\x75", 4) + "\x01" + std::string("\x00\x00\x01\x00\x00\x00\x00", 7);
  const std::string head = header + segment + info + tracks + cluster;
  // There is no tail: the file ends where the cluster ends, and the values all lie in front of it.
  WriteSparse(path, head, static_cast<int64_t>(head.size()) + k4GiB, "");
  TCountingFileStream stream(path);
  TMatroskaMeta reader;
  reader.LoadFromStream(stream);
  EXPECT_EQ(reader.GetValue("DocType"), "matroska");
  EXPECT_EQ(reader.GetValue("Duration"), "120");
  EXPECT_EQ(reader.GetValue("ImageWidth"), "1920");
  EXPECT_EQ(reader.GetValue("ImageHeight"), "1080");
  EXPECT_LT(stream.BytesTaken, 64 * 1024);
  EXPECT_LE(stream.FileReads(), 3);
}

}  // namespace
}  // namespace zelv
