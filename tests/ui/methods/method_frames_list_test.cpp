#include "ui/methods/method_frames_list.h"

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "methods/list_method.h"
#include "methods/list_replace_method.h"
#include "platform/file_system.h"
#include "platform/loose_threads.h"
#include "ui/base/message_boxes.h"
#include "ui/base/ordered_writes.h"
#include "ui/dialogs/csv_import_data_dialog.h"
#include "ui/methods/method_frame_host.h"
#include "ui/methods/method_panel_window.h"
#include "frame_test_util.h"
#include "held_turns.h"
#include "test_support.h"
#include "turn_counter.h"

namespace zelv {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class ListFramesTest : public testing::Test {
protected:
  void SetUp() override {
    Config.SetDefaults();
    dir_ = fs::temp_directory_path() / ("zelv_list_frames_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    saved_ = MethodFrameHost();
    MethodFrameHost().ChooseOpenFile = [this](QWidget*, const std::string& title, const std::string&) {
      titles_.push_back(title);
      return chosen_;
    };
    MethodFrameHost().ChooseSaveFile = MethodFrameHost().ChooseOpenFile;
    MethodFrameHost().CurrentList = [this] { return &items_; };
    MethodFrameHost().PairRenaming = [this] { return pairs_; };
    SetMessageBoxHandler([this](TMsgKind kind, const std::string& text) {
      messages_.push_back(text);
      return kind == TMsgKind::YesNo ? answer_ : TMsgAnswer::OK;
    });
  }
  void TearDown() override {
    MethodFrameHost() = saved_;
    TMethodPanelWnd::SetExecHookForTesting(nullptr);
    SetMessageBoxHandler(nullptr);
    fs::remove_all(dir_);
  }
  static TBatchMethodList& List(TBound& bound) { return static_cast<TBatchMethodList&>(*bound.method); }
  static TBatchMethodListReplace& Table(TBound& bound) {
    return static_cast<TBatchMethodListReplace&>(*bound.method);
  }
  static QsciScintilla* EditorOf(TBound& bound) { return Child<QsciScintilla>(*bound.frame, "NewNames"); }
  static TMethodFrameListReplace& ReplaceFrame(TBound& bound) {
    return static_cast<TMethodFrameListReplace&>(*bound.frame);
  }
  static void SetCell(TBound& bound, int row, int column, const std::string& text) {
    QTableWidget* grid = ReplaceFrame(bound).Grid();
    if (!grid->item(row, column)) grid->setItem(row, column, new QTableWidgetItem);
    grid->item(row, column)->setText(QString::fromStdString(text));
  }
  static TMethodFrameList& ListFrame(TBound& bound) { return static_cast<TMethodFrameList&>(*bound.frame); }
  // Clicks Load and waits for the names, which come from the event loop.
  static void LoadList(TBound& bound) {
    Child<QPushButton>(*bound.frame, "btnLoad")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ListFrame(bound).LoadingList(); }, 10000));
  }
  static std::string Cell(TBound& bound, int row, int column) {
    QTableWidgetItem* item = ReplaceFrame(bound).Grid()->item(row, column);
    return item ? item->text().toStdString() : std::string();
  }

  fs::path dir_;
  TMethodFrameHost saved_;
  std::string chosen_;
  std::vector<std::string> titles_;
  std::vector<std::string> messages_;
  TMsgAnswer answer_ = TMsgAnswer::Yes;
  TBatchList items_;
  bool pairs_ = false;
};

TEST_F(ListFramesTest, ListLoadsSettingsAndWritesEveryEdit) {
  auto bound = Bind("list", {{"newnames", "a\r\nb\r\n"}, {"applyto", "extension"}});
  EXPECT_EQ(EditorOf(*bound)->text().toStdString(), "a\nb");
  EXPECT_EQ(Shown(*bound->frame, "cbApplyTo"), "1");
  EXPECT_EQ(bound->changes, 0);
  EditorOf(*bound)->setText("x\ny\nz");
  EXPECT_EQ(List(*bound).NewNames, (TStringList{"x", "y", "z"}));
  EXPECT_GE(bound->changes, 1);
  Edit(*bound->frame, "cbApplyTo", "2");
  EXPECT_EQ(bound->method->SaveToJSON().at("applyto"), "nameandextension");
  EXPECT_EQ(bound->frame->GetSummary(), "");
}

