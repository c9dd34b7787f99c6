// End-to-end batches through the console runner on real files in temporary folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "batch/batch_project.h"
#include "batch/batch_runner_console.h"
#include "batch/undo_list.h"
#include "core/app_paths.h"
#include "core/config.h"
#include "core/file_utils.h"
#include "core/json_file.h"
#include "core/text_utils.h"
#include "tags/tag_parser.h"
#include "items/batch_list.h"
#include "items/new_value_tally.h"
#include "core/regex.h"
#include "core/work_turn.h"
#include "methods/new_name_method.h"
#include "methods/method_condition.h"
#include "methods/replace_method.h"
#include "platform/date_time.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/locale_formats.h"
#include "platform/memory.h"
#include "test_support.h"

namespace zelv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A method for tests: calls a function per item.
class TTestMethod : public TBatchMethod {
public:
  std::function<void(TRenInfo&, int32_t)> Fn;
  std::string GetCaption() const override { return "Test"; }
  void Apply(const TRenInfoList& items, bool) override {
    for (size_t i = 0; i < items.size(); ++i)
      if (Condition->Evaluate(*items[i])) Fn(*items[i], static_cast<int32_t>(i));
  }
  void LoadFromStrings(const TStringList&) override {}
  void SaveToStrings(TStringList&) const override {}
  std::string GetId() const override { return "test"; }
};

// Names of the entries directly in a folder, sorted.
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::vector<std::string> UndoFiles() {
  std::vector<std::string> files;
  const std::string folder = GetAppPath(apUndoFolder);
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().string());
  return files;
}

void ClearUndoFolder() {
  const std::string folder = GetAppPath(apUndoFolder);
  if (fs::exists(folder)) fs::remove_all(folder);
}

class BatchRunnerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ClearUndoFolder();
    static const platform::TLocaleDateFormats formats;  // fixed formats for the report's first line
    platform::SetLocaleDateFormatsOverride(&formats);
  }
  void TearDown() override { platform::SetLocaleDateFormatsOverride(nullptr); }

  // Creates the files (content = their own name) and adds them to the list in the order given.
  void AddFiles(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      WriteFile(dir / name, name);
      Add(dir / name, true);
    }
  }
  TRenInfo* Add(const std::string& path, bool isFile) {
    TRenInfo* item = list.Add(std::make_unique<TRenInfo>(path, isFile));
    item->LoadFileInfo();
    return item;
  }
  TRenInfo* Item(int32_t i) { return list.GetItem(i); }
  void NewName(const std::string& mask, uint8_t applyTo = atName) {
    auto method = std::make_unique<TBatchMethodNewName>();
    method->Mask = mask;
    method->ApplyTo = applyTo;
    project.Methods.push_back(std::move(method));
  }
  // A method that names the i-th item "x<i>.txt" and counts its calls.
  void AddCountingMethod(int& calls) {
    auto method = std::make_unique<TTestMethod>();
    method->Fn = [&calls](TRenInfo& item, int32_t i) {
      ++calls;
      item.NewName = "x" + std::to_string(i) + ".txt";
    };
    project.Methods.push_back(std::move(method));
  }
  void Typed(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) Item(static_cast<int32_t>(i))->NameOverride = names[i];
  }
  std::vector<std::string> Run(bool testMode, TBatchRunnerConsole* runner = nullptr) {
    std::vector<std::string> lines;
    TBatchRunnerConsole own(&project);
    TBatchRunnerConsole& r = runner ? *runner : own;
    r.Items = &list;
    r.OnOutput = [&](const std::string& line) { lines.push_back(line); };
    r.Run(testMode);
    lastFailed = r.FailedCount;
    lastOK = r.OKCount;
    lastUndo = r.UndoFileName;
    return lines;
  }
  // Clashing names are numbered: "x_001", "x_002"...
  void NumberClashes() {
    TNameCollisionRuleManager& manager = *project.RuleManager;
    manager.Separator = "_";
    project.SetNameCollisionRule(manager.CreateRule(2));
  }
  std::vector<int32_t> Statuses() {
    std::vector<int32_t> codes;
    for (int32_t i = 0; i < list.Count(); ++i) codes.push_back(Item(i)->ErrorCode);
    return codes;
  }

  TempDir dir;
  TBatchList list;
  TBatchProject project;
  int32_t lastFailed = 0, lastOK = 0;
  std::string lastUndo;
};

TEST_F(BatchRunnerTest, ReportLinesOfATestBatch) {
  AddFiles({"a.txt", "b.txt"});
  NewName("<Name>_x");
  const auto lines = Run(true);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0].rfind("Zelvan Studio 4.26 - ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "Running batch in test mode");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Items: 2 files");
  EXPECT_EQ(lines[4], "Methods: 1 - newname");
  EXPECT_EQ(lines[5], "Batch mode: Rename");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "Result: OK, \"" + dir / "a.txt" + "\" -> \"" + dir / "a_x.txt" + "\"");
  EXPECT_EQ(lines[8], "Result: OK, \"" + dir / "b.txt" + "\" -> \"" + dir / "b_x.txt" + "\"");
  EXPECT_EQ(lines[9], "");
  EXPECT_EQ(lines[10], "Test batch ended");
  EXPECT_EQ(lines[11], "OK: 2");
  EXPECT_EQ(lines[12], "Failed: 0");
  EXPECT_EQ(lines[13], "");
  // A test batch touches nothing and writes no undo file.
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(UndoFiles().empty());
}

TEST_F(BatchRunnerTest, ProjectWithoutMethodsReportsAnEmptyIdList) {
  AddFiles({"a.txt"});
  const auto lines = Run(true);
  EXPECT_EQ(lines[4], "Methods: 0 - ");
}

TEST_F(BatchRunnerTest, RealBatchRenamesAndWritesAnUndoFileThatRevertsIt) {
  AddFiles({"a.txt", "b.txt", "c.txt"});
  Item(1)->Checked = false;
  NewName("<Name>_new");
  const auto lines = Run(false);
  EXPECT_EQ(lines[1], "Running batch");
  EXPECT_EQ(lines[lines.size() - 4], "Batch ended");
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a_new.txt", "b.txt", "c_new.txt"}));
  EXPECT_EQ(ReadFile(dir / "a_new.txt"), "a.txt");
  ASSERT_EQ(UndoFiles().size(), 1u);
  EXPECT_EQ(UndoFiles()[0], lastUndo);

  TUndoList undo;
  undo.LoadFromFile(lastUndo);
  ASSERT_EQ(undo.GetCount(), 2);
  EXPECT_EQ(undo.GetItem(0).OldFileName, dir / "a.txt");
  EXPECT_EQ(undo.GetItem(0).NewFileName, dir / "a_new.txt");
  for (const auto& outcome : UndoBatch(undo)) EXPECT_TRUE(outcome.Reverted) << outcome.ErrorMessage;
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
}

TEST_F(BatchRunnerTest, ShiftsWorkWhenEachTargetIsMovedAwayFirst) {
  // 5 -> 6, 4 -> 5, ..., 1 -> 2: every target is freed by an earlier item.
  AddFiles({"5", "4", "3", "2", "1"});
  Typed({"6", "5", "4", "3", "2"});
  Run(false);
  EXPECT_EQ(lastFailed, 0);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"2", "3", "4", "5", "6"}));
  EXPECT_EQ(ReadFile(dir / "6"), "5");
  EXPECT_EQ(ReadFile(dir / "2"), "1");
}

TEST_F(BatchRunnerTest, ShiftsInTheOtherOrderFailWithoutTouchingAnything) {
  AddFiles({"1", "2", "3"});
  Typed({"2", "3", "4"});
  Run(false);
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{105, 105, 129}));
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"1", "2", "4"}));
  EXPECT_EQ(ReadFile(dir / "1"), "1");
  EXPECT_EQ(ReadFile(dir / "2"), "2");
}

TEST_F(BatchRunnerTest, SwapsAndCyclesFailAndTouchNothing) {
  struct Case {
    std::vector<std::string> names, typed;
  };
  for (const Case& c : {Case{{"a", "b"}, {"b", "a"}}, Case{{"a", "b", "c"}, {"b", "c", "a"}}}) {
    TempDir local;
    TBatchList items;
    for (size_t i = 0; i < c.names.size(); ++i) {
      WriteFile(local / c.names[i], c.names[i]);
      items.Add(std::make_unique<TRenInfo>(local / c.names[i], true))->NameOverride = c.typed[i];
    }
    TBatchRunnerConsole runner(&project);
    runner.Items = &items;
    runner.Run(false);
    for (const auto& item : items.Items) EXPECT_EQ(item->ErrorCode, 105) << item->FileName;
    for (const std::string& name : c.names) EXPECT_EQ(ReadFile(local / name), name);
  }
}

TEST_F(BatchRunnerTest, AnUncheckedEarlierItemDoesNotFreeItsName) {
  AddFiles({"a", "b"});
  Typed({"x", "a"});
  Item(0)->Checked = false;
  Run(false);
  EXPECT_EQ(Item(1)->ErrorCode, 105);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a", "b"}));
}

