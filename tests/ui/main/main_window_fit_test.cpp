// The main window on a small screen: a 1,024 x 700 window (a small laptop, or half of a wide
// screen) holds the methods, the list and the result of a batch, every bar giving way rather
// than setting the window's minimum width.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QToolButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QSplitter>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "batch/batch_project.h"
#include "batch/name_collision_rules.h"
#include "core/config.h"
#include "core/json_file.h"
#include "methods/method_catalogue.h"
#include "platform/process.h"
#include "items/batch_list.h"
#include "main_window_fixture.h"
#include "test_support.h"
#include "ui/batch/batch_result_frame.h"
#include "ui/batch/progress_window.h"
#include "ui/main/main_window.h"
#include "ui/methods/method_frame.h"
#include "ui/methods/method_header_frame.h"
#include "ui/methods/method_ui.h"

namespace zelv {
namespace {

// The widgets that ask for more width than limit, the deepest first: where a too-wide minimum
// comes from.
std::string WideWidgets(QWidget* root, int limit) {
  std::ostringstream out;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(root)) continue;
    const int wanted = std::max(widget->minimumSizeHint().width(), widget->minimumWidth());
    if (wanted <= limit) continue;
    out << widget->metaObject()->className() << " " << widget->objectName().toStdString() << " " << wanted << "\n";
  }
  return out.str();
}

// Whether a widget can be brought into view: inside the window, or inside a scroll area that can
// scroll to it.
bool Reachable(QWidget* widget, QWidget* window) {
  for (QWidget* parent = widget->parentWidget(); parent && parent != window; parent = parent->parentWidget())
    if (auto* scroller = qobject_cast<QScrollArea*>(parent)) {
      // A scroll area shows each child once scrolled to it.
      return widget->isVisibleTo(window) && scroller->isVisibleTo(window) && scroller->width() > 0 &&
             scroller->height() > 0 && widget->mapTo(scroller->widget(), QPoint()).x() + widget->width() <= scroller->widget()->width();
    }
  const QRect inWindow(widget->mapTo(window, QPoint()), widget->size());
  return widget->isVisibleTo(window) && window->rect().contains(inWindow);
}

class MainWindowFitTest : public test::TMainWindowFixture {
protected:
  void TearDown() override {
    TProgress::SetExecHookForTesting(nullptr);
    FreeProgress();
    window.reset();
    TMainWindowFixture::TearDown();
  }
  // The window with four methods, a few files and the result frame of a real batch on them.
  void OpenWithMethodsAndAResult(const test::TempDir& dir) {
    Config.AddFilesAfterBatch = afbNone;
    window = std::make_unique<TZelvMain>();
    const TJSONObject methods[] = {
        {{"methodname", "newname"}, {"mask", "<Name>_<Inc Nr:001>"}, {"applyto", "name"}},
        {{"methodname", "replace"}, {"replace", "a very long text to find in every name"}, {"replacewith", "b"}},
        {{"methodname", "add"}, {"add", "-holiday-2026"}, {"position", "-1"}},
        {{"methodname", "trim"}, {"characters", " _-"}},
    };
    for (const auto& settings : methods)
      window->AddMethodOfClass(settings.at("methodname").get<std::string>(), true, &settings);
    std::vector<std::string> files;
    for (const char* name : {"Beach day one.jpg", "Été à la mer.jpg", "notes.txt"}) {
      files.push_back(dir / name);
      test::WriteFile(files.back(), "x");
    }
    window->AddFiles(files, 0);
    window->show();
    window->RunBatch(false);
    if (Progress) Progress->btnOKClick();
    QApplication::processEvents();
  }

  std::unique_ptr<TZelvMain> window;
};

TEST_F(MainWindowFitTest, A1024By700WindowHoldsMethodsListAndResult) {
  for (const char* sizing : {"normal", "compact", "supercompact"}) {
    SCOPED_TRACE(sizing);
    Config.SetMenuSizing(sizing);
    Config.Save();  // the window reads the settings again
    test::TempDir dir;
    OpenWithMethodsAndAResult(dir);
    ASSERT_NE(window->BatchResultFrame(), nullptr);
    EXPECT_FALSE(window->LastResultPanel()->isHidden());
    window->resize(1024, 700);
    QApplication::processEvents();
    EXPECT_LE(window->minimumSizeHint().width(), 1024) << WideWidgets(window.get(), 250);
    EXPECT_LE(window->minimumWidth(), 1024);
    EXPECT_EQ(window->size(), QSize(1024, 700)) << WideWidgets(window.get(), 1024);
    // The frame itself shows, with room for its rows, not only its empty panel.
    EXPECT_TRUE(window->BatchResultFrame()->isVisibleTo(window.get()));
    EXPECT_GE(window->LastResultPanel()->height(), window->BatchResultFrame()->minimumSizeHint().height());
    // Every big button can be reached: on the window or by scrolling its bar.
    int buttons = 0;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
      if (!button->isVisibleTo(window.get()) || button->objectName().isEmpty()) continue;
      ++buttons;
      EXPECT_TRUE(Reachable(button, window.get())) << button->objectName().toStdString();
    }
    EXPECT_GT(buttons, 10);
    // The splitter between the methods and the list moves both ways.
    auto* splitter = window->findChild<QSplitter*>("MainSplitter");
    ASSERT_NE(splitter, nullptr);
    const QList<int> before = splitter->sizes();
    ASSERT_EQ(before.size(), 3);
    for (const int delta : {-100, 100}) {
      splitter->setSizes({before[0] + delta, before[1] - delta, before[2]});
      QApplication::processEvents();
      EXPECT_EQ(splitter->sizes()[0], before[0] + delta) << delta;
    }
    FreeProgress();
    window.reset();
  }
}

