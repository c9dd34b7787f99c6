#include "ui/base/focus_order.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>
#include <memory>

namespace zelv {
namespace {

QPushButton* Button(QWidget* parent, const char* name) {
  auto* button = new QPushButton(name, parent);
  button->setObjectName(name);
  return button;
}

std::vector<std::string> Names(const std::vector<QWidget*>& widgets) {
  std::vector<std::string> names;
  for (const QWidget* widget : widgets) names.push_back(widget->objectName().toStdString());
  return names;
}

// A window made out of order: the right-hand group of the bottom bar first, a panel beside the
// list made after the list, a row of three put into the layout in another order than made.
class ReadingOrderTest : public testing::Test {
protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    auto* outer = new QHBoxLayout(window.get());
    auto* right = new QWidget(window.get());
    auto* rightLayout = new QVBoxLayout(right);
    auto* left = new QWidget(window.get());
    auto* leftLayout = new QVBoxLayout(left);
    outer->addWidget(left);
    outer->addWidget(right, 1);

    // The right side: a row of three, a grid, a bottom bar whose run group was made first.
    auto* row = new QWidget(right);
    auto* rowLayout = new QHBoxLayout(row);
    QPushButton* c = Button(row, "c");
    QPushButton* a = Button(row, "a");
    QPushButton* b = Button(row, "b");
    rowLayout->addWidget(a);
    rowLayout->addWidget(b);
    rowLayout->addWidget(c);
    grid = new QTableView(right);
    grid->setObjectName("grid");
    auto* model = new QStandardItemModel(3, 3, grid);
    grid->setModel(model);
    auto* bar = new QWidget(right);
    auto* barLayout = new QHBoxLayout(bar);
    auto* run = new QWidget(bar);
    auto* runLayout = new QHBoxLayout(run);
    QPushButton* start = Button(run, "start");
    QPushButton* autoTest = Button(run, "auto");
    runLayout->addWidget(autoTest);
    runLayout->addWidget(start);
    auto* mode = new QWidget(bar);
    auto* modeLayout = new QHBoxLayout(mode);
    auto* count = new QSpinBox(mode);
    count->setObjectName("count");
    modeLayout->addWidget(Button(mode, "files"));
    modeLayout->addWidget(count);
    barLayout->addWidget(mode);
    barLayout->addWidget(run);
    Button(bar, "hidden")->hide();
    auto* off = Button(bar, "off");
    off->setEnabled(false);
    barLayout->addWidget(off);
    rightLayout->addWidget(row);
    rightLayout->addWidget(grid, 1);
    rightLayout->addWidget(bar);

    // The left side: a field and a text editor, made bottom first.
    editor = new QPlainTextEdit(left);
    editor->setObjectName("editor");
    auto* field = new QLineEdit(left);
    field->setObjectName("field");
    leftLayout->addWidget(field);
    leftLayout->addWidget(editor);

