#include "core/gps_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace zelv {
namespace {

TEST(Gps, DMSToDegrees) {
  EXPECT_NEAR(DMSToDegrees(51, 30, 26.46, "N"), 51.50735, 1e-9);
  EXPECT_NEAR(DMSToDegrees(51, 30, 26.46, "S"), -51.50735, 1e-9);
  EXPECT_NEAR(DMSToDegrees(0, 7, 39.6, "W"), -0.1276666667, 1e-9);
  EXPECT_NEAR(DMSToDegrees(0, 7, 39.6, "w"), 0.1276666667, 1e-9);  // only exactly "S" or "W"
}

TEST(Gps, ParseGPSTextForms) {
  const struct {
    const char* text;
    double degrees, minutes, seconds;
    const char* reference;
  } cases[] = {
      {"51 deg 30' 26.46\" N", 51, 30, 26.46, "N"},
      {"51 deg 30' 26,46\" N", 51, 30, 26.46, "N"},  // comma as decimal mark
      {"0 DEG 7' 39.6\" W", 0, 7, 39.6, "W"},
      {"51 deg 30' 1.2.3\" N", 51, 30, 0, "N"},     // not a number: 0
      {"51,30.441N", 51, 30, 26.46, "N"},
      {"51 deg 30", 0, 0, 0, ""},                    // degree form that does not match
      {"51.5074", 0, 0, 0, ""},                      // neither form
      {"", 0, 0, 0, ""},
      {"x,.", 0, 0, 0, "."},                         // comma form of nonsense stays harmless
      {"GPS 51 deg 30' 26.46\" N", 51, 30, 26.46, "N"},  // text before the form
      {"51 Deg 30.5' 0\" E (approx)", 51, 30.5, 0, "E"},
      {"123.51 deg 30' 26.46\" N", 51, 30, 26.46, "N"},  // the digits right before "deg"
      {"1 deg x 51 deg 30' 26.46\" N", 51, 30, 26.46, "N"},  // the first complete form counts
      {"51 deg 30|1' 2\" N", 51, 0, 2, "N"},          // "|" is taken but is no number
      {"51 deg 30' 26.46\" Nord", 51, 30, 26.46, "N"},  // one word character
      {"51 deg 30' 26.46\" _", 51, 30, 26.46, "_"},
      {"51 deg 30' 26.46\" 7", 51, 30, 26.46, "7"},
      {"51 deg 30' 26.46\" \u00e9", 51, 30, 26.46, "\u00e9"},  // a letter beyond ASCII
      {"51 deg 30' 26.46\" \u0661", 51, 30, 26.46, "\u0661"},  // a digit beyond ASCII
      {"\u0665\u0661 deg 30' 26.46\" N", 0, 30, 26.46, "N"},  // digits that are no number
      {"51 deg \u0663\u0660' 26.46\" N", 51, 0, 26.46, "N"},
      {"51 deg 30' 26.46\" -", 0, 0, 0, ""},
      {"51 deg 30' 26.46\" \xff", 0, 0, 0, ""},       // not UTF-8
      {"51 deg 30' 26.46\"N", 0, 0, 0, ""},
      {"51  deg 30' 26.46\" N", 0, 0, 0, ""},
      {"51 deg ' 26.46\" N", 0, 0, 0, ""},
      {"51 deg 30'  26.46\" N", 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double d = -1, m = -1, s = -1;
    std::string ref = "?";
    ParseGPSText(c.text, d, m, s, ref);
    EXPECT_NEAR(d, c.degrees, 1e-9);
    EXPECT_NEAR(m, c.minutes, 1e-9);
    EXPECT_NEAR(s, c.seconds, 1e-6);
    EXPECT_EQ(ref, c.reference);
  }
}

// Long runs of what the form is made of still give the right value. The parse looks at each part
// of the text a bounded number of times, so a field of 64 KB costs about as much as reading it
// once; bench_core measures that against a plain read of the same texts.
TEST(Gps, ParseGPSTextLongFields) {
  const std::string tail = " 51 deg 30' 26.46\" N";
  std::string nearMisses;
  while (nearMisses.size() < 65536) nearMisses += "1 deg 2' 3\" -";
  const std::string cases[] = {
      std::string(65536, '7') + "x" + tail,
      std::string(65536, '7') + tail.substr(3),  // the run is the degrees: too large a number
      "1 deg " + std::string(65536, '|') + tail,
      "1 deg 2' " + std::string(65536, '.') + tail,
      nearMisses + tail,
  };
  const double expectedDegrees[] = {51, 0, 51, 51, 51};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    double d = -1, m = -1, s = -1;
    std::string ref;
    ParseGPSText(cases[i], d, m, s, ref);
    EXPECT_EQ(d, expectedDegrees[i]);
    EXPECT_EQ(m, 30);
    EXPECT_NEAR(s, 26.46, 1e-9);
    EXPECT_EQ(ref, "N");
  }
}

TEST(Gps, ParseLeadingFloat) {
  const std::pair<const char*, double> cases[] = {
      {"123.4 m", 123.4}, {"12", 12}, {"-3.5 m", -3.5}, {"abc", 0}, {"", 0}, {"1,5 m", 0}, {"inf", 0}, {" 5", 0}};
  for (const auto& [text, value] : cases) EXPECT_DOUBLE_EQ(ParseLeadingFloat(text), value) << text;
}

}  // namespace
}  // namespace zelv
