#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QCoreApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <filesystem>

#include "batch/batch_project.h"
#include "core/app_paths.h"
#include "core/config.h"
#include "items/batch_list.h"
#include "items/new_value_tally.h"
#include "main_window_fixture.h"
#include "methods/batch_method.h"
#include "methods/method_catalogue.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "script/script_engine.h"
#include "test_support.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/batch/pre_renaming_dialog.h"
#include "ui/batch/progress_window.h"
#include "ui/main/main_window.h"
#include "ui/methods/method_frame.h"
#include "ui/methods/method_header_frame.h"
#include "ui/methods/method_ui.h"

namespace zelv {
namespace {

using test::TempDir;

class MethodPanelTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    answer = TMsgAnswer::Yes;
    TMainWindowFixture::SetUp();
    QGuiApplication::clipboard()->clear();
    window = std::make_unique<TZelvMain>();
  }
  void TearDown() override {
    window.reset();
    TMainWindowFixture::TearDown();
  }

  // The add-method menu entry of a kind.
  QAction* AddAction(const std::string& caption) {
    for (QAction* action : window->AddMethodPopup()->actions())
      if (action->text().toStdString() == caption) return action;
    return nullptr;
  }
  void Add(const std::string& caption) {
    QAction* action = AddAction(caption);
    ASSERT_NE(action, nullptr) << caption;
    window->TBItem15Click(action);
  }
  TMethodList& List() { return window->MethodList(); }
  // The ids of the panel's entries, checked against the project's list.
  std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    EXPECT_EQ(static_cast<size_t>(List().Count()), window->Project().Methods.size());
    for (int i = 0; i < List().Count(); ++i) {
      EXPECT_EQ(List().Items(i).Method, window->Project().Methods[static_cast<size_t>(i)].get()) << i;
      ids.push_back(List().Items(i).Method->GetId());
    }
    return ids;
  }
  std::vector<bool> Expanded() {
    std::vector<bool> states;
    for (int i = 0; i < List().Count(); ++i) states.push_back(!List().Items(i).IsCollapsed());
    return states;
  }
  QAbstractButton* Button(const char* name) { return window->findChild<QAbstractButton*>(name); }
  // Sets a key of entry i's method through the method itself, as its frame would.
  void SetKey(int i, const char* key, const std::string& value) {
    TBatchMethod& method = *List().Items(i).Method;
    TJSONObject json = method.SaveToJSON();
    json[key] = value;
    method.LoadFromJSON(json);
  }
  std::string Key(int i, const char* key) {
    return List().Items(i).Method->SaveToJSON().value(key, std::string("<none>"));
  }

  // Lets the test timer run out (however slow the machine).
  void WaitForTimer() {
    while (window->StartBatchTimer()->isActive()) QTest::qWait(20);
    QCoreApplication::processEvents();
  }

  std::unique_ptr<TZelvMain> window;
};

TEST_F(MethodPanelTest, OffersTheKindsWithAnEditorInCatalogueOrderWithoutSeparators) {
  std::vector<std::string> expected;
  for (const TMethodIndexEntry& row : GetMethodIndex())
    if (!row.Caption.empty() && HasMethodFrame(row.Id)) expected.push_back(row.Caption);
  // Every kind the catalogue can make has its editor.
  size_t kinds = 0;
  for (const TMethodIndexEntry& row : GetMethodIndex())
    if (!row.Caption.empty() && CreateMethodById(row.Id)) ++kinds;
  EXPECT_EQ(expected.size(), kinds);
  EXPECT_GE(expected.size(), 13u);
  for (QMenu* menu : {window->AddMethodPopup(), window->PopupMethod()->findChild<QMenu*>("AddMethod1"),
                      window->PopupMethod()->findChild<QMenu*>("Changeto1")}) {
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> captions;
    for (QAction* action : menu->actions()) {
      EXPECT_FALSE(action->isSeparator());
      captions.push_back(action->text().toStdString());
    }
    EXPECT_EQ(captions, expected);
  }
  std::vector<std::string> buttons;
  for (QToolButton* button : window->MethodsAddBar()->findChildren<QToolButton*>())
    buttons.push_back(button->text().toStdString());
  EXPECT_EQ(buttons, expected);
}