// The first window, and a window stored on a larger screen, fit the available area of the
// screen they open on, title bar included; a stored place that fits is kept. The test runs in a
// second copy of this program whose offscreen screen is 1,024 x 700 pixels.
TEST_F(MainWindowFitTest, TheFirstWindowAndAStoredLargerOneFitTheScreen) {
  if (!std::getenv("ZELV_SMALL_SCREEN_RUN")) {
    test::TempDir dir;
    test::WriteFile(dir / "screen.json",
                    R"({"screens":[{"name":"small","x":0,"y":0,"width":1024,"height":700,)"
                    R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + dir / "screen.json").c_str(), 1);
    setenv("ZELV_SMALL_SCREEN_RUN", "1", 1);
    platform::TProcessRequest child;
    child.Executable = "/proc/self/exe";
    child.Arguments = {"--gtest_filter=MainWindowFitTest.TheFirstWindowAndAStoredLargerOneFitTheScreen"};
    child.TimeoutMs = 120000;
    const platform::TProcessResult result = platform::RunProcess(child);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("ZELV_SMALL_SCREEN_RUN");
    EXPECT_TRUE(result.Succeeded()) << result.Output << result.Error;
    EXPECT_NE(result.Output.find("[  PASSED  ] 1 test"), std::string::npos) << result.Output;
    return;
  }
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(work.size(), QSize(1024, 700));
  struct Case { const char* what; bool stored; int left, top, width, height; bool keepsPlace; };
  const Case cases[] = {
      {"a fresh home", false, 0, 0, 0, 0, false},
      {"stored on a larger screen", true, 40, 30, 1600, 1000, false},
      {"stored far off", true, 3000, 2000, 900, 700, false},
      {"stored and fitting", true, work.left() + 10, work.top() + 40, 500, 400, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Config.SetDefaults();
    if (c.stored) {
      TWindowSize& size = Config.GetWindowSize("ZelvMain");
      size.Left = c.left;
      size.Top = c.top;
      size.Width = c.width;
      size.Height = c.height;
    }
    Config.Save();
    window = std::make_unique<TZelvMain>();
    ASSERT_EQ(window->objectName(), "ZelvMain");
    const int titleBar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const QRect frame = window->frameGeometry().adjusted(0, -titleBar, 0, 0);
    EXPECT_LE(frame.width(), work.width()) << WideWidgets(window.get(), work.width());
    EXPECT_LE(frame.height(), work.height());
    if (!window->testAttribute(Qt::WA_Moved)) continue;  // placed by the system, which keeps it on screen
    EXPECT_TRUE(work.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    if (c.keepsPlace) {
      EXPECT_EQ(window->geometry().topLeft(), QPoint(c.left, c.top));
    }
    window.reset();
  }
}

// The side of the window that holds the methods and the other panels, at 1,024 x 700: a shown
// window of that size with nothing else on it.
class PanelFitTest : public MainWindowFitTest {
protected:
  void OpenSmall() {
    window = std::make_unique<TZelvMain>();
    window->show();
    window->resize(1024, 700);
    Settle();
  }
  static void Settle() {
    for (int round = 0; round < 3; ++round) QApplication::processEvents();
  }
  QScrollArea* MethodPanel() { return window->findChild<QScrollArea*>("pnlMethods"); }
};

// Every method's editor, opened in the method panel, is no wider than the panel: nothing of it
// hides behind a sideways scroll bar.
TEST_F(PanelFitTest, EveryMethodEditorFitsThePanelsWidth) {
  OpenSmall();
  QScrollArea* panel = MethodPanel();
  ASSERT_NE(panel, nullptr);
  int editors = 0;
  for (const TMethodIndexEntry& kind : GetMethodIndex()) {
    if (kind.IsSeparator() || !HasMethodFrame(kind.Id)) continue;
    SCOPED_TRACE(kind.Id);
    const int index = window->AddMethodOfClass(kind.Id, true, nullptr);
    Settle();
    ++editors;
    const TMethodUI& entry = window->MethodList().Items(index);
    const int room = panel->viewport()->width();
    EXPECT_LE(entry.Frame->minimumSizeHint().width(), room) << WideWidgets(entry.Frame, room);
    EXPECT_EQ(panel->horizontalScrollBar()->maximum(), 0);
  }
  EXPECT_EQ(editors, 14);
}

// An open New Name editor is as high as its parts: no empty band below "Apply to", and the title
// of the method after it stays in view.
TEST_F(PanelFitTest, AnOpenNewNameEditorLeavesTheNextMethodInView) {
  OpenSmall();
  window->AddMethodOfClass("newname", true, nullptr);
  window->AddMethodOfClass("replace", false, nullptr);
  Settle();
  ASSERT_EQ(window->MethodList().Count(), 2);
  const TMethodUI& name = window->MethodList().Items(0);
  const TMethodUI& next = window->MethodList().Items(1);
  ASSERT_TRUE(name.Frame->isVisible());
  QWidget* bottomRow = name.Frame->findChild<QComboBox*>("cbApplyTo")->parentWidget();
  EXPECT_LE(name.Frame->height() - bottomRow->geometry().bottom(), 12);
  QScrollArea* panel = MethodPanel();
  const int nextBottom = next.Header->mapTo(panel->viewport(), QPoint(0, next.Header->height())).y();
  EXPECT_LE(nextBottom, panel->viewport()->height());
}

// The project bar holds every rule caption without a scroll bar: its buttons wrap.
TEST_F(PanelFitTest, TheProjectBarShowsEveryButtonWhateverTheRuleCaption) {
  OpenSmall();
  TBatchProject& project = window->Project();
  ASSERT_NE(project.RuleManager, nullptr);
  const auto& rules = project.RuleManager->Rules;
  for (size_t row = 0; row < rules.size(); ++row) {
    project.SetNameCollisionRule(project.RuleManager->CreateRule(static_cast<int32_t>(row)));
    window->UpdateProjectBar();
    for (const int width : {1024, 700}) {
      SCOPED_TRACE(rules[row].Caption + " at " + std::to_string(width));
      window->resize(width, 700);
      Settle();
      auto* bar = window->findChild<QWidget*>("pnlProjectSettings");
      ASSERT_NE(bar, nullptr);
      for (QAbstractButton* button : bar->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(window.get())) continue;
        const QRect shown(button->mapTo(window.get(), QPoint()), button->size());
        EXPECT_TRUE(window->rect().contains(shown)) << button->objectName().toStdString();
        EXPECT_EQ(button->visibleRegion().boundingRect().size(), button->size()) << button->objectName().toStdString();
      }
    }
  }
}