// A list of full paths keeps only the names; on this system ":" and "\" belong to names.
TEST_F(ListFramesTest, LoadListKeepsTheNamesOfFullPaths) {
  struct TCase {
    std::string label, bytes;
    TStringList names;
  };
  const std::vector<TCase> cases = {
      {"CR LF with a byte-order mark", "\xEF\xBB\xBF/home/me/12:30 call.txt\r\n/a/b/\r\nplain.txt\r\nC:\\x\\y.txt\r\n",
       {"12:30 call.txt", "", "plain.txt", "C:\\x\\y.txt"}},
      {"LF", "dir/one.jpg\ntwo\n", {"one.jpg", "two"}},
      {"no line break at the end", "x/\xC3\xA9t\xC3\xA9.png", {"\xC3\xA9t\xC3\xA9.png"}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.label);
    auto bound = Bind("list", {{"newnames", "old"}});
    chosen_ = (dir_ / "list.txt").string();
    WriteFile(chosen_, test.bytes);
    LoadList(*bound);
    EXPECT_EQ(List(*bound).NewNames, test.names);
    EXPECT_GE(bound->changes, 1);
  }
  EXPECT_EQ(titles_.back(), "Load list");
  // A file that cannot be read is reported and changes nothing.
  auto bound = Bind("list", {{"newnames", "old"}});
  chosen_ = (dir_ / "missing.txt").string();
  LoadList(*bound);
  EXPECT_EQ(List(*bound).NewNames, TStringList{"old"});
  ASSERT_EQ(messages_.size(), 1u);
  // Cancelling the chooser does nothing.
  chosen_.clear();
  LoadList(*bound);
  EXPECT_EQ(bound->changes, 0);
}

// The file is read off the window's thread: while a disk holds the read for seconds the window
// keeps turning with its gate open, and the names come whole once it has ended.
TEST_F(ListFramesTest, LoadListOnAHeldDiskLeavesTheWindowTurning) {
  auto bound = Bind("list", {{"newnames", "old"}});
  chosen_ = (dir_ / "list.txt").string();
  WriteFile(chosen_, "a/one\r\ntwo\n");
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetWholeFileReadHookForTesting([&](const std::string& path) {
    if (path == chosen_) turns.Hold();
  });
  Child<QPushButton>(*bound->frame, "btnLoad")->click();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  const bool loaded = QTest::qWaitFor([&] { return !ListFrame(*bound).LoadingList(); }, 10000);
  platform::SetWholeFileReadHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the file was never read where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  ASSERT_TRUE(loaded);
  EXPECT_EQ(List(*bound).NewNames, (TStringList{"one", "two"}));
  EXPECT_EQ(EditorOf(*bound)->text().toStdString(), "one\ntwo");
}