TEST_F(MethodPanelTest, AddingInsertsAfterTheCurrentEntryAndOpensOnlyTheNewOne) {
  Add("Replace");
  Add("Add");
  EXPECT_EQ(Ids(), (std::vector<std::string>{"replace", "add"}));
  window->MethodTitleClick(List().Items(0));  // open the first one
  EXPECT_EQ(List().GetCurrentIndex(), 0);
  Add("Trim");
  EXPECT_EQ(Ids(), (std::vector<std::string>{"replace", "trim", "add"}));
  EXPECT_EQ(Expanded(), (std::vector<bool>{false, true, false}));
  // Headers are numbered by position.
  for (int i = 0; i < List().Count(); ++i)
    EXPECT_EQ(List().Items(i).Header->Title().rfind(std::to_string(i + 1) + ": ", 0), 0u) << i;
  // Closing the open entry leaves no current method; per-entry commands then do nothing.
  window->MethodTitleClick(List().Items(1));
  EXPECT_EQ(List().GetCurrentIndex(), -1);
  window->mniDeleteBatchMethodClick();
  window->mniDuplicateMethodClick();
  window->mniBatchMethodsTopClick();
  EXPECT_EQ(Ids(), (std::vector<std::string>{"replace", "trim", "add"}));
}

// However the open entry came to be (added, duplicated, changed to another kind, moved, or
// opened after a removal), its title bar shows, and so does its whole frame when it fits.
TEST_F(MethodPanelTest, TheOpenEntryShowsWithItsTitleFirst) {
  window->resize(1024, 700);
  window->show();
  QTest::qWait(20);
  auto* area = window->findChild<QScrollArea*>("pnlMethods");
  ASSERT_NE(area, nullptr);
  const auto check = [&](const char* step) {
    const int current = List().GetCurrentIndex();
    ASSERT_GE(current, 0) << step;
    const TMethodUI& entry = List().Items(current);
    const QRect view = area->viewport()->rect();
    const QRect title(entry.Header->mapTo(area->viewport(), QPoint(0, 0)), entry.Header->size());
    const QRect frame(entry.Panel->mapTo(area->viewport(), QPoint(0, 0)), entry.Panel->size());
    EXPECT_TRUE(view.contains(title)) << step << ": title " << title.y() << ".." << title.bottom() << " in 0.." << view.bottom();
    if (frame.height() <= view.height()) {
      EXPECT_TRUE(view.contains(frame)) << step << ": frame " << frame.y() << ".." << frame.bottom();
    }
  };
  for (const char* kind : {"New Name", "Replace", "New Name", "Script", "New Name", "Add"}) {
    Add(kind);
    check(kind);
    QCoreApplication::processEvents();
    check(kind);
  }
  window->mniDuplicateMethodClick();
  check("duplicate");
  window->MethodTitleClick(List().Items(3));  // the Script entry, taller than the list
  window->mniDuplicateMethodClick();
  check("duplicate of a tall entry");
  window->mniBatchMethodsTopClick();
  check("to the top");
  window->mniBatchMethodsBottomClick();
  check("to the bottom");
  window->mniDeleteBatchMethodClick();
  check("after a removal");
}

// A removal renumbers the titles that stay, each keeping its description or summary.
TEST_F(MethodPanelTest, TitlesKeepTheirTextsWhenAnotherEntryIsRemoved) {
  Config.MethodDescription = 1;  // always
  Add("New Name");
  List().Items(0).Frame->findChild<QLineEdit*>("edtNewName")->setText("<Name>_one");
  Add("Replace");
  List().Items(1).Method->Description = "strip dashes";
  Add("New Name");
  window->MethodTitleClick(List().Items(0));
  window->mniDeleteBatchMethodClick();
  ASSERT_EQ(List().Count(), 2);
  EXPECT_EQ(List().Items(0).Header->Title(), "1: Replace: strip dashes");
  window->MethodDeleteClick(List().Items(0));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(List().Count(), 1);
  EXPECT_EQ(List().Items(0).Header->Title(), "1: New Name: <Name>_one");
  Config.MethodDescription = 0;
}

TEST_F(MethodPanelTest, ASenderWithoutAMethodKindIsRefused) {
  QAction other("x", nullptr);
  try {
    window->TBItem15Click(&other);
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Cannot resolve batch method from UI component");
  }
  EXPECT_EQ(List().Count(), 0);
}

