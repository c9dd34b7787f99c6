// Colours the tool windows share beside the theme colours.
#pragma once

#include <QColor>

#include "ui/base/app_gui_helper.h"

namespace zelv {

// The green of a good status (#008000); a lighter one where the dark appearance would swallow it.
inline QColor StatusGreen() {
  return TAppGuiHelper::IsDarkMode() ? QColor(0x5c, 0xc0, 0x5c) : QColor(0x00, 0x80, 0x00);
}

}  // namespace zelv