TEST_F(BatchRunnerTest, ValidationThatStopsAnEarlierItemAlsoStopsTheItemRelyingOnIt) {
  // b -> c frees "b" for a -> b, until validation refuses "c".
  AddFiles({"b", "a"});
  Typed({"c", "b"});
  project.ValidationRules.push_back({cmContains, "b"});
  Run(false);
  EXPECT_EQ(Item(0)->ErrorCode, 132);
  EXPECT_EQ(Item(0)->ErrorMessage, "contains b");
  EXPECT_EQ(Item(1)->ErrorCode, 105);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(ReadFile(dir / "b"), "b");
}

TEST_F(BatchRunnerTest, CaseOnlyRenames) {
  // Alone, Photo.JPG becomes photo.jpg; no extension change is reported.
  AddFiles({"Photo.JPG"});
  Typed({"photo.jpg"});
  Run(false);
  EXPECT_EQ(Item(0)->ErrorCode, 129);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"photo.jpg"}));

  // With a different photo.jpg beside it (not in the list), the rename fails and both stay.
  TempDir other;
  WriteFile(other / "Photo.JPG", "upper");
  WriteFile(other / "photo.jpg", "lower");
  TBatchList items;
  items.Add(std::make_unique<TRenInfo>(other / "Photo.JPG", true))->NameOverride = "photo.jpg";
  TBatchRunnerConsole runner(&project);
  runner.Items = &items;
  runner.Run(false);
  EXPECT_EQ(items.GetItem(0)->ErrorCode, 105);
  EXPECT_EQ(ReadFile(other / "Photo.JPG"), "upper");
  EXPECT_EQ(ReadFile(other / "photo.jpg"), "lower");
}

TEST_F(BatchRunnerTest, NamesDifferingInCaseClashButUnchangedTwinsDoNot) {
  // On a case-sensitive disk a.JPG and a.jpg are two files that may stay side by side.
  AddFiles({"a.JPG", "a.jpg", "b.jpg"});
  project.PairRename = false;
  Run(true);
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{100, 100, 100}));
  // An item that wants the name clashes with both, whatever the case.
  Typed({"", "", "A.jpg"});
  Run(true);
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{109, 109, 109}));
}

TEST_F(BatchRunnerTest, TargetExistingOutsideTheListIsNotReplaced) {
  WriteFile(dir / "taken.txt", "precious");
  AddFiles({"a.txt"});
  NewName("taken");
  Run(false);
  EXPECT_EQ(Item(0)->ErrorCode, 105);
  EXPECT_EQ(ReadFile(dir / "taken.txt"), "precious");
  EXPECT_EQ(ReadFile(dir / "a.txt"), "a.txt");
}

TEST_F(BatchRunnerTest, DuplicatesResolvedByEachRule) {
  struct Case {
    const char* rule;
    std::string pattern;
    std::set<std::string> after;
    std::vector<int32_t> statuses;
  };
  const std::vector<Case> cases = {
      {"fail", "", {"a.txt", "b.txt", "c.txt"}, {109, 109, 109}},
      {"ignore", "", {"x.txt", "b.txt", "c.txt"}, {100, 127, 127}},
      {"append_number", "", {"x_001.txt", "x_002.txt", "x_003.txt"}, {130, 130, 130}},
      {"append_character", "", {"x_A.txt", "x_B.txt", "x_C.txt"}, {130, 130, 130}},
      // No file has a sub-second: each call appends only the separator, until the last item's
      // name is free.
      {"append_imgsubsec", "", {"a.txt", "b.txt", "x___.txt"}, {109, 109, 130}},
      // The pattern rules change only the clashing item; the last one is then alone.
      {"append_pattern", "<Name>", {"x_a.txt", "x_b.txt", "x.txt"}, {130, 130, 100}},
      {"newname", "<Name>_copy", {"a_copy.txt", "b_copy.txt", "x.txt"}, {130, 130, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    TempDir local;
    TBatchList items;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      WriteFile(local / name, name);
      items.Add(std::make_unique<TRenInfo>(local / name, true));
    }
    TBatchProject p;
    auto method = std::make_unique<TBatchMethodNewName>();
    method->Mask = "x";
    p.Methods.push_back(std::move(method));
    TNameCollisionRuleManager& manager = *p.RuleManager;
    manager.Separator = "_";
    manager.Pattern = c.pattern;
    const int32_t row = static_cast<int32_t>(&manager.FindRuleInfoById(c.rule) - manager.Rules.data());
    p.SetNameCollisionRule(manager.CreateRule(row));
    TBatchRunnerConsole runner(&p);
    runner.Items = &items;
    runner.Run(false);
    std::vector<int32_t> statuses;
    for (const auto& item : items.Items) statuses.push_back(item->ErrorCode);
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(Entries(local.Path()), c.after);
    EXPECT_EQ(runner.CollisionResolved(), true);
  }
}

TEST_F(BatchRunnerTest, CollisionRuleNeverTakesANameThatIsAlreadyTaken) {
  // x_001.txt exists on disk: the item numbered into it must not end there.
  WriteFile(dir / "x_001.txt", "precious");
  AddFiles({"a.txt", "b.txt"});
  NewName("x");
  NumberClashes();
  Run(false);
  EXPECT_EQ(ReadFile(dir / "x_001.txt"), "precious");
  std::set<std::string> targets;
  for (const auto& item : list.Items)
    if (IsStatusOK(item->ErrorCode)) {
      EXPECT_TRUE(targets.insert(item->GetNewFileName()).second);
    }
  for (const auto& item : list.Items)
    EXPECT_TRUE(fs::exists(IsStatusOK(item->ErrorCode) ? item->GetNewFileName() : item->FileName));
}

// Every item of a large list wants the same name, and the rule numbers them one by one: each is
// filed again under its new name, far past the room the table of names was made with, and no two
// items end on one name.
// The keys of many items are made on several threads, those that need more (a name to clean, a
// typed name, letters beyond ASCII) here: either way, two names that differ only in case clash,
// from one end of the list to the other, and every other name stands alone.
TEST_F(BatchRunnerTest, KeysMadeAnywhereClashAsTheirNamesDo) {
  std::vector<std::string> names;
  for (int i = 0; i < 2500; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  AddFiles(names);
  const std::map<int32_t, std::string> wanted = {
      {10, "Same.txt"}, {2400, "sAME.txt"},     // plain, far apart
      {30, "\xC3\x9C" "ber.txt"}, {2300, "\xC3\xBC" "ber.txt"},  // beyond ASCII, in two cases
      {40, "dot."}, {2200, "DOT"},              // cleaned of its last dot
      {2100, "TYPED.txt"},                      // against a typed name below
  };
  auto method = std::make_unique<TTestMethod>();
  method->Fn = [&wanted](TRenInfo& item, int32_t i) {
    const auto it = wanted.find(i);
    item.NewName = it != wanted.end() ? it->second : "n" + std::to_string(i) + ".txt";
  };
  project.Methods.push_back(std::move(method));
  Item(50)->NameOverride = "typed.txt";
  Run(true);
  const std::set<int32_t> clashing = {10, 2400, 30, 2300, 40, 2200, 50, 2100};
  for (int32_t i = 0; i < 2500; ++i)
    ASSERT_EQ(Item(i)->ErrorCode, clashing.count(i) ? 109 : 100) << i << " " << Item(i)->NewName;
  EXPECT_EQ(Item(40)->NewName, "dot");
  EXPECT_EQ(Item(50)->NewName, "typed.txt");
}

TEST_F(BatchRunnerTest, ManyClashesFiledAgainKeepEveryNameApart) {
  // A run of 2,500 files has its clash table in room prepared for it; filed again, its keys
  // outgrow that room.
  for (const int count : {150, 2500}) {
    SCOPED_TRACE(count);
    for (const auto& entry : fs::directory_iterator(dir.Path())) fs::remove_all(entry.path());
    list.Clear();
    project.Methods.clear();
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("f" + std::to_string(i) + ".txt");
    AddFiles(names);
    NewName("x");
    NumberClashes();
    Run(false);
    EXPECT_EQ(lastFailed, 0);
    std::set<std::string> expected;
    char name[32];
    for (int i = 1; i <= count; ++i) {
      std::snprintf(name, sizeof name, "x_%03d.txt", i);
      expected.insert(name);
    }
    EXPECT_EQ(Entries(dir.Path()), expected);
    for (int i = 0; i < count; ++i) EXPECT_EQ(ReadFile(Item(i)->GetNewFileName()), names[static_cast<size_t>(i)]);
  }
}

TEST_F(BatchRunnerTest, PairsFollowTheirLeadersFinalName) {
  AddFiles({"a.jpg", "a.xmp", "b.jpg", "b.xmp"});
  NewName("x");
  NumberClashes();
  Run(false);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"x_001.jpg", "x_001.xmp", "x_002.jpg", "x_002.xmp"}));
  EXPECT_EQ(ReadFile(dir / "x_001.xmp"), "a.xmp");
  EXPECT_EQ(ReadFile(dir / "x_002.xmp"), "b.xmp");
  EXPECT_EQ(Item(1)->ErrorCode, 128);
}