TEST_F(MethodPanelTest, DeletingOpensTheNeighbourAndTheEmptyListShowsTheHint) {
  Add("Replace");
  Add("Add");
  Add("Trim");
  window->mniDeleteBatchMethodClick();  // the last one is open
  EXPECT_EQ(Ids(), (std::vector<std::string>{"replace", "add"}));
  EXPECT_EQ(Expanded(), (std::vector<bool>{false, true}));
  window->MethodTitleClick(List().Items(0));
  window->mniDeleteBatchMethodClick();  // the first one
  EXPECT_EQ(Ids(), (std::vector<std::string>{"add"}));
  EXPECT_EQ(Expanded(), (std::vector<bool>{true}));
  // The header's own delete button, from inside its click.
  window->MethodDeleteClick(List().Items(0));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Ids().empty());
  EXPECT_FALSE(window->findChild<QWidget*>("pnlNoMethodsFound")->isHidden());
  for (const char* name : {"mniDeleteBatchMethod", "mniClearBatchMethods", "mniBatchMethodsUp", "mniBatchMethodsDown",
                           "mniBatchMethodsTop", "mniBatchMethodsBottom"})
    EXPECT_FALSE(Button(name)->isEnabled()) << name;
}

TEST_F(MethodPanelTest, ARemovedMethodsSettingsBecomeTheDefaultsOfItsKind) {
  struct TCase {
    uint8_t DefaultConfig;
    std::string Expected;
  };
  for (const TCase& c : {TCase{0, "abc"}, TCase{1, ""}}) {
    Config.MethodDefaultConfig = c.DefaultConfig;
    Add("Replace");
    SetKey(0, "replace", "abc");
    List().Items(0).Method->Description = "mine";
    window->mniDeleteBatchMethodClick();
    Add("Replace");
    EXPECT_EQ(Key(0, "replace"), c.Expected) << int(c.DefaultConfig);
    EXPECT_EQ(List().Items(0).Method->Description, "");
    window->mniDeleteBatchMethodClick();
  }
}

TEST_F(MethodPanelTest, TheOpenMethodsSettingsBecomeDefaultsWhenAnotherIsAdded) {
  Add("Swap");
  SetKey(0, "separator", "+");
  Add("Add");
  const TJSONObject* defaults = Config.GetMethodDefaults("swap");
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(defaults->value("separator", ""), "+");
}

TEST_F(MethodPanelTest, MovingKeepsPanelProjectAndHeadersInStep) {
  Add("Replace");
  Add("Add");
  Add("Trim");  // open: 2
  struct TStep {
    void (TZelvMain::*Command)();
    std::vector<std::string> Expected;
  };
  const std::vector<TStep> steps = {
      {&TZelvMain::mniBatchMethodsDownClick, {"replace", "add", "trim"}},  // the last: nothing
      {&TZelvMain::mniBatchMethodsUpClick, {"replace", "trim", "add"}},
      {&TZelvMain::mniBatchMethodsTopClick, {"trim", "replace", "add"}},
      {&TZelvMain::mniBatchMethodsUpClick, {"trim", "replace", "add"}},  // the first: nothing
      {&TZelvMain::mniBatchMethodsBottomClick, {"replace", "add", "trim"}},
  };
  for (const TStep& step : steps) {
    (window.get()->*step.Command)();
    EXPECT_EQ(Ids(), step.Expected);
    // The open entry moved with its method, and the panel's widgets follow the list order.
    EXPECT_EQ(List().Items(List().GetCurrentIndex()).Method->GetId(), "trim");
    auto* layout = window->findChild<QWidget*>("pnlMethodList")->layout();
    for (int i = 0; i < List().Count(); ++i) EXPECT_EQ(layout->itemAt(i)->widget(), List().Items(i).Panel) << i;
  }
}

TEST_F(MethodPanelTest, DuplicateLandsBelowAndChangeToKeepsThePlace) {
  Add("Replace");
  SetKey(0, "replace", "x");
  Add("Add");
  window->MethodTitleClick(List().Items(0));
  window->mniDuplicateMethodClick();
  EXPECT_EQ(Ids(), (std::vector<std::string>{"replace", "replace", "add"}));
  EXPECT_EQ(List().GetCurrentIndex(), 1);
  EXPECT_EQ(Key(1, "replace"), "x");

  QMenu* changeTo = window->PopupMethod()->findChild<QMenu*>("Changeto1");
  QAction* toTrim = nullptr;
  for (QAction* action : changeTo->actions())
    if (action->text() == "Trim") toTrim = action;
  ASSERT_NE(toTrim, nullptr);
  window->Changeto2Click(toTrim);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"replace", "trim", "add"}));
  EXPECT_EQ(List().GetCurrentIndex(), 1);
}