// A read that the disk still holds is dropped when a second load is asked for, when the method
// leaves the frame, or when the frame goes: only what is still there to take it gets names.
TEST_F(ListFramesTest, ALoadOverTakenWhileTheDiskHoldsItIsDropped) {
  const std::string held = (dir_ / "held.txt").string();
  WriteFile(held, "late\n");
  const std::string other = (dir_ / "other.txt").string();
  WriteFile(other, "second\n");
  struct TCase {
    const char* Name;
    std::function<void(std::unique_ptr<TBound>& bound)> Meanwhile;
    TStringList Names;  // of the method after both answers
  };
  const std::vector<TCase> cases = {
      {"a second load",
       [&](std::unique_ptr<TBound>& bound) {
         chosen_ = other;
         Child<QPushButton>(*bound->frame, "btnLoad")->click();
       },
       {"second"}},
      {"the method leaves the frame", [](std::unique_ptr<TBound>& bound) { bound->frame->DetachMethod(); }, {"old"}},
      {"the frame goes", [](std::unique_ptr<TBound>& bound) { bound->frame.reset(); }, {"old"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto bound = Bind("list", {{"newnames", "old"}});
    chosen_ = held;
    test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
    platform::SetWholeFileReadHookForTesting([&](const std::string& path) {
      if (path == held) turns.Hold();
    });
    Child<QPushButton>(*bound->frame, "btnLoad")->click();
    const bool holding = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
    if (holding) c.Meanwhile(bound);
    const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
    platform::SetWholeFileReadHookForTesting(nullptr);
    platform::WaitForLooseThreadsForTesting();
    QCoreApplication::processEvents();
    ASSERT_TRUE(holding) << "reading the file did not leave the window free while the disk held it";
    ASSERT_TRUE(done);
    EXPECT_EQ(List(*bound).NewNames, c.Names);
    if (bound->frame) EXPECT_EQ(EditorOf(*bound)->text().toStdString(), c.Names.front());
    EXPECT_TRUE(messages_.empty());
  }
}

TEST_F(ListFramesTest, SaveListAsksBeforeReplacingAFile) {
  auto bound = Bind("list", {{"newnames", "a\r\nb"}});
  chosen_ = (dir_ / "new.txt").string();
  // The file is looked up off the window's thread: the list is saved once the answer comes.
  Child<QPushButton>(*bound->frame, "btnSave")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(chosen_); }, 10000));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(ReadFile(chosen_), "a\nb\n");

  WriteFile(chosen_, "kept");
  answer_ = TMsgAnswer::No;
  Child<QPushButton>(*bound->frame, "btnSave")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages_.empty(); }, 10000));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Overwrite file?\n\nYou are about to overwrite the file \"" + chosen_ +
                              "\". Do you want to continue?");
  EXPECT_EQ(ReadFile(chosen_), "kept");
  answer_ = TMsgAnswer::Yes;
  Child<QPushButton>(*bound->frame, "btnSave")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadFile(chosen_) == "a\nb\n"; }, 10000));
  EXPECT_EQ(messages_.size(), 2u);
  // Written through a temporary file that does not stay behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// Save looks the file up off the window's thread: a disk that holds that look-up for seconds
// leaves the window turning with its gate open, and the list is saved once the disk answers.
TEST_F(ListFramesTest, SaveListOnAHeldDiskLeavesTheWindowTurning) {
  auto bound = Bind("list", {{"newnames", "a\r\nb"}});
  chosen_ = (dir_ / "list.txt").string();
  WriteFile(chosen_, "old");
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == chosen_) turns.Hold();
  });
  Child<QPushButton>(*bound->frame, "btnSave")->click();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  const bool saved = QTest::qWaitFor([&] { return ReadFile(chosen_) == "a\nb\n"; }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the file was never looked up where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_TRUE(saved);
  EXPECT_EQ(messages_.size(), 1u);
}

// The list is written off the window's thread too: a disk that holds the write for seconds leaves
// the window turning with its gate open, and the file is whole once the disk answers.
TEST_F(ListFramesTest, SaveListWriteOnAHeldDiskLeavesTheWindowTurning) {
  auto bound = Bind("list", {{"newnames", "a\r\nb"}});
  chosen_ = (dir_ / "list.txt").string();
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetFileWriteHookForTesting([&](const std::string& path) {
    if (path == chosen_) turns.Hold();
  });
  Child<QPushButton>(*bound->frame, "btnSave")->click();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  const bool saved = QTest::qWaitFor([&] { return ReadFile(chosen_) == "a\nb\n"; }, 10000);
  platform::SetFileWriteHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the file was never written where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_TRUE(saved);
  EXPECT_TRUE(messages_.empty());
}

// Saves are written in the order they were asked for: a second save made while the disk still
// holds the first is not overtaken by it, and the file ends with the second list. A save asked for
// is made even when its frame goes meanwhile.
TEST_F(ListFramesTest, SavesWhileTheDiskHoldsAnEarlierOneAreWrittenInOrder) {
  for (const bool frameGoes : {false, true}) {
    SCOPED_TRACE(frameGoes ? "the frame goes" : "a second save");
    auto bound = Bind("list", {{"newnames", "first"}});
    chosen_ = (dir_ / (frameGoes ? "gone.txt" : "list.txt")).string();
    test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
    // Only the first write is held: a second one made meanwhile would go straight through.
    std::atomic<int> writes{0};
    platform::SetFileWriteHookForTesting([&](const std::string& path) {
      if (path == chosen_ && ++writes == 1) turns.Hold();
    });
    Child<QPushButton>(*bound->frame, "btnSave")->click();
    const bool holding = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
    if (holding) {
      if (frameGoes) {
        bound->frame.reset();
      } else {
        EditorOf(*bound)->setText("second");
        Child<QPushButton>(*bound->frame, "btnSave")->click();
      }
    }
    const std::string last = frameGoes ? "first\n" : "second\n";
    const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
    const bool written = QTest::qWaitFor([&] { return !OrderedWritesPending() && ReadFile(chosen_) == last; }, 10000);
    platform::SetFileWriteHookForTesting(nullptr);
    platform::WaitForLooseThreadsForTesting();
    QCoreApplication::processEvents();
    ASSERT_TRUE(holding) << "writing the file did not leave the window free while the disk held it";
    ASSERT_TRUE(done);
    EXPECT_TRUE(written) << ReadFile(chosen_);
    EXPECT_EQ(ReadFile(chosen_), last);
  }
  EXPECT_TRUE(messages_.empty());
}

