// The lines and frames that set parts of a window apart (lists', panels' and groups' frames,
// separator lines, the splitters' grips) stand out from what they stand on: 3:1 in both
// appearances, measured on the windows as they are drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "shown_window_fixture.h"
#include "test_support.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/focus_frame.h"
#include "ui/batch/progress_window.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/dialogs/undo_batch_form.h"
#include "ui/main/main_window.h"

namespace zelv {
namespace {

// Runs in the light (false) and the dark (true) appearance.
class SeparatorContrastTest : public test::TShownWindowFixture, public testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    TAppGuiHelper::SetAppearance(GetParam() ? TAppearance::ForceDark : TAppearance::ForceLight);
    TAppGuiHelper::InitThemeColors();
    TAppGuiHelper::ApplyPalette(*qApp);
    ShowWindow();
  }
  void TearDown() override {
    TShownWindowFixture::TearDown();
    TAppGuiHelper::SetAppearance(TAppearance::ForceLight);
    TAppGuiHelper::InitThemeColors();
    TAppGuiHelper::ApplyPalette(*qApp);
  }

  // Every visible line or frame of the window that draws one, with the contrast of its most
  // visible pixel against the background it stands on; the ones under 3:1 are listed.
  static std::vector<std::string> FaintLines(QWidget* top, int* counted) {
    QApplication::processEvents();
    const QImage shot = top->grab().toImage();
    std::vector<std::string> faint;
    for (QWidget* widget : top->findChildren<QWidget*>()) {
      if (!widget->isVisibleTo(top) || widget->visibleRegion().isEmpty()) continue;
      auto* frame = qobject_cast<QFrame*>(widget);
      const bool handle = qobject_cast<QSplitterHandle*>(widget) != nullptr;
      const bool group = qobject_cast<QGroupBox*>(widget) != nullptr;
      if (!handle && !group && (!frame || frame->frameShape() == QFrame::NoFrame || frame->lineWidth() == 0)) continue;
      const QRect at(widget->mapTo(top, QPoint()), widget->size());
      QWidget* under = widget->parentWidget();
      const QColor background = under->palette().color(under->backgroundRole());
      double best = 1;
      const auto look = [&](int x, int y) {
        if (shot.rect().contains(x, y)) best = std::max(best, ContrastRatio(shot.pixelColor(x, y), background));
      };
      if (handle) {
        // The grip in the handle's middle.
        for (int dx = -6; dx <= 6; ++dx)
          for (int dy = -10; dy <= 10; ++dy) look(at.center().x() + dx, at.center().y() + dy);
      } else if (group) {
        // The frame's left edge, below the title.
        for (int d = 0; d < 3; ++d) look(at.left() + d, at.top() + at.height() * 2 / 3);
      } else {
        // A line across its middle, a frame on its left and top edges.
        for (int d = 0; d < 3; ++d) {
          look(at.left() + d, at.center().y());
          look(at.center().x(), at.top() + d);
        }
      }
      ++*counted;
      if (best < 3.0)
        faint.push_back(std::string(widget->metaObject()->className()) + " " + widget->objectName().toStdString() +
                        " on " + background.name().toStdString() + ": " + std::to_string(best));
    }
    return faint;
  }
};

TEST_P(SeparatorContrastTest, EveryLineAndFrameOfTheWindowsReachesThreeToOne) {
  // A method open in its panel, the item details beside the list, and a real batch behind us,
  // so that the undo window has a job to show.
  const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_x"}, {"applyto", "name"}};
  window->AddMethodOfClass("newname", true, &settings);
  window->ItemGrid()->setCurrentIndex(window->ItemGrid()->model()->index(0, 1));
  window->OnShowFocusedItem(spFileInfo);
  Config.AddFilesAfterBatch = afbNone;
  Config.SkipPreRenaming = true;
  window->RunBatch(false);
  if (Progress) Progress->btnOKClick();
  struct Case {
    const char* name;
    std::function<QWidget*()> open;  // the window, shown
    std::function<void()> close;
  };
  std::unique_ptr<QWidget> owned;
  const Case cases[] = {
      {"main window", [&] { return static_cast<QWidget*>(window.get()); }, [] {}},
      {"undo window",
       [&] {
         owned = std::make_unique<TUndoBatchForm>(window.get());
         owned->show();
         return owned.get();
       },
       [&] { owned.reset(); }},
      {"settings",
       [&] {
         TSettingsHost host;
         owned = std::make_unique<TSettings>(window.get(), host);
         owned->show();
         return owned.get();
       },
       [&] { owned.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* shown = c.open();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    int counted = 0;
    const std::vector<std::string> faint = FaintLines(shown, &counted);
    EXPECT_GT(counted, 0) << "no line or frame was found";
    for (const std::string& line : faint) ADD_FAILURE() << line;
    c.close();
  }
}

INSTANTIATE_TEST_SUITE_P(Appearances, SeparatorContrastTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace zelv
