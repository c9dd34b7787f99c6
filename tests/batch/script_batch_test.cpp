// Script methods in whole batches on real files.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <set>
#include <stdexcept>

#include "batch/batch_project.h"
#include "batch/batch_runner_console.h"
#include "core/config.h"
#include "core/wait_hook.h"
#include "items/batch_list.h"
#include "methods/new_name_method.h"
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

// The worker ended from outside in the middle of a real batch: the run fails, nothing is renamed.
TEST_F(ScriptBatchTest, AWorkerKilledDuringARealBatchRenamesNothing) {
  AddFiles({"a.txt", "b.txt", "c.txt"});
  Script("if (index == 1) { for (;;) {} } return 'x' + index;");
  bool killed = false;
  SetWaitHook([&](int64_t, int64_t) {
    const pid_t worker = script_test_hooks::RunningWorker();
    if (!killed && worker > 0) killed = ::kill(worker, SIGKILL) == 0;
    return true;
  });
  Run(false, false);
  SetWaitHook(nullptr);
  EXPECT_TRUE(killed);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list.GetItem(i)->ErrorCode, stInvalidScript);
    EXPECT_EQ(list.GetItem(i)->ErrorMessage.str(), "The script engine stopped: killed by signal 9");
  }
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

// A template handed to app.parseTags cannot read through a file tag what the script may not read
// itself; the same templates outside a script keep reading any regular file.
TEST_F(ScriptBatchTest, FileTagsInScriptsReadByTheScriptFileRules) {
  Config.SetReadFileExtensions(".csv;.json;.txt");
  test::WriteFile(dir / "secret.key", "KEY-123\n");  // beside the items, not one of them
  test::WriteFile(data / "ok.txt", "first\nsecond\n");
  test::WriteFile(data / "bin.txt", std::string("ab\0cd", 5));
  test::WriteFile(data / "utf.txt", "a\xC3\xA9");
  fs::create_symlink("/etc/passwd", data / "link.txt");
  const std::string extensionRefused =
      "File extension not in approved list (see Settings). Allowed extensions: .csv;.json;.txt";
  struct Case {
    std::string templ;
    std::string message;  // "" when the item is renamed by value
    std::string value;
  } cases[] = {
      {"<file line:1:x:/etc/passwd>", "Root folder \"/etc\" is not allowed", ""},
      {"<file content:0:32:/etc/passwd>", "Root folder \"/etc\" is not allowed", ""},
      {"<file line:1:x:/proc/self/environ>", "Root folder \"/proc\" is not allowed", ""},
      {"<file line:1:x:" + (dir / "secret.key") + ">", extensionRefused, ""},
      {"<file content:0:3:" + (dir / "secret.key") + ">", extensionRefused, ""},
      {"<file line:1:x:" + (data / "link.txt") + ">", "Root folder \"/etc\" is not allowed", ""},
      {"<file content:0:4:" + (data / "bin.txt") + ">", "File is binary", ""},
      {"<file line:2:x:" + (data / "ok.txt") + ">", "", "second"},
      {"<file content:0:5:" + (data / "ok.txt") + ">", "", "first"},
      {"<file content:0:2:" + (data / "utf.txt") + ">", "", "a"},  // a cut character is dropped
      {"<file line:1:x:" + (data / "missing.txt") + ">", "", ""},
  };
  std::vector<std::string> names;
  std::string templates;
  for (size_t i = 0; i < std::size(cases); ++i) {
    names.push_back("item" + std::to_string(i) + ".txt");
    templates += (i ? ", '" : "'") + cases[i].templ + "'";
  }
  AddFiles(names);
  Script("return index + '-' + app.parseTags([" + templates + "][index]);");
  Run(false);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const TRenInfo& item = *list.GetItem(static_cast<int32_t>(i));
    if (c.message.empty()) {
      EXPECT_EQ(item.ErrorCode, stOK) << c.templ << " " << item.ErrorMessage.str();
      EXPECT_TRUE(fs::exists(dir / (std::to_string(i) + "-" + c.value + ".txt"))) << c.templ;
    } else {
      EXPECT_EQ(item.ErrorCode, stInvalidTag) << c.templ;
      EXPECT_EQ(item.ErrorMessage.str(), c.message) << c.templ;
      EXPECT_TRUE(fs::exists(dir / names[i])) << c.templ;
    }
  }
  EXPECT_EQ(Entries(dir.Path()).size(), std::size(cases) + 1);  // nothing else appeared

  // Typed by the user outside a script, the same kind of template reads the key file.
  list.Clear();
  AddFiles({"plain.txt"});
  project.Methods.clear();
  auto newName = std::make_unique<TBatchMethodNewName>();
  newName->Mask = "<file line:1:x:" + (dir / "secret.key") + ">";
  project.Methods.push_back(std::move(newName));
  Run(false);
  EXPECT_EQ(list.GetItem(0)->ErrorCode, stOK) << list.GetItem(0)->ErrorMessage.str();
  EXPECT_TRUE(fs::exists(dir / "KEY-123.txt"));
}