// A write that fails is told once the disk has answered; nothing is left behind.
TEST_F(ListFramesTest, ASaveThatFailsIsToldWhenTheDiskAnswers) {
  auto bound = Bind("list", {{"newnames", "a"}});
  chosen_ = (dir_ / "no such folder" / "list.txt").string();
  Child<QPushButton>(*bound->frame, "btnSave")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages_.empty() && !OrderedWritesPending(); }, 10000));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("list.txt"), std::string::npos) << messages_[0];
  EXPECT_FALSE(fs::exists(dir_ / "no such folder"));
}

// A frame that goes while its save waits for the disk saves nothing when the answer comes.
TEST_F(ListFramesTest, SaveListDroppedWithItsFrameWritesNothing) {
  auto bound = Bind("list", {{"newnames", "a"}});
  chosen_ = (dir_ / "list.txt").string();
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == chosen_) turns.Hold();
  });
  Child<QPushButton>(*bound->frame, "btnSave")->click();
  const bool held = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
  bound->frame.reset();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  ASSERT_TRUE(held);
  ASSERT_TRUE(done);
  EXPECT_FALSE(fs::exists(chosen_));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ListFramesTest, PopulateGivesEachItemItsNameByApplyTo) {
  items_.Add(std::make_unique<TRenInfo>((dir_ / "photo.one.JPG").string(), true));
  items_.Add(std::make_unique<TRenInfo>((dir_ / "noext").string(), true));
  items_.Add(std::make_unique<TRenInfo>((dir_ / "folder.d").string(), false));
  struct TCase {
    std::string applyTo;
    std::string text;
  };
  const std::vector<TCase> cases = {
      {"name", "photo.one\nnoext\nfolder.d"},
      {"extension", ".JPG\n\nfolder.d"},
      {"nameandextension", "photo.one.JPG\nnoext\nfolder.d"},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.applyTo);
    auto bound = Bind("list", {{"applyto", test.applyTo}});
    Child<QPushButton>(*bound->frame, "btnPopulate")->click();
    EXPECT_TRUE(messages_.empty());  // an empty editor asks nothing
    EXPECT_EQ(EditorOf(*bound)->text().toStdString(), test.text);
    EXPECT_EQ(List(*bound).NewNames, ListTextToLines(test.text));
  }
  // With text it asks; No keeps the text.
  auto bound = Bind("list", {{"newnames", "mine"}});
  answer_ = TMsgAnswer::No;
  Child<QPushButton>(*bound->frame, "btnPopulate")->click();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Populate the text box with the original names of the items in the list?");
  EXPECT_EQ(List(*bound).NewNames, TStringList{"mine"});
  answer_ = TMsgAnswer::Yes;
  Child<QPushButton>(*bound->frame, "btnPopulate")->click();
  EXPECT_EQ(List(*bound).NewNames, (TStringList{"photo.one", "noext", "folder.d"}));
}

TEST_F(ListFramesTest, PairRenamingHintFollowsTheLastTestBatch) {
  auto bound = Bind("list", {});
  auto* hint = Child<QLabel>(*bound->frame, "pnlMsg");
  EXPECT_FALSE(hint->isVisibleTo(bound->frame.get()));
  pairs_ = true;
  EXPECT_FALSE(hint->isVisibleTo(bound->frame.get()));  // only after the next test batch
  bound->frame->RefreshState();
  EXPECT_TRUE(hint->isVisibleTo(bound->frame.get()));
  EXPECT_EQ(hint->text().toStdString(), "It is recommended to turn off pair renaming when using this method.");
  pairs_ = false;
  bound->frame->RefreshState();
  EXPECT_FALSE(hint->isVisibleTo(bound->frame.get()));
}

