/*
 * Drives the file chooser through its own widgets with simulated keys and clicks, and checks which
 * files it takes, which folder it shows and which message boxes it raises. The fixture lays out a
 * small temporary folder and installs a message box handler that records each text and replies
 * with a preset answer, so no box waits for a user. A typical test makes a chooser, waits until it
 * has settled at a folder, then types a name or works the list and reads the result, Files() and
 * Folder(). Look-ups and listings may end after the call that starts them, so tests turn the event
 * loop until a condition holds or ten seconds pass.
 */
#include "ui/base/file_chooser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <string>
#include <vector>

#include "held_turns.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "test_support.h"
#include "ui/base/message_boxes.h"

namespace zelv {
namespace {

using platform::ExcludeTrailingSlash;
using TMode = TFileChooser::TMode;

// Searches by type and object name, so the names given to the dialog's widgets are part of what
// these tests rely on. A missing widget is reported by name, and the caller then gets null.
template <typename T>
T* Child(QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// In the bar form captions and patterns alternate, so "Text list|*.txt|All|*.txt;*.log" gives two
// types, the second with two patterns split at the semicolon. In the other forms ";;" parts the
// types and the caption keeps its text whole, parentheses included. An empty filter still gives
// one type that matches everything.
TEST(FileTypesTest, ReadsBothFilterForms) {
  struct TCase {
    const char* Filter;
    std::vector<std::string> Captions;
    std::vector<std::vector<std::string>> Patterns;
  };
  const TCase cases[] = {
      {"Zelvan Studio files (*.zelv);;All files (*)",
       {"Zelvan Studio files (*.zelv)", "All files (*)"},
       {{"*.zelv"}, {"*"}}},
      {"Pictures (*.jpg *.png)", {"Pictures (*.jpg *.png)"}, {{"*.jpg", "*.png"}}},
      {"*.csv;;*", {"*.csv", "*"}, {{"*.csv"}, {"*"}}},
      {"Text list|*.txt|All|*.txt;*.log", {"Text list", "All"}, {{"*.txt"}, {"*.txt", "*.log"}}},
      {"", {"All files (*)"}, {{"*"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    const std::vector<TFileType> types = ParseFileTypes(c.Filter);
    // The loop below indexes the expected lists by the parsed count, so a wrong count has to end
    // the test here.
    ASSERT_EQ(types.size(), c.Captions.size());
    for (size_t i = 0; i < types.size(); ++i) {
      EXPECT_EQ(types[i].Caption, c.Captions[i]);
      EXPECT_EQ(types[i].Patterns, c.Patterns[i]);
    }
  }
}

// A folder with a project, a text file, a hidden file and a subfolder holding one more file.
class FileChooserTest : public testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "sub");
    test::WriteFile(dir / "a.zelv", "x");
    test::WriteFile(dir / "b.txt", "x");
    test::WriteFile(dir / ".hidden", "x");
    test::WriteFile(dir / "sub/c.txt", "x");
    // The handler captures the fixture, so TearDown must remove it before the fixture is
    // destroyed. It reads the answer when a box is raised, which lets a test change the answer
    // between cases.
    SetMessageBoxHandler([this](TMsgKind kind, const std::string& text) {
      (kind == TMsgKind::YesNo ? questions : messages).push_back(text);
      return answer;
    });
  }
  // Runs even when a failed ASSERT ends a test early, so neither the handler nor a path hook is
  // carried into the next test.
  void TearDown() override {
    SetMessageBoxHandler(nullptr);
    platform::SetPathLookupHookForTesting(nullptr);
  }

  // The slash is dropped because results are compared as plain strings with the chooser's
  // Folder(), which is expected without one. With no name it gives the temporary folder itself.
  std::string Folder(const std::string& name = "") const { return ExcludeTrailingSlash(dir / name); }

  // The default filter puts the project type first, so b.txt stays out of the list until another
  // type is chosen.
  std::unique_ptr<TFileChooser> Make(TMode mode, const std::string& filter = "Projects (*.zelv);;All files (*)") {
    auto chooser = std::make_unique<TFileChooser>(nullptr, mode, "Pick");
    chooser->SetFilter(filter);
    chooser->SetStartFolder(Folder());
    return chooser;
  }
  // Shown and settled at the folder it opened at.
  static bool ShowAt(TFileChooser& chooser, const std::string& folder) {
    chooser.show();
    // Being idle is not enough: a chooser that settled at another folder fails the comparison, and
    // the wait then returns false.
    return QTest::qWaitFor([&] { return !chooser.Busy() && chooser.Folder() == folder; }, 10000);
  }
  // The names the list shows, in order.
  static std::vector<std::string> Shown(TFileChooser& chooser) {
    QListView* list = Child<QListView>(chooser, "lstFiles");
    std::vector<std::string> names;
    // Rows are counted under the view's root index and hidden ones are skipped, so the result is
    // what a user sees rather than what the model holds.
    for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
      if (!list->isRowHidden(row)) names.push_back(list->model()->index(row, 0, list->rootIndex()).data().toString().toStdString());
    return names;
  }
  // Types text into the name box and presses Enter; true once the look-up ended.
  static bool Enter(TFileChooser& chooser, const std::string& text) {
    QLineEdit* name = Child<QLineEdit>(chooser, "edtFileName");
    name->setText(QString::fromStdString(text));
    QTest::keyClick(name, Qt::Key_Return);
    // qWaitFor tests its condition before it waits, so a look-up must have marked the chooser busy
    // by the time the key click returns. True does not mean a file was taken: the dialog may have
    // stayed open with a message.
    return QTest::qWaitFor([&] { return !chooser.Busy(); }, 10000);
  }
  static bool Accepted(const TFileChooser& chooser) {
    return chooser.result() == QDialog::Accepted && !chooser.isVisible();
  }

  test::TempDir dir;
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  TMsgAnswer answer = TMsgAnswer::Yes;
};

TEST_F(FileChooserTest, ListsTheStartFolderByTheChosenType) {
  auto chooser = Make(TMode::Open);
  ASSERT_TRUE(ShowAt(*chooser, Folder()));
  // Waits because the rows may arrive after the folder has settled. The subfolder is listed
  // whatever the type, and .hidden is not listed even under "All files (*)".
  EXPECT_TRUE(QTest::qWaitFor([&] { return Shown(*chooser) == std::vector<std::string>{"sub", "a.zelv"}; }, 10000));
  EXPECT_EQ(chooser->TypeCaptions(), (std::vector<std::string>{"Projects (*.zelv)", "All files (*)"}));
  Child<QComboBox>(*chooser, "cbType")->setCurrentIndex(1);
  // Read without a wait: changing the type must filter the rows already listed at once.
  EXPECT_EQ(Shown(*chooser), (std::vector<std::string>{"sub", "a.zelv", "b.txt"}));
  // A pattern typed into the name box shows what it matches.
  ASSERT_TRUE(Enter(*chooser, "*.txt"));
  // The typed pattern overrides the chosen type, so a.zelv disappears although "All files (*)" is
  // still selected.
  EXPECT_EQ(Shown(*chooser), (std::vector<std::string>{"sub", "b.txt"}));
  EXPECT_TRUE(chooser->isVisible());
}

TEST_F(FileChooserTest, OpensAtTheFirstStartFolderThatIsWhole) {
  struct TCase {
    const char* Name;
    std::string Start;
    std::string FileName;
    std::string Opens;
    std::string NameBox;
  };
  // The file name's own folder wins over the start folder, but only if it exists; otherwise the
  // start folder is used and the name x.txt is kept. A missing start folder leads to the home
  // folder, not to its nearest existing parent: "gone/deeper" does not open the temporary folder.
  const TCase cases[] = {
      {"the start folder", Folder("sub"), "", Folder("sub"), ""},
      {"a file name's own folder first", Folder(), dir / "sub/c.txt", Folder("sub"), "c.txt"},
      {"a start folder that is gone", Folder("gone/deeper"), "", ExcludeTrailingSlash(platform::HomeFolder()), ""},
      {"a name's folder that is gone", Folder(), dir / "gone/x.txt", Folder(), "x.txt"},
  };
  // The last resort must exist too, or the case of the missing start folder would have nowhere to
  // open.
  std::filesystem::create_directories(platform::HomeFolder());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFileChooser chooser(nullptr, TMode::Save, "Pick");
    chooser.SetStartFolder(c.Start);
    chooser.SetFileName(c.FileName);
    EXPECT_TRUE(ShowAt(chooser, c.Opens)) << chooser.Folder();
    EXPECT_EQ(Child<QLineEdit>(chooser, "edtFileName")->text().toStdString(), c.NameBox);
    EXPECT_EQ(QApplication::focusWidget(), Child<QLineEdit>(chooser, "edtFileName"));
    chooser.reject();
  }
}

TEST_F(FileChooserTest, ATypedNameIsLookedUpAndTaken) {
  struct TCase {
    const char* Name;
    TMode Mode;
    std::string Typed;
    std::string Suffix;
    bool Forced = false;
    bool Confirm = true;
    TMsgAnswer Answer = TMsgAnswer::Yes;
    std::string Taken;  // "" when the dialog stays
    int Messages = 0;
    int Questions = 0;
    std::string ShowsFolder = "";
  };
  // Saving "new" with the suffix zelv takes new.zelv, while "new.v1" already has a dot and stays
  // as it is unless the suffix is forced. The overwrite question concerns the completed name: "a"
  // becomes a.zelv, which exists, so one question is asked. An existing folder is opened before
  // any suffix applies, so "sub/" never becomes a file name.
  const TCase cases[] = {
      {"an existing file", TMode::Open, "a.zelv", "", false, true, TMsgAnswer::Yes, dir / "a.zelv"},
      {"a path from the folder shown", TMode::Open, "sub/c.txt", "", false, true, TMsgAnswer::Yes, dir / "sub/c.txt"},
      {"an absolute path", TMode::Open, dir / "b.txt", "", false, true, TMsgAnswer::Yes, dir / "b.txt"},
      {"a hidden file", TMode::Open, ".hidden", "", false, true, TMsgAnswer::Yes, dir / ".hidden"},
      {"a name without its suffix", TMode::Open, "a", "zelv", false, true, TMsgAnswer::Yes, dir / "a.zelv"},
      {"a file that is not there", TMode::Open, "none.txt", "", false, true, TMsgAnswer::Yes, "", 1},
      {"a folder opens", TMode::Open, "sub", "", false, true, TMsgAnswer::Yes, "", 0, 0, Folder("sub")},
      {"a folder opens when saving", TMode::Save, "sub/", "zelv", false, true, TMsgAnswer::Yes, "", 0, 0, Folder("sub")},
      {"a new name gets the suffix", TMode::Save, "new", "zelv", false, true, TMsgAnswer::Yes, dir / "new.zelv"},
      {"a name with a dot keeps it", TMode::Save, "new.v1", "zelv", false, true, TMsgAnswer::Yes, dir / "new.v1"},
      {"a forced suffix goes on a name with a dot", TMode::Save, "my photos.v1", "zelv", true, true, TMsgAnswer::Yes,
       dir / "my photos.v1.zelv"},
      {"replacing is asked, yes", TMode::Save, "a", "zelv", false, true, TMsgAnswer::Yes, dir / "a.zelv", 0, 1},
      {"replacing is asked, no", TMode::Save, "a.zelv", "", false, true, TMsgAnswer::No, "", 0, 1},
      {"replacing is not asked", TMode::Save, "b.txt", "", false, false, TMsgAnswer::Yes, dir / "b.txt", 0, 0},
      {"a folder that is not there", TMode::Save, "gone/new.txt", "", false, true, TMsgAnswer::Yes, "", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The lists and the answer belong to the fixture and are shared by all rows, so each case
    // starts them afresh before a box can be raised.
    messages.clear();
    questions.clear();
    answer = c.Answer;
    auto chooser = Make(c.Mode);
    chooser->SetDefaultSuffix(c.Suffix, c.Forced);
    chooser->SetConfirmOverwrite(c.Confirm);
    ASSERT_TRUE(ShowAt(*chooser, Folder()));
    ASSERT_TRUE(Enter(*chooser, c.Typed));
    EXPECT_EQ(Accepted(*chooser), !c.Taken.empty());
    if (!c.Taken.empty()) {
      EXPECT_EQ(chooser->Files(), std::vector<std::string>{c.Taken});
    }
    EXPECT_EQ(messages.size(), static_cast<size_t>(c.Messages));
    EXPECT_EQ(questions.size(), static_cast<size_t>(c.Questions));
    if (!c.ShowsFolder.empty()) {
      EXPECT_EQ(chooser->Folder(), c.ShowsFolder);
    }
    chooser->reject();
  }
}

// Enter and double-click in the list: a folder opens, a file is taken; Esc gives up.
TEST_F(FileChooserTest, TheListWorksByKeyAndByDoubleClick) {
  auto chooser = Make(TMode::Open, "All files (*)");
  ASSERT_TRUE(ShowAt(*chooser, Folder()));
  QListView* list = Child<QListView>(*chooser, "lstFiles");
  // The three rows are sub, a.zelv and b.txt, in that order; the row numbers used below depend on
  // it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(*chooser).size() == 3; }, 10000));
  list->setFocus();
  list->setCurrentIndex(list->model()->index(0, 0, list->rootIndex()));  // "sub"
  QTest::keyClick(list, Qt::Key_Return);
  // Folder and row count are awaited together, since the folder alone does not show that the new
  // rows, here just c.txt, have arrived.
  ASSERT_TRUE(QTest::qWaitFor([&] { return chooser->Folder() == Folder("sub") && Shown(*chooser).size() == 1; }, 10000));
  EXPECT_TRUE(chooser->isVisible());
  // Back up by Backspace, down to the text file by the arrows.
  QTest::keyClick(list, Qt::Key_Backspace);
  ASSERT_TRUE(QTest::qWaitFor([&] { return chooser->Folder() == Folder() && Shown(*chooser).size() == 3; }, 10000));
  // Starting again from row 0 makes two presses of Down land on row 2, b.txt.
  list->setCurrentIndex(list->model()->index(0, 0, list->rootIndex()));
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(Child<QLineEdit>(*chooser, "edtFileName")->text(), "b.txt");
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser->isVisible(); }, 10000));
  EXPECT_EQ(chooser->Files(), std::vector<std::string>{dir / "b.txt"});

