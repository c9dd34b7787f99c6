/*
 * Builds Ogg files in memory and checks which stream properties and comments TOggMeta takes from
 * them. VorbisId, TheoraId and CommentList make packet contents, Page wraps packets into pages,
 * and Load runs the reader over the joined bytes. The cases go from plain headers to interleaved
 * streams, packets split over pages, huge packets and damaged input. Load catches nothing, so an
 * exception from the reader fails a test even where the expected value is empty. GetValue gives an
 * empty string for a name that was not stored.
 */
#include "metadata/ogg_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "audio_test_builder.h"
#include "metadata/base/streams.h"
#include "platform/system.h"

namespace zelv {
namespace {

using namespace test::audio;

// One page holding whole packets (each under 255 * 255 bytes); flags 2 = first page, 1 =
// continued. A packet of more than 255-byte segments may end the page unfinished when
// unfinished is set (the last lacing value is then 255).
std::string Page(uint32_t serial, const std::vector<std::string>& packets, uint8_t flags = 0, int64_t granule = 0,
                 bool unfinished = false) {
  // Holds one length byte per segment. Their number must itself fit one byte, so all packets of a
  // page together may take at most 255 segments. A 300-byte packet gives 255, 45 and a 255-byte
  // packet gives 255, 0, because only a value below 255 ends a packet.
  std::string lacing;
  std::string body;
  for (size_t p = 0; p < packets.size(); ++p) {
    size_t n = packets[p].size();
    while (n >= 255) {
      lacing += char(255);
      n -= 255;
    }
    // Leaving out the short value lets the packet run on into the next page. Its piece here must
    // then be a multiple of 255 bytes, or the remainder would stand in the body with no segment
    // claiming it.
    if (!(unfinished && p + 1 == packets.size())) lacing += char(n);
    body += packets[p];
  }
  // The two zero words after the serial are the page sequence number and checksum, so these tests
  // need a reader that accepts pages without checking them.
  return "OggS" + std::string(1, '\0') + char(flags) + U64LE(uint64_t(granule)) + U32LE(serial) + U32LE(0) +
         U32LE(0) + char(lacing.size()) + lacing + body;
}

// Each comment follows its own little-endian length, after the vendor text and the count. No
// framing bit is written after the list.
std::string CommentList(const std::vector<std::string>& comments) {
  std::string out = U32LE(6) + "vendor" + U32LE(uint32_t(comments.size()));
  for (const auto& c : comments) out += U32LE(uint32_t(c.size())) + c;
  return out;
}

std::string VorbisId(uint8_t channels, uint32_t rate) {
  return "\x01vorbis" + U32LE(0) + char(channels) + U32LE(rate) + std::string(13, '\0');
}

// Theora numbers are big-endian, unlike the Vorbis ones. The first seven zero bytes cover the
// version and the size in macroblocks, so the expected width and height can only come from the
// picture size.
std::string TheoraId(uint32_t width, uint32_t height, uint32_t num, uint32_t den) {
  return "\x80theora" + std::string(7, '\0') + U24BE(width) + U24BE(height) + std::string(2, '\0') + U32BE(num) +
         U32BE(den) + std::string(10, '\0');
}

std::unique_ptr<TOggMeta> Load(const std::string& bytes, int64_t* position = nullptr) {
  auto ogg = std::make_unique<TOggMeta>();
  TMemoryStream stream(bytes);
  ogg->LoadFromStream(stream);
  if (position) *position = stream.Position();
  return ogg;
}

TEST(OggReader, VorbisHeadersAndComments) {
  const std::string file = Page(7, {VorbisId(2, 44100)}, 2) +
                           Page(7, {"\x03vorbis" + CommentList({"TITLE=Song", "ARTIST=Band", "COMMENT=a=b=c",
                                                                 "REPLAYGAIN_TRACK_GAIN=-1 dB", "COVERARTMIME=x",
                                                                 "noequals"}),
                                    "\x05vorbis setup"}) +
                           Page(7, {"audio"}, 0, 4096);
  const auto ogg = Load(file);
  EXPECT_EQ(ogg->GetValue("AudioChannels"), "2");
  EXPECT_EQ(ogg->GetValue("AudioSampleRate"), "44100");
  EXPECT_EQ(ogg->GetValue("Title"), "Song");
  EXPECT_EQ(ogg->GetValue("Artist"), "Band");
  EXPECT_EQ(ogg->GetValue("Comment"), "a=b=c");
  EXPECT_EQ(ogg->GetValue("ReplaygainTrackGain"), "-1 dB");
  EXPECT_EQ(ogg->GetValue("Coverartmime"), "");
  // Two audio values and four comments make six: the cover type and the entry without '=' leave
  // nothing behind.
  EXPECT_EQ(ogg->Values.Count(), 6u);
}

TEST(OggReader, OpusAndTheora) {
  const auto opus = Load(Page(1, {"OpusHead" + std::string(1, '\1') + char(1) + U16LE(312) + U32LE(48000) +
                                  U16LE(0) + char(0)},
                              2) +
                         Page(1, {"OpusTags" + CommentList({"title=Voice"})}));
  EXPECT_EQ(opus->GetValue("AudioChannels"), "1");
  EXPECT_EQ(opus->GetValue("AudioSampleRate"), "48000");
  EXPECT_EQ(opus->GetValue("Title"), "Voice");

  // Fixes the separator so the expected rates do not depend on the machine. It stays in force for
  // later loads until it is set again.
  platform::SetDecimalSeparatorOverride(".");
  struct Case {
    uint32_t num, den;
    const char* rate;
  };
  // 30000 / 1001 = 29.97003 is written as 29.97 and 24000 / 1001 = 23.97602 as 23.976, while 25
  // gets no decimals. A denominator of 0 must give an empty rate.
  for (const Case& c : {Case{30000, 1001, "29.97"}, Case{25, 1, "25"}, Case{24000, 1001, "23.976"}, Case{1, 0, ""}}) {
    // Theora and Vorbis interleaved: both first pages, then the headers.
    const auto ogv = Load(Page(10, {TheoraId(1280, 720, c.num, c.den)}, 2) + Page(20, {VorbisId(1, 8000)}, 2) +
                          Page(10, {"\x81theora" + CommentList({"ENCODER=x"})}) +
                          Page(20, {"\x03vorbis" + CommentList({"TITLE=Clip"})}));
    EXPECT_EQ(ogv->GetValue("ImageWidth"), "1280");
    EXPECT_EQ(ogv->GetValue("ImageHeight"), "720");
    EXPECT_EQ(ogv->GetValue("FrameRate"), c.rate);
    EXPECT_EQ(ogv->GetValue("Encoder"), "x");
    EXPECT_EQ(ogv->GetValue("Title"), "Clip");
    EXPECT_EQ(ogv->GetValue("AudioSampleRate"), "8000");
  }
  platform::SetDecimalSeparatorOverride(",");
  const auto comma = Load(Page(10, {TheoraId(16, 16, 30000, 1001)}, 2));
  EXPECT_EQ(comma->GetValue("FrameRate"), "29,97");
  platform::SetDecimalSeparatorOverride("");
}

TEST(OggReader, PacketsSpanPagesPerStream) {
  // A comment header cut over two pages, with a page of another stream between them.
  const std::string comment = "\x03vorbis" + CommentList({"TITLE=" + std::string(600, 't'), "ARTIST=Band"});
  // 510 is 2 * 255, as an unfinished page requires. The title text starts at byte 31 of the
  // packet, so the cut falls after 479 of its 600 letters and 136 bytes go to the continued page.
  const std::string first = comment.substr(0, 510);
  const std::string rest = comment.substr(510);
  const auto ogg = Load(Page(5, {VorbisId(2, 44100)}, 2) + Page(5, {first}, 0, 0, true) +
                        Page(9, {"other stream"}, 0) + Page(5, {rest}, 1));
  EXPECT_EQ(ogg->GetValue("Artist"), "Band");
  EXPECT_EQ(ogg->GetValue("Title").size(), 600u);
}

TEST(OggReader, LargeCoverKeepsTheOtherComments) {
  // A 1.5 MiB picture comment between two others, over many pages.
  const std::string comment = "\x03vorbis" + CommentList({"TITLE=Song", "METADATA_BLOCK_PICTURE=" +
                                                                             std::string(3 << 19, 'p'),
                                                            "ARTIST=Band"});
  std::string file = Page(5, {VorbisId(2, 44100)}, 2);
  // A multiple of 255 for the unfinished pages, and 200 segments stay within the 255 a page can
  // list. The packet of 1,572,941 bytes takes 31 pages.
  const size_t piece = 255 * 200;
  for (size_t at = 0; at < comment.size(); at += piece) {
    const bool last = at + piece >= comment.size();
    file += Page(5, {comment.substr(at, piece)}, at == 0 ? 0 : 1, 0, !last);
  }
  const auto ogg = Load(file);
  EXPECT_EQ(ogg->GetValue("Title"), "Song");
  EXPECT_EQ(ogg->GetValue("Artist"), "Band");
  EXPECT_EQ(ogg->GetValue("MetadataBlockPicture"), "");
}

TEST(OggReader, PacketOverManyOneSegmentPages) {
  // 60,000 comments of 64 bytes: a 3.8 MB packet carried by 15,000 pages of one 255-byte
  // segment each, read a few bytes at a time. Comments without '=' are read and dropped.
  const std::string filler = U32LE(60) + std::string(60, 'n');
  std::string packet = "\x03vorbis" + U32LE(6) + "vendor" + U32LE(60002) + U32LE(10) + "NOTE=First";
  packet.reserve(packet.size() + 60000 * filler.size() + 16);
  for (int i = 0; i < 60000; ++i) packet += filler;
  packet += U32LE(10) + "TITLE=Last";
  std::string file = Page(5, {VorbisId(2, 44100)}, 2);
  file.reserve(file.size() + (packet.size() / 255 + 2) * (28 + 255));
  // The offset may equal the size, so a 510-byte packet would get pages of 255, 255 and 0 bytes.
  // This packet has 3,840,049 bytes and ends with 4 bytes on page 15,060.
  for (size_t at = 0; at <= packet.size(); at += 255) {
    const size_t piece = std::min<size_t>(255, packet.size() - at);
    // A last piece of exactly 255 bytes is followed by an empty one that ends the packet.
    file += "OggS" + std::string(1, '\0') + char(at == 0 ? 0 : 1) + U64LE(0) + U32LE(5) + U32LE(0) + U32LE(0) +
            char(1) + char(piece);
    file.append(packet, at, piece);
    if (piece < 255) break;
  }
  const auto ogg = Load(file);
  EXPECT_EQ(ogg->GetValue("Title"), "Last");
  EXPECT_EQ(ogg->GetValue("Note"), "First");
  EXPECT_EQ(ogg->GetValue("AudioSampleRate"), "44100");
}

TEST(OggReader, ManyStreamsOfOneEmptyPage) {
  // 50,000 empty pages of as many streams, none of them begun, before a real one.
  const std::string empty = Page(0, {});
  std::string file;
  file.reserve(50000 * empty.size());
  // The serial fills bytes 14 to 17 of the page header and is swapped in place. Serials 100 to
  // 50,099 never meet the 7 of the real stream.
  for (uint32_t serial = 100; serial < 50100; ++serial) file += empty.substr(0, 14) + U32LE(serial) + empty.substr(18);
  file += Page(7, {VorbisId(2, 44100)}, 2) + Page(7, {"\x03vorbis" + CommentList({"TITLE=A"})});
  const auto ogg = Load(file);
  EXPECT_EQ(ogg->GetValue("Title"), "A");
  EXPECT_EQ(ogg->GetValue("AudioSampleRate"), "44100");
}

TEST(OggReader, StopsAfterTheHeaders) {
  const std::string headers = Page(7, {VorbisId(2, 44100)}, 2) + Page(7, {"\x03vorbis" + CommentList({"TITLE=A"})});
  int64_t position = 0;
  // Pages after the last comment header are not read: a later chained section adds nothing.
  const auto ogg = Load(headers + Page(8, {VorbisId(1, 8000)}, 2) + Page(8, {"\x03vorbis" + CommentList({"X=1"})}),
                        &position);
  EXPECT_EQ(ogg->GetValue("X"), "");
  // The stream must stand right at the end of the last header page, so reading ahead without going
  // back fails too.
  EXPECT_EQ(position, int64_t(headers.size()));
  // A media page ends the walk even without a comment header.
  const auto media = Load(Page(7, {VorbisId(2, 44100)}, 2) + Page(7, {"audio"}, 0, 100) +
                          Page(7, {"\x03vorbis" + CommentList({"TITLE=Late"})}));
  // The title comes after the audio page with granule position 100 and is not reached, while the
  // rate from the first page stays.
  EXPECT_EQ(media->GetValue("Title"), "");
  EXPECT_EQ(media->GetValue("AudioSampleRate"), "44100");
}

TEST(OggReader, JunkAndDamage) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* title;
  };
  const std::string headers = Page(7, {VorbisId(2, 44100)}, 2) + Page(7, {"\x03vorbis" + CommentList({"TITLE=A"})});
  // The count of 1,000,000 has a single entry behind it, so the packet's end must stop the loop,
  // not the count. Cutting 3 bytes leaves "TITL" of the last comment and a body shorter than its
  // lacing states.
  const std::vector<Case> cases = {
      {"odd junk in front", "ID3" + std::string(7, '\x01') + "xyz" + headers, "A"},
      {"junk between pages", Page(7, {VorbisId(2, 44100)}, 2) + "zz" +
                                 Page(7, {"\x03vorbis" + CommentList({"TITLE=A"})}), "A"},
      {"count past the packet", Page(7, {"\x03vorbis" + U32LE(0) + U32LE(1000000) + U32LE(5) + "TITLE"}, 2), ""},
      {"count 0", Page(7, {"\x03vorbis" + U32LE(0) + U32LE(0)}, 2), ""},
      {"body cut short", headers.substr(0, headers.size() - 3), ""},
      {"continued page without a start", Page(7, {"tail"}, 1) + headers, "A"},
      {"empty", "", ""},
      {"no page at all", std::string(300, 'x'), ""},
  };
  for (const auto& c : cases) {
    const auto ogg = Load(c.bytes);
    EXPECT_EQ(ogg->GetValue("Title"), c.title) << c.what;
  }
  // Underscore, blank and colon are dropped and the next letter becomes a capital, the others
  // lower case. A separator at the end adds nothing.
  EXPECT_EQ(TOggMeta::NormalizeCommentName("ALBUMARTIST"), "Albumartist");
  EXPECT_EQ(TOggMeta::NormalizeCommentName("METADATA_BLOCK_PICTURE"), "MetadataBlockPicture");
  EXPECT_EQ(TOggMeta::NormalizeCommentName("a b:c_"), "ABC_");
}

}  // namespace
}  // namespace zelv