// The larger window edits a copy: Cancel keeps the method and the entry, OK takes the copy over and
// tests again.
TEST_F(ListFramesTest, WindowsEditACopy) {
  struct TCase {
    std::string id;
    TJSONObject json;
    std::function<void(TMethodFrame&)> edit;
    std::function<void(TBound&)> expectEdited;
  };
  const std::vector<TCase> cases = {
      {"list", {{"newnames", "a"}},
       [](TMethodFrame& frame) { Child<QsciScintilla>(frame, "NewNames")->setText("w1\nw2"); },
       [](TBound& bound) { EXPECT_EQ(List(bound).NewNames, (TStringList{"w1", "w2"})); }},
      {"listreplace", {{"replace", {"a"}}, {"replacewith", {"b"}}},
       [](TMethodFrame& frame) {
         // Edited and still pending in the window's own write-back when OK is pressed.
         static_cast<TMethodFrameListReplace&>(frame).Grid()->item(0, 1)->setText("c");
       },
       [](TBound& bound) { EXPECT_EQ(Table(bound).ReplaceList, TStringList{"c"}); }},
  };
  for (const TCase& test : cases) {
    for (const bool ok : {false, true}) {
      SCOPED_TRACE(test.id + (ok ? " OK" : " Cancel"));
      auto bound = Bind(test.id, test.json);
      const TJSONObject before = bound->method->SaveToJSON();
      bool shown = false;
      TMethodPanelWnd::SetExecHookForTesting([&](TMethodPanelWnd& window) {
        shown = true;
        auto* frame = dynamic_cast<TMethodFrame*>(window.Frame());
        ASSERT_NE(frame, nullptr);
        EXPECT_NE(frame, bound->frame.get());
        EXPECT_FALSE(Child<QToolButton>(*frame, "btnWindow")->isVisibleTo(frame));
        EXPECT_EQ(window.windowTitle().toStdString(), bound->method->GetCaption());
        test.edit(*frame);
        EXPECT_EQ(bound->method->SaveToJSON(), before);
        (ok ? window.btnOK : window.btnCancel)->click();
      });
      Child<QToolButton>(*bound->frame, "btnWindow")->click();
      EXPECT_TRUE(shown);
      if (ok) {
        test.expectEdited(*bound);
        EXPECT_EQ(bound->changes, 1);
      } else {
        EXPECT_EQ(bound->method->SaveToJSON(), before);
        EXPECT_EQ(bound->changes, 0);
      }
    }
  }
}

TEST_F(ListFramesTest, ListReplaceShowsCompletePairsAndWritesThemBack) {
  auto bound = Bind("listreplace", {{"replace", {"a", "b", "c"}}, {"replacewith", {"1", "2"}}, {"casesensitive", true}});
  QTableWidget* grid = ReplaceFrame(*bound).Grid();
  EXPECT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(grid->horizontalHeaderItem(0)->text().toStdString(), "Replace");
  EXPECT_EQ(grid->horizontalHeaderItem(1)->text().toStdString(), "Replace with");
  EXPECT_EQ(Cell(*bound, 1, 0), "b");
  EXPECT_EQ(Cell(*bound, 1, 1), "2");
  EXPECT_EQ(Shown(*bound->frame, "chkCaseSensitive"), "1");
  EXPECT_EQ(bound->changes, 0);
  EXPECT_FALSE(ReplaceFrame(*bound).WriteBackPending());
  // A check box writes at once, the whole table with it.
  Edit(*bound->frame, "chkRegularExpressions", "1");
  EXPECT_EQ(bound->changes, 1);
  EXPECT_EQ(Table(*bound).SearchList, (TStringList{"a", "b"}));
  EXPECT_EQ(Table(*bound).ReplaceList, (TStringList{"1", "2"}));
  EXPECT_TRUE(Table(*bound).RegularExpressions);
  // Empty rows are empty pairs.
  Child<QPushButton>(*bound->frame, "btnAdd")->click();
  ReplaceFrame(*bound).CommitPendingEdits();
  EXPECT_EQ(Table(*bound).SearchList, (TStringList{"a", "b", ""}));
  EXPECT_EQ(Table(*bound).ReplaceList, (TStringList{"1", "2", ""}));
}