  auto second = Make(TMode::Open, "All files (*)");
  ASSERT_TRUE(ShowAt(*second, Folder()));
  QListView* list2 = Child<QListView>(*second, "lstFiles");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(*second).size() == 3; }, 10000));
  // visualRect gives viewport coordinates, which is why the mouse events go to the viewport and
  // not to the list.
  const QRect place = list2->visualRect(list2->model()->index(1, 0, list2->rootIndex()));  // "a.zelv"
  ASSERT_TRUE(place.isValid());
  QTest::mouseClick(list2->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
  QTest::mouseDClick(list2->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !second->isVisible(); }, 10000));
  EXPECT_EQ(second->result(), QDialog::Accepted);
  EXPECT_EQ(second->Files(), std::vector<std::string>{dir / "a.zelv"});

  auto third = Make(TMode::Open);
  ASSERT_TRUE(ShowAt(*third, Folder()));
  QTest::keyClick(Child<QLineEdit>(*third, "edtFileName"), Qt::Key_Escape);
  EXPECT_FALSE(third->isVisible());
  EXPECT_EQ(third->result(), QDialog::Rejected);
}

TEST_F(FileChooserTest, SeveralFilesAreTakenTogether) {
  auto chooser = Make(TMode::OpenSeveral, "All files (*)");
  ASSERT_TRUE(ShowAt(*chooser, Folder()));
  QListView* list = Child<QListView>(*chooser, "lstFiles");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(*chooser).size() == 3; }, 10000));
  list->setFocus();
  list->setCurrentIndex(list->model()->index(1, 0, list->rootIndex()));
  // Shift+Down extends the selection from row 1 to row 2, and the name box then shows both names,
  // each in quotes.
  QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(Child<QLineEdit>(*chooser, "edtFileName")->text(), "\"a.zelv\" \"b.txt\"");
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser->isVisible(); }, 10000));
  EXPECT_EQ(chooser->Files(), (std::vector<std::string>{dir / "a.zelv", dir / "b.txt"}));
}