TEST_F(MethodPanelTest, CopyAndPasteOfSettingsGoOnlyToTheSameKind) {
  Add("Replace");
  SetKey(0, "replace", "from");
  window->mniCopyMethodConfigurationClick();
  const std::string copied = QGuiApplication::clipboard()->text().toStdString();
  EXPECT_NE(copied.find("\n  \"replace\": \"from\""), std::string::npos) << copied;

  Add("Replace");
  List().Items(1).Method->Condition->SetActive(true);
  window->mniPasteMethodConfigurationClick();
  EXPECT_EQ(Key(1, "replace"), "from");
  EXPECT_FALSE(List().Items(1).Method->Condition->Active);

  // Another kind, text that is not JSON, an object without a method name: nothing happens.
  Add("Add");
  const std::string before = List().Items(2).Method->SaveToJSON().dump();
  for (const char* text : {copied.c_str(), "not json", "{\"replace\":\"y\"}", "[1,2]"}) {
    QGuiApplication::clipboard()->setText(text);
    window->mniPasteMethodConfigurationClick();
    EXPECT_EQ(List().Items(2).Method->SaveToJSON().dump(), before) << text;
  }
  // The pop-up offers paste only for the same kind.
  QGuiApplication::clipboard()->setText(QString::fromStdString(copied));
  window->PopupMethodOldPopup();
  QAction* paste = nullptr;
  for (QAction* action : window->PopupMethod()->actions())
    if (action->text() == "Paste configuration") paste = action;
  ASSERT_NE(paste, nullptr);
  EXPECT_FALSE(paste->isEnabled());
  window->MethodTitleClick(List().Items(0));
  window->PopupMethodOldPopup();
  EXPECT_TRUE(paste->isEnabled());
}

TEST_F(MethodPanelTest, DescriptionAndCheckAllRefreshTheTitles) {
  Add("Replace");
  window->InputQuery = [](const std::string& caption, const std::string& prompt, std::string& value) {
    EXPECT_EQ(caption, "Description");
    EXPECT_EQ(prompt, "Change method description");
    value = "strip dashes";
    return true;
  };
  window->mniChangeDescriptionClick();
  EXPECT_EQ(List().Items(0).Header->Title(), "1: Replace: strip dashes");
  window->mniMethodUncheckAllClick();
  EXPECT_FALSE(List().Items(0).Method->Active);
  window->mniMethodCheckAllClick();
  EXPECT_TRUE(List().Items(0).Method->Active);
}

TEST_F(MethodPanelTest, ClearAsksAndTheUpdateCounterIsBalanced) {
  Add("Replace");
  answer = TMsgAnswer::No;
  window->mniClearBatchMethodsClick();
  EXPECT_EQ(List().Count(), 1);
  answer = TMsgAnswer::Yes;
  window->mniClearBatchMethodsClick();
  EXPECT_EQ(messages.back(), "Clear method list?");
  EXPECT_TRUE(Ids().empty());
  EXPECT_NE(Config.GetMethodDefaults("replace"), nullptr);
  try {
    window->EndMethodUpdate();
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Update count cannot be decremented.");
  }
}

