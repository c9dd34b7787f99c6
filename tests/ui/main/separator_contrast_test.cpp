// The lines and frames that set parts of a window apart (lists', panels' and groups' frames,
// separator lines, the splitters' grips) and the borders that show where a field is (text
// fields, spin boxes, drop-down lists) stand out from what they stand on: 3:1 in both
// appearances, measured on the windows as they are drawn.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "screen_shots.h"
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

  // A text field, a spin box or a drop-down list that draws its own border (a field inside a spin
  // box or a drop-down list has none of its own).
  static bool IsFramedField(QWidget* widget) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
      return edit->hasFrame() && !qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) &&
             !qobject_cast<QComboBox*>(edit->parentWidget());
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return spin->hasFrame();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->hasFrame();
    return false;
  }

  // Every visible line or frame of the window that draws one, with the contrast of its most
  // visible pixel against the background it stands on; the ones under 3:1 are listed.
  static std::vector<std::string> FaintLines(QWidget* top, int* counted, int* fields) {
    QApplication::processEvents();
    const QImage shot = top->grab().toImage();
    std::vector<std::string> faint;
    for (QWidget* widget : top->findChildren<QWidget*>()) {
      if (!widget->isVisibleTo(top) || widget->visibleRegion().isEmpty()) continue;
      auto* frame = qobject_cast<QFrame*>(widget);
      const bool handle = qobject_cast<QSplitterHandle*>(widget) != nullptr;
      const bool group = qobject_cast<QGroupBox*>(widget) != nullptr;
      const bool field = IsFramedField(widget) && !widget->hasFocus();  // the focused one is highlighted
      if (!handle && !group && !field && (!frame || frame->frameShape() == QFrame::NoFrame || frame->lineWidth() == 0))
        continue;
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
      } else if (field) {
        // The border's left and top edges, away from the rounded corners.
        for (int d = 0; d < 3; ++d) {
          look(at.left() + d, at.center().y());
          look(at.left() + at.width() / 4, at.top() + d);
        }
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
      if (field) ++*fields;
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
    bool hasFields;
    std::function<QWidget*()> open;  // the window, shown
    std::function<void()> close;
  };
  std::unique_ptr<QWidget> owned;
  const Case cases[] = {
      {"main window", true, [&] { return static_cast<QWidget*>(window.get()); }, [] {}},
      {"undo window", false,
       [&] {
         owned = std::make_unique<TUndoBatchForm>(window.get());
         owned->show();
         return owned.get();
       },
       [&] { owned.reset(); }},
      {"settings", true,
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
    int counted = 0, fields = 0;
    // Every page of a window with pages (the settings): each shows fields of its own.
    auto* pages = shown->findChild<QTabWidget*>("pcSettings");
    const int pageCount = pages ? pages->count() : 1;
    for (int page = 0; page < pageCount; ++page) {
      if (pages) pages->setCurrentIndex(page);
      for (const std::string& line : FaintLines(shown, &counted, &fields))
        ADD_FAILURE() << (pages ? pages->tabText(page).toStdString() + ": " : std::string()) << line;
    }
    EXPECT_GT(counted, 0) << "no line or frame was found";
    if (c.hasFields) {
      EXPECT_GT(fields, 0) << "no field was found";
    }
    c.close();
  }
}

TEST_P(SeparatorContrastTest, EveryKindOfFieldReachesThreeToOneAndTheFocusedOneStandsApart) {
  // One field of each kind, two text fields so that one can hold the focus beside the other; a
  // button holds the focus while all of them are measured.
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  auto* button = new QPushButton(QStringLiteral("OK"), &form);
  layout->addWidget(button);
  auto* focused = new QLineEdit(&form);
  auto* other = new QLineEdit(&form);
  auto* editableList = new QComboBox(&form);
  editableList->setEditable(true);
  layout->addWidget(focused);
  layout->addWidget(other);
  layout->addWidget(new QSpinBox(&form));
  layout->addWidget(editableList);
  layout->addWidget(new QComboBox(&form));
  layout->addWidget(new QPlainTextEdit(&form));
  form.resize(300, 400);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  button->setFocus();
  int counted = 0, fields = 0;
  for (const std::string& line : FaintLines(&form, &counted, &fields)) ADD_FAILURE() << line;
  EXPECT_EQ(fields, 5);
  EXPECT_EQ(counted, 6);

  // The focused field keeps the style's highlighted border: its edge is not the others' colour.
  form.activateWindow();
  focused->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  ASSERT_TRUE(focused->hasFocus());
  const QImage shot = form.grab().toImage();
  const auto edge = [&](QWidget* field) {
    return shot.pixelColor(field->mapTo(&form, QPoint(0, field->height() / 2)));
  };
  EXPECT_NE(edge(focused).name().toStdString(), edge(other).name().toStdString());
  EXPECT_EQ(edge(other).name().toStdString(), ThemeColorGroupLine.name().toStdString());
}

INSTANTIATE_TEST_SUITE_P(Appearances, SeparatorContrastTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

class FieldPictureTest : public test::TShownWindowFixture {};

// Not a check: with ZELV_SHOT_DIR set (see screen_shots.h), the fields' borders as drawn: the main
// window with a method open, and the settings over it.
TEST_F(FieldPictureTest, MethodAndSettingsPicture) {
  const test::TScreenShots shots;
  if (!shots.Wanted()) GTEST_SKIP() << "ZELV_SHOT_DIR not set";
  shots.ApplyAppearance();
  ShowWindow();
  shots.Place(window.get());
  const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_x"}, {"applyto", "name"}};
  window->AddMethodOfClass("newname", true, &settings);
  shots.Take(window.get(), "fields-method");
  TSettingsHost host;
  TSettings dialog(window.get(), host);
  dialog.show();
  dialog.activateWindow();
  (void)QTest::qWaitForWindowActive(&dialog);
  shots.Take(window.get(), "fields-settings");
}

}  // namespace
}  // namespace zelv
