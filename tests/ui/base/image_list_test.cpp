#include "ui/base/image_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <filesystem>
#include <set>
#include <string>

#include "ui/base/image_table.h"

namespace zelv {
namespace {

// Whether any pixel of an icon's 16-pixel image is drawn.
bool HasInk(const QIcon& icon) {
  const QImage image = icon.pixmap(kSharedImageSize, kSharedImageSize).toImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) return true;
  return false;
}

TEST(SharedImageTest, EveryIndexOfTheTableShowsItsThemeIcon) {
  for (const TImageTableRow& row : ImageTable()) {
    EXPECT_TRUE(QIcon::hasThemeIcon(QString::fromLatin1(row.ThemeName))) << row.Index << " " << row.ThemeName;
    EXPECT_TRUE(HasInk(SharedImage(row.Index))) << row.Index << " " << row.ThemeName;
  }
  for (const int index : {-1, 999}) EXPECT_TRUE(SharedImage(index).isNull()) << index;
}

// The file a fallback theme draws a 16-pixel icon name from, links followed; "" when it has none.
std::string ThemeIconFile(const std::string& theme, const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path("/usr/share/icons") / theme;
  std::error_code error;
  for (const auto& context : fs::directory_iterator(root, error)) {
    const fs::path file = context.path() / "16" / (name + ".svg");
    if (fs::exists(file, error)) return fs::canonical(file, error).filename().string();
  }
  return {};
}

TEST(SharedImageTest, AnImageMeansTheSameInTheLightAndTheDarkTheme) {
  if (!std::filesystem::is_directory("/usr/share/icons/breeze-dark"))
    GTEST_SKIP() << "the fallback themes are not installed";
  for (const TImageTableRow& row : ImageTable()) {
    // A dark variant is drawn from the dark theme only.
    const std::string light = ThemeIconFile(kLightIconTheme, row.ThemeName);
    const std::string dark = ThemeIconFile(kDarkIconTheme, row.ThemeName);
    if (light.empty() || dark.empty()) continue;
    EXPECT_EQ(light, dark) << row.Index << " " << row.ThemeName;
  }
}

TEST(SharedImageTest, IndexesAreUniqueAndDarkVariantsArePairs) {
  std::set<int> indexes;
  for (const TImageTableRow& row : ImageTable()) EXPECT_TRUE(indexes.insert(row.Index).second) << row.Index;
  for (const TImageTableRow& row : ImageTable()) {
    if (row.DarkPartner < 0) continue;
    EXPECT_TRUE(indexes.count(row.DarkPartner)) << row.Index;
    EXPECT_EQ(DarkImageOf(row.Index), row.DarkPartner);
    EXPECT_EQ(LightImageOf(row.DarkPartner), row.Index);
    EXPECT_EQ(DarkImageOf(row.DarkPartner), row.DarkPartner);
  }
  EXPECT_EQ(DarkImageOf(6), 6);
  EXPECT_EQ(LightImageOf(6), 6);
}

TEST(SharedImageTest, WithoutAThemeIconTheImageIsDrawnAndNeverEmpty) {
  QIcon::setThemeName("zelv-no-such-theme");
  QIcon::setFallbackThemeName("zelv-no-such-theme");
  for (const int index : {6, 54, 35, 58, 75, 76}) {
    const TImageTableRow* row = nullptr;
    for (const TImageTableRow& candidate : ImageTable())
      if (candidate.Index == index) row = &candidate;
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(QIcon::hasThemeIcon(QString::fromLatin1(row->ThemeName))) << row->ThemeName;
    EXPECT_TRUE(HasInk(SharedImage(index))) << index;
  }
  ApplyIconTheme(false);
  EXPECT_EQ(QIcon::themeName().toStdString(), kLightIconTheme);
}

// A button that is disabled, or a window full of them, draws no image from its theme file: each
// image was drawn once, in both looks, when the first was asked for, and again when the appearance
// switched, not when a button shows the other look.
TEST(SharedImageTest, AButtonShowsItsDisabledLookWithoutReadingTheImageAgain) {
  ApplyIconTheme(false);
  QPushButton button;
  button.setIcon(SharedImage(6));
  button.resize(80, 30);
  int draws = 0;
  SetThemeImageDrawHookForTesting([&] { ++draws; });
  struct Reset {
    ~Reset() {
      SetThemeImageDrawHookForTesting(nullptr);
      ApplyIconTheme(false);
    }
  } reset;
  const QImage enabled = button.grab().toImage();
  button.setEnabled(false);
  const QImage disabled = button.grab().toImage();
  EXPECT_EQ(draws, 0);
  EXPECT_NE(enabled, disabled) << "the disabled button looks enabled";
  // The other appearance draws its images as it is switched on; showing them draws none.
  ApplyIconTheme(true);
  const int onSwitch = draws;
  EXPECT_GT(onSwitch, 0);
  button.grab();
  button.setEnabled(true);
  button.grab();
  EXPECT_EQ(draws, onSwitch);
}

TEST(IconThemeTest, TheDesktopsThemeWinsAndBreezeFillsIn) {
  struct Case {
    bool dark;
    const char* desktop;
    const char* theme;
    const char* fallback;
  };
  const Case cases[] = {
      {false, "", "breeze", "breeze"},
      {true, "", "breeze-dark", "breeze-dark"},
      {true, "hicolor", "breeze-dark", "breeze-dark"},
      {false, "Adwaita", "Adwaita", "breeze"},
      {true, "Adwaita", "Adwaita", "breeze-dark"},
  };
  for (const Case& c : cases) {
    const TIconThemes themes = IconThemesFor(c.dark, QString::fromLatin1(c.desktop));
    EXPECT_EQ(themes.Theme.toStdString(), c.theme) << c.desktop << " " << c.dark;
    EXPECT_EQ(themes.Fallback.toStdString(), c.fallback) << c.desktop << " " << c.dark;
  }
}

}  // namespace
}  // namespace zelv
