// One frame shows where the keyboard is, on every kind of control and in both appearances, in a
// colour that stands out from what is around it.
#include "ui/base/focus_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <string>

#include "ui/base/app_gui_helper.h"

namespace zelv {
namespace {

TEST(ContrastRatioTest, FollowsTheRelativeLuminanceOfBothColours) {
  EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(QColor(0x80, 0x80, 0x80), QColor(0x80, 0x80, 0x80)), 1.0, 1e-9);
  // The grey that just passes 4.5:1 on white, either way round.
  EXPECT_NEAR(ContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
  EXPECT_NEAR(ContrastRatio(Qt::white, QColor(0x76, 0x76, 0x76)), 4.54, 0.01);
  // The old mark of a flat button in the dark appearance: a tint one could hardly see.
  EXPECT_LT(ContrastRatio(QColor(47, 63, 78), QColor(53, 53, 53)), 1.5);
}

// Runs in the light (false) and the dark (true) appearance.
class FocusFrameTest : public testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    app_ = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app_, nullptr);
    TAppGuiHelper::SetDarkMode(GetParam());
    TAppGuiHelper::ApplyPalette(*app_);
    InstallFocusFrame();
  }
  void TearDown() override {
    TAppGuiHelper::SetDarkMode(savedDark_);
    TAppGuiHelper::ApplyPalette(*app_);
    QApplication::setPalette(savedPalette_);
  }

  QApplication* app_ = nullptr;
  const bool savedDark_ = TAppGuiHelper::IsDarkMode();
  const QPalette savedPalette_ = QApplication::palette();
};

std::string Name(const QColor& color) { return color.name().toStdString(); }

TEST_P(FocusFrameTest, TheFrameStandsOutFromEveryBackgroundOfTheWindow) {
  const QColor frame = FocusFrameColor(GetParam());
  const QPalette palette = QApplication::palette();
  for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button}) {
    const QColor background = palette.color(role);
    EXPECT_GE(ContrastRatio(frame, background), 3.0) << Name(frame) << " on " << Name(background);
  }
  // The note panels (getting started, a new version) and the panel title bars.
  const QColor note = GetParam() ? QColor(60, 60, 40) : QColor(255, 255, 225);
  EXPECT_GE(ContrastRatio(frame, note), 3.0);
  EXPECT_GE(FocusFrameWidth(), 2);
}

// The lines that set groups apart (the list bar's groups, the palette's recent commands) are
// marks too: 3:1 on the window and on the lists, as the palette was 1.09:1 in the dark.
TEST_P(FocusFrameTest, LinesBetweenGroupsStandOutFromTheWindowAndTheLists) {
  TAppGuiHelper::SetAppearance(GetParam() ? TAppearance::ForceDark : TAppearance::ForceLight);
  TAppGuiHelper::InitThemeColors();
  TAppGuiHelper::ApplyPalette(*app_);
  const QPalette palette = QApplication::palette();
  for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase}) {
    const QColor background = palette.color(role);
    EXPECT_GE(ContrastRatio(ThemeColorGroupLine, background), 3.0)
        << Name(ThemeColorGroupLine) << " on " << Name(background);
  }
  TAppGuiHelper::SetAppearance(TAppearance::ForceLight);
  TAppGuiHelper::InitThemeColors();
}

// A flat tool button, a link, an empty list, a field and a check box each show the frame round
// their edge when Tab brings the focus, drawn in the frame's colour on the window's background.
TEST_P(FocusFrameTest, EveryKindOfControlShowsTheFrameWhenTheKeyboardBringsTheFocus) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(12);
  auto* button = new QToolButton(&window);
  button->setText("Export");
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::TabFocus);
  QLabel* link = CreateLinkLabel("1. Add or drop files/folders", "lblLink", &window);
  link->setFocusPolicy(Qt::TabFocus);
  auto* list = new QTableView(&window);
  list->setModel(new QStandardItemModel(0, 3, list));
  auto* field = new QLineEdit(&window);
  auto* check = new QCheckBox("Don't show this again", &window);
  for (QWidget* control : {static_cast<QWidget*>(button), static_cast<QWidget*>(link), static_cast<QWidget*>(list),
                           static_cast<QWidget*>(field), static_cast<QWidget*>(check)})
    layout->addWidget(control);
  window.resize(900, 160);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  const QColor frame = FocusFrameColor(GetParam());
  const int width = FocusFrameWidth();
  for (QWidget* control : {static_cast<QWidget*>(button), static_cast<QWidget*>(link), static_cast<QWidget*>(list),
                           static_cast<QWidget*>(field), static_cast<QWidget*>(check)}) {
    const std::string name = control->metaObject()->className();
    control->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(control->hasFocus()) << name;
    EXPECT_EQ(FocusFrameTarget(), control) << name;
    // A list lays out its scroll bars as it is first painted; the frame goes back above them.
    (void)window.grab();
    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    const QRect edge(control->mapTo(&window, QPoint(0, 0)), control->size());
    const int middleY = edge.center().y(), middleX = edge.center().x();
    // All four sides, the frame's whole width.
    for (int i = 0; i < width; ++i) {
      EXPECT_EQ(Name(shot.pixelColor(edge.left() + i, middleY)), Name(frame)) << name << " left";
      EXPECT_EQ(Name(shot.pixelColor(edge.right() - i, middleY)), Name(frame)) << name << " right";
      EXPECT_EQ(Name(shot.pixelColor(middleX, edge.top() + i)), Name(frame)) << name << " top";
      EXPECT_EQ(Name(shot.pixelColor(middleX, edge.bottom() - i)), Name(frame)) << name << " bottom";
    }
    // Against what is around it: the window just outside.
    const QColor around = shot.pixelColor(edge.left() - 2, middleY);
    EXPECT_GE(ContrastRatio(frame, around), 3.0) << name << ": " << Name(frame) << " on " << Name(around);
    // Nothing else carries the frame.
    const QRect others(field->mapTo(&window, QPoint(0, 0)), field->size());
    if (control != field) {
      EXPECT_NE(Name(shot.pixelColor(others.left(), others.center().y())), Name(frame)) << name;
    }
  }

  // A click leaves a button without the frame (the pointer shows where it is); a field one types
  // in shows it however it got the focus.
  field->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(FocusFrameTarget(), field);
  button->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(FocusFrameTarget(), nullptr);
  field->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(FocusFrameTarget(), field);
  // A control that goes takes its frame along; the next one gets a new frame.
  delete field;
  QApplication::processEvents();
  EXPECT_TRUE(FocusFrameTarget() == nullptr || FocusFrameTarget() == QApplication::focusWidget());
  list->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(FocusFrameTarget(), list);
}

INSTANTIATE_TEST_SUITE_P(Appearances, FocusFrameTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace zelv
