#include "integration/context_menu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/config.h"
#include "platform/desktop_quoting.h"
#include "platform/file_association.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "test_support.h"

namespace zelv {
namespace {

using platform::TRegistry;
using platform::TRegistryRoot;

// Names that every quoting layer must carry whole.
const std::vector<std::string> kAwkwardNames = {"plain.jpg", "with blank.jpg", "it's.jpg", "say \"hi\".jpg",
                                                "$HOME.jpg", "`date`.jpg", "100%F %f.jpg", "back\\slash.jpg",
                                                "Žluťoučký kůň.jpg", "--option.jpg"};

class ContextMenuTest : public ::testing::Test {
 protected:
  // The store and the action files lie at fixed places outside dir_, so what an earlier test
  // registered would still be there without these deletions.
  void SetUp() override {
    platform::DeleteFile(TRegistry::StoreFile());
    for (const TFileManagerAction& action : FileManagerActions()) platform::DeleteFile(action.Path);
    // A program folder whose name needs every kind of quoting, and one that holds "%" besides.
    folder_ = dir_ / "Apps $x `y` 'q' \"d\" \\ Ž/";
    helper_ = MakeHelper(folder_);
    // Just a path: no file is created here, and registration is expected to succeed without one.
    program_ = folder_ + "zelvan-studio";
    percentHelper_ = MakeHelper(dir_ / "Apps $x `y` 'q' \"d\" 50%f %F %% \\ Ž/");
  }
  // The stand-in helper prints each argument followed by a NUL, then the working folder.
  static std::string MakeHelper(const std::string& folder) {
    platform::ForceDirectories(folder);
    const std::string helper = platform::IncludeTrailingSlash(folder) + "zelvcm";
    // The NUL after an argument keeps names with blanks or quotes apart beyond doubt. "pwd -P"
    // prints the folder with links resolved, which is why the tests compare it with a canonical
    // path.
    test::WriteFile(helper, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done\npwd -P\n");
    ::chmod(helper.c_str(), 0755);
    return helper;
  }
  // The result is optional so that a missing value differs from an empty one: the rows with empty
  // data in the table below pass just when the value exists.
  std::optional<std::string> Value(TRegistryRoot root, const std::string& key, const std::string& name) {
    return TRegistry(root).ReadString(key, name);
  }
  test::TempDir dir_;
  std::string folder_, helper_, program_, percentHelper_;
};

const std::string kClsid = "CLSID\\{85EF5100-D10C-11E1-82EF-B60A140DCD93}";
const std::string kProgID = "zelvcm.ZelvGUID_ContextMenuEntry64";

TEST_F(ContextMenuTest, KeyStoreEntriesAfterRegisterTwiceAndUnregister) {
  // The second round registers over the first and must end with the same entries and no problems.
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(RegisterContextMenu(program_, helper_).Problems.empty());
    const auto C = TRegistryRoot::ClassesRoot;
    const auto M = TRegistryRoot::LocalMachine;
    const struct {
      TRegistryRoot root;
      std::string key, name, data;
    } table[] = {
        {M, "software\\Pommerel\\Zelvan Studio", "path", program_},
        {C, kClsid, "", "ZelvGUID_ContextMenuEntry64"},
        {C, kClsid + "\\InprocServer32", "", helper_},
        {C, kClsid + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {C, kClsid + "\\ProgID", "", kProgID},
        {C, kProgID, "", ""},
        {C, kProgID + "\\CLSID", "", "{85EF5100-D10C-11E1-82EF-B60A140DCD93}"},
        {M, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved",
         "{85EF5100-D10C-11E1-82EF-B60A140DCD93}", kProgID},
        {C, "*\\shellex", "", ""},
        {C, "*\\shellex\\ContextMenuHandlers", "", ""},
        {C, "*\\shellex\\ContextMenuHandlers\\ZelvGUID_ContextMenuEntry64", "", "{85EF5100-D10C-11E1-82EF-B60A140DCD93}"},
        {C, "Directory\\shellex\\ContextMenuHandlers\\ZelvGUID_ContextMenuEntry64", "",
         "{85EF5100-D10C-11E1-82EF-B60A140DCD93}"},
    };
    for (const auto& row : table) EXPECT_EQ(Value(row.root, row.key, row.name), row.data) << row.key << " " << row.name;
    EXPECT_TRUE(Config.IsContextMenuRegistered());
  }
  // Another handler shares the parents under "*".
  TRegistry(TRegistryRoot::ClassesRoot).WriteString("*\\shellex\\ContextMenuHandlers\\Other", "", "{other}");
  // "Other" keeps the parents under "*" in use, so removal has to stop there. Under "Directory"
  // our entry was the last one, so its emptied parents go as well.
  EXPECT_TRUE(UnregisterContextMenu().Problems.empty());
  TRegistry classes(TRegistryRoot::ClassesRoot);
  EXPECT_FALSE(Config.IsContextMenuRegistered());
  EXPECT_FALSE(classes.KeyExists(kClsid));
  EXPECT_TRUE(classes.KeyExists("*\\shellex\\ContextMenuHandlers\\Other"));
  EXPECT_FALSE(classes.KeyExists("Directory\\shellex"));  // no subkeys left; values do not count
  EXPECT_TRUE(classes.KeyExists(kProgID));                 // left in place, as is "path"
  EXPECT_EQ(Value(TRegistryRoot::LocalMachine, "software\\Pommerel\\Zelvan Studio", "path"), program_);
}

TEST_F(ContextMenuTest, ContextMenuAndAssociationRegisteredAtOnceBothHold) {
  // The settings window starts both runs back to back without waiting for either.
  for (int round = 0; round < 20; ++round) {
    // Without a fresh store, entries left by the round before would hide one lost in this round.
    platform::DeleteFile(TRegistry::StoreFile());
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
      // Two processes update the same store file. If one wrote back a copy it had read before the
      // other's change, that change would be lost; since this depends on timing, the test repeats
      // it twenty times.
      children[c] = fork();
      ASSERT_GE(children[c], 0);
      if (children[c] == 0) {
        // The child must not return or throw into the test framework, where it would carry on as a
        // second test run. _exit also skips destructors, so the child does not clean up the
        // temporary folder that the parent still uses.
        try {
          if (c == 0)
            RegisterContextMenu(program_, helper_);
          else {
            setenv("PATH", "/nonexistent", 1);  // the desktop's caches are not what is tested
            TFileAssociation().Add();
          }
        } catch (...) {
          _exit(1);
        }
        _exit(0);
      }
    }
    // Both children must have ended before the store is checked. One killed by a signal counts as
    // failed, as does one that caught an exception.
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(Config.IsContextMenuRegistered()) << round;
    EXPECT_TRUE(TFileAssociation().IsAssociated()) << round;
  }
}

// The helper is looked for before the first write. SetUp has removed the store and the action
// files, so finding one here would mean that a failed registration left something behind.
TEST_F(ContextMenuTest, MissingHelperWritesNothing) {
  platform::DeleteFile(helper_);
  try {
    RegisterContextMenu(program_, helper_);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot register the context menu: " + helper_ + " not found");
  }
  EXPECT_FALSE(platform::PathExists(TRegistry::StoreFile()));
  for (const TFileManagerAction& action : FileManagerActions()) EXPECT_FALSE(platform::PathExists(action.Path));
}

TEST_F(ContextMenuTest, EachActionCarriesTheMarkerAndItsMode) {
  RegisterContextMenu(program_, helper_);
  for (const TFileManagerAction& action : FileManagerActions()) {
    const std::string text = test::ReadFile(action.Path);
    // Thunar keeps its actions together in one file, where ours is known by its ID; the other
    // files are recognised by the marker.
    EXPECT_NE(text.find(action.Thunar ? kThunarActionID : kContextMenuMarker), std::string::npos) << action.Path;
    // The scripts' caption is their file name.
    EXPECT_NE((text + action.Path).find("Add to Zelvan Studio"), std::string::npos) << action.Path;
    struct stat st {};
    ASSERT_EQ(::stat(action.Path.c_str(), &st), 0);
    // The mask leaves the permission bits alone. The mode matters for scripts, which the file
    // manager runs directly.
    if (action.Executable) {
      EXPECT_EQ(st.st_mode & 0777, 0755u) << action.Path;
    }
  }
  UnregisterContextMenu();
  for (const TFileManagerAction& action : FileManagerActions()) {
    // Thunar's file is shared with the user's own actions, so it may stay after ours is taken out.
    if (!action.Thunar) {
      EXPECT_FALSE(platform::PathExists(action.Path)) << action.Path;
    }
  }
}

// The script has our file name but not our marker, so it counts as the user's. Registering must
// not overwrite it and unregistering must not delete it, and both report it as one problem while
// the other file managers are still served.
TEST_F(ContextMenuTest, ForeignFilesAreLeftAloneAndReported) {
  const std::string script = platform::UserDataHome() + "nautilus/scripts/Add to Zelvan Studio";
  test::WriteFile(script, "#!/bin/sh\necho the user's own\n");
  auto result = RegisterContextMenu(program_, helper_);
  ASSERT_EQ(result.Problems.size(), 1u);
  EXPECT_NE(result.Problems[0].find(script), std::string::npos);
  EXPECT_EQ(test::ReadFile(script), "#!/bin/sh\necho the user's own\n");
  result = UnregisterContextMenu();
  EXPECT_EQ(result.Problems.size(), 1u);
  EXPECT_EQ(test::ReadFile(script), "#!/bin/sh\necho the user's own\n");
}

// The comment, the tabs and the "&amp;" are there to show up a rewrite of the file: parsing and
// saving it again could change them, whereas the test wants the user's bytes back exactly.
const char* kUserUca =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<actions>\n"
    "<!-- my own actions -->\n"
    "<action>\n\t<icon>utilities-terminal</icon>\n\t<name>Open Terminal Here</name>\n"
    "\t<unique-id>1234-1</unique-id>\n\t<command>exo-open --working-directory %f</command>\n"
    "\t<description>Example</description>\n\t<patterns>*</patterns>\n\t<directories/>\n</action>\n"
    "<action>\n\t<name>Mine &amp; yours</name>\n\t<unique-id>1234-2</unique-id>\n\t<command>echo %F</command>\n"
    "\t<patterns>*.txt</patterns>\n\t<text-files/>\n</action>\n"
    "</actions>\n";

TEST_F(ContextMenuTest, ThunarKeepsTheUsersActions) {
  const std::string uca = platform::UserConfigHome() + "Thunar/uca.xml";
  test::WriteFile(uca, kUserUca);
  RegisterContextMenu(program_, helper_);
  const std::string registered = test::ReadFile(uca);
  const std::string user = kUserUca;
  // The last 11 characters are the closing tag and its newline. Everything before them must stand
  // unchanged at the start of the new file, with our action added after it.
  EXPECT_EQ(registered.rfind(user.substr(0, user.size() - 11), 0), 0u) << registered;
  EXPECT_EQ(registered.substr(registered.size() - 12), "\n</actions>\n");
  EXPECT_NE(registered.find("<unique-id>zelvan-studio-add</unique-id>"), std::string::npos);
  RegisterContextMenu(program_, helper_);
  EXPECT_EQ(test::ReadFile(uca), registered);  // replaced, not added twice
  UnregisterContextMenu();
  // Removing the action gives back the original file byte for byte, including its last newline.
  EXPECT_EQ(test::ReadFile(uca), kUserUca);
}

TEST_F(ContextMenuTest, ThunarFileThatDoesNotParseIsNotTouched) {
  const std::string uca = platform::UserConfigHome() + "Thunar/uca.xml";
  // An element left open, a well-formed file with the wrong root, and plain text. Both registering
  // and unregistering must report the file and leave it as it is.
  for (const std::string broken : {"<actions><action>", "<other/>", "not xml at all"}) {
    test::WriteFile(uca, broken);
    const auto result = RegisterContextMenu(program_, helper_);
    ASSERT_EQ(result.Problems.size(), 1u);
    EXPECT_EQ(test::ReadFile(uca), broken);
    EXPECT_EQ(UnregisterContextMenu().Problems.size(), 1u);
    EXPECT_EQ(test::ReadFile(uca), broken);
  }
}

// ---- Each command, run the way its file manager runs it, reaches the helper with the paths ----

// Undoes the key-file string escapes.
std::string KeyFileValue(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char c = value[++i];
      // Letters other than s, n, t and r stand for themselves, so a doubled backslash becomes one.
      // The file's \\$x turns into \$x, which is the form ExpandExec expects; a lone backslash at
      // the end is kept.
      out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    } else {
      out += value[i];
    }
  }
  return out;
}

