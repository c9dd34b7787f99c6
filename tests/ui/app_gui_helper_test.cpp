/*
 * Checks that AppearanceFromColorMode maps just the exact words "dark" and "light" to a forced
 * appearance, while "Dark", "auto" and an empty text follow the desktop.
 */
#include <gtest/gtest.h>

#include "ui/main/app_gui_helper.h"

namespace zelv {
namespace {

TEST(AppearanceTest, OnlyExactWordsForceAnAppearance) {
  struct Case { const char* mode; TAppearance want; };
  const Case cases[] = {{"dark", TAppearance::ForceDark}, {"light", TAppearance::ForceLight},
                        {"Dark", TAppearance::FollowDesktop}, {"auto", TAppearance::FollowDesktop},
                        {"", TAppearance::FollowDesktop}};
  for (const auto& c : cases) EXPECT_EQ(AppearanceFromColorMode(c.mode), c.want) << c.mode;
}

}  // namespace
}  // namespace zelv