// The disk holds the listing of a folder on the way: the window goes on turning meanwhile, both
// while the dialog opens at its start folder and while it looks a typed path up.
TEST_F(FileChooserTest, AHeldDiskLeavesTheWindowTurning) {
  std::filesystem::create_directories(dir / "m/inner");
  test::WriteFile(dir / "m/inner/x.txt", "x");
  const std::string held = Folder("m");
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "a typed path" : "the start folder");
    auto chooser = Make(TMode::Open);
    // The typed round settles before the hook is set, so only the look-up of the typed path can be
    // held. The other round sets the hook first, because opening is what it tests.
    if (typed) {
      ASSERT_TRUE(ShowAt(*chooser, Folder()));
    }
    test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
    platform::SetPathLookupHookForTesting([&](const std::string& path) {
      // Only the exact path of "m" is held, a folder passed on the way to m/inner and not the
      // target itself.
      if (path == held) turns.Hold();
    });
    if (typed) {
      // The key is sent directly because Enter() would wait for the look-up to end.
      QLineEdit* name = Child<QLineEdit>(*chooser, "edtFileName");
      name->setText(QString::fromStdString(dir / "m/inner/x.txt"));
      QTest::keyClick(name, Qt::Key_Return);
    } else {
      chooser->SetStartFolder(Folder("m/inner"));
      chooser->show();
    }
    const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
    // The hook refers to locals of this round, so it is removed before the ASSERT below can leave
    // the function.
    platform::SetPathLookupHookForTesting(nullptr);
    ASSERT_TRUE(done) << "the folder on the way was never read where the hook holds it";
    EXPECT_FALSE(turns.HeldOnWindowThread());
    EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
    EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
    if (typed) {
      // The hold may only delay the look-up: once it is over, the file is taken as usual.
      EXPECT_TRUE(QTest::qWaitFor([&] { return !chooser->isVisible(); }, 10000));
      EXPECT_EQ(chooser->Files(), std::vector<std::string>{dir / "m/inner/x.txt"});
    } else {
      EXPECT_TRUE(QTest::qWaitFor([&] { return chooser->Folder() == Folder("m/inner"); }, 10000)) << chooser->Folder();
    }
    chooser->reject();
  }
}

}  // namespace
}  // namespace zelv
