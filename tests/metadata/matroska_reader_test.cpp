/*
 * Builds small EBML files in memory and checks what the Matroska reader takes from them, both
 * whole and damaged. Small functions write ids, sizes and typed bodies; the element builders on
 * top of them nest into headers, segments, tracks and tags. Load runs the reader over the finished
 * bytes and returns it together with the text of any exception, so a test can look at the values
 * stored before a fault. The expectations mostly rest on two rules: the first value found for a
 * name stays, and reading stops at the first cluster.
 */
#include "metadata/matroska_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jpeg_test_builder.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/streams.h"
#include "metadata/metadata_readers.h"
#include "platform/system.h"

namespace zelv {
namespace {

using namespace test;

// The id's bytes as written (marker bit included).
std::string Id(uint32_t id) {
  std::string out;
  // Leading zero bytes are left out, so 0xE7 is written as one byte and 0x22B59C as three.
  for (int shift = 24; shift >= 0; shift -= 8)
    if ((id >> shift) != 0 || shift == 0) out += char((id >> shift) & 0xFF);
  return out;
}
// Sizes below 127 take one byte with the marker bit 0x80. Larger ones take the eight-byte form, a
// first byte 0x01 and seven bytes of size, so 200 becomes 01 00 00 00 00 00 00 C8. 127 itself must
// use the long form, because the single byte FF means an unknown size in EBML.
std::string Size(uint64_t size) {
  if (size < 127) return std::string(1, char(0x80 | size));
  std::string out(1, char(0x01));
  for (int shift = 48; shift >= 0; shift -= 8) out += char((size >> shift) & 0xFF);
  return out;
}
std::string El(uint32_t id, const std::string& body) { return Id(id) + Size(body.size()) + body; }
// Joins the finished children into one body, so the parent's size covers their ids and sizes as
// well.
std::string El(uint32_t id, const std::vector<std::string>& children) {
  std::string body;
  for (const auto& c : children) body += c;
  return El(id, body);
}
// Writes the number big-endian in as few bytes as it needs, but at least one: 640 becomes 02 80
// and 0 becomes a single zero byte.
std::string Uint(uint32_t id, uint64_t value) {
  std::string body;
  for (int shift = 56; shift >= 0; shift -= 8)
    if ((value >> shift) != 0 || !body.empty() || shift == 0) body += char((value >> shift) & 0xFF);
  return El(id, body);
}
// Copies the bit pattern into an integer and writes it from the top byte down, which gives
// big-endian order whatever the byte order of the machine.
std::string Float(uint32_t id, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  std::string body;
  for (int shift = 56; shift >= 0; shift -= 8) body += char((bits >> shift) & 0xFF);
  return El(id, body);
}
// The four-byte form of a float; the reader has to tell it from the eight-byte form by the
// element's size.
std::string Float32(uint32_t id, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return El(id, Be32(bits));
}

std::string Header(const std::string& docType = "matroska") { return El(0x1A45DFA3, {El(0x4282, docType)}); }
std::string Info(const std::vector<std::string>& children) { return El(0x1549A966, children); }
// Hides the JPEG builder's function of the same name inside this namespace, so a call here makes
// an EBML element and not a marker segment.
std::string Segment(const std::vector<std::string>& children) { return El(0x18538067, children); }
std::string Tracks(const std::vector<std::string>& entries) { return El(0x1654AE6B, entries); }
std::string SimpleTag(const std::string& name, const std::string& value) {
  return El(0x67C8, {El(0x45A3, name), El(0x4487, value)});
}
std::string Tags(const std::vector<std::string>& simpleTags) { return El(0x1254C367, {El(0x7373, simpleTags)}); }
// The 20 bytes of filler stand for media data. The cluster matters by its position, since tags
// placed after it must not be read.
std::string Cluster() { return El(0x1F43B675, {Uint(0xE7, 0), El(0xA3, std::string(20, 'x'))}); }

struct TLoaded {
  std::unique_ptr<TMatroskaMeta> Reader;
  std::string Error;
};

// Keeps the reader even when loading throws, so the values found before the fault can still be
// checked. Other exception types pass through and fail the test.
TLoaded Load(const std::string& bytes) {
  TLoaded out{std::make_unique<TMatroskaMeta>(), {}};
  TMemoryStream stream(bytes);
  try {
    out.Reader->LoadFromStream(stream);
  } catch (const Exception& e) {
    out.Error = e.what();
  }
  return out;
}

// The default duration is the time of one frame in nanoseconds: 40000000 gives 1000000000 /
// 40000000 = 25 frames per second.
std::string VideoTrack(uint64_t width, uint64_t height, uint64_t defaultDuration = 40000000) {
  return El(0xAE, {Uint(0x83, 1), El(0x86, "V_MPEG4/ISO/AVC"), El(0x22B59C, "und"), Uint(0x23E383, defaultDuration),
                   El(0xE0, {Uint(0xB0, width), Uint(0xBA, height), Uint(0x54B0, width), Uint(0x54BA, height),
                             Uint(0x54B2, 3)})});
}
// With 0 the duration element is left out altogether, so the audio track has no say in the frame
// rate.
std::string AudioTrack(uint64_t defaultDuration = 0) {
  std::vector<std::string> children = {Uint(0x83, 2), El(0x86, "A_AAC"), El(0x258688, "Advanced Audio")};
  if (defaultDuration) children.push_back(Uint(0x23E383, defaultDuration));
  children.push_back(El(0xE1, {Float(0xB5, 48000.0), Uint(0x9F, 2), Uint(0x6264, 16)}));
  return El(0xAE, children);
}

TEST(MatroskaReader, SegmentTracksAndTags) {
  // 2024-01-01 01:01:01.4 is 725763661.4 s after 2001-01-01.
  const int64_t ns = 725763661400000000;
  std::string date;
  for (int shift = 56; shift >= 0; shift -= 8) date += char((static_cast<uint64_t>(ns) >> shift) & 0xFF);
  const auto r = Load(Header("webm") +
                      Segment({Info({Uint(0x2AD7B1, 1000000), Float(0x4489, 120500.0), El(0x4461, date),
                                     El(0x7BA9, "Clip Title"), El(0x4D80, "Lavf"), El(0x5741, "Zelvan")}),
                               Tracks({VideoTrack(1920, 1080), VideoTrack(640, 360), AudioTrack()}),
                               Tags({SimpleTag("TITLE", "Tag Title"), SimpleTag("DATE_RELEASED", "2024"),
                                     SimpleTag("", "nameless")}),
                               Cluster(), Tags({SimpleTag("ARTIST", "After Cluster")})}));
  EXPECT_EQ(r.Error, "");
  const auto& m = *r.Reader;
  EXPECT_EQ(m.GetValue("DocType"), "webm");
  // 120500 units of 1000000 ns are 120.5 s; the fraction is dropped, not rounded up.
  EXPECT_EQ(m.GetValue("Duration"), "120");
  EXPECT_EQ(m.GetValue("DateUTC"), "2024-01-01 01:01:01");
  EXPECT_EQ(m.GetValue("Title"), "Clip Title");
  EXPECT_EQ(m.GetValue("MuxingApp"), "Lavf");
  EXPECT_EQ(m.GetValue("WritingApp"), "Zelvan");
  // Three tracks give these names, and the first one wins: the type stays Video and the size 1920
  // x 1080 despite the second video track and the audio track.
  EXPECT_EQ(m.GetValue("TrackType"), "Video");
  EXPECT_EQ(m.GetValue("ImageWidth"), "1920");
  EXPECT_EQ(m.GetValue("ImageHeight"), "1080");
  EXPECT_EQ(m.GetValue("DisplayUnit"), "Display aspect ratio");
  EXPECT_EQ(m.GetValue("FrameRate"), "25");
  EXPECT_EQ(m.GetValue("VideoCodecID"), "V_MPEG4/ISO/AVC");
  // The codec id is split after its V_ prefix at the first slash: MPEG4 before it, and everything
  // behind it, further slashes included, as the second part.
  EXPECT_EQ(m.GetValue("VideoCodecMajor"), "MPEG4");
  EXPECT_EQ(m.GetValue("VideoCodecSurfix"), "ISO/AVC");
  EXPECT_EQ(m.GetValue("AudioCodecID"), "A_AAC");
  EXPECT_EQ(m.GetValue("AudioCodecMajor"), "AAC");
  // A_AAC has no slash, so the entry must be missing altogether; GetValue alone could not tell
  // that from an empty one.
  EXPECT_EQ(m.Values.Find("AudioCodecSurfix"), nullptr);
  EXPECT_EQ(m.GetValue("CodecName"), "Advanced Audio");
  EXPECT_EQ(m.GetValue("AudioSampleRate"), "48000");
  EXPECT_EQ(m.GetValue("AudioChannels"), "2");
  EXPECT_EQ(m.GetValue("AudioBitDepth"), "16");
  EXPECT_EQ(m.GetValue("Language"), "und");
  EXPECT_EQ(m.GetValue("Title"), "Clip Title");  // the segment title came first
  // A tag's name becomes the value's name with its first letter in upper case and the rest in
  // lower case.
  EXPECT_EQ(m.GetValue("Date_released"), "2024");
  EXPECT_EQ(m.GetValue("Artist"), "");  // after the first cluster
}

TEST(MatroskaReader, DurationsAndRates) {
  // The duration is multiplied by the time scale: 1205000 x 100000 ns is 120.5 s again. Without a
  // scale element 1000000 ns applies, so 2500 gives 2. Negative, NaN and overflowing results must
  // leave the value empty.
  struct Case {
    std::vector<std::string> info;
    const char* duration;
  } cases[] = {
      {{Float(0x4489, 120500.0)}, "120"},
      {{Uint(0x2AD7B1, 100000), Float(0x4489, 1205000.0)}, "120"},
      {{Float32(0x4489, 2500.0f)}, "2"},
      {{Float(0x4489, -5.0)}, ""},
      {{Float(0x4489, std::nan(""))}, ""},
      {{Uint(0x2AD7B1, ~0ull), Float(0x4489, 1e300)}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Load(Segment({Info(c.info)})).Reader->GetValue("Duration"), c.duration);
  // The first track's default duration decides the rate, even an audio track's.
  EXPECT_EQ(Load(Tracks({AudioTrack(21333333), VideoTrack(32, 24)})).Reader->GetValue("FrameRate"), "46.875");
  EXPECT_EQ(Load(Tracks({VideoTrack(32, 24, 41708333)})).Reader->GetValue("FrameRate"), "23.976");
  // A frame rate element is taken as it stands, and here the track entry is read without a Tracks
  // element around it.
  EXPECT_EQ(Load(El(0xAE, {El(0xE0, {Float(0x2383E3, 29.97)})})).Reader->GetValue("FrameRate"), "29.97");
  // The override is not tied to a reader, so it has to be taken back at the end of the test; other
  // tests expect a point.
  platform::SetDecimalSeparatorOverride(",");
  EXPECT_EQ(Load(Tracks({VideoTrack(32, 24, 41708333)})).Reader->GetValue("FrameRate"), "23,976");
  platform::SetDecimalSeparatorOverride("");
}

TEST(MatroskaReader, Faults) {
  // A float of size 10 ends the reading with its message; values before stay.
  auto r = Load(Header() + El(0xE1, {El(0xB5, std::string(10, '\0'))}) + Uint(0x9F, 2));
  EXPECT_EQ(r.Error, "Invalid ElementSize: 10");
  EXPECT_EQ(r.Reader->GetValue("DocType"), "matroska");
  // The channel count comes after the faulty element and would be 2 if reading had gone on.
  EXPECT_EQ(r.Reader->GetValue("AudioChannels"), "");
  // A zero first byte has no length marker.
  r = Load(Header() + std::string(1, '\0') + Uint(0x9F, 2));
  EXPECT_EQ(r.Error, "EBML variable-length integer too long");
  EXPECT_EQ(r.Reader->GetValue("DocType"), "matroska");
  // Sizes up to 2^56 - 1 claimed by a text, an unsigned number and a skipped element.
  const std::string huge = std::string(1, char(0x01)) + std::string(7, char(0xFF));
  r = Load(Header() + Id(0x7BA9) + huge + "Title");
  EXPECT_EQ(r.Reader->GetValue("DocType"), "matroska");
  r = Load(Header() + Id(0x4282) + huge + "cut");
  EXPECT_EQ(r.Reader->GetValue("DocType"), "matroska");
  r = Load(Uint(0x9F, 2) + Id(0xEC) + huge + "void" + Uint(0xB0, 640));
  // A skipped element that claims more than the file holds is no error. It swallows the width
  // behind it, while the channels before it stay.
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(r.Reader->GetValue("AudioChannels"), "2");
  EXPECT_EQ(r.Reader->GetValue("ImageWidth"), "");
  // Unsigned values over 8 bytes give none; wide ones keep their value.
  r = Load(El(0xB0, std::string(9, '\x01')) + Uint(0xBA, 5000000000ull) + Uint(0xB0, 64));
  // The nine-byte width must store nothing at all; otherwise, as the first value, it would keep
  // out the valid 64.
  EXPECT_EQ(r.Reader->GetValue("ImageWidth"), "64");
  EXPECT_EQ(r.Reader->GetValue("ImageHeight"), "5000000000");
  // A date whose size is not 8, a text inside Info claiming past Info.
  r = Load(Segment({Info({El(0x4461, std::string(4, '\x10')), Id(0x7BA9) + Size(200) + "Short"}),
                    Uint(0x9F, 6)}));
  // A date is eight bytes of nanoseconds, so the four bytes here give no value, and reading goes
  // on with the title.
  EXPECT_EQ(r.Reader->GetValue("DateUTC"), "");
  // The title claims 200 bytes but is cut at the end of Info; the element after Info is read.
  EXPECT_EQ(r.Reader->GetValue("Title"), "Short");
  EXPECT_EQ(r.Reader->GetValue("AudioChannels"), "6");
  // A simple tag whose child runs past it does not take the next tag's bytes.
  r = Load(El(0x67C8, Id(0x45A3) + Size(50) + "NAME") + SimpleTag("ALBUM", "Album"));
  EXPECT_EQ(r.Reader->GetValue("Album"), "Album");
  // A text over 1 MiB is cut there.
  r = Load(El(0x7BA9, std::string(2u << 20, 'T')));
  // Outside Info a title gives no value, which is why the next load wraps the same text in Info.
  EXPECT_EQ(r.Reader->Values.Count(), 0u);
  r = Load(Info({El(0x7BA9, std::string(2u << 20, 'T'))}));
  EXPECT_EQ(r.Reader->GetValue("Title").size(), 1u << 20);
}

TEST(MatroskaReader, Names) {
  // Known numbers give a name, and unknown ones fall back to their decimal digits.
  EXPECT_EQ(MatroskaTrackTypeName(17), "Subtitle");
  EXPECT_EQ(MatroskaTrackTypeName(99), "99");
  EXPECT_EQ(MatroskaDisplayUnitName(2), "Inches");
  EXPECT_EQ(MatroskaDisplayUnitName(7), "7");
  // A subtitle codec id has neither the video nor the audio prefix, so it adds no value.
  auto r = Load(El(0xAE, {El(0x86, "S_TEXT/UTF8")}));
  EXPECT_EQ(r.Reader->Values.Count(), 0u);
}

TEST(MatroskaReader, FactoryMakesTheReader) {
  RegisterMetadataReaders();
  for (const char* name : {"a.mkv", "a.webm", "a.mka"})
    EXPECT_NE(dynamic_cast<TMatroskaMeta*>(TMetaFileFactory::CreateReader(name).get()), nullptr) << name;
}

}  // namespace
}  // namespace zelv
