#include "core/gps_utils.h"

#include <gtest/gtest.h>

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

TEST(Gps, ParseLeadingFloat) {
  const std::pair<const char*, double> cases[] = {
      {"123.4 m", 123.4}, {"12", 12}, {"-3.5 m", -3.5}, {"abc", 0}, {"", 0}, {"1,5 m", 0}, {"inf", 0}, {" 5", 0}};
  for (const auto& [text, value] : cases) EXPECT_DOUBLE_EQ(ParseLeadingFloat(text), value) << text;
}

}  // namespace
}  // namespace zelv