// Pair renaming is on by default; Beach.jpg and beach.jpg are two pictures, so neither follows the
// other: with no method both keep their names, and with a template each gets its own name.
TEST_F(BatchRunnerTest, CaseTwinsAreRenamedAsTwoPictures) {
  AddFiles({"Beach.jpg", "beach.jpg", "beach.xmp"});
  ASSERT_TRUE(project.PairRename);
  Run(true);
  // Only the side file follows (128); neither picture takes the other's name.
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{100, 100, 128}));
  EXPECT_EQ(Item(0)->NewName, "Beach.jpg");
  EXPECT_EQ(Item(1)->NewName, "beach.jpg");

  NewName("holiday");
  NumberClashes();
  Run(false);
  EXPECT_EQ(lastFailed, 0);
  const std::set<std::string> names = Entries(dir.Path());
  ASSERT_EQ(names.size(), 3u);
  // The side file follows the first picture it was paired with; the twin has a name of its own.
  EXPECT_EQ(ReadFile(dir / "holiday_001.jpg"), "Beach.jpg");
  EXPECT_EQ(ReadFile(dir / "holiday_001.xmp"), "beach.xmp");
  EXPECT_EQ(ReadFile(dir / "holiday_002.jpg"), "beach.jpg");
}

// Dotfiles have no extension: each keeps its whole name as its base name, and two dotfiles of one
// folder are no pair.
TEST_F(BatchRunnerTest, DotfilesKeepTheirNamesAndFormNoPair) {
  AddFiles({".hidden file", ".bashrc", "x.txt"});
  ASSERT_TRUE(project.PairRename);
  NewName("<name>_<inc nr:1>");
  Run(true);
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{100, 100, 100}));
  EXPECT_EQ(Item(0)->NewName, ".hidden file_1");
  EXPECT_EQ(Item(1)->NewName, ".bashrc_2");
  EXPECT_EQ(Item(2)->NewName, "x_3.txt");

  Run(false);
  EXPECT_EQ(lastFailed, 0);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{".hidden file_1", ".bashrc_2", "x_3.txt"}));
  EXPECT_EQ(ReadFile(dir / ".hidden file_1"), ".hidden file");
  EXPECT_EQ(ReadFile(dir / ".bashrc_2"), ".bashrc");
  TUndoList undo;
  undo.LoadFromFile(lastUndo);
  for (const auto& outcome : UndoBatch(undo)) EXPECT_TRUE(outcome.Reverted) << outcome.ErrorMessage;
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{".hidden file", ".bashrc", "x.txt"}));
  EXPECT_EQ(ReadFile(dir / ".bashrc"), ".bashrc");
}

// The extension-changed question compares extensions split by the same rule: a dotfile renamed
// to another dotfile changes no extension.
TEST_F(BatchRunnerTest, ExtensionChangesOfDotfiles) {
  const struct {
    const char* old;
    const char* typed;
    int32_t status;
  } cases[] = {
      {".bashrc", ".bashrc_old", 129},       {".bashrc", ".bashrc.sh", 115},
      {".hidden file", ".hidden file 2", 129}, {"..x", "..y", 129},
      {".config.json", ".settings.json", 129}, {".config.json", ".config.yaml", 115},
      {"x.txt", ".txt", 129},  // a name without an extension changes none
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.old) + " -> " + c.typed);
    TempDir local;
    WriteFile(local / c.old, "x");
    TBatchList items;
    items.Add(std::make_unique<TRenInfo>(local / c.old, true))->NameOverride = c.typed;
    TBatchRunnerConsole runner(&project);
    runner.Items = &items;
    runner.Run(true);
    EXPECT_EQ(items.GetItem(0)->ErrorCode, c.status);
  }
}

TEST_F(BatchRunnerTest, FollowerOfAFailedLeaderFailsToo) {
  AddFiles({"photo.jpg", "photo.xmp"});
  NewName("<Name");  // does not compile
  Run(true);
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{116, 116}));
}

TEST_F(BatchRunnerTest, FollowerWhoseTargetIsTakenFailsAlone) {
  WriteFile(dir / "new.xmp", "precious");
  AddFiles({"photo.jpg", "photo.xmp"});
  NewName("new");
  Run(false);
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{100, 105}));
  EXPECT_EQ(ReadFile(dir / "new.xmp"), "precious");
  EXPECT_EQ(ReadFile(dir / "photo.xmp"), "photo.xmp");
}

TEST_F(BatchRunnerTest, NestedFoldersAreRenamedDeepestFirst) {
  fs::create_directories(dir / "top/inner/leaf");
  WriteFile(dir / "top/inner/leaf/file.txt", "data");
  project.FileMode = false;
  Add(dir / "top", false);
  Add(dir / "top/inner", false);
  Add(dir / "top/inner/leaf", false);
  NewName("<Name>_x");
  Run(false);
  EXPECT_EQ(lastFailed, 0);
  EXPECT_EQ(ReadFile(dir / "top_x/inner_x/leaf_x/file.txt"), "data");
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"top_x"}));

  TUndoList undo;
  undo.LoadFromFile(lastUndo);
  for (const auto& outcome : UndoBatch(undo)) EXPECT_TRUE(outcome.Reverted) << outcome.ErrorMessage;
  EXPECT_EQ(ReadFile(dir / "top/inner/leaf/file.txt"), "data");
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"top"}));
}

// Nested folders go deepest first, so what was reported for an inner folder (its new path, or
// its old one when it failed) moves with the folders above it afterwards: the runner says where
// each such report stands once the operations are done, and which folders moved, in order.
TEST_F(BatchRunnerTest, ReportsOfInnerFoldersFollowTheFoldersAboveThem) {
  fs::create_directories(dir / "a/b/c");
  fs::create_directories(dir / "a/b/d");
  fs::create_directories(dir / "a/b/d_x");  // not in the list: d cannot take its new name
  project.FileMode = false;
  for (const char* name : {"a", "a/b", "a/b/c", "a/b/d"}) Add(dir / name, false);
  NewName("<Name>_x");
  std::vector<std::string> reported;
  std::vector<std::pair<int32_t, std::string>> relocated;
  std::vector<TPathChange> moves;
  int calls = 0;
  // The reports as a front end takes them, in the order the items are done.
  struct TReporting : TBatchRunnerConsole {
    using TBatchRunnerConsole::TBatchRunnerConsole;
    std::vector<std::string>* Paths = nullptr;
    void ItemDone(TRenInfo& item) override { Paths->push_back(ReportedPath(item)); }
  } reporting(&project);
  reporting.Paths = &reported;
  reporting.OnFoldersMoved = [&](const auto& reports, const auto& folders) {
    ++calls;
    relocated = reports;
    moves = folders;
  };
  Run(false, &reporting);
  EXPECT_EQ(lastFailed, 1);
  EXPECT_EQ(reported, (std::vector<std::string>{dir / "a/b/c_x", dir / "a/b/d", dir / "a/b_x", dir / "a_x"}));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(relocated, (std::vector<std::pair<int32_t, std::string>>{
                           {0, dir / "a_x/b_x/c_x"}, {1, dir / "a_x/b_x/d"}, {2, dir / "a_x/b_x"}}));
  for (const auto& [report, path] : relocated) EXPECT_TRUE(platform::DirectoryExists(path)) << path;
  std::vector<std::pair<std::string, std::string>> moved;
  for (const TPathChange& move : moves) moved.emplace_back(move.From, move.To);
  EXPECT_EQ(moved, (std::vector<std::pair<std::string, std::string>>{
                       {dir / "a/b/c", dir / "a/b/c_x"}, {dir / "a/b", dir / "a/b_x"}, {dir / "a", dir / "a_x"}}));

  // A test batch reports nothing of the kind.
  calls = 0;
  Run(true, &reporting);
  EXPECT_EQ(calls, 0);
}

// A move into folders it makes, undone: the files come back and the folders go, except the one
// that was there before and the one that has got another file since.
TEST_F(BatchRunnerTest, AnUndoneMoveTakesAwayTheFoldersItMade) {
  AddFiles({"a.txt", "b.txt", "c.txt"});
  fs::create_directories(dir / "sorted/b");
  project.BatchMode = bmMove;
  project.OutputFolderMethod->OutputFolder = dir / "sorted/<Name>";
  Run(false);
  EXPECT_EQ(lastFailed, 0);
  EXPECT_EQ(ReadFile(dir / "sorted/a/a.txt"), "a.txt");
  WriteFile(dir / "sorted/c/late.txt", "late");

  TUndoList undo;
  undo.LoadFromFile(lastUndo);
  EXPECT_EQ(undo.CreatedFolders, (std::vector<std::string>{dir / "sorted/a", dir / "sorted/c"}));
  for (const auto& outcome : UndoBatch(undo)) EXPECT_TRUE(outcome.Reverted) << outcome.ErrorMessage;
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.txt", "b.txt", "c.txt", "sorted"}));
  EXPECT_EQ(Entries(dir / "sorted"), (std::set<std::string>{"b", "c"}));
  EXPECT_EQ(Entries(dir / "sorted/c"), (std::set<std::string>{"late.txt"}));
}

