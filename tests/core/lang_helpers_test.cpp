/*
 * Checks the text helpers built on the language texts: filling placeholders in a template, naming
 * a batch mode by its number and turning a field caption into an error message. The placeholder
 * tests are plain string work; the other two reset TLang first, so that the English texts apply
 * whatever ran before.
 */
#include "core/lang_helpers.h"

#include <gtest/gtest.h>

#include "core/lang.h"
#include "platform/exception.h"

namespace zelv {
namespace {

TEST(FormatTextTest, Placeholders) {
  EXPECT_EQ(FormatText("%s is not valid", "Name"), "Name is not valid");
  EXPECT_EQ(FormatText("Too many columns: %d. Maximum is %d", 3000, 2048), "Too many columns: 3000. Maximum is 2048");
  EXPECT_EQ(FormatText("%d files was successfully %s.", int64_t{-5}, std::string("moved")), "-5 files was successfully moved.");
  EXPECT_EQ(FormatText("100%% of %s", "it"), "100% of it");
  // An index counts from zero and also moves the running position: after %0:s the plain %s goes on
  // with argument 1, so it gives "b" again and "c" is not used.
  EXPECT_EQ(FormatText("%1:s before %0:s, then %s", "a", "b", "c"), "b before a, then b");
  EXPECT_EQ(FormatText("%S and %D", "x", 7u), "x and 7");
  // Sequences that are not placeholders stay as they are.
  EXPECT_EQ(FormatText("50% off, %x, %5d, 12:%", "unused"), "50% off, %x, %5d, 12:%");
}

TEST(FormatTextTest, MissingArgumentsBecomeEmpty) {
  EXPECT_EQ(FormatText("%s"), "");
  EXPECT_EQ(FormatText("%s and %s and %d", "one"), "one and  and ");
  // The high index leaves the position past the end, so the last %s is empty although "a" was not
  // printed.
  EXPECT_EQ(FormatText("%99:s|%999999:d|%s", "a"), "||");
  EXPECT_EQ(FormatText("%", "a"), "%");
}

TEST(LangHelpersTest, BatchModeCaption) {
  TLang::ResetForTesting();
  EXPECT_EQ(BatchModeCaption(0), "Rename");
  EXPECT_EQ(BatchModeCaption(1), "Move");
  EXPECT_EQ(BatchModeCaption(2), "Copy");
  for (const int mode : {3, -1}) {
    try {
      BatchModeCaption(mode);
      FAIL() << mode;
    } catch (const EArgumentException& e) {
      EXPECT_EQ(e.Message(), "Unknown batch mode (" + std::to_string(mode) + ")");
    }
  }
}

TEST(LangHelpersTest, FieldNotValidText) {
  TLang::ResetForTesting();
  // Every colon is dropped, not just a trailing one.
  const std::pair<const char*, const char*> cases[] = {
      {"Start position:", "Start position is not valid"},
      {"NUMBER LENGTH:", "Number length is not valid"},
      {"a:b:c", "Abc is not valid"},
      {"\xC3\x84nderung:", "\xC3\x84nderung is not valid"},  // only A..Z change case
      {"", " is not valid"},
  };
  for (const auto& [caption, expected] : cases) EXPECT_EQ(FieldNotValidText(caption), expected) << caption;
}

}  // namespace
}  // namespace zelv
