// Pictures of the windows for a person to look at, taken only when ZELV_SHOT_DIR names a folder
// (on a real display with a window manager, e.g. Xvfb and openbox): ZELV_SHOT_COLORMODE "light"
// or "dark" chooses the appearance, ZELV_SHOT_SIZE "large" shows the main window at 1,920x1,080
// instead of 1,024x700. Each picture is the main window with whatever popup or dialog shows over
// it, saved as <name>-<mode>[-large].png.
#pragma once

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <string>

#include "core/config.h"
#include "platform/paths.h"
#include "ui/base/app_gui_helper.h"

namespace zelv::test {

class TScreenShots {
public:
  TScreenShots()
      : folder_(platform::GetEnv("ZELV_SHOT_DIR")),
        mode_(platform::GetEnv("ZELV_SHOT_COLORMODE") == "dark" ? "dark" : "light"),
        large_(platform::GetEnv("ZELV_SHOT_SIZE") == "large") {}

  bool Wanted() const { return !folder_.empty(); }
  bool Large() const { return large_; }
  QSize WindowSize() const { return large_ ? QSize(1920, 1080) : QSize(1024, 700); }

  // The chosen appearance, for the windows made from now on.
  void ApplyAppearance() const {
    Config.ColorMode = mode_;
    TAppGuiHelper::SetAppearance(mode_ == "dark" ? TAppearance::ForceDark : TAppearance::ForceLight);
    TAppGuiHelper::InitThemeColors();
    TAppGuiHelper::ApplyPalette(*qApp);
  }

  // Shows the window at the chosen size in the screen's corner and waits until the window
  // manager has made it the active window: keys typed before that would go nowhere.
  void Place(QWidget* window) const {
    window->resize(WindowSize());
    window->move(0, 0);
    window->show();
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window);
  }

  // Lets the window paint, then saves the screen round it and any popup or dialog over it.
  void Take(QWidget* window, const std::string& name) const {
    for (int round = 0; round < 5; ++round) {
      QApplication::processEvents();
      QTest::qWait(60);
    }
    QRect area = window->frameGeometry();
    for (QWidget* over : {QApplication::activePopupWidget(), QApplication::activeModalWidget(), QApplication::activeWindow()})
      if (over && over->isVisible()) area = area.united(over->frameGeometry());
    QScreen* screen = QGuiApplication::primaryScreen();
    area = area.intersected(screen->geometry());
    const std::string file = folder_ + "/" + name + "-" + mode_ + (large_ ? "-large" : "") + ".png";
    screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(QString::fromStdString(file));
  }

private:
  std::string folder_;
  std::string mode_;
  bool large_;
};

}  // namespace zelv::test