// The desktop-entry Exec rules: quoted arguments with \" \` \$ \\ inside, "%%" a literal "%",
// "%F" the list of files as separate arguments.
std::vector<std::string> ExpandExec(const std::string& exec, const std::vector<std::string>& files) {
  std::vector<std::string> argv;
  std::string current;
  // Tells an empty quoted argument from no argument at all; looking at whether current is empty
  // would lose "".
  bool inWord = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (c == ' ') {
      if (inWord) argv.push_back(current);
      current.clear();
      inWord = false;
    } else if (c == '"') {
      inWord = true;
      for (++i; i < exec.size() && exec[i] != '"'; ++i) {
        // The escape is taken before the loop tests for the closing quote again, so \" does not
        // end the argument. "%%" becomes one "%" here too, but a single "%F" inside quotes stays
        // text: "50%%f" gives 50%f.
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') ++i;
        current += exec[i];
      }
    } else if (c == '%' && i + 1 < exec.size()) {
      const char code = exec[++i];
      if (code == '%') {
        current += '%';
        inWord = true;
      } else if (code == 'F') {
        // The files go straight into argv, one argument apiece and without further splitting, so
        // %F has to stand as a word of its own. Codes other than %% and %F add nothing.
        argv.insert(argv.end(), files.begin(), files.end());
      }
    } else {
      current += c;
      inWord = true;
    }
  }
  if (inWord) argv.push_back(current);
  return argv;
}