TEST_F(BatchRunnerTest, StatusChecksOfNewNames) {
  struct Case {
    std::string typed;
    int32_t status;
  };
  const std::string longAscii(256, 'n');
  std::string longCJK;  // 100 characters of 3 bytes: 300 bytes, too long for Linux file systems
  for (int i = 0; i < 100; ++i) longCJK += "\xE5\x90\x8D";
  const std::vector<Case> cases = {
      {"ok.txt", 129},      {"q\"uote.txt", 102}, {"a:b.txt", 102},   {longAscii, 104},
      {longCJK, 104},       {"same.md", 115},     {"noext", 129},     {"UPPER.TXT", 129},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TempDir local;
    WriteFile(local / "orig.txt", "x");
    TBatchList items;
    items.Add(std::make_unique<TRenInfo>(local / "orig.txt", true))->NameOverride = c.typed;
    TBatchRunnerConsole runner(&project);
    runner.Items = &items;
    runner.Run(true);
    EXPECT_EQ(items.GetItem(0)->ErrorCode, c.status == 115 ? 115 : c.status);
  }
}

TEST_F(BatchRunnerTest, NameOverrideWinsOverAMethodError) {
  AddFiles({"a.txt"});
  NewName("<Name");
  Typed({"typed.txt"});
  Run(true);
  EXPECT_EQ(Item(0)->ErrorCode, 129);
  EXPECT_EQ(Item(0)->NewName, "typed.txt");
}

// A runner that refuses at the confirmations and records what it was asked.
class TRefusingRunner : public TBatchRunnerConsole {
public:
  using TBatchRunnerConsole::TBatchRunnerConsole;
  bool refuseErrors = false, refuseExtension = false, ended = false;
  bool ConfirmErrors() override { return !refuseErrors; }
  bool ConfirmExtensionChange() override { return !refuseExtension; }
  void BatchEnd() override { ended = true; }
};

TEST_F(BatchRunnerTest, RefusedConfirmationsTouchNothing) {
  AddFiles({"a.txt", "b.txt"});
  WriteFile(dir / "taken.txt", "x");
  Typed({"new.md", "taken.txt"});
  for (int which = 0; which < 2; ++which) {
    TRefusingRunner runner(&project);
    runner.refuseErrors = which == 0;
    runner.refuseExtension = which == 1;
    Run(false, &runner);
    EXPECT_FALSE(runner.ended);
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.txt", "b.txt", "taken.txt"}));
    EXPECT_TRUE(UndoFiles().empty());
    EXPECT_EQ(Item(0)->OnLoadExifTool, nullptr);
    EXPECT_EQ(Item(0)->OnGPSLookup, nullptr);
  }
}

// Six of eight items are checked; the two unchecked ones fail a validation rule. The counts,
// and with them the question about errors, speak of the six the batch works on.
TEST_F(BatchRunnerTest, CountsAndTheErrorQuestionLeaveUncheckedItemsOut) {
  AddFiles({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "g.txt", "h.txt"});
  NewName("<Name>_x");
  project.ValidationRules.push_back({cmRegex, "^[a-f]"});
  for (int32_t i : {6, 7}) Item(i)->Checked = false;
  for (const bool testMode : {true, false}) {
    SCOPED_TRACE(testMode);
    TRefusingRunner runner(&project);
    runner.refuseErrors = true;  // a question about errors would stop the real batch
    Run(testMode, &runner);
    EXPECT_EQ(runner.StatusCounts[0], 6);
    EXPECT_EQ(runner.StatusCounts[stProjectValidationFailed - stOK], 0);
    EXPECT_EQ(lastFailed, 0);
    EXPECT_EQ(lastOK, 6);
  }
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a_x.txt", "b_x.txt", "c_x.txt", "d_x.txt", "e_x.txt",
                                                         "f_x.txt", "g.txt", "h.txt"}));
}

TEST_F(BatchRunnerTest, FailedItemsDoNotStopTheOthers) {
  AddFiles({"a.txt", "b.txt"});
  WriteFile(dir / "taken.txt", "x");
  Typed({"taken.txt", "fine.txt"});
  const auto lines = Run(false);
  EXPECT_EQ(lastFailed, 1);
  EXPECT_EQ(lastOK, 1);
  EXPECT_TRUE(fs::exists(dir / "fine.txt"));
  EXPECT_EQ(lines[lines.size() - 2], "Failed: 1");
}

// An expression that backtracks without end on the third name only.
constexpr const char* kRunaway = "^(a+)+$|c";
const std::vector<std::string> kFiveNames = {"abc0.txt", "abc1.txt", std::string(44, 'a') + "b.txt", "abc3.txt",
                                             "abc4.txt"};

TEST_F(BatchRunnerTest, AnExpressionGivenUpOnOneNameFailsThatItemAndTheBatchGoesOn) {
  AddFiles(kFiveNames);
  auto replace = std::make_unique<TBatchMethodReplace>();
  replace->SearchText = kRunaway;
  replace->ReplaceWith = "C";
  replace->RegularExpressions = true;
  project.Methods.push_back(std::move(replace));
  Run(false);
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{100, 100, 133, 100, 100}));
  EXPECT_EQ(Item(2)->GetErrorText(), std::string(kRegexGaveUp) + " (match limit exceeded)");
  EXPECT_EQ(lastFailed, 1);
  EXPECT_EQ(lastOK, 4);
  EXPECT_EQ(Entries(dir.Path()),
            (std::set<std::string>{"abC0.txt", "abC1.txt", kFiveNames[2], "abC3.txt", "abC4.txt"}));
}

TEST_F(BatchRunnerTest, AConditionOrValidationRuleGivenUpOnOneNameFailsOnlyThatItem) {
  struct TCase {
    const char* what;
    bool condition;
    int32_t status;
    std::string message;
  };
  const TCase cases[] = {
      {"condition", true, 133, std::string(kRegexGaveUp) + " (match limit exceeded)"},
      {"validation", false, 133, std::string(kRegexGaveUp) + " (regex " + kRunaway + ": match limit exceeded)"},
  };
  for (const TCase& c : cases) {
    TempDir folder;
    TBatchList items;
    for (const std::string& name : kFiveNames) {
      WriteFile(folder / name, name);
      items.Add(std::make_unique<TRenInfo>(folder / name, true))->LoadFileInfo();
    }
    TBatchProject own;
    if (c.condition) {
      auto replace = std::make_unique<TBatchMethodReplace>();
      replace->SearchText = "b";
      replace->ReplaceWith = "B";
      replace->Condition->SetMatch(cmRegex);
      replace->Condition->SetPattern(kRunaway);
      replace->Condition->SetActive(true);
      own.Methods.push_back(std::move(replace));
    } else {
      own.ValidationRules.push_back({cmRegex, kRunaway});
    }
    TBatchRunnerConsole runner(&own);
    runner.Items = &items;
    runner.OnOutput = [](const std::string&) {};
    ASSERT_NO_THROW(runner.Run(true)) << c.what;
    for (int32_t i = 0; i < items.Count(); ++i)
      EXPECT_EQ(items.GetItem(i)->ErrorCode, i == 2 ? c.status : 100) << c.what << " " << i;
    EXPECT_EQ(items.GetItem(2)->GetErrorText(), c.message) << c.what;
    EXPECT_EQ(runner.FailedCount, 1) << c.what;
    EXPECT_EQ(runner.OKCount, 4) << c.what;
    EXPECT_EQ(runner.StatusCounts[0], 4) << c.what;
  }
}

