/*
 * Checks what TJFIF stores for the fields of a JFIF segment, given to it without the "JFIF"
 * signature. Each row builds the bytes, loads them into a fresh reader and compares both the
 * listed values and their number, so a field that should be left out is caught too.
 */
#include "metadata/jfif_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpeg_test_builder.h"
#include "metadata/base/streams.h"

namespace zelv {
namespace {

using namespace test;

TEST(JfifReader, VersionResolutionAndThumbnailSize) {
  struct TCase {
    const char* name;
    std::string fields;  // after "JFIF\0"
    std::vector<std::pair<const char*, const char*>> values;
  };
  // Full fields take 9 bytes: version (2), unit (1), two 16-bit densities and two thumbnail sides.
  // The last row has 8, and then not even the version is stored. The minor version is padded to
  // two digits but not cut: 1 gives "1.01", 100 gives "2.100". Zeros store nothing, field by
  // field: a density of 0 by 96 still gives YResolution.
  const std::vector<TCase> cases = {
      {"300 dpi", Bytes({1, 1, 1}) + Be16(300) + Be16(300) + Bytes({0, 0}),
       {{"JFIFVersion", "1.01"}, {"ResolutionUnit", "inches"}, {"XResolution", "300"}, {"YResolution", "300"}}},
      {"centimetres and a thumbnail", Bytes({1, 2, 2}) + Be16(118) + Be16(59) + Bytes({16, 12}),
       {{"JFIFVersion", "1.02"},
        {"ResolutionUnit", "cm"},
        {"XResolution", "118"},
        {"YResolution", "59"},
        {"ThumbnailWidth", "16"},
        {"ThumbnailHeight", "12"}}},
      // Unit 0 is an aspect ratio, not a resolution (1 by 1 from most encoders).
      {"aspect ratio only", Bytes({1, 1, 0}) + Be16(1) + Be16(1) + Bytes({0, 0}), {{"JFIFVersion", "1.01"}}},
      {"unknown unit", Bytes({1, 1, 9}) + Be16(72) + Be16(72) + Bytes({0, 0}), {{"JFIFVersion", "1.01"}}},
      {"version 0 and a density of 0", Bytes({0, 5, 1}) + Be16(0) + Be16(96) + Bytes({0, 0}),
       {{"ResolutionUnit", "inches"}, {"YResolution", "96"}}},
      {"minor version above 99", Bytes({2, 100, 0}) + Be16(1) + Be16(1) + Bytes({0, 0}), {{"JFIFVersion", "2.100"}}},
      {"too short for its fields", Bytes({1, 1, 1, 0, 72, 0, 72, 0}), {}},
  };
  for (const auto& c : cases) {
    TJFIF jfif;
    TMemoryStream stream(c.fields);
    ASSERT_NO_THROW(jfif.LoadFromStream(stream)) << c.name;
    for (const auto& [name, value] : c.values) EXPECT_EQ(jfif.GetValue(name), value) << c.name << " " << name;
    EXPECT_EQ(jfif.Values.Count(), c.values.size()) << c.name;
  }
}

}  // namespace
}  // namespace zelv