TEST_F(MethodPanelTest, FiveChangesWithin400MsStartOneTestBatch) {
  window->show();
  Add("Replace");
  WaitForTimer();
  const int64_t before = window->BatchRunCount();
  // Typing into the Replace editor: every key stroke reaches the method at once and restarts
  // the timer; the keys come faster than 400 ms apart.
  auto* edit = List().Items(0).Frame->findChild<QLineEdit*>("edtReplace");
  ASSERT_NE(edit, nullptr);
  for (const char* key : {"a", "b", "c", "d", "e"}) {
    edit->insert(key);
    EXPECT_TRUE(window->StartBatchTimer()->isActive());
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(Key(0, "replace"), "abcde");
  EXPECT_EQ(window->BatchRunCount(), before);
  WaitForTimer();
  EXPECT_EQ(window->BatchRunCount(), before + 1);

  // With automatic testing off a change starts nothing; Refresh does.
  Button("AutoRefresh")->click();
  EXPECT_FALSE(Button("mniTestNames")->isHidden());
  const int64_t off = window->BatchRunCount();
  window->MethodChange();
  QTest::qWait(600);
  EXPECT_EQ(window->BatchRunCount(), off);
  Button("mniTestNames")->click();
  EXPECT_EQ(window->BatchRunCount(), off + 1);
}

// The table of a List Replace entry is written 300 ms after the last keystroke; a batch started
// before that uses the new table all the same, and the five keystrokes give one test batch.
TEST_F(MethodPanelTest, ListReplaceCellEditsReachTheNextBatch) {
  window->show();
  TempDir dir;
  std::vector<std::string> paths;
  for (const char* name : {"alpha.txt", "beta.txt"}) {
    paths.push_back(dir / name);
    test::WriteFile(paths.back(), "x");
  }
  window->AddFiles(paths, 0);
  const TJSONObject settings = {{"methodname", "listreplace"}, {"replace", {"alpha"}}, {"replacewith", {"one"}}};
  window->AddMethodOfClass("listreplace", true, &settings);
  WaitForTimer();
  auto* grid = List().Items(0).Frame->findChild<QTableWidget*>("edtReplaceValues");
  ASSERT_NE(grid, nullptr);
  const int64_t before = window->BatchRunCount();
  for (const char* text : {"t", "tw", "two", "two_", "two_2"}) grid->item(0, 1)->setText(text);
  auto* values = List().Items(0).Frame->findChild<QTimer*>("ValuesTimer");
  ASSERT_NE(values, nullptr);
  while (values->isActive() || window->StartBatchTimer()->isActive()) QTest::qWait(20);
  QCoreApplication::processEvents();
  EXPECT_EQ(window->BatchRunCount(), before + 1);
  EXPECT_EQ(window->CurrentList()->GetItem(0)->GetNewFileName(), std::string(dir / "two_2.txt"));

  // Typed, then the batch at once: no write-back has run yet.
  for (const char* text : {"t", "th", "thr", "thre", "three"}) grid->item(0, 1)->setText(text);
  EXPECT_TRUE(values->isActive());
  Config.SkipPreRenaming = true;
  window->RunBatch(false);
  EXPECT_FALSE(values->isActive());
  EXPECT_TRUE(std::filesystem::exists(dir / "three.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "beta.txt"));
  EXPECT_EQ(List().Items(0).Method->SaveToJSON().at("replacewith"), TJSONObject({"three"}));
}

// A real batch whose new names together pass the list's bound stops before it touches a file,
// and says why in a box, not only in the items' statuses.
TEST_F(MethodPanelTest, ARealBatchStoppedByTheListWideNameBoundSaysWhy) {
  TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) {
    paths.push_back(dir / ("f" + std::to_string(i) + ".txt"));
    test::WriteFile(paths.back(), "x");
  }
  window->AddFiles(paths, 0);
  Add("New Name");
  SetKey(0, "mask", "<Name>" + std::string(150, 'n'));
  Config.SkipPreRenaming = true;
  TNewValueTally::SetBoundForTesting(4096);
  messages.clear();
  window->RunBatch(false);
  TNewValueTally::SetBoundForTesting(-1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("memory"), std::string::npos) << messages[0];
  EXPECT_EQ(messages[0], window->CurrentList()->GetItem(0)->ErrorMessage);
  for (const std::string& path : paths) EXPECT_TRUE(std::filesystem::exists(path)) << path;
  // A test stopped the same way shows its reason on the items alone.
  TNewValueTally::SetBoundForTesting(4096);
  window->RunBatch(true);
  TNewValueTally::SetBoundForTesting(-1);
  EXPECT_EQ(messages.size(), 1u);
}

// A script written in its frame renames real files once applied, and the frame shows the log
// count of the run after the batch.
TEST_F(MethodPanelTest, AnAppliedScriptRenamesFilesAndCountsItsLog) {
  window->show();
  TempDir dir;
  std::vector<std::string> paths;
  for (const char* name : {"one.txt", "two.txt"}) {
    paths.push_back(dir / name);
    test::WriteFile(paths.back(), "x");
  }
  window->AddFiles(paths, 0);
  window->AddMethodOfClass("script", true, nullptr);
  TMethodFrame* frame = List().Items(0).Frame;
  auto* editor = frame->findChild<QWidget*>("Editor");
  ASSERT_NE(editor, nullptr);
  QMetaObject::invokeMethod(editor, "setText", Q_ARG(QString, "app.log(item.name); return 'js_' + item.name;"));
  QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
  Config.SkipPreRenaming = true;
  window->RunBatch(false);
  EXPECT_TRUE(std::filesystem::exists(dir / "js_one.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "js_two.txt"));
  window->RunBatch(true);
  EXPECT_EQ(frame->findChild<QAbstractButton*>("btnLog")->text().toStdString(), "Log... (2)");
}

// A new Script method takes over the last one's scripts only when their last run worked.
TEST_F(MethodPanelTest, ANewScriptMethodStartsWithTheDefaultBodyAfterAFailedRun) {
  TempDir dir;
  test::WriteFile(dir / "a.txt", "x");
  window->AddFiles({dir / "a.txt"}, 0);
  struct TCase {
    const char* Script;
    const char* PreScript;
    const char* EditedAfterTheRun;  // null: as it ran
    const char* ExpectedScript;
    const char* ExpectedPreScript;
  };
  const TCase cases[] = {
      {"while (true) {}", "", nullptr, "return item.newBasename;", ""},
      {"return 'x';", "for (;;) {}", nullptr, "return item.newBasename;", ""},
      {"throw new Error('x');", "var a = 1;", nullptr, "return item.newBasename;", ""},
      {"return 'ok';", "var a = 1;", nullptr, "return 'ok';", "var a = 1;"},
      {"throw new Error('x');", "", "return 'fixed';", "return 'fixed';", ""},
  };
  script_test_hooks::SetTimeoutMs(200);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Script);
    Add("Script");
    SetKey(0, "script", c.Script);
    SetKey(0, "prescript", c.PreScript);
    window->RunBatch(true);
    if (c.EditedAfterTheRun) SetKey(0, "script", c.EditedAfterTheRun);
    Add("Script");
    EXPECT_EQ(Key(1, "script"), c.ExpectedScript);
    EXPECT_EQ(Key(1, "prescript"), c.ExpectedPreScript);
    window->mniDeleteBatchMethodClick();
    window->mniDeleteBatchMethodClick();
    ASSERT_EQ(List().Count(), 0);
  }
  script_test_hooks::SetTimeoutMs(0);
}

TEST_F(MethodPanelTest, ALoadedMethodListFillsThePanelWithoutRunningABatchAtOnce) {
  TempDir dir;
  const std::string file = dir / "list.zelv";
  {
    TBatchProject project;
    for (const char* id : {"replace", "renumber", "trim"}) project.Methods.push_back(CreateMethodById(id));
    project.SaveToFile(file, false);
  }
  const int64_t runs = window->BatchRunCount();
  window->LoadProjectFile(file, true);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"replace", "renumber", "trim"}));
  EXPECT_EQ(window->BatchRunCount(), runs);
  EXPECT_EQ(Expanded(), (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(window->findChild<QWidget*>("pnlNoMethodsFound")->isHidden());
}

TEST_F(MethodPanelTest, AddingFilesTestsTheNewNamesOnce) {
  TempDir dir;
  std::vector<std::string> paths;
  for (const char* name : {"a.txt", "b.txt"}) {
    paths.push_back(dir / name);
    test::WriteFile(paths.back(), "x");
  }
  Add("Replace");
  const int64_t runs = window->BatchRunCount();
  window->AddFiles(paths, 0);
  EXPECT_EQ(window->BatchRunCount(), runs + 1);
  EXPECT_EQ(window->CurrentList()->Count(), 2);
}

// The whole way from the start button: the summary, the real batch on files, the progress window
// with its counts while the window refuses a second batch and closing, and the add-back choice.
TEST_F(MethodPanelTest, TheStartButtonRunsARealBatchAndAddsTheChosenItemsBack) {
  window->show();
  TempDir dir;
  std::vector<std::string> paths;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    paths.push_back(dir / name);
    test::WriteFile(paths.back(), "x");
  }
  test::WriteFile(dir / "c_x.txt", "taken");  // c's new name exists: one error
  window->AddFiles(paths, 0);
  const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_x"}, {"applyto", "name"}};
  window->AddMethodOfClass("newname", true, &settings);
  window->RunBatch(true);
  Config.AddFilesAfterBatch = 100;  // the progress window waits for the user

  std::vector<std::pair<std::string, std::string>> rows;
  TPreRenaming::SetExecHookForTesting([&](TPreRenaming& summary) {
    rows = summary.Rows();
    return true;
  });
  answer = TMsgAnswer::OK;  // "Errors found ... Continue renaming?"
  bool sawRunning = false, closeRefused = false;
  int64_t runsDuring = -1;
  QTimer::singleShot(0, window.get(), [&] {
    sawRunning = window->IsBatchRunning();
    closeRefused = !window->FormCloseQuery();
    runsDuring = window->BatchRunCount();
    window->RunBatch(false);
    window->mniTestNamesClick();
    EXPECT_EQ(window->BatchRunCount(), runsDuring);
  });
  bool skipped = false;
  TProgressError::SetExecHookForTesting([&](TProgressError& errors) {
    skipped = true;
    errors.btnSkipClick();
  });
  window->findChild<QAbstractButton*>("btnStartBatch")->click();
  TPreRenaming::SetExecHookForTesting(nullptr);
  TProgressError::SetExecHookForTesting(nullptr);

  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].second, "Files");
  EXPECT_EQ(rows[1].second, "3");
  EXPECT_EQ(rows[2].second, "1");
  EXPECT_TRUE(skipped);
  EXPECT_TRUE(sawRunning);
  EXPECT_TRUE(closeRefused);
  EXPECT_FALSE(window->IsBatchRunning());
  EXPECT_TRUE(std::filesystem::exists(dir / "a_x.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "b_x.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "c.txt"));
  EXPECT_EQ(test::ReadFile(dir / "c_x.txt"), "taken");

  ASSERT_NE(Progress, nullptr);
  EXPECT_TRUE(Progress->IsDone());
  EXPECT_EQ(Progress->StatusPanels[0]->text().toStdString(), "Total files:  3");
  EXPECT_EQ(Progress->StatusPanels[1]->text().toStdString(), "Successful: 2");
  EXPECT_EQ(Progress->StatusPanels[2]->text().toStdString(), "Errors: 1");
  // The open batch window blocks the main window (without greying it).
  EXPECT_EQ(QApplication::activeModalWidget(), Progress);
  // The marked items left the list, the failed one too (it comes back through the choice).
  EXPECT_EQ(window->CurrentList()->Count(), 0);
  ASSERT_NE(window->LastBatchResult(), nullptr);
  EXPECT_EQ(window->LastBatchResult()->Successful.size(), 2u);

  // "All items" brings the renamed files back under their new names and the failed one as it was.
  Progress->cbAddFiles->setCurrentIndex(1);
  Progress->btnOKClick();
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->isEnabled());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  std::vector<std::string> names;
  for (int32_t i = 0; i < window->CurrentList()->Count(); ++i)
    names.push_back(platform::ExtractFileName(window->CurrentList()->GetItem(i)->FileName));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a_x.txt", "b_x.txt", "c.txt"}));
}

