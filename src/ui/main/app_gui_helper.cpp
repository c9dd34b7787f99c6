/*
 * Resolves the appearance choice to dark or light and keeps the matching colours in globals.
 * SetAppearance only stores the choice; InitThemeColors must run afterwards to update the dark
 * flag in Config and the colours. AppearanceFromColorMode just converts text and stores nothing.
 */
#include "ui/main/app_gui_helper.h"

#include "core/config.h"

namespace zelv {

QColor ThemeColorText;
QColor ThemeColorTitleBar;
QColor ThemeColorPanelTitle;
QColor ThemeColorError;
QColor ThemeColorNote;
QColor ThemeColorWarning;
QColor ThemeColorDimmed;

namespace {
TAppearance gAppearance = TAppearance::FollowDesktop;
}

// The comparison is case-sensitive, so "Dark" or an empty text gives FollowDesktop.
TAppearance AppearanceFromColorMode(const std::string& colorMode) {
  if (colorMode == "dark") return TAppearance::ForceDark;
  if (colorMode == "light") return TAppearance::ForceLight;
  return TAppearance::FollowDesktop;
}

bool IsWindowsDarkTheme() { return false; }

bool TAppGuiHelper::IsDarkMode() { return Config.DarkModeActive; }
void TAppGuiHelper::SetDarkMode(bool value) { Config.DarkModeActive = value; }
void TAppGuiHelper::SetAppearance(TAppearance appearance) { gAppearance = appearance; }
TAppearance TAppGuiHelper::Appearance() { return gAppearance; }

void TAppGuiHelper::InitThemeColors() {
  bool dark = false;
  switch (gAppearance) {
    case TAppearance::ForceDark: dark = true; break;
    case TAppearance::ForceLight: dark = false; break;
    case TAppearance::FollowDesktop: dark = IsWindowsDarkTheme(); break;
  }
  // Overwrites any value set earlier through SetDarkMode, which by itself recolours nothing.
  SetDarkMode(dark);
  // A default-constructed QColor is invalid: check isValid() before painting with it directly.
  ThemeColorText = QColor();
  ThemeColorTitleBar = dark ? QColor(0x4D, 0x47, 0x49) : QColor(0xAD, 0xA7, 0xA9);
  ThemeColorPanelTitle = dark ? QColor(0xEE, 0xF1, 0xF1) : QColor(0xFE, 0xFE, 0xFE);
  ThemeColorError = dark ? QColor(0xFF, 0x34, 0x44) : QColor(0xFF, 0x1B, 0x25);
  ThemeColorNote = dark ? QColor(0x60, 0xD0, 0xFF) : QColor(0x00, 0x00, 0xFF);
  // This colour and the dimmed one are the same in both modes.
  ThemeColorWarning = QColor(0xFF, 0x80, 0x00);
  ThemeColorDimmed = QColor(0x80, 0x80, 0x80);
}

}  // namespace zelv