std::string ExecLine(const std::string& text) {
  // The leading newline ties the match to the start of a line, so "TryExec=" is not taken for it.
  // The pattern is 6 characters long, hence at + 6 for the value and end - at - 6 for its length.
  // Callers pass a text that has such a line, and the first one counts.
  const size_t at = text.find("\nExec=");
  const size_t end = text.find('\n', at + 1);
  return KeyFileValue(text.substr(at + 6, end - at - 6));
}

std::string RunChild(const std::string& executable, const std::vector<std::string>& arguments) {
  platform::TProcessRequest request;
  request.Executable = executable;
  request.Arguments = arguments;
  request.TimeoutMs = 20000;
  const platform::TProcessResult result = platform::RunProcess(request);
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value; the
  // output is returned even after a failure.
  EXPECT_TRUE(result.Succeeded()) << result.Error;
  return result.Output;
}

std::string Expected(const std::vector<std::string>& arguments, const std::string& cwd) {
  std::string out;
  // The NUL is built as a string of length one, because appending the literal "\0" would add
  // nothing.
  for (const std::string& a : arguments) out += a + std::string(1, '\0');
  return out + cwd + "\n";
}

TEST_F(ContextMenuTest, DesktopEntryCommandsReachTheHelperWithThePaths) {
  std::vector<std::string> paths;
  for (const std::string& name : kAwkwardNames) paths.push_back(folder_ + name);
  // PCManFM's action is written only for a program path without "%" (see below).
  for (const std::string& text : {DolphinServiceMenu(helper_), DolphinServiceMenu(percentHelper_),
                                  FileManagerActionFile(helper_)}) {
    // The entry shows the program's icon.
    EXPECT_NE(text.find("\nIcon=zelvan-studio\n"), std::string::npos) << text;
    // Two layers are undone in turn, the key-file escapes in ExecLine and then the Exec quoting,
    // leaving the arguments as the file manager would start them.
    const std::vector<std::string> argv = ExpandExec(ExecLine(text), paths);
    ASSERT_FALSE(argv.empty());
    EXPECT_TRUE(argv[0] == helper_ || argv[0] == percentHelper_) << argv[0];
    EXPECT_EQ(RunChild(argv[0], {argv.begin() + 1, argv.end()}), Expected(paths, std::filesystem::canonical(std::filesystem::current_path()).string()));
  }
}