// The header menu of an entry acts on that entry, whichever entry is open: "1: Replace" and
// "2: Trim" are collapsed, "3: Add" is open, and the right-click goes to a closed one.
class MethodHeaderMenuTest : public MethodPanelTest {
protected:
  void SetUp() override {
    MethodPanelTest::SetUp();
    Add("Replace");
    SetKey(0, "replace", "x");
    Add("Trim");
    Add("Add");
    ASSERT_EQ(Ids(), (std::vector<std::string>{"replace", "trim", "add"}));
    ASSERT_EQ(List().GetCurrentIndex(), 2);
  }
  void TearDown() override {
    TAppGuiHelper::SetURLOpenerForTesting(nullptr);
    MethodPanelTest::TearDown();
  }
  // A right-click on the title part of entry i's header, as the system delivers it.
  void RightClick(int i) {
    QWidget* title = List().Items(i).Header->pnlTitle;
    const QPoint at(10, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, title->mapToGlobal(at));
    QApplication::sendEvent(title, &event);
    ASSERT_TRUE(window->PopupMethod()->isVisible());
  }
  // The entry of the open menu (or one of its submenus) with the text.
  QAction* MenuAction(const QString& text, const QString& submenu = {}) {
    QMenu* menu = window->PopupMethod();
    if (!submenu.isEmpty()) {
      menu = nullptr;
      for (QAction* action : window->PopupMethod()->actions())
        if (action->menu() && action->text() == submenu) menu = action->menu();
      EXPECT_NE(menu, nullptr) << submenu.toStdString();
      if (!menu) return nullptr;
    }
    for (QAction* action : menu->actions())
      if (action->text() == text) return action;
    ADD_FAILURE() << text.toStdString();
    return nullptr;
  }
  // Right-clicks entry i, chooses the command and lets the menu go.
  void Choose(int i, const QString& text, const QString& submenu = {}) {
    RightClick(i);
    QAction* action = MenuAction(text, submenu);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled()) << text.toStdString();
    window->PopupMethod()->hide();
    action->trigger();
    QCoreApplication::processEvents();
  }
};

