// The program's shared list of small (16-pixel) button and menu images, addressed by index. Each
// index names an icon of the desktop's icon theme (image_table.cpp); Debian's Breeze theme is the
// fallback, so a machine without a desktop shows the same icons.
#pragma once

#include <QIcon>
#include <QString>
#include <functional>
#include <string>

namespace zelv {

// The image at index: the theme's icon, else a drawn stand-in of our own; a negative or unknown
// index gives a null icon. The theme's icons are drawn from their files the first time any is
// asked for, enabled and disabled, and kept for the application's life: a window that disables
// its buttons reads no file.
QIcon SharedImage(int index);
// Tests learn of each picture drawn from a theme icon's file.
void SetThemeImageDrawHookForTesting(std::function<void()> hook);

// The icon of a file's type from the icon theme, as file managers show it: the type's own icon,
// else its generic one, else the theme's plain document (or folder) icon. Judged by the name
// alone; the file is not read.
QIcon FileTypeIcon(const std::string& fileName, bool folder);

// The size every shared image is designed for.
inline constexpr int kSharedImageSize = 16;

// The partner of an image index for the other appearance: the dark variant of a light image, the
// light one of a dark image; the index itself when it has none.
int DarkImageOf(int index);
int LightImageOf(int index);

// The icon theme and the fallback theme for an appearance: the desktop's theme wins where it chose
// one ("" and the bare "hicolor" set are no choice); Breeze, or Breeze Dark for the dark
// appearance, fills in and is the theme where the desktop chose none.
struct TIconThemes {
  QString Theme;
  QString Fallback;
};
TIconThemes IconThemesFor(bool dark, const QString& desktopTheme);

// Sets the themes of IconThemesFor. The desktop's own theme is remembered the first time, so that
// a later switch of the appearance still knows it.
void ApplyIconTheme(bool dark);

// The fallback theme names.
inline constexpr const char* kLightIconTheme = "breeze";
inline constexpr const char* kDarkIconTheme = "breeze-dark";

}  // namespace zelv