// A project's table of 100,000 pairs is shown in pieces with the window's turns between them; a
// cell typed into before its piece came keeps what was typed, and the whole table is written back.
TEST_F(ListFramesTest, AHundredThousandPairsAreShownInPiecesAndKeptWhole) {
  nlohmann::json search = nlohmann::json::array();
  nlohmann::json replace = nlohmann::json::array();
  for (int i = 0; i < 100000; ++i) {
    search.push_back("s" + std::to_string(i));
    replace.push_back("r" + std::to_string(i));
  }
  const TJSONObject json = {{"replace", search}, {"replacewith", replace}};
  // The method as a project gives it; what is measured is the frame showing it.
  auto bound = std::make_unique<TBound>();
  bound->method = CreateMethodById("listreplace");
  bound->method->LoadFromJSON(json);
  // A row in every few hundred waits a little: a piece that ends by time holds no more than so
  // many of them however fast the machine, and the filling lasts a second or so.
  int filled = 0;
  TMethodFrameListReplace::SetFillRowHookForTesting([&] {
    if (++filled % 250 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  test::TTurnCounter meter;
  meter.Start([&] { return filled; });
  bound->frame.reset(FindMethodFrameCreator("listreplace")(nullptr));
  bound->frame->Load(*bound->method);
  bound->frame->show();
  QTableWidget* grid = ReplaceFrame(*bound).Grid();
  ASSERT_EQ(grid->rowCount(), 100000);
  grid->setItem(99998, 1, new QTableWidgetItem("typed"));
  test::UnqueuedTimer waited;
  waited.start();
  while (!grid->item(99999, 0) && waited.elapsed() < 60000) QApplication::processEvents();
  meter.Stop();
  TMethodFrameListReplace::SetFillRowHookForTesting(nullptr);
  // A piece of 40 ms: some 10,000 rows here; the filling without its turns: all of them.
  EXPECT_LE(meter.MostStepsBetweenTurns(), 25000) << "rows filled between two of the window's turns";
  EXPECT_GE(filled, 99000);
  ASSERT_NE(grid->item(99999, 0), nullptr);
  EXPECT_EQ(grid->item(99999, 0)->text().toStdString(), "s99999");
  EXPECT_EQ(grid->item(99998, 1)->text().toStdString(), "typed");
  EXPECT_EQ(grid->item(50000, 1)->text().toStdString(), "r50000");
  ReplaceFrame(*bound).CommitPendingEdits();
  ASSERT_EQ(Table(*bound).ReplaceList.size(), 100000u);
  EXPECT_EQ(Table(*bound).ReplaceList[99998], "typed");
  EXPECT_EQ(Table(*bound).SearchList[99999], "s99999");

  // A row added while the pieces still come goes after all of them.
  auto other = Bind("listreplace", json);
  Child<QPushButton>(*other->frame, "btnAdd")->click();
  ReplaceFrame(*other).CommitPendingEdits();
  ASSERT_EQ(Table(*other).SearchList.size(), 100001u);
  EXPECT_EQ(Table(*other).SearchList[99999], "s99999");
  EXPECT_EQ(Table(*other).SearchList[100000], "");
}

// "Add from CSV file...": an empty last row is filled first, further pairs are appended, a row of
// one field is a search text without replacement, and a tab cannot shift a pair.
TEST_F(ListFramesTest, PairsFromACsvFileFillTheEmptyLastRowThenAppend) {
  struct TCase {
    std::string name;
    TJSONObject json;
    std::string csv;
    bool import;
    TStringList search, replace;
  };
  const std::vector<TCase> cases = {
      {"empty table", TJSONObject::object(), "k1;v1\nk2\n", true, {"k1", "k2"}, {"v1", ""}},
      {"empty last row filled first", {{"replace", {"a", ""}}, {"replacewith", {"1", ""}}}, "k1;v1\n", true,
       {"a", "k1"}, {"1", "v1"}},
      {"full last row", {{"replace", {"a"}}, {"replacewith", {"1"}}}, "k\tx;v\ty\n", true, {"a", "k x"},
       {"1", "v y"}},
      {"cancel", {{"replace", {"a"}}, {"replacewith", {"1"}}}, "k1;v1\n", false, {"a"}, {"1"}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path csv = dir_ / "pairs.csv";
    std::ofstream(csv, std::ios::binary | std::ios::trunc) << test.csv;
    auto bound = Bind("listreplace", test.json);
    bool shown = false;
    TfrmCSVImportData::SetExecHookForTesting([&](TfrmCSVImportData& dialog) {
      shown = true;
      dialog.findChild<QLineEdit*>("edtFilename")->setText(QString::fromStdString(csv.string()));
      dialog.findChild<QCheckBox*>("chkFirstLineHeader")->setChecked(false);
      dialog.LoadFileTimerTimer();
      // The file is read off the window's thread; its table comes from the event loop.
      if (!QTest::qWaitFor([&] { return !dialog.Loading(); }, 10000)) return false;
      if (!test.import) return false;
      dialog.btnOKClick();
      return dialog.result() == QDialog::Accepted;
    });
    bound->frame->findChild<QAction*>("mniAddCSV")->trigger();
    TfrmCSVImportData::SetExecHookForTesting(nullptr);
    EXPECT_TRUE(shown);
    ReplaceFrame(*bound).CommitPendingEdits();
    EXPECT_EQ(Table(*bound).SearchList, test.search);
    EXPECT_EQ(Table(*bound).ReplaceList, test.replace);
    EXPECT_EQ(bound->changes, test.import ? 1 : 0);
  }
}

// Cells are written 300 ms after the last change: five keystrokes give one write-back, which
// everything that reads the method takes first.
TEST_F(ListFramesTest, GridEditsAreWrittenOnceAfterThePause) {
  auto bound = Bind("listreplace", {{"replace", {"x"}}, {"replacewith", {"y"}}});
  QTimer* timer = ReplaceFrame(*bound).ValuesTimer();
  EXPECT_TRUE(timer->isSingleShot());
  EXPECT_EQ(timer->interval(), 300);
  for (const char* text : {"n", "ne", "new", "new!", "new!!"}) SetCell(*bound, 0, 1, text);
  EXPECT_EQ(bound->changes, 0);
  EXPECT_TRUE(ReplaceFrame(*bound).WriteBackPending());
  EXPECT_EQ(Table(*bound).ReplaceList, TStringList{"y"});
  ReplaceFrame(*bound).CommitPendingEdits();
  EXPECT_EQ(bound->changes, 1);
  EXPECT_EQ(Table(*bound).ReplaceList, TStringList{"new!!"});
  EXPECT_FALSE(ReplaceFrame(*bound).WriteBackPending());
  ReplaceFrame(*bound).CommitPendingEdits();  // nothing pending: nothing written
  EXPECT_EQ(bound->changes, 1);

  // An open cell editor is committed too.
  QTableWidget* grid = ReplaceFrame(*bound).Grid();
  grid->show();
  grid->setCurrentCell(0, 0);
  grid->editItem(grid->item(0, 0));
  auto* editor = grid->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("typed");
  EXPECT_TRUE(ReplaceFrame(*bound).Grid()->Editing());
  ReplaceFrame(*bound).CommitPendingEdits();
  EXPECT_EQ(Table(*bound).SearchList, TStringList{"typed"});

  // A frame whose method is about to go writes what it holds first.
  SetCell(*bound, 0, 1, "last");
  bound->frame->DetachMethod();
  EXPECT_EQ(Table(*bound).ReplaceList, TStringList{"last"});
  EXPECT_EQ(bound->frame->Method(), nullptr);
}

// A line break or tab in a cell would pair every later search text with the wrong replacement.
TEST_F(ListFramesTest, LineBreaksAndTabsStayInsideTheirPair) {
  EXPECT_EQ(CleanListCellText("a\r\nb\nc\rd\te"), "a b c d e");
  EXPECT_EQ(CleanListCellText("plain = text"), "plain = text");
  auto bound = Bind("listreplace", {{"replace", {"a", "b"}}, {"replacewith", {"1", "2"}}});
  SetCell(*bound, 0, 0, "pasted\nline");
  SetCell(*bound, 0, 1, "x\ty");
  EXPECT_EQ(Cell(*bound, 0, 0), "pasted line");
  EXPECT_EQ(Cell(*bound, 0, 1), "x y");
  ReplaceFrame(*bound).CommitPendingEdits();
  EXPECT_EQ(Table(*bound).SearchList, (TStringList{"pasted line", "b"}));
  EXPECT_EQ(Table(*bound).ReplaceList, (TStringList{"x y", "2"}));
  // Saved and read back, the pairs are the same.
  TBatchMethodListReplace copy;
  copy.LoadFromJSON(Table(*bound).SaveToJSON());
  EXPECT_EQ(copy.ReplaceList, Table(*bound).ReplaceList);
}

TEST_F(ListFramesTest, RowsAreRemovedClearedAndMoved) {
  auto bound = Bind("listreplace", {{"replace", {"a", "b", "c"}}, {"replacewith", {"1", "2", "3"}}});
  auto& frame = ReplaceFrame(*bound);
  QTableWidget* grid = frame.Grid();
  // Nothing current (the title row): removing does nothing.
  grid->setCurrentCell(-1, -1);
  Child<QPushButton>(frame, "btnRemove")->click();
  EXPECT_EQ(grid->rowCount(), 3);
  grid->setCurrentCell(1, 0);
  Child<QPushButton>(frame, "btnRemove")->click();
  EXPECT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(Cell(*bound, 1, 0), "c");

  frame.SetWindowMode(true);
  EXPECT_TRUE(Child<QWidget>(frame, "pnlMoveControls")->isVisibleTo(&frame));
  struct TMove {
    std::string button;
    int from;
    std::vector<std::string> order;
  };
  const std::vector<TMove> moves = {
      {"mniListTop", 0, {"a", "c"}},     // top of the first row: nothing
      {"mniListDown", 1, {"a", "c"}},    // down from the last row: nothing
      {"mniListDown", 0, {"c", "a"}},
      {"mniListBottom", 0, {"a", "c"}},
      {"mniListUp", 1, {"c", "a"}},
      {"mniListTop", 1, {"a", "c"}},
  };
  for (const TMove& move : moves) {
    SCOPED_TRACE(move.button + " from " + std::to_string(move.from));
    grid->setCurrentCell(move.from, 1);
    Child<QToolButton>(frame, move.button)->click();
    EXPECT_EQ(Cell(*bound, 0, 0), move.order[0]);
    EXPECT_EQ(Cell(*bound, 1, 0), move.order[1]);
    // The pair moves together.
    EXPECT_EQ(Cell(*bound, 0, 1), move.order[0] == "a" ? "1" : "3");
  }
  frame.CommitPendingEdits();
  EXPECT_EQ(Table(*bound).SearchList, (TStringList{"a", "c"}));
  EXPECT_EQ(Table(*bound).ReplaceList, (TStringList{"1", "3"}));

  answer_ = TMsgAnswer::No;
  frame.mniClearClick();
  EXPECT_EQ(grid->rowCount(), 2);
  answer_ = TMsgAnswer::Yes;
  frame.mniClearClick();
  EXPECT_EQ(grid->rowCount(), 0);
  EXPECT_EQ(messages_, (std::vector<std::string>{"Remove all rows?", "Remove all rows?"}));
}

TEST_F(ListFramesTest, FindGoesForwardFromTheCurrentCellWithoutRegardToCase) {
  auto bound = Bind("listreplace", {{"replace", {"one", "two", "Apple"}}, {"replacewith", {"xxAPPLEyy", "b", "c"}}});
  auto& frame = ReplaceFrame(*bound);
  QTableWidget* grid = frame.Grid();
  auto* find = Child<QLineEdit>(frame, "edtFind");
  auto* panel = Child<QWidget>(frame, "pnlFind");
  frame.mniFindClick();  // outside the window: nothing
  EXPECT_FALSE(panel->isVisibleTo(&frame));
  frame.SetWindowMode(true);
  frame.mniFindClick();
  EXPECT_TRUE(panel->isVisibleTo(&frame));
  find->setText("apple");
  grid->setCurrentCell(0, 0);
  frame.btnFindNextClick();
  EXPECT_EQ(grid->currentRow(), 0);
  EXPECT_EQ(grid->currentColumn(), 1);
  frame.btnFindNextClick();
  EXPECT_EQ(grid->currentRow(), 2);
  EXPECT_EQ(grid->currentColumn(), 0);
  frame.btnFindNextClick();  // no wrap-around
  EXPECT_EQ(grid->currentRow(), 2);
  EXPECT_EQ(grid->currentColumn(), 0);
  frame.mniFindClick();
  EXPECT_FALSE(panel->isVisibleTo(&frame));
}

}  // namespace
}  // namespace zelv