// Nemo's and Thunar's rule: "%" codes are taken anywhere in the line, inside quotes too; "%%" is
// one "%", %F the shell-quoted paths, %f the first; the result is split as the shell would.
std::string ExpandPercentCodes(const std::string& command, const std::vector<std::string>& paths) {
  std::string out;
  for (size_t i = 0; i < command.size(); ++i) {
    // A "%" at the very end has no code after it and is copied.
    if (command[i] != '%' || i + 1 == command.size()) {
      out += command[i];
      continue;
    }
    const char code = command[++i];
    if (code == '%') {
      out += '%';
    } else if (code == 'F') {
      // Quoted one by one and joined with blanks, so the shell splits the text back into the same
      // paths.
      for (size_t p = 0; p < paths.size(); ++p) out += (p ? " " : "") + platform::ShellQuote(paths[p]);
    } else if (code == 'f') {
      if (!paths.empty()) out += platform::ShellQuote(paths[0]);
    } else {
      // An unknown code is kept, both characters of it.
      out += '%';
      out += code;
    }
  }
  return out;
}

TEST_F(ContextMenuTest, ShellCommandsReachTheHelperWithThePaths) {
  std::vector<std::string> paths;
  for (const std::string& name : kAwkwardNames) paths.push_back(folder_ + name);
  const std::string cwd = std::filesystem::canonical(std::filesystem::current_path()).string();
  // The second helper's folder name holds "%f", "%F" and "%%". Were they not doubled in the
  // command, the expansion would put paths in their place or shorten them, and the shell would not
  // find the helper.
  for (const std::string& helper : {helper_, percentHelper_}) {
    SCOPED_TRACE(helper);
    // Nemo's command sits in a key file, so its escapes are undone first; Thunar's is taken as it
    // comes.
    EXPECT_EQ(RunChild("/bin/sh", {"-c", ExpandPercentCodes(ExecLine(NemoAction(helper)), paths)}), Expected(paths, cwd));
    EXPECT_EQ(RunChild("/bin/sh", {"-c", ExpandPercentCodes(ThunarCommand(helper), paths)}), Expected(paths, cwd));
  }
}

