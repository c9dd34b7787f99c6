// The program's own icon: one small SVG drawn for this program. The window, the file managers'
// helper and the desktop entries all show it; the file association installs it into the user's
// hicolor icon theme under its name.
#pragma once

#include <string>
#include <string_view>

namespace zelv::platform {

// The icon's name in an icon theme, as desktop entries and the MIME type name it.
inline constexpr const char* kAppIconName = "zelvan-studio";

// A rounded tile with a shell of six plates (the program's turtle) and the arrow of a renaming.
inline constexpr std::string_view kAppIconSvg = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <rect x="3" y="3" width="58" height="58" rx="13" fill="#1f7a63"/>
  <path d="M32 10 L50 20.5 V41.5 L32 52 L14 41.5 V20.5 Z" fill="#e9f5ef"/>
  <path d="M32 19 L41.5 24.5 V36 L32 41.5 L22.5 36 V24.5 Z" fill="#2e9c7d"/>
  <path d="M32 10 V19 M50 20.5 L41.5 24.5 M50 41.5 L41.5 36 M32 52 V41.5 M14 41.5 L22.5 36 M14 20.5 L22.5 24.5"
        stroke="#2e9c7d" stroke-width="3" fill="none"/>
  <path d="M36 46 H52 V41 L61 49.5 L52 58 V53 H36 Z" fill="#f5b335" stroke="#1f7a63" stroke-width="2"
        stroke-linejoin="round"/>
</svg>
)svg";

// Where the icon lies in the user's hicolor theme ($XDG_DATA_HOME/icons/hicolor/scalable/apps/).
std::string AppIconPath();
// Writes the icon there (only when it differs), so that desktop entries find it by name.
void InstallAppIcon();
// Removes the installed icon; a missing one is no error.
void RemoveAppIcon();

}  // namespace zelv::platform