// A shared project that would hold the program for minutes: a New Name that makes a 64 KB name,
// then 50 methods whose expression backtracks over the whole name, in a condition or as the
// search itself; or 50 validation rules that backtrack on a name of the longest length a name may
// have. Each item spends its one allowance for the run (or meets a limit) and fails; the methods
// after that leave it alone.
TEST_F(BatchRunnerTest, OneAllowancePerItemBoundsAHostileProject) {
  constexpr const char* kHostile = "(.*?)\\1x";
  constexpr const char* kHostileRule = "^f\\d(a|aa)+$";
  // The one search of an item that spends its allowance or meets a limit.
  constexpr int kMostSearchesPerItem = 1;
  enum TWhere { inCondition, asSearch, asRules };
  const std::string longTail = std::string(65000, 'a') + "y x";
  const std::string ruleTail = std::string(240, 'a') + "y";
  for (const TWhere where : {inCondition, asSearch, asRules}) {
    const std::string what = where == inCondition ? "condition" : where == asSearch ? "replace" : "rules";
    const std::string tail = where == asRules ? ruleTail : longTail;
    TempDir folder;
    TBatchList items;
    for (int i = 0; i < 10; ++i) {
      const std::string path = folder / ("f" + std::to_string(i) + ".txt");
      WriteFile(path, "x");
      items.Add(std::make_unique<TRenInfo>(path, true))->LoadFileInfo();
    }
    TBatchProject hostile;
    auto newName = std::make_unique<TBatchMethodNewName>();
    newName->Mask = "<Name>" + tail;
    newName->ApplyTo = atNameAndExtension;
    hostile.Methods.push_back(std::move(newName));
    for (int m = 0; m < 50; ++m) {
      if (where == asRules) {
        hostile.ValidationRules.push_back({cmRegex, kHostileRule});
        continue;
      }
      auto replace = std::make_unique<TBatchMethodReplace>();
      replace->ApplyTo = atNameAndExtension;
      replace->RegularExpressions = true;
      if (where == inCondition) {
        replace->SearchText = "y";
        replace->Condition->Field = cfNewName;
        replace->Condition->SetMatch(cmRegex);
        replace->Condition->SetPattern(kHostile);
        replace->Condition->SetActive(true);
      } else {
        replace->SearchText = kHostile;
      }
      replace->ReplaceWith = "z";
      hostile.Methods.push_back(std::move(replace));
    }
    // Would change every name that a method still worked on.
    auto last = std::make_unique<TBatchMethodReplace>();
    last->ApplyTo = atNameAndExtension;
    last->SearchText = "y";
    last->ReplaceWith = "z";
    if (where != asRules) hostile.Methods.push_back(std::move(last));

    TBatchRunnerConsole runner(&hostile);
    runner.Items = &items;
    runner.OnOutput = [](const std::string&) {};
    // The searches handed to the engine: an item's first spends its allowance or meets a limit,
    // and nothing searches a failed item's name again.
    std::atomic<int> searches{0};
    SetRegexSearchHookForTesting([&] { ++searches; });
    ASSERT_NO_THROW(runner.Run(true)) << what;
    SetRegexSearchHookForTesting(nullptr);
    EXPECT_LE(searches.load(), kMostSearchesPerItem * items.Count()) << what << ": searches in the run";
    const std::string prefix = where == asRules ? std::string("regex ") + kHostileRule + ": " : std::string();
    for (int32_t i = 0; i < items.Count(); ++i) {
      const TRenInfo& item = *items.GetItem(i);
      EXPECT_EQ(item.ErrorCode, 133) << what << " " << i;
      // The reason: the search was given up (the item's time, or a limit of the one search that
      // used it up), not that the expression is invalid.
      const std::string message = item.ErrorMessage;
      EXPECT_EQ(message.rfind(std::string(kRegexGaveUp) + " (" + prefix, 0), 0u) << what << " " << message;
      EXPECT_TRUE(message.ends_with(" exceeded)")) << what << " " << message;
      EXPECT_EQ(item.GetErrorText(), message) << what;
      EXPECT_EQ(item.NewName, "f" + std::to_string(i) + tail) << what << " " << i;
    }
  }
}

// Stops a run at its n-th turn (0: never) and keeps what the turns were told.
struct TStoppingRunner : TBatchRunnerConsole {
  using TBatchRunnerConsole::TBatchRunnerConsole;
  int32_t StopAt = 0;
  std::vector<TRunProgress> Progress;
  bool Ended = false;
  bool Turn(const TRunProgress& progress) override {
    Progress.push_back(progress);
    return StopAt == 0 || static_cast<int32_t>(Progress.size()) < StopAt;
  }
  void BatchEnd() override {
    Ended = true;
    TBatchRunnerConsole::BatchEnd();
  }
};

// The folder most targets go to is listed on a thread of its own, not the run's: while the
// listing is held, the checks that need it wait with the run's turns coming, and its names still
// find a file in the way. A run stopped during that wait ends at once, stopped.
TEST_F(BatchRunnerTest, TheTargetsFolderIsListedAsideWhileTheRunKeepsItsTurns) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  AddFiles(names);
  WriteFile(dir / "f7_x.txt", "in the way");
  NewName("<Name>_x");
  struct THeld {
    std::thread::id run = std::this_thread::get_id();
    std::atomic<bool> listedOnRun{false}, holding{false}, letGo{false};
    std::atomic<int> waitTurns{0};
  };
  for (const bool stop : {false, true}) {
    auto held = std::make_shared<THeld>();
    platform::SetListEntryHookForTesting([held, folder = dir.Path()](const std::string& listed, const std::string&) {
      if (listed.rfind(folder, 0) != 0) return;
      if (std::this_thread::get_id() == held->run) {
        held->listedOnRun = true;
        return;
      }
      if (held->holding.exchange(true)) return;  // the first entry holds the listing
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!held->letGo && held->waitTurns < 20 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // Counts the turns of the checks that bring no item further: the wait's.
    struct TWaitingRunner : TStoppingRunner {
      using TStoppingRunner::TStoppingRunner;
      std::shared_ptr<THeld> Held;
      bool StopWaiting = false;
      bool Turn(const TRunProgress& progress) override {
        const bool same = !Progress.empty() && Progress.back().Method == 0 && progress.Method == 0 &&
                          Progress.back().PerMille == progress.PerMille;
        TStoppingRunner::Turn(progress);
        if (same && Held->holding) ++Held->waitTurns;
        return !(StopWaiting && Held->waitTurns >= 5);
      }
    } runner(&project);
    runner.Held = held;
    runner.StopWaiting = stop;
    runner.TurnInterval = std::chrono::nanoseconds(0);
    Run(true, &runner);
    held->letGo = true;
    platform::SetListEntryHookForTesting(nullptr);
    EXPECT_FALSE(held->listedOnRun) << stop;
    EXPECT_TRUE(held->holding) << stop;
    EXPECT_GE(held->waitTurns, stop ? 5 : 20) << stop;
    EXPECT_EQ(runner.Stopped(), stop);
    if (stop) {
      EXPECT_EQ(lastFailed, 300);
      EXPECT_EQ(Item(0)->GetErrorText(), kTestStopped);
      continue;
    }
    EXPECT_EQ(lastFailed, 1);
    EXPECT_EQ(Item(7)->ErrorCode, stFileExists);
    EXPECT_EQ(Item(8)->ErrorCode, stOK);
    EXPECT_EQ(Item(8)->NewName, "f8_x.txt");
  }
}

// A run stopped at any point before the file operations leaves every item without a part of its
// new name and says why; a stopped real run renames nothing and writes no undo file.
TEST_F(BatchRunnerTest, AStoppedRunLeavesNoItemWithAPartOfItsNewNameAndRenamesNothing) {
  AddFiles({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"});
  NewName("<Name>_x");
  auto replace = std::make_unique<TBatchMethodReplace>();
  replace->SearchText = "_x";
  replace->ReplaceWith = "_y";
  project.Methods.push_back(std::move(replace));
  project.ValidationRules.push_back({cmRegex, "_y"});
  // Five turns a stage with a turn per item: New Name, Replace, the clash checks (two passes),
  // the validation.
  struct TCase {
    const char* where;
    bool testMode;
    int32_t stopAt;
  };
  const TCase cases[] = {
      {"first method", true, 2},  {"second method", true, 7}, {"first check", true, 12},
      {"second check", true, 17}, {"validation", true, 22},   {"second method, real", false, 7},
  };
  for (const TCase& c : cases) {
    TStoppingRunner runner(&project);
    runner.TurnInterval = std::chrono::nanoseconds(0);
    runner.StopAt = c.stopAt;
    Run(c.testMode, &runner);
    EXPECT_TRUE(runner.Stopped()) << c.where;
    // The stop holds: no turn after it.
    EXPECT_EQ(static_cast<int32_t>(runner.Progress.size()), c.stopAt) << c.where;
    EXPECT_EQ(runner.Ended, c.testMode) << c.where;
    EXPECT_EQ(lastFailed, 5) << c.where;
    for (int32_t i = 0; i < 5; ++i) {
      EXPECT_EQ(Item(i)->NewName, std::string(1, static_cast<char>('a' + i)) + ".txt") << c.where;
      // A stop is no error: the item says what happened, without an error's words before it.
      EXPECT_EQ(Item(i)->ErrorCode, stUnknownError) << c.where;
      EXPECT_EQ(Item(i)->GetErrorText(), c.testMode ? kTestStopped : kBatchStopped) << c.where;
    }
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})) << c.where;
    EXPECT_TRUE(UndoFiles().empty()) << c.where;
  }
  // Unstopped, the same run gets 25 turns that say how far it is: each step counts its own items
  // (the two methods, then the two checks and the validation), and its names.
  TStoppingRunner runner(&project);
  runner.TurnInterval = std::chrono::nanoseconds(0);
  Run(true, &runner);
  EXPECT_FALSE(runner.Stopped());
  ASSERT_EQ(runner.Progress.size(), 25u);
  for (size_t t = 0; t < runner.Progress.size(); ++t) {
    const TBatchRunner::TRunProgress& p = runner.Progress[t];
    const int32_t step = static_cast<int32_t>(t / 5), item = static_cast<int32_t>(t % 5);
    EXPECT_EQ(p.Method, step < 2 ? step + 1 : 0) << t;
    EXPECT_EQ(p.Methods, 2) << t;
    EXPECT_EQ(p.PerMille, (item + 1) * 200) << t;
  }
  EXPECT_EQ(Item(0)->NewName, "a_y.txt");
  EXPECT_EQ(Item(0)->ErrorCode, stOK);
}

// A method whose every item takes a while, like a template that reads a large file.
class TSlowMethod : public TBatchMethod {
public:
  std::string GetCaption() const override { return "Slow"; }
  std::string GetId() const override { return "slow"; }
  void Apply(const TRenInfoList& items, bool) override {
    for (TRenInfo* item : items) {
      if (!Passes(*item)) continue;
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(25);
      while (std::chrono::steady_clock::now() < until) {
      }
    }
  }
};

