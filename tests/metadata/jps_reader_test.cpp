/*
 * Checks how the JPS reader turns a stereo descriptor block and its optional comment into named
 * values. A table of payloads, each made of a little-endian block length, descriptor bytes and in
 * most cases a length-prefixed comment, is loaded through a memory stream into a new TJPS. The
 * stream starts right after the signature, so the reader is tested apart from the JPEG segment
 * around it. Damaged payloads must load without an exception and keep whatever could still be
 * read.
 */
#include "metadata/jps_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpeg_test_builder.h"
#include "metadata/base/streams.h"

namespace zelv {
namespace {

using namespace test;

TEST(JpsReader, StereoDescriptorAndComment) {
  struct TCase {
    const char* name;
    std::string payload;  // after "_JPSJPS_" and its zero byte
    std::vector<std::pair<const char*, const char*>> values;
  };
  // Descriptor byte 0 holds flags (1 half height, 2 half width, 3 both), byte 1 the layout and
  // byte 2 the type. The layout depends on the type: 0 is Both Eyes for mono but gives no value
  // for stereo.
  const std::vector<TCase> cases = {
      {"stereo side by side, half width", Le16(4) + Bytes({2, 2, 1, 0}) + Bytes({0}),
       {{"JPSType", "Stereo"}, {"JPSLayout", "Side By Side"}, {"JPSHeightFlag", "Full height"},
        {"JPSWidthFlag", "Half width"}}},
      {"mono left eye with a comment", Le16(4) + Bytes({1, 1, 0, 0}) + Bytes({5}) + "Hello",
       {{"JPSType", "Mono"}, {"JPSLayout", "Left Eye"}, {"JPSHeightFlag", "Half height"},
        {"JPSWidthFlag", "Full width"}, {"JPSComment", "Hello"}}},
      {"longer block before the comment", Le16(6) + Bytes({0, 4, 1, 0, 9, 9}) + Bytes({2}) + "Hi",
       {{"JPSType", "Stereo"}, {"JPSLayout", "Anaglyph"}, {"JPSHeightFlag", "Full height"},
        {"JPSWidthFlag", "Full width"}, {"JPSComment", "Hi"}}},
      {"unknown type and layout", Le16(4) + Bytes({3, 7, 5, 0}),
       {{"JPSHeightFlag", "Half height"}, {"JPSWidthFlag", "Half width"}}},
      {"unknown stereo layout", Le16(4) + Bytes({0, 0, 1, 0}),
       {{"JPSType", "Stereo"}, {"JPSHeightFlag", "Full height"}, {"JPSWidthFlag", "Full width"}}},
      {"comment cut short", Le16(4) + Bytes({0, 0, 0, 0}) + Bytes({200}) + "Cut",
       {{"JPSType", "Mono"}, {"JPSLayout", "Both Eyes"}, {"JPSHeightFlag", "Full height"},
        {"JPSWidthFlag", "Full width"}, {"JPSComment", "Cut"}}},
      {"block length past the end", Le16(0xFFFF) + Bytes({0, 0, 0, 0, 5}) + "Lost",
       {{"JPSType", "Mono"}, {"JPSLayout", "Both Eyes"}, {"JPSHeightFlag", "Full height"},
        {"JPSWidthFlag", "Full width"}}},
      {"too short for the descriptor", Le16(4) + Bytes({0, 0}), {}},
  };
  for (const auto& c : cases) {
    TJPS jps;
    TMemoryStream stream(c.payload);
    ASSERT_NO_THROW(jps.LoadFromStream(stream)) << c.name;
    for (const auto& [name, value] : c.values) EXPECT_EQ(jps.GetValue(name), value) << c.name << " " << name;
    // The loop above only looks up the expected names; the count also catches a surplus value,
    // such as a layout given for an unknown code.
    EXPECT_EQ(jps.Values.Count(), c.values.size()) << c.name;
  }
}

}  // namespace
}  // namespace zelv