TEST_F(MethodHeaderMenuTest, CommandsThatChangeTheListActOnTheClickedEntry) {
  struct TCase {
    int entry;
    const char* submenu;
    const char* command;
    std::vector<std::string> ids;
  };
  const TCase cases[] = {
      {0, "", "Delete", {"trim", "add"}},
      {0, "", "Duplicate", {"replace", "replace", "trim", "add"}},
      {0, "Move", "Down", {"trim", "replace", "add"}},
      {0, "Move", "Bottom", {"trim", "add", "replace"}},
      {1, "Move", "Up", {"trim", "replace", "add"}},
      {1, "Move", "Top", {"trim", "replace", "add"}},
      {0, "Change Method to", "Renumber", {"renumber", "trim", "add"}},
      {0, "Add Method", "Renumber", {"replace", "renumber", "trim", "add"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.submenu) + " " + c.command);
    TearDown();
    SetUp();
    Choose(c.entry, c.command, c.submenu);
    EXPECT_EQ(Ids(), c.ids);
    if (std::string(c.command) == "Duplicate") {
      EXPECT_EQ(Key(1, "replace"), "x");
    }
    // Only what the command makes opens; otherwise the open entry stays the one open.
    const std::string submenu = c.submenu;
    const bool opensNew = std::string(c.command) == "Duplicate" || submenu == "Change Method to" || submenu == "Add Method";
    if (!opensNew) {
      const int open = List().GetCurrentIndex();
      ASSERT_GE(open, 0);
      EXPECT_EQ(List().Items(open).Method->GetId(), "add");
    }
    const std::vector<bool> expanded = Expanded();
    EXPECT_EQ(std::count(expanded.begin(), expanded.end(), true), 1);
  }
}

