/*
 * Checks the readers for MPEG video sequence headers and IVF file headers with headers built in
 * memory. SequenceHeader and Ivf pack the fields, Load runs the chosen reader over the bytes, and
 * the tests compare size and frame rate as text. Streams of another kind or cut too short must
 * leave the reader without values.
 */
#include "metadata/mpeg_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "jpeg_test_builder.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/streams.h"
#include "metadata/metadata_readers.h"
#include "platform/system.h"

namespace zelv {
namespace {

using namespace test;

// Returns the reader even after an exception, so a test can check what it holds. The message is
// passed on only when the caller gives a place for it.
template <class T>
std::unique_ptr<T> Load(const std::string& bytes, std::string* error = nullptr) {
  auto reader = std::make_unique<T>();
  TMemoryStream stream(bytes);
  try {
    reader->LoadFromStream(stream);
  } catch (const Exception& e) {
    if (error) *error = e.what();
  }
  return reader;
}

// Width and height take 12 bits each and share the middle byte: 720 x 576 is 2D0 and 240 in
// hexadecimal, written as 2D 02 40. The low four bits of the next byte hold the rate code.
std::string SequenceHeader(uint16_t width, uint16_t height, uint8_t rateCode) {
  return Bytes({0, 0, 1, 0xB3, width >> 4, ((width & 15) << 4) | (height >> 8), height & 0xFF, 0x20 | rateCode}) +
         Bytes({0xFF, 0xFF, 0xE0, 0x18});
}

TEST(MpegReader, SequenceHeaders) {
  // 1366 is 556 in hexadecimal, so unlike the other widths it puts bits into the shared byte. The
  // codes 0 and 9 stand for no rate, but the size must still be given.
  struct Case {
    uint16_t width, height;
    uint8_t code;
    const char* rate;
  } cases[] = {
      {720, 576, 3, "25"}, {1366, 768, 4, "29.97"}, {352, 288, 1, "23.976"}, {1920, 1080, 0, ""},
      {1920, 1080, 7, "59.94"}, {640, 480, 9, ""},
  };
  for (const auto& c : cases) {
    const auto r = Load<TMpegMeta>(SequenceHeader(c.width, c.height, c.code));
    EXPECT_EQ(r->GetValue("ImageWidth"), std::to_string(c.width));
    EXPECT_EQ(r->GetValue("ImageHeight"), std::to_string(c.height));
    EXPECT_EQ(r->GetValue("FrameRate"), c.rate);
  }
  platform::SetDecimalSeparatorOverride(",");
  EXPECT_EQ(Load<TMpegMeta>(SequenceHeader(720, 480, 4))->GetValue("FrameRate"), "29,97");
  platform::SetDecimalSeparatorOverride("");
  // A program stream (pack header first) and a short file yield nothing.
  EXPECT_EQ(Load<TMpegMeta>(Bytes({0, 0, 1, 0xBA}) + SequenceHeader(720, 576, 3))->Values.Count(), 0u);
  std::string error;
  // The data ends inside the packed size, so not even the width may be stored.
  EXPECT_EQ(Load<TMpegMeta>(Bytes({0, 0, 1, 0xB3, 0x2D}), &error)->Values.Count(), 0u);
  EXPECT_EQ(error, "Stream read error");
}

// Rate and scale are 32-bit numbers, written low half first because Le16 writes only 16 bits.
std::string Ivf(uint16_t headerLength, uint16_t width, uint16_t height, uint32_t rate, uint32_t scale) {
  return std::string("DKIF") + Le16(0) + Le16(headerLength) + "VP80" + Le16(width) + Le16(height) + Le16(rate & 0xFFFF) +
         Le16(rate >> 16) + Le16(scale & 0xFFFF) + Le16(scale >> 16) + std::string(4, '\0');
}

TEST(IvfReader, Headers) {
  // The rate is divided by the scale and rounded to a whole number: 30000 / 1001 gives 30, and the
  // tie 5 / 2 gives the even 2. A scale of 0 gives no rate but keeps the size, while a header
  // length of 16 gives no values. 0xFFFFFFFF checks that the rate is read as unsigned.
  struct Case {
    uint16_t headerLength;
    uint32_t rate, scale;
    const char* width;
    const char* frameRate;
  } cases[] = {
      {32, 30, 1, "640", "30"},          {32, 30000, 1001, "640", "30"}, {32, 5, 2, "640", "2"},
      {32, 30, 0, "640", ""},            {16, 30, 1, "", ""},            {32, 0xFFFFFFFF, 1, "640", "4294967295"},
  };
  for (const auto& c : cases) {
    const auto r = Load<TIvfMeta>(Ivf(c.headerLength, 640, 480, c.rate, c.scale));
    EXPECT_EQ(r->GetValue("ImageWidth"), c.width);
    EXPECT_EQ(r->GetValue("FrameRate"), c.frameRate);
  }
  EXPECT_EQ(Load<TIvfMeta>("DKIF")->Values.Count(), 0u);
  // The header length is valid here, so only the wrong signature can keep the values out.
  EXPECT_EQ(Load<TIvfMeta>("RIFF" + Le16(0) + Le16(32) + std::string(24, '\1'))->Values.Count(), 0u);
}

TEST(MpegReader, FactoryMakesTheReaders) {
  RegisterMetadataReaders();
  for (const char* name : {"a.mpg", "a.mpeg", "a.m2v"})
    EXPECT_NE(dynamic_cast<TMpegMeta*>(TMetaFileFactory::CreateReader(name).get()), nullptr) << name;
  EXPECT_NE(dynamic_cast<TIvfMeta*>(TMetaFileFactory::CreateReader("a.ivf").get()), nullptr);
}

}  // namespace
}  // namespace zelv