// A relative new folder is taken from the item's folder, and ".." steps climb out of it wherever
// they stand; an absolute one is used as it is.
// Templates that each stay within the tag language's cap can still chain into a name of
// megabytes (each leaves the text before its dot behind). The item fails at the method whose
// name passes the bound, with its own name back: no later method, and no script, sees more. (A
// script sees every item whatever its status, and may name it; the item stays failed.)
TEST_F(ScriptBatchTest, ANameGrownPastItsBoundFailsAtItsMethodAndNeverReachesTheScript) {
  AddFiles({"a.txt", "b.txt"});
  for (int i = 0; i < 16; ++i) {
    auto method = std::make_unique<TBatchMethodNewName>();
    method->Mask = std::string(65528, 'x') + ".e";
    method->ApplyTo = atExtension;
    project.Methods.push_back(std::move(method));
  }
  TBatchMethodScript& script = Script("return item.newName.length + '';");
  script.PreScript = "log(items[0].newName.length + items[1].newName.length);";
  script.ApplyTo = atNameAndExtension;
  Run(true);
  EXPECT_EQ(ScriptRunState().ScriptErrorText, "");
  ASSERT_FALSE(ScriptRunState().ScriptConsoleLog.empty());
  EXPECT_EQ(ScriptRunState().ScriptConsoleLog[0], "10");
  for (int32_t i = 0; i < 2; ++i) {
    const TRenInfo& item = *list.GetItem(i);
    EXPECT_EQ(item.ErrorCode, stNameTooLong);
    EXPECT_EQ(item.GetErrorText(), "Filename too long: The new name grew longer than 65536 bytes in the method New Name");
    EXPECT_EQ(item.NewName, "5");
  }
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ScriptBatchTest, RelativeNewFolderIsTakenFromTheItemsFolder) {
  const std::string top = dir.Path();
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
    test::WriteFile(top + "x/y/" + name, name);
    list.Add(std::make_unique<TRenInfo>(top + "x/y/" + name, true))->LoadFileInfo();
  }
  Script("item.newPath = ['../../escape', 'sub/../../mid', './here/', '" + (data / "abs") +
         "'][index]; log(item.newPath);");
  Run(false);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(list.GetItem(i)->ErrorCode, stOK) << list.GetItem(i)->ErrorMessage.str();
  EXPECT_TRUE(fs::exists(top + "escape/a.txt"));
  EXPECT_TRUE(fs::exists(top + "x/mid/b.txt"));
  EXPECT_TRUE(fs::exists(top + "x/y/here/c.txt"));
  EXPECT_TRUE(fs::exists(data / "abs/d.txt"));
  // The script reads back the folder it set, resolved.
  const std::vector<std::string> expected = {top + "escape/", top + "x/mid/", top + "x/y/here/", data / "abs/"};
  EXPECT_EQ(ScriptRunState().ScriptConsoleLog, expected);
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