TEST_F(ContextMenuTest, AProgramPathWithPercentGetsNoActionWhereGLibWouldRunIt) {
  auto result = RegisterContextMenu(program_, percentHelper_);
  ASSERT_EQ(result.Problems.size(), 1u);
  EXPECT_EQ(result.Problems[0], "PCManFM's action was not written: it cannot start a program whose path holds \"%\" (" +
                                    percentHelper_ + ")");
  // One file manager's refusal does not hold back the others: their actions are written.
  // Registering with a path free of "%" then adds the missing one.
  for (const TFileManagerAction& action : FileManagerActions())
    EXPECT_EQ(platform::PathExists(action.Path), action.FileManager != "PCManFM") << action.FileManager;
  result = RegisterContextMenu(program_, helper_);
  EXPECT_TRUE(result.Problems.empty());
  for (const TFileManagerAction& action : FileManagerActions()) EXPECT_TRUE(platform::PathExists(action.Path));
}

TEST_F(ContextMenuTest, ScriptsGetTheNamesAndTheShownFolder) {
  RegisterContextMenu(program_, helper_);
  for (const std::string& script : {platform::UserDataHome() + "nautilus/scripts/Add to Zelvan Studio",
                                    platform::UserConfigHome() + "caja/scripts/Add to Zelvan Studio"}) {
    // For sh -c the word after the command is $0, so "sh" fills that place and folder_ becomes $1.
    // The shift drops the folder, and exec gets the script followed by the bare names.
    std::vector<std::string> args = {"-c", "cd \"$1\" && shift && exec \"$@\"", "sh", folder_, script};
    args.insert(args.end(), kAwkwardNames.begin(), kAwkwardNames.end());
    // The names stay relative, so the helper can find the files just when it runs in the shown
    // folder; its printed working folder proves that.
    EXPECT_EQ(RunChild("/bin/sh", args), Expected(kAwkwardNames, std::filesystem::canonical(folder_).string()));
  }
}

TEST(ThunarActions, TextThatDoesNotReadBackTheSameIsLeftAlone) {
  // Bytes the parser skips before the list, then NULs after it.
  std::string text = std::string(24, '\xFF') + "\xAF\xFF<actions>J</actions>" + std::string(40, '\0');
  const std::string before = text;
  const std::string helper = "/opt/zelvcm";
  // Either outcome is accepted. If the edit is made, it must be possible to take it out again; if
  // it is refused, the text passed by reference must be unchanged.
  if (EditThunarActions(text, &helper)) {
    std::string removed = text;
    EXPECT_TRUE(EditThunarActions(removed, nullptr));
  } else {
    EXPECT_EQ(text, before);
  }
  // A list without a closing tag of its own, so adding an action takes more than inserting it
  // before "</actions>". A null helper asks for removal.
  std::string plain = "<actions/>";
  ASSERT_TRUE(EditThunarActions(plain, &helper));
  EXPECT_NE(plain.find("zelvan-studio-add"), std::string::npos);
  ASSERT_TRUE(EditThunarActions(plain, nullptr));
  EXPECT_EQ(plain.find("zelvan-studio-add"), std::string::npos);
}

TEST(DesktopQuoting, Table) {
  // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
  // is added and the quoting is opened again. The empty string becomes '' so that it remains an
  // argument.
  EXPECT_EQ(platform::ShellQuote("it's"), "'it'\\''s'");
  EXPECT_EQ(platform::ShellQuote(""), "''");
  EXPECT_EQ(platform::DesktopExecArg("/a b/c"), "\"/a b/c\"");
  EXPECT_EQ(platform::DesktopExecArg("50%f"), "\"50%%f\"");
  // Two layers add up: the Exec rules write $ as \$, and the key file doubles that backslash. In
  // the next line one backslash becomes two by the first layer and four by the second.
  EXPECT_EQ(platform::DesktopExecArg("$x"), "\"\\\\$x\"");
  EXPECT_EQ(platform::DesktopExecArg("a\\b"), "\"a\\\\\\\\b\"");
  // This is the key-file layer alone: the newline becomes a backslash and an "n", and the
  // backslash is doubled.
  EXPECT_EQ(platform::DesktopStringValue("a\nb\\"), "a\\nb\\\\");
}

}  // namespace
}  // namespace zelv