// Whatever a project holds, the window gets its turn at least every fifth of a second: the run's
// turns come between items, and no item holds the thread longer than its own work and its
// allowance for searches.
TEST_F(BatchRunnerTest, TheWindowGetsItsTurnAtLeastEveryFifthOfASecondWhateverTheProjectHolds) {
  const std::string tail = std::string(65000, 'a') + "y x";
  constexpr int kItems = 12;
  for (int i = 0; i < kItems; ++i) AddFiles({"f" + std::to_string(i) + ".txt"});
  project.Methods.push_back(std::make_unique<TSlowMethod>());
  NewName("<Name>" + tail, atNameAndExtension);
  for (int m = 0; m < 20; ++m) {
    auto replace = std::make_unique<TBatchMethodReplace>();
    replace->ApplyTo = atNameAndExtension;
    replace->SearchText = "y";
    replace->ReplaceWith = "z";
    replace->Condition->Field = cfNewName;
    replace->Condition->SetMatch(cmRegex);
    replace->Condition->SetPattern("(.*?)\\1x");
    replace->Condition->SetActive(true);
    project.Methods.push_back(std::move(replace));
  }
  // Where the run stood at each turn. The slow method's items take 25 ms each however busy the
  // machine: a turn due every 40 ms comes after every second one. A run that gave its turns only
  // between methods would give none within it. The searches' own bound on their time is the
  // regular expressions' tests' to show; here they must end each item as given up.
  struct TCountingRunner : TBatchRunnerConsole {
    using TBatchRunnerConsole::TBatchRunnerConsole;
    std::vector<TRunProgress> Turns;
    bool Turn(const TRunProgress& progress) override {
      Turns.push_back(progress);
      return true;
    }
  } runner(&project);
  Run(true, &runner);
  const auto withinTheSlowMethod = std::count_if(runner.Turns.begin(), runner.Turns.end(), [](const auto& p) {
    return p.Method == 1 && p.PerMille > 0 && p.PerMille < 1000;
  });
  EXPECT_GE(withinTheSlowMethod, kItems / 3) << "turns while the slow method worked";
  EXPECT_EQ(Statuses(), std::vector<int32_t>(kItems, stRegexGaveUp));
}

TEST_F(BatchRunnerTest, AFailedItemKeepsItsResultThroughLaterMethods) {
  AddFiles({"a.txt", "b.txt"});
  NewName("<Name");  // a template that does not compile fails both items with 116
  NewName("changed");
  Run(true);
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{116, 116}));
  EXPECT_EQ(Item(0)->NewName, "a.txt");
  EXPECT_EQ(Item(1)->NewName, "b.txt");
}

// Puts a file at `path` once the first operation is done, just before the second: a target that
// appears after the checks.
struct TSneakyRunner : TBatchRunnerConsole {
  explicit TSneakyRunner(TBatchProject* project) : TBatchRunnerConsole(project) {
    SetFileOperationHookForTesting([this](const std::string&, const std::string&) {
      if (++operations == 2) WriteFile(path, "sneaked in");
    });
  }
  ~TSneakyRunner() override { SetFileOperationHookForTesting(nullptr); }
  std::string path;
  std::atomic<int> operations{0};
};

TEST_F(BatchRunnerTest, TargetAppearingBeforeTheOperationFailsTheItemWithTheSystemMessage) {
  AddFiles({"a.txt", "b.txt"});
  Typed({"x.txt", "y.txt"});
  // The target appears after the checks, just before the item's own operation.
  TSneakyRunner runner(&project);
  runner.path = dir / "y.txt";
  Run(false, &runner);
  EXPECT_EQ(Item(1)->ErrorCode, 101);
  EXPECT_EQ(Item(1)->ErrorMessage, platform::SysErrorMessage(EEXIST));
  EXPECT_EQ(ReadFile(dir / "y.txt"), "sneaked in");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "b.txt");
  TUndoList undo;
  undo.LoadFromFile(lastUndo);
  EXPECT_EQ(undo.GetCount(), 1);
}

TEST_F(BatchRunnerTest, ATargetAppearingAfterItsFolderWasListedIsNotReplaced) {
  // Enough targets in one folder for the checks to read the folder once instead of each path.
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  AddFiles(names);
  NewName("<Name>_new");
  WriteFile(dir / "f150_new.txt", "there before");
  TSneakyRunner runner(&project);
  runner.path = dir / "f299_new.txt";
  Run(false, &runner);
  EXPECT_EQ(Item(150)->ErrorCode, stFileExists);
  EXPECT_EQ(Item(299)->ErrorCode, stUnknownError);
  EXPECT_EQ(Item(299)->ErrorMessage, platform::SysErrorMessage(EEXIST));
  EXPECT_EQ(ReadFile(dir / "f150_new.txt"), "there before");
  EXPECT_EQ(ReadFile(dir / "f299_new.txt"), "sneaked in");
  EXPECT_EQ(ReadFile(dir / "f150.txt"), "f150.txt");
  EXPECT_EQ(ReadFile(dir / "f299.txt"), "f299.txt");
  EXPECT_EQ(ReadFile(dir / "f298_new.txt"), "f298.txt");
  EXPECT_EQ(lastOK, 298);
  TUndoList undo;
  undo.LoadFromFile(lastUndo);
  EXPECT_EQ(undo.GetCount(), 298);
}

// A batch that ends keeps its journal as its undo file instead of writing every pair again: the
// file still starts with the journal's header, and it reverts exactly what was done.
TEST_F(BatchRunnerTest, AFinishedBatchKeepsItsJournalAsItsUndoFile) {
  AddFiles({"a.txt", "b.txt", "c.txt"});
  Typed({"x.txt", "y.txt", "z.txt"});
  TSneakyRunner runner(&project);
  runner.path = dir / "y.txt";
  Run(false, &runner);
  ASSERT_EQ(Item(1)->ErrorCode, stUnknownError);
  const std::string text = ReadFile(lastUndo);
  EXPECT_NE(text.substr(0, text.find('\n')).find("\"journal\":1"), std::string::npos);
  TUndoList undo;
  undo.LoadFromFile(lastUndo);
  ASSERT_EQ(undo.GetCount(), 2);
  EXPECT_EQ(undo.GetItem(1).OldFileName, dir / "c.txt");
  EXPECT_EQ(undo.GetItem(1).NewFileName, dir / "z.txt");
  EXPECT_FALSE(undo.GetItem(0).Unconfirmed || undo.GetItem(1).Unconfirmed);
  for (const auto& outcome : UndoBatch(undo)) EXPECT_TRUE(outcome.Reverted) << outcome.ErrorMessage;
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.txt", "b.txt", "c.txt", "y.txt"}));
}

// A journal that could not write the outcomes of its operations is no whole undo file: the batch
// replaces it with the complete form, in which every done operation is confirmed.
TEST_F(BatchRunnerTest, AJournalThatLostItsOutcomesIsReplacedByTheWholeUndoFile) {
  AddFiles({"a.txt", "b.txt"});
  Typed({"x.txt", "y.txt"});
  std::optional<test::FileSizeLimit> full;
  int syncs = 0;
  SetJournalSyncHookForTesting([&](int64_t) {
    // After the records of the operations the disk is full; it has room again once the journal
    // has closed.
    if (++syncs == 2)
      full.emplace(static_cast<unsigned long long>(platform::FileSize(UndoFiles().at(0))));
    else
      full.reset();
  });
  Run(false);
  SetJournalSyncHookForTesting(nullptr);
  ASSERT_EQ(lastOK, 2);
  EXPECT_EQ(syncs, 3);
  EXPECT_FALSE(ParseJSONObject(ReadFile(lastUndo)).contains("journal"));
  TUndoList undo;
  undo.LoadFromFile(lastUndo);
  ASSERT_EQ(undo.GetCount(), 2);
  EXPECT_FALSE(undo.GetItem(0).Unconfirmed || undo.GetItem(1).Unconfirmed);
  EXPECT_EQ(undo.GetItem(1).NewFileName, dir / "y.txt");
}