TEST_F(MethodHeaderMenuTest, MoveEntriesFollowTheClickedEntrysPlace) {
  // The first entry can go down but not up, although the open entry is the last.
  RightClick(0);
  EXPECT_FALSE(MenuAction("Top", "Move")->isEnabled());
  EXPECT_FALSE(MenuAction("Up", "Move")->isEnabled());
  EXPECT_TRUE(MenuAction("Down", "Move")->isEnabled());
  EXPECT_TRUE(MenuAction("Bottom", "Move")->isEnabled());
  window->PopupMethod()->hide();
  QCoreApplication::processEvents();
  // Closed without a command, the tool bar's commands act on the open entry again.
  window->mniBatchMethodsTopClick();
  EXPECT_EQ(Ids(), (std::vector<std::string>{"add", "replace", "trim"}));
}

TEST_F(MethodHeaderMenuTest, SettingsDescriptionAndHelpGoToTheClickedEntry) {
  const std::string addBefore = List().Items(2).Method->SaveToJSON().dump();

  Choose(0, "Copy configuration");
  const std::string copied = QGuiApplication::clipboard()->text().toStdString();
  EXPECT_NE(copied.find("\"methodname\": \"replace\""), std::string::npos) << copied;

  SetKey(0, "replace", "changed");
  Choose(0, "Paste configuration");
  EXPECT_EQ(Key(0, "replace"), "x");

  window->InputQuery = [](const std::string&, const std::string&, std::string& value) {
    value = "first";
    return true;
  };
  Choose(0, "Change description...");
  EXPECT_EQ(List().Items(0).Method->Description, "first");
  EXPECT_EQ(List().Items(0).Header->Title(), "1: Replace: first");

  std::vector<std::string> opened;
  TAppGuiHelper::SetURLOpenerForTesting([&](const std::string& url) { opened.push_back(url); });
  Choose(0, "Help...");
  ASSERT_EQ(opened.size(), 1u);
  const std::string page = "/" + List().Items(0).Frame->HelpKeyword();
  EXPECT_NE(opened[0].find(page), std::string::npos) << opened[0];
  EXPECT_NE(List().Items(0).Frame->HelpKeyword(), List().Items(2).Frame->HelpKeyword());

  EXPECT_EQ(List().Items(2).Method->SaveToJSON().dump(), addBefore);
  EXPECT_TRUE(List().Items(2).Method->Description.empty());

  // Check all and Uncheck all reach every entry, the clicked one too.
  Choose(0, "Uncheck all");
  for (int i = 0; i < List().Count(); ++i) EXPECT_FALSE(List().Items(i).Method->Active) << i;
  Choose(1, "Check all");
  for (int i = 0; i < List().Count(); ++i) EXPECT_TRUE(List().Items(i).Method->Active) << i;
}

}  // namespace
}  // namespace zelv