// The folder panel's commands all show on the panel, on more rows when it is narrow.
TEST_F(PanelFitTest, TheFolderPanelShowsAllItsCommands) {
  OpenSmall();
  window->ShowSidePanel(spFolders);
  Settle();
  for (const char* name : {"mniFolderPanelAddSelected", "mniFolderPanelShowFiles", "mniFolderPanelRefresh",
                           "mniFolderPanelShowFav"}) {
    SCOPED_TRACE(name);
    QToolButton* button = nullptr;
    for (QToolButton* candidate : window->findChildren<QToolButton*>())
      if (candidate->defaultAction() && candidate->defaultAction()->objectName() == name) button = candidate;
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->visibleRegion().boundingRect().size(), button->size());
  }
}

// The command palette opens its list right under (or, at the bottom of the window, right above)
// its field, ending at the field's right edge, as wide as the field where the field could widen to
// its full 500 pixels and that wide otherwise; widening the field keeps the batch bar on one row.
TEST_F(PanelFitTest, ThePaletteListOpensAtItsFieldAndTheBarKeepsItsRow) {
  for (const QSize size : {QSize(1024, 700), QSize(1600, 1000)}) {
    SCOPED_TRACE(size.width());
    window = std::make_unique<TZelvMain>();
    window->show();
    window->resize(size);
    Settle();
    QWidget* bar = window->findChild<QWidget*>("pnlBatch");
    ASSERT_NE(bar, nullptr);
    const int barHeight = bar->height();
    QLineEdit* field = window->CommandPaletteField();
    window->activateWindow();
    field->setFocus(Qt::OtherFocusReason);
    window->edtCommandPaletteEnter();
    window->edtCommandPaletteKeyDown(Qt::Key_Down);  // the list opens on Down
    Settle();
    QListWidget* list = window->CommandPaletteList();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(bar->height(), barHeight);
    const QRect at(field->mapTo(window.get(), QPoint()), field->size());
    EXPECT_EQ(list->geometry().right(), at.right());
    EXPECT_EQ(list->width(), std::max(at.width(), 500));
    if (size.width() > 1500) {
      EXPECT_EQ(field->width(), 500);
    }
    EXPECT_TRUE(list->geometry().top() == at.bottom() + 3 || list->geometry().bottom() == at.top() - 3)
        << list->geometry().top() << " " << list->geometry().bottom() << " field " << at.top() << "-" << at.bottom();
    EXPECT_TRUE(window->rect().contains(list->geometry()));
    window.reset();
  }
}

}  // namespace
}  // namespace zelv