// The records of a group of renames are on disk before the first of them starts, with one wait
// for the disk per group; the groups grow, so a large batch waits a few times only.
TEST_F(BatchRunnerTest, EveryRenameIsOnDiskInTheJournalBeforeItHappens) {
  constexpr int kCount = 1300;
  std::vector<std::string> names;
  for (int i = 0; i < kCount; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  AddFiles(names);
  NewName("<Name>_new");
  std::mutex guard;
  std::vector<int64_t> synced;  // the "begin" records on disk at each sync
  std::atomic<int64_t> onDisk{0};
  SetJournalSyncHookForTesting([&](int64_t begun) {
    const std::lock_guard<std::mutex> lock(guard);
    synced.push_back(begun);
    onDisk = begun;
  });
  // Each rename, as it starts, finds its own record on the disk.
  std::atomic<int64_t> operations{0}, ahead{0};
  SetFileOperationHookForTesting([&](const std::string&, const std::string&) {
    if (onDisk < ++operations) ++ahead;
  });
  Run(false);
  SetFileOperationHookForTesting(nullptr);
  SetJournalSyncHookForTesting(nullptr);
  EXPECT_EQ(lastOK, kCount);
  EXPECT_EQ(operations, kCount);
  EXPECT_EQ(ahead, 0);
  // The header, the groups of 256, 512 and the rest, and the close.
  EXPECT_EQ(synced, (std::vector<int64_t>{0, 256, 768, kCount, kCount}));
}

// The records of the next group go to the disk while the renames of this one run: the window's
// thread does not wait for that disk before each group. A next group whose records could not be
// written is not renamed, says why, and the groups around it are renamed and can be undone.
TEST_F(BatchRunnerTest, TheNextGroupsRecordsGoToTheDiskWhileThisGroupRuns) {
  constexpr int kCount = 1300;  // groups of 256, 512 and 532
  std::vector<std::string> names;
  for (int i = 0; i < kCount; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  AddFiles(names);
  NewName("<Name>_new");
  struct TCountingRunner : TBatchRunnerConsole {
    using TBatchRunnerConsole::TBatchRunnerConsole;
    std::atomic<int> done{0};
    void ItemDone(TRenInfo&) override { ++done; }
  };
  for (const bool fail : {false, true}) {
    ClearUndoFolder();
    TCountingRunner runner(&project);
    std::atomic<int> announced{0};
    std::vector<int> doneWhenAnnounced;  // renames finished as each next group was announced
    SetJournalAheadHookForTesting([&] {
      const int group = announced++;
      // The second group's records wait until the first group's renames are all done.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (group == 0 && runner.done < 256 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      doneWhenAnnounced.push_back(runner.done);
      return !(fail && group == 0);
    });
    Run(false, &runner);
    SetJournalAheadHookForTesting(nullptr);
    ASSERT_EQ(announced, 2) << fail;
    EXPECT_EQ(doneWhenAnnounced[0], 256) << fail;  // held until the first group had run
    for (int i = 0; i < kCount; ++i) {
      const bool refused = fail && i >= 256 && i < 768;
      const std::string name = names[static_cast<size_t>(i)];
      ASSERT_EQ(Item(i)->ErrorCode, refused ? stUnknownError : stOK) << fail << " " << i;
      EXPECT_TRUE(fs::exists(dir / (refused ? name : name.substr(0, name.size() - 4) + "_new.txt"))) << i;
    }
    if (fail) EXPECT_NE(Item(300)->GetErrorText().find("Cannot write file"), std::string::npos);
    TUndoList undo;
    undo.LoadFromFile(lastUndo);
    EXPECT_EQ(undo.GetCount(), fail ? kCount - 512 : kCount) << fail;
    // Back to the first names for the next case.
    std::vector<bool> all(static_cast<size_t>(undo.GetCount()), true);
    UndoBatch(undo, all, [](const TUndoOutcome&) {}, nullptr);
    for (const std::string& name : names) ASSERT_TRUE(fs::exists(dir / name)) << name;
    for (int i = 0; i < kCount; ++i) {
      TRenInfo& item = *Item(i);
      item.SetError(stOK);
      item.ErrorMessage.clear();
    }
  }
}

// The undo file is made on the journal's own thread while the run checks the names, not on the
// run's thread after them. A run that ends before its first operation, its errors not
// confirmed, leaves no undo file behind.
TEST_F(BatchRunnerTest, TheUndoFileIsMadeBesideTheChecks) {
  AddFiles({"a.txt", "b.txt", "c.txt"});
  WriteFile(dir / "b_new.txt", "there before");  // b's target is taken: an error to confirm
  NewName("<Name>_new");
  struct TAskingRunner : TBatchRunnerConsole {
    using TBatchRunnerConsole::TBatchRunnerConsole;
    bool confirm = true;
    std::atomic<bool> asked{false};
    bool ConfirmErrors() override {
      asked = true;
      return confirm;
    }
  };
  for (const bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "confirmed" : "refused");
    ClearUndoFolder();
    TAskingRunner runner(&project);
    runner.confirm = confirm;
    std::thread::id madeOn;
    bool askedWhenMade = false;
    // The file waits until the checks have ended with their question.
    SetJournalOpenHookForTesting([&] {
      madeOn = std::this_thread::get_id();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!runner.asked && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      askedWhenMade = runner.asked;
    });
    Run(false, &runner);
    SetJournalOpenHookForTesting(nullptr);
    EXPECT_TRUE(askedWhenMade);
    EXPECT_NE(madeOn, std::this_thread::get_id());
    EXPECT_EQ(fs::exists(dir / "a_new.txt"), confirm);
    EXPECT_TRUE(fs::exists(dir / "b.txt"));
    if (!confirm) {
      EXPECT_TRUE(UndoFiles().empty());
      continue;
    }
    ASSERT_EQ(UndoFiles().size(), 1u);
    TUndoList undo;
    undo.LoadFromFile(lastUndo);
    EXPECT_EQ(undo.GetCount(), 2);
  }
}

// A real batch right after a test that nothing has changed since takes the test's names instead
// of running the methods again; anything the methods read that changed, a test that a check
// changed or refused, and names made of random numbers, the batch time or a named counter make
// the methods run again.
TEST_F(BatchRunnerTest, ARealBatchTakesTheNamesOfTheTestBeforeItWhenNothingChanged) {
  struct Case {
    const char* what;
    std::function<void()> before;  // before the test
    std::function<void()> between;  // between the test and the real batch
    bool again;
  };
  const auto none = [] {};
  const Case cases[] = {
      {"nothing changed", none, none, false},
      {"an item unchecked", none, [this] { Item(1)->Checked = false; }, true},
      {"a name typed", none, [this] { Item(1)->NameOverride = "typed.txt"; }, true},
      {"an item added", none, [this] { AddFiles({"d.txt"}); }, true},
      // As an item made anew where the tested one was holds its own name.
      {"a tested name lost", none, [this] { Item(1)->NewName = "b.txt"; }, true},
      {"the project's settings", none, [this] { project.ValidationRules.push_back({0, "z"}); }, true},
      {"a method's settings", [this] { NewName("<Name>_n"); },
       [this] { static_cast<TBatchMethodNewName&>(*project.Methods.back()).Mask = "<Name>_m"; }, true},
      {"a target taken at the test", [this] { WriteFile(dir / "x1.txt", "taken"); },
       [this] { fs::remove(dir / "x1.txt"); }, true},
      {"a random number", [this] { NewName("<Name>_<rand:1:1000000>"); }, none, true},
      {"the batch time", [this] { NewName("<Name>_<date>"); }, none, true},
      {"a named counter",
       [this] {
         auto counter = std::make_unique<TBatchProjectNamedCounter>();
         counter->Name = "Invoice";
         project.NamedCounters.push_back(std::move(counter));
       },
       none, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir.Path())) fs::remove_all(entry.path());
    list.Clear();
    project.Methods.clear();
    project.ValidationRules.clear();
    project.NamedCounters.clear();
    AddFiles({"a.txt", "b.txt", "c.txt"});
    int calls = 0;
    AddCountingMethod(calls);
    c.before();
    Run(true);
    c.between();
    const int tested = calls;
    Run(false);
    EXPECT_EQ(calls > tested, c.again);
    if (!c.again) {
      EXPECT_EQ(lastOK, 3);
      EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"x0.txt", "x1.txt", "x2.txt"}));
      TUndoList undo;
      undo.LoadFromFile(lastUndo);
      EXPECT_EQ(undo.GetCount(), 3);
    }
  }
}

// The checks that protect files run again on names taken from the test: a file that took a target
// since, or a name a new rule refuses, stops that item and replaces nothing.
TEST_F(BatchRunnerTest, TheChecksRunAgainOnNamesTakenFromTheTest) {
  AddFiles({"a.txt", "b.txt", "c.txt"});
  int calls = 0;
  AddCountingMethod(calls);
  Run(true);
  ASSERT_EQ(calls, 3);
  WriteFile(dir / "x1.txt", "came since");
  Run(false);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{stOK, stFileExists, stOK}));
  EXPECT_EQ(ReadFile(dir / "x1.txt"), "came since");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "b.txt");
  EXPECT_EQ(ReadFile(dir / "x2.txt"), "c.txt");
}

// A folder on another file system than the test's temporary folder, when the machine has one.
std::string OtherFileSystemFolder(const std::string& near) {
  for (const char* base : {"/dev/shm", "/run/user", "/tmp"}) {
    if (!platform::DirectoryExists(base) || platform::SameFileSystem(base, near)) continue;
    char pattern[64];
    snprintf(pattern, sizeof pattern, "%s/zelv-test-XXXXXX", base);
    if (mkdtemp(pattern)) return std::string(pattern) + "/";
  }
  return {};
}

