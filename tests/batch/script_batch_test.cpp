// Script methods in whole batches on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>

#include "batch/batch_project.h"
#include "batch/batch_runner_console.h"
#include "items/batch_list.h"
#include "methods/script_method.h"
#include "script/batch_file_store.h"
#include "script/script_engine.h"
#include "test_support.h"

namespace zelv {
namespace {

namespace fs = std::filesystem;

class TThrowingMethod : public TBatchMethod {
public:
  std::string GetCaption() const override { return "Throws"; }
  void Apply(const TRenInfoList&, bool) override { throw std::runtime_error("method failed"); }
  std::string GetId() const override { return "throws"; }
};

// Refuses to go on when items failed, as a user answering "no" would.
class TRefusingRunner : public TBatchRunnerConsole {
public:
  using TBatchRunnerConsole::TBatchRunnerConsole;
  bool ConfirmErrors() override { return false; }
};

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class ScriptBatchTest : public testing::Test {
protected:
  void SetUp() override { TBatchFileStore::Clear(); }
  void TearDown() override { TBatchFileStore::Clear(); }

  void AddFiles(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      test::WriteFile(dir / name, name);
      list.Add(std::make_unique<TRenInfo>(dir / name, true))->LoadFileInfo();
    }
  }
  TBatchMethodScript& Script(const std::string& text) {
    auto method = std::make_unique<TBatchMethodScript>();
    method->Script = text;
    TBatchMethodScript& ref = *method;
    project.Methods.push_back(std::move(method));
    return ref;
  }
  void Run(bool testMode, bool refuseErrors = false) {
    TRefusingRunner refusing(&project);
    TBatchRunnerConsole accepting(&project);
    TBatchRunnerConsole& runner = refuseErrors ? refusing : accepting;
    runner.Items = &list;
    runner.Run(testMode);
  }

  test::TempDir dir;
  test::TempDir data;
  TBatchList list;
  TBatchProject project;
};

TEST_F(ScriptBatchTest, RealBatchRenamesByACsvReadThroughTheScript) {
  AddFiles({"a.txt", "b.txt"});
  test::WriteFile(data / "names.csv", "a.txt;alpha\r\nb.txt;beta\r\n");
  Script("var lines = app.readFileLines('" + (data / "names.csv") +
         "'); for (var i = 0; i < lines.length; i++) { var p = lines[i].replace('\\r', '').split(';'); "
         "if (p[0] == item.name + item.ext) return p[1]; }");
  Run(true);
  EXPECT_EQ(list.GetItem(0)->NewName, "alpha.txt");
  EXPECT_EQ(TBatchFileStore::EntryCount(), 1u);  // kept for the real batch that follows
  Run(false);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"alpha.txt", "beta.txt"}));
  EXPECT_EQ(TBatchFileStore::EntryCount(), 0u);  // emptied after a real batch
}

TEST_F(ScriptBatchTest, FailingScriptRenamesNothing) {
  AddFiles({"a.txt", "b.txt", "c.txt"});
  Script("if (index == 1) throw new Error('stop'); return 'x' + index;");
  Run(false, true);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list.GetItem(i)->ErrorCode, stInvalidScript);
    EXPECT_EQ(list.GetItem(i)->ErrorMessage.str(), "Error: stop (line 1)");
  }
  // Even when the errors are accepted, a failed item is never renamed.
  Run(false, false);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
}

TEST_F(ScriptBatchTest, StoreBatchEndsAlsoWhenAMethodThrows) {
  AddFiles({"a.txt"});
  test::WriteFile(data / "kept.txt", "k");
  TBatchFileStore::ReadText(data / "kept.txt", 0, 0);  // read outside any batch: in use
  ASSERT_EQ(TBatchFileStore::EntryCount(), 1u);
  project.Methods.push_back(std::make_unique<TThrowingMethod>());
  EXPECT_THROW(Run(true), std::runtime_error);
  // The batch began (the entry lost its mark) and ended (unmarked entries went).
  EXPECT_EQ(TBatchFileStore::EntryCount(), 0u);
}

TEST(ScriptLoadTest, LoadedActiveScriptsByTheAnswer) {
  test::TempDir dir;
  TBatchProject saved;
  saved.Methods.push_back(std::make_unique<TBatchMethodScript>());
  saved.Methods.push_back(std::make_unique<TBatchMethodScript>());
  saved.Methods.back()->Active = false;
  saved.SaveToFile(dir / "list.zelv", false);

  auto load = [&] { return TBatchProject::LoadFromFile(dir / "list.zelv", true, true, false); };
  auto kept = load();
  ASSERT_EQ(kept->Methods.size(), 2u);
  EXPECT_TRUE(kept->Methods[0]->Active);  // loaded as it was, like the session list
  EXPECT_TRUE(kept->ApplyLoadScriptAnswer(1));
  EXPECT_TRUE(kept->Methods[0]->Active);

  auto off = load();
  EXPECT_TRUE(off->ApplyLoadScriptAnswer(0));
  ASSERT_EQ(off->Methods.size(), 2u);
  EXPECT_FALSE(off->Methods[0]->Active);
  EXPECT_FALSE(off->Methods[1]->Active);

  auto out = load();
  EXPECT_TRUE(out->ApplyLoadScriptAnswer(2));
  EXPECT_TRUE(out->Methods.empty());
  // Nothing active: nothing to ask, nothing changes.
  EXPECT_FALSE(off->ApplyLoadScriptAnswer(2));
  EXPECT_EQ(off->Methods.size(), 2u);
}

}  // namespace
}  // namespace zelv