    window->resize(600, 400);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  std::unique_ptr<QWidget> window;
  QTableView* grid = nullptr;
  QPlainTextEdit* editor = nullptr;
};

TEST_F(ReadingOrderTest, PanelsThenRowsThenLeftToRightWithEachCompoundControlOnce) {
  const std::vector<QWidget*> stops = ReadingOrder(window.get());
  std::vector<std::string> names = Names(stops);
  // The spin box's stop is its edit, which has no name of its own.
  for (size_t i = 0; i < stops.size(); ++i)
    if (stops[i]->parentWidget() && stops[i]->parentWidget()->objectName() == "count") names[i] = "count";
  EXPECT_EQ(names, (std::vector<std::string>{"field", "editor", "a", "b", "c", "grid", "files", "count", "auto",
                                             "start"}));
}

TEST_F(ReadingOrderTest, TabComesRoundAndACellEditorCountsAsItsGrid) {
  QWidget* start = window->findChild<QWidget*>("start");
  EXPECT_EQ(NextInReadingOrder(window.get(), start, true)->objectName(), "field");
  EXPECT_EQ(NextInReadingOrder(window.get(), window->findChild<QWidget*>("field"), false), start);
  // From inside the grid (an open cell editor) the next stop is the one after the grid.
  grid->setFocus();
  grid->edit(grid->model()->index(1, 1));
  QApplication::processEvents();
  QWidget* cellEditor = QApplication::focusWidget();
  ASSERT_NE(cellEditor, grid);
  ASSERT_TRUE(grid->isAncestorOf(cellEditor));
  EXPECT_EQ(NextInReadingOrder(window.get(), cellEditor, true)->objectName(), "files");
  EXPECT_EQ(NextInReadingOrder(window.get(), cellEditor, false)->objectName(), "c");
  // Moving gives the focus and says so.
  EXPECT_TRUE(MoveFocusInReadingOrder(window.get(), true));
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "files");
}

// Installed for the program, Tab reads any of its windows so; Ctrl+Tab leaves a grid whose
// plain Tab walks its cells, and Ctrl+Shift+Tab leaves it backwards.
TEST_F(ReadingOrderTest, InstalledTabKeysReadTheWindowAndLeaveAGridWithCtrl) {
  InstallReadingOrderTab();
  InstallReadingOrderTab();  // once is enough: a second call adds nothing
  const auto press = [](int key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
    QApplication::processEvents();
    return QApplication::focusWidget()->objectName().toStdString();
  };
  window->findChild<QWidget*>("auto")->setFocus();
  EXPECT_EQ(press(Qt::Key_Tab, Qt::NoModifier), "start");
  EXPECT_EQ(press(Qt::Key_Tab, Qt::NoModifier), "field");
  EXPECT_EQ(press(Qt::Key_Backtab, Qt::ShiftModifier), "start");
  grid->setFocus();
  grid->setCurrentIndex(grid->model()->index(0, 0));
  EXPECT_EQ(press(Qt::Key_Tab, Qt::NoModifier), "grid");
  EXPECT_EQ(grid->currentIndex().column(), 1);
  EXPECT_EQ(press(Qt::Key_Tab, Qt::ControlModifier), "files");
  // Back in by plain Shift+Tab, out the other way by Ctrl+Shift+Tab.
  EXPECT_EQ(press(Qt::Key_Backtab, Qt::ShiftModifier), "grid");
  EXPECT_EQ(press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier), "c");
}

// Ctrl+Tab away from a control that keeps plain Tab stays the page switch of a tabbed window.
TEST(ReadingOrderTabTest, CtrlTabStillTurnsThePagesOfATabbedWindow) {
  InstallReadingOrderTab();
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* pages = new QTabWidget(&window);
  layout->addWidget(pages);
  auto* first = new QPushButton("first");
  pages->addTab(first, "One");
  pages->addTab(new QPushButton("second"), "Two");
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  first->setFocus();
  QTest::keyClick(first, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(pages->currentIndex(), 1);
}

TEST(KeepsTabKeyTest, EditorsAndGridsThatMoveBetweenCellsKeepPlainTab) {
  QWidget window;
  auto* grid = new QTableView(&window);
  auto* rows = new QTableView(&window);
  rows->setTabKeyNavigation(false);
  auto* readOnlyGrid = new QTableView(&window);
  readOnlyGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* text = new QPlainTextEdit(&window);
  auto* tabbing = new QPlainTextEdit(&window);
  tabbing->setTabChangesFocus(true);
  auto* readOnly = new QPlainTextEdit(&window);
  readOnly->setReadOnly(true);
  auto* script = new QsciScintilla(&window);
  auto* field = new QLineEdit(&window);
  auto* cellEditor = new QLineEdit(grid->viewport());
  struct TCase {
    const char* name;
    QWidget* widget;
    bool keeps;
  } cases[] = {{"grid", grid, true},         {"rows", rows, false},          {"read-only grid", readOnlyGrid, false},
               {"text", text, true},
               {"tabbing", tabbing, false},  {"read-only", readOnly, false}, {"script", script, true},
               {"script view", script->viewport(), true}, {"field", field, false}, {"cell editor", cellEditor, true},
               {"window", &window, false}};
  for (const TCase& c : cases) EXPECT_EQ(KeepsTabKey(c.widget), c.keeps) << c.name;
}

}  // namespace
}  // namespace zelv
