/*
 * Checks the conversion of toolkit date formats into the program's own patterns, the separator
 * read out of such a pattern, and the override that replaces the system's formats.
 */
#include "platform/locale_formats.h"

#include <gtest/gtest.h>

namespace zelv::platform {
namespace {

TEST(LocaleFormats, ToolkitFormatsBecomeTheProgramsPatterns) {
  // Minutes turn into nn, since mm stands for the month in the result. Slashes and colons come out
  // quoted: "M/d/yy" gives m"/"d"/"yy. A trailing t is dropped together with the blank before it.
  const struct {
    const char* toolkit;
    const char* ours;
  } cases[] = {
      {"dd.MM.yy", "dd.mm.yy"},
      {"dddd, d. MMMM yyyy", "dddd, d. mmmm yyyy"},
      {"d MMM yyyy", "d mmm yyyy"},
      {"M/d/yy", "m\"/\"d\"/\"yy"},
      {"HH:mm:ss t", "hh\":\"nn\":\"ss"},
      {"h:mm AP", "h\":\"nn ampm"},
      {"HH 'Uhr' mm", "hh\" Uhr \"nn"},
      {"H'h'mm", "h\"h\"nn"},
      {"h 'o''clock'", "h\" o'clock\""},
      {"yyyy年M月d日dddd", "yyyy年m月d日dddd"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertToolkitDateFormat(c.toolkit), c.ours) << c.toolkit;
}

TEST(LocaleFormats, SeparatorsComeFromTheFormats) {
  EXPECT_EQ(FieldSeparatorOf("dd.mm.yy", "/"), ".");
  EXPECT_EQ(FieldSeparatorOf("yyyy-mm-dd", "/"), "-");
  // Only blanks stand between these fields, so the fallback given as second argument is returned.
  EXPECT_EQ(FieldSeparatorOf("d mmm yyyy", "/"), "/");
  EXPECT_EQ(FieldSeparatorOf("hh\":\"nn", ":"), ":");
}

TEST(LocaleFormats, OverrideAndLocaleFormats) {
  const TLocaleDateFormats& system = LocaleDateFormats();
  EXPECT_FALSE(system.ShortDateFormat.empty());
  EXPECT_FALSE(system.LongTimeFormat.empty());
  TLocaleDateFormats pinned;
  pinned.DateSeparator = "-";
  SetLocaleDateFormatsOverride(&pinned);
  EXPECT_EQ(LocaleDateFormats().DateSeparator, "-");
  SetLocaleDateFormatsOverride(nullptr);
  // Comparing addresses shows that the very object from before the override is back.
  EXPECT_EQ(&LocaleDateFormats(), &system);
}

}  // namespace
}  // namespace zelv::platform