TEST_F(BatchRunnerTest, MoveAndCopyAcrossFileSystems) {
  const std::string other = OtherFileSystemFolder(dir.Path());
  if (other.empty()) GTEST_SKIP() << "no second file system";
  AddFiles({"a.txt", "b.txt"});
  project.BatchMode = bmMove;
  project.OutputFolderMethod->OutputFolder = other + "moved";
  Run(false);
  EXPECT_EQ(lastFailed, 0);
  EXPECT_EQ(ReadFile(other + "moved/a.txt"), "a.txt");
  EXPECT_FALSE(fs::exists(dir / "a.txt"));

  // Undo brings them back across.
  TUndoList undo;
  undo.LoadFromFile(lastUndo);
  for (const auto& outcome : UndoBatch(undo)) EXPECT_TRUE(outcome.Reverted) << outcome.ErrorMessage;
  EXPECT_EQ(ReadFile(dir / "a.txt"), "a.txt");

  project.BatchMode = bmCopy;
  project.OutputFolderMethod->OutputFolder = other + "copied";
  Run(false);
  EXPECT_EQ(ReadFile(other + "copied/b.txt"), "b.txt");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "b.txt");

  // A folder cannot move to another file system: refused before anything happens.
  TBatchList folders;
  fs::create_directories(dir / "folder");
  folders.Add(std::make_unique<TRenInfo>(dir / "folder", false));
  TBatchProject folderProject;
  folderProject.FileMode = false;
  folderProject.BatchMode = bmMove;
  folderProject.OutputFolderMethod->OutputFolder = other + "folders";
  TBatchRunnerConsole runner(&folderProject);
  runner.Items = &folders;
  runner.Run(false);
  EXPECT_EQ(folders.GetItem(0)->ErrorCode, 123);
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  fs::remove_all(other);
}

TEST_F(BatchRunnerTest, CopyModeSetsNewDatesOnTheCopyNotOnTheSource) {
  AddFiles({"a.txt"});
  const TDateTime sourceModified = Item(0)->ModifiedDate;
  const TDateTime wanted = EncodeDateTime(2001, 2, 3, 4, 5, 6);
  auto method = std::make_unique<TTestMethod>();
  method->Fn = [&](TRenInfo& item, int32_t) { item.SetNewModifiedDate(wanted); };
  project.Methods.push_back(std::move(method));
  project.BatchMode = bmCopy;
  project.OutputFolderMethod->OutputFolder = "copies";
  Run(false);
  ASSERT_EQ(lastFailed, 0);
  platform::TFileTimes times;
  ASSERT_TRUE(platform::GetFileTimes(dir / "copies/a.txt", times));
  EXPECT_NEAR(times.Modified, wanted, 1e-6);
  ASSERT_TRUE(platform::GetFileTimes(dir / "a.txt", times));
  EXPECT_NEAR(times.Modified, sourceModified, 1e-6);
}

TEST_F(BatchRunnerTest, RenameModeSetsNewDatesOnTheFile) {
  AddFiles({"a.txt"});
  const TDateTime wanted = EncodeDateTime(2010, 6, 7, 8, 9, 10);
  auto method = std::make_unique<TTestMethod>();
  method->Fn = [&](TRenInfo& item, int32_t) { item.SetNewModifiedDate(wanted); };
  project.Methods.push_back(std::move(method));
  NewName("b");
  Run(false);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "b.txt").c_str(), &st), 0);
  EXPECT_NEAR(UnixToLocalDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec), wanted, 1e-6);
}

TEST_F(BatchRunnerTest, TwoRealBatchesInOneSecondWriteTwoUndoFiles) {
  AddFiles({"a.txt"});
  Typed({"b.txt"});
  Run(false);
  const std::string first = lastUndo;
  Item(0)->NameOverride = "c.txt";
  // The item's old path is gone now; re-add the renamed file.
  TBatchList again;
  again.Add(std::make_unique<TRenInfo>(dir / "b.txt", true))->NameOverride = "c.txt";
  TBatchRunnerConsole runner(&project);
  runner.Items = &again;
  runner.Run(false);
  EXPECT_NE(runner.UndoFileName, first);
  EXPECT_EQ(UndoFiles().size(), 2u);
}

TEST_F(BatchRunnerTest, RunnerRequiresAProject) { EXPECT_THROW(TBatchRunnerConsole(nullptr), EArgumentException); }

TEST_F(BatchRunnerTest, TheProjectIsBoundToTheTagParserOnlyDuringTheRun) {
  AddFiles({"a.txt"});
  TTagProject* before = TagParser().Project;
  TTagProject* during = nullptr;
  auto method = std::make_unique<TTestMethod>();
  method->Fn = [&](TRenInfo&, int32_t) { during = TagParser().Project; };
  project.Methods.push_back(std::move(method));
  Run(true);
  EXPECT_EQ(during, &project);
  EXPECT_EQ(TagParser().Project, before);
}

TEST_F(BatchRunnerTest, NamedCountersCommitOnlyAfterARealBatch) {
  AddFiles({"a.txt", "b.txt", "c.txt"});
  auto counter = std::make_unique<TBatchProjectNamedCounter>();
  counter->Name = "Invoice";
  counter->Value = 41;
  project.NamedCounters.push_back(std::move(counter));
  NewName("<Name>_<inc nr:Invoice>");
  project.SaveAs(dir / "job.zelv");
  Run(true);
  EXPECT_EQ(project.NamedCounters[0]->Value, 41);
  EXPECT_EQ(Item(2)->NewName, "c_43.txt");
  Run(false);
  EXPECT_EQ(project.NamedCounters[0]->Value, 44);
  EXPECT_FALSE(project.IsDirty());
  auto reloaded = TBatchProject::LoadFromFile(dir / "job.zelv", true, true, false);
  EXPECT_EQ(reloaded->NamedCounters.at(0)->Value, 44);
}

// The new names and folders of the whole list have a bound together: a run whose methods pass it
// stops with a message that says what happened on every item, and nothing is renamed.
TEST_F(BatchRunnerTest, NewNamesAndFoldersPastTheirBoundTogetherStopTheRunWithAMessage) {
  struct Case {
    bool folder;
    bool testMode;
    const char* message;
  };
  const Case cases[] = {
      {false, true, "The new names and folders of the list grew past 4096 bytes together in the method New Name: the "
                    "run was stopped before they took more memory"},
      {true, false, "The new names and folders of the list grew past 4096 bytes together in the output folder: the "
                    "run was stopped before they took more memory"},
  };
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  AddFiles(names);
  TNewValueTally::SetBoundForTesting(4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    project.Methods.clear();
    project.BatchMode = c.folder ? bmMove : bmRename;
    project.OutputFolderMethod->OutputFolder = c.folder ? dir / ("sub/" + std::string(150, 'd')) : std::string();
    if (!c.folder) NewName("<Name>" + std::string(150, 'n'));
    TBatchRunnerConsole runner(&project);
    Run(c.testMode, &runner);
    EXPECT_TRUE(runner.Stopped());
    EXPECT_EQ(runner.StopMessage, c.message);
    for (int32_t i = 0; i < list.Count(); ++i) {
      EXPECT_EQ(Item(i)->ErrorMessage, c.message);
      EXPECT_EQ(Item(i)->NewName, names[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(Entries(dir.Path()).size(), names.size());
  }
  // Within the bound, the same run goes through.
  TNewValueTally::SetBoundForTesting(1 << 20);
  TBatchRunnerConsole runner(&project);
  Run(true, &runner);
  EXPECT_FALSE(runner.Stopped());
  EXPECT_EQ(lastFailed, 0);
  TNewValueTally::SetBoundForTesting(-1);
}

// A large real run gives its memory back at its end; a large test run, which the window repeats
// after every change, does not walk the allocator for pages the next test takes again.
TEST_F(BatchRunnerTest, OnlyALargeRealRunGivesItsMemoryBack) {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("m" + std::to_string(i) + ".txt");
  AddFiles(names);
  NewName("<Name>_x");
  int givenBack = 0;
  platform::SetGiveMemoryBackHookForTesting([&] { ++givenBack; });
  Run(true);
  Run(true);
  EXPECT_EQ(givenBack, 0);
  EXPECT_EQ(lastOK, 1000);
  Run(false);
  EXPECT_GE(givenBack, 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "m999_x.txt"));
  platform::SetGiveMemoryBackHookForTesting(nullptr);
}

// The tally stops the method's work at most one item past the bound: the names the method made
// before the stop are all the memory it took.
TEST_F(BatchRunnerTest, TheListWideBoundStopsTheMethodBeforeItTakesTheMemory) {
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("g" + std::to_string(i) + ".txt");
  AddFiles(names);
  TBatchMethodNewName method;
  method.Mask = "<Name>" + std::string(200, 'n');
  TNewValueTally::SetBoundForTesting(4096);
  std::vector<TRenInfo*> items;
  for (int32_t i = 0; i < list.Count(); ++i) {
    // As a run starts them: OK, with their own names.
    Item(i)->SetError(stOK);
    Item(i)->NewName = names[static_cast<size_t>(i)];
    items.push_back(Item(i));
  }
  size_t renamed = 0;
  TTagProject* const before = TagParser().Project;
  TagParser().Project = &project;
  {
    const TRegexRun run;
    const TWorkTurn turn([](uint64_t) { return true; });
    TNewValueTally tally(items);
    method.Execute(items, true);
    EXPECT_TRUE(tally.Over());
    for (TRenInfo* item : items) renamed += item->NewName.size() > 200 ? 1 : 0;
    EXPECT_LE(tally.Bytes(), 4096 + 210);
  }
  TagParser().Project = before;
  TNewValueTally::SetBoundForTesting(-1);
  EXPECT_GE(renamed, 10u);
  EXPECT_LE(renamed, 20u);
}

}  // namespace
}  // namespace zelv
