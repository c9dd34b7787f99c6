/*
 * Drives the registry, and the file association built on it, against a store file that is removed
 * before each test. Results are read back through the keys or straight from the files, so what
 * counts is what reached the disk. Forked children put the store under a shortage of descriptors
 * and under two writers at once. The association tests share that store and also follow the
 * desktop entry, MIME package, icon and mimeapps.list that adding writes and removing cleans up.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "platform/app_icon.h"
#include "platform/file_association.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "descriptors_used_up.h"
#include "test_support.h"

namespace zelv {
namespace {
using platform::TRegistry;
using platform::TRegistryRoot;

class RegistryTest : public testing::Test {
protected:
  void SetUp() override {
    platform::DeleteFile(TRegistry::StoreFile());
    // Copies left by an earlier test would take the low numbers and shift the names the next one
    // expects. Three names are enough, since the test that damages the store most often does so
    // three times.
    for (const char* kept : {".bad", ".bad.1", ".bad.2"}) platform::DeleteFile(TRegistry::StoreFile() + kept);
  }
};

TEST_F(RegistryTest, KeysAndValuesIgnoreCase) {
  TRegistry reg(TRegistryRoot::ClassesRoot);
  EXPECT_FALSE(reg.KeyExists("\\.zelv"));
  reg.WriteString("\\.zelv", "", "ZelvanStudioFile");
  reg.WriteString("\\.zelv", "ContentType", "text/plain");
  EXPECT_TRUE(reg.KeyExists("\\.ZELV"));
  // The leading backslash is optional: ".zelv" reaches the key written as "\.zelv". An empty value
  // name, as used below, is the key's own default value.
  EXPECT_EQ(reg.ReadString(".zelv", "contenttype").value_or("?"), "text/plain");
  EXPECT_EQ(reg.ReadString(".zelv", "").value_or("?"), "ZelvanStudioFile");
  EXPECT_FALSE(reg.ReadString(".zelv", "missing").has_value());
  // Another root is another tree.
  EXPECT_FALSE(TRegistry(TRegistryRoot::CurrentUser).KeyExists("\\.zelv"));
}

TEST_F(RegistryTest, KeysWithSubkeysCannotBeDeleted) {
  TRegistry reg(TRegistryRoot::ClassesRoot);
  ASSERT_TRUE(reg.CreateKey("\\A\\B\\C"));
  EXPECT_FALSE(reg.DeleteKey("\\A\\B"));
  EXPECT_TRUE(reg.DeleteKey("\\A\\B\\C"));
  EXPECT_TRUE(reg.DeleteKey("\\A\\B"));
  EXPECT_TRUE(reg.KeyExists("\\A"));
  // Deleting a key that is not there counts as success, so false is left to mean that the key
  // could not be removed.
  EXPECT_TRUE(reg.DeleteKey("\\A\\Missing"));
}

TEST_F(RegistryTest, ADamagedStoreReadsAsEmpty) {
  platform::ForceDirectories(platform::ExtractFilePath(TRegistry::StoreFile()));
  test::WriteFile(TRegistry::StoreFile(), "{not json");
  TRegistry reg(TRegistryRoot::ClassesRoot);
  EXPECT_FALSE(reg.KeyExists("\\x"));
  reg.WriteString("\\x", "v", "1");
  EXPECT_EQ(reg.ReadString("\\x", "v").value_or(""), "1");
  // What it held is moved aside before the first write replaces it.
  EXPECT_EQ(test::ReadFile(TRegistry::StoreFile() + ".bad"), "{not json");
}

TEST_F(RegistryTest, EveryDamagedStoreIsKeptBesideTheEarlierOnes) {
  platform::ForceDirectories(platform::ExtractFilePath(TRegistry::StoreFile()));
  // The second text is valid JSON but an array, and it has to be treated as damaged just like the
  // two that do not parse.
  const char* damaged[] = {"{first", "[\"second\"]", "{third"};
  for (const char* text : damaged) {
    test::WriteFile(TRegistry::StoreFile(), text);
    // The write moves the damaged text aside and leaves a good store in its place, which the next
    // round overwrites with new damage. The copies therefore end up numbered in the order of the
    // array.
    TRegistry(TRegistryRoot::ClassesRoot).WriteString("\\x", "v", text);
  }
  EXPECT_EQ(test::ReadFile(TRegistry::StoreFile() + ".bad"), damaged[0]);
  EXPECT_EQ(test::ReadFile(TRegistry::StoreFile() + ".bad.1"), damaged[1]);
  EXPECT_EQ(test::ReadFile(TRegistry::StoreFile() + ".bad.2"), damaged[2]);
  EXPECT_EQ(TRegistry(TRegistryRoot::ClassesRoot).ReadString("\\x", "v").value_or(""), "{third");
}

// A write that cannot read the store for a reason that passes (here: no descriptors left, with
// one free for the lock or none at all) fails with the reason and leaves the store as it was:
// no key is lost and nothing is kept aside.
TEST_F(RegistryTest, AWriteThatCannotReadTheStoreLeavesItAsItWas) {
  struct TCase {
    const char* Name;
    int FreeDescriptors;
    std::function<bool(TRegistry&)> Write;  // true when the write reported a failure with the reason
  };
  const std::string reason = platform::SysErrorMessage(EMFILE);
  // WriteString reports failure by throwing, so the message is searched for the system's text for
  // EMFILE. A write that returns normally gives false here and fails the case.
  const auto writeString = [&](TRegistry& reg) {
    try {
      reg.WriteString("\\keep", "new", "value");
    } catch (const EInOutError& e) {
      return std::string(e.what()).find(reason) != std::string::npos;
    }
    return false;
  };
  const TCase cases[] = {
      {"WriteStringWithOneFree", 1, writeString},
      {"WriteStringWithNoneFree", 0, writeString},
      {"CreateKeyWithOneFree", 1, [](TRegistry& reg) { return !reg.CreateKey("\\keep\\new"); }},
      {"DeleteValueWithOneFree", 1, [](TRegistry& reg) { return !reg.DeleteValue("\\other", "v"); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Called by hand because the fixture runs it once per test, while each case needs an empty
    // store.
    SetUp();
    TRegistry(TRegistryRoot::ClassesRoot).WriteString("\\keep", "earlier", "kept");
    TRegistry(TRegistryRoot::ClassesRoot).WriteString("\\other", "v", "kept too");
    const std::string before = test::ReadFile(TRegistry::StoreFile());
    // The descriptors are used up in a child, so the parent can still open the store to compare
    // it. The child leaves through _exit with its verdict as exit code, which keeps it from
    // running the rest of the test program.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const test::DescriptorsUsedUp used(c.FreeDescriptors);
      TRegistry reg(TRegistryRoot::ClassesRoot);
      _exit(c.Write(reg) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(test::ReadFile(TRegistry::StoreFile()), before);
    EXPECT_FALSE(platform::PathExists(TRegistry::StoreFile() + ".bad"));
    EXPECT_EQ(TRegistry(TRegistryRoot::ClassesRoot).ReadString("\\keep", "earlier").value_or(""), "kept");
  }
}

TEST_F(RegistryTest, WritersInTwoProcessesKeepEachOthersValues) {
  // Creates the store before the fork, so both writers start from the same existing file.
  TRegistry(TRegistryRoot::ClassesRoot).WriteString("\\start", "", "");
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      // The writers use different roots but share one store file. If a writer saved the file from
      // a stale reading, it would wipe out values of the other, and some of the 100 checked below
      // would be missing.
      TRegistry reg(c == 0 ? TRegistryRoot::ClassesRoot : TRegistryRoot::LocalMachine);
      for (int i = 0; i < 50; ++i) reg.WriteString("\\writer" + std::to_string(c), "v" + std::to_string(i), "x");
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int c = 0; c < 2; ++c) {
    TRegistry reg(c == 0 ? TRegistryRoot::ClassesRoot : TRegistryRoot::LocalMachine);
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(reg.ValueExists("\\writer" + std::to_string(c), "v" + std::to_string(i))) << c << " " << i;
  }
}

TEST_F(RegistryTest, KeyTreesAndSubkeyTest) {
  TRegistry reg(TRegistryRoot::ClassesRoot);
  // Writing to \a\b\c also creates \a and \a\b on the way, which the subkey checks below depend
  // on.
  reg.WriteString("\\a\\b\\c", "v", "1");
  reg.WriteString("\\a", "v", "1");
  EXPECT_TRUE(reg.HasSubKeys("\\a"));
  EXPECT_FALSE(reg.HasSubKeys("\\a\\b\\c"));
  EXPECT_FALSE(reg.DeleteKey("\\a"));
  // Takes \a\b together with \a\b\c, where DeleteKey refuses a key that has subkeys. \a itself
  // stays and has no subkeys afterwards.
  EXPECT_TRUE(reg.DeleteKeyTree("\\A\\B"));
  EXPECT_FALSE(reg.KeyExists("\\a\\b"));
  EXPECT_FALSE(reg.HasSubKeys("\\a"));
  EXPECT_TRUE(reg.DeleteKeyTree("\\missing"));
}

class FileAssociationTest : public RegistryTest {
protected:
  void SetUp() override {
    // The base clean-up has to be called explicitly, since this override replaces it.
    RegistryTest::SetUp();
    platform::DeleteFile(platform::UserConfigHome() + "mimeapps.list");
  }
};

TEST_F(FileAssociationTest, AddMakesTheProgramTheOpenerAndRemoveUndoesIt) {
  // Entries of other programs stand in both sections beforehand, to show that adding and removing
  // leave them alone.
  test::WriteFile(platform::UserConfigHome() + "mimeapps.list",
                  "[Default Applications]\ntext/plain=editor.desktop\n\n[Added Associations]\nimage/png=viewer.desktop\n");
  TFileAssociation assoc;
  EXPECT_FALSE(assoc.IsAssociated());
  assoc.Add();
  EXPECT_TRUE(assoc.IsAssociated());

  TRegistry reg(TRegistryRoot::ClassesRoot);
  EXPECT_EQ(reg.ReadString("\\.zelv", "").value_or(""), "ZelvanStudioFile");
  EXPECT_EQ(reg.ReadString("\\ZelvanStudioFile\\shell\\open\\command", "").value_or(""),
            "\"" + platform::ExecutablePath() + "\" \"%1\"");
  EXPECT_EQ(reg.ReadString("\\ZelvanStudioFile\\DefaultIcon", "").value_or(""), platform::ExecutablePath() + ",0");

  const std::string desktop = test::ReadFile(platform::UserDataHome() + "applications/zelvan-studio.desktop");
  EXPECT_NE(desktop.find("MimeType=application/x-zelvan-studio;"), std::string::npos);
  EXPECT_NE(desktop.find("Exec=\"" + platform::ExecutablePath() + "\" %f"), std::string::npos);
  EXPECT_TRUE(platform::FileExists(platform::UserDataHome() + "mime/packages/zelvan-studio.xml"));
  const std::string mimeapps = test::ReadFile(platform::UserConfigHome() + "mimeapps.list");
  EXPECT_NE(mimeapps.find("text/plain=editor.desktop"), std::string::npos);
  EXPECT_NE(mimeapps.find("image/png=viewer.desktop"), std::string::npos);
  // The new entry must stand before the second header, that is, inside [Default Applications]. If
  // it were missing, find would give npos, the largest value, and the comparison would fail too.
  EXPECT_LT(mimeapps.find("application/x-zelvan-studio=zelvan-studio.desktop"), mimeapps.find("[Added Associations]"));

  assoc.Remove();
  EXPECT_FALSE(assoc.IsAssociated());
  EXPECT_FALSE(reg.KeyExists("\\.zelv"));
  EXPECT_FALSE(reg.KeyExists("\\ZelvanStudioFile"));
  EXPECT_FALSE(platform::FileExists(platform::UserDataHome() + "applications/zelvan-studio.desktop"));
  const std::string after = test::ReadFile(platform::UserConfigHome() + "mimeapps.list");
  EXPECT_EQ(after.find("zelvan"), std::string::npos);
  EXPECT_NE(after.find("image/png=viewer.desktop"), std::string::npos);
}

// The first program of the name on PATH, or "".
std::string FindOnPath(const std::string& name) {
  const std::string path = platform::GetEnv("PATH");
  size_t start = 0;
  // The bound includes path.size() so that the last part is handled like the others, with min
  // turning a missing colon into the end. For "/a::/b" the parts are 0 to 2, 3 to 3, which is
  // empty and skipped, and 4 to 6; then start is 7 and the loop ends.
  while (start <= path.size()) {
    const size_t end = std::min(path.find(':', start), path.size());
    const std::string candidate = path.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

TEST_F(FileAssociationTest, TheEntryAndTheTypeShowTheProgramsOwnIcon) {
  TFileAssociation assoc;
  assoc.Add();
  const std::string icon = platform::UserDataHome() + "icons/hicolor/scalable/apps/zelvan-studio.svg";
  EXPECT_EQ(platform::AppIconPath(), icon);
  EXPECT_EQ(test::ReadFile(icon), std::string(platform::kAppIconSvg));
  const std::string entry = platform::UserDataHome() + "applications/zelvan-studio.desktop";
  // The line breaks on both sides make this match a whole line and not part of a longer value.
  EXPECT_NE(test::ReadFile(entry).find("\nIcon=zelvan-studio\n"), std::string::npos);
  EXPECT_NE(test::ReadFile(platform::UserDataHome() + "mime/packages/zelvan-studio.xml").find("<icon name=\"zelvan-studio\"/>"),
            std::string::npos);
  // The desktop's own checker finds nothing to say about the entry.
  const std::string validator = FindOnPath("desktop-file-validate");
  if (!validator.empty()) {
    // Error output is merged into the pipe, so said holds whatever the checker prints on either
    // stream. The single quotes keep paths with blanks in one piece.
    FILE* pipe = ::popen(("'" + validator + "' '" + entry + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buffer[512];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) said.append(buffer, got);
    // pclose waits for the command and returns its status, so 0 means that it ran and exited
    // without an error.
    EXPECT_EQ(::pclose(pipe), 0) << said;
    EXPECT_EQ(said, "");
  }
  assoc.Remove();
  EXPECT_FALSE(platform::FileExists(icon));
  // Comes last so that the icon and entry checks have run even where the checker is absent.
  if (validator.empty()) GTEST_SKIP() << "desktop-file-validate is not installed";
}

TEST_F(FileAssociationTest, CommandIsComparedIgnoringCaseButMustNameThisProgram) {
  TRegistry reg(TRegistryRoot::ClassesRoot);
  reg.WriteString("\\.zelv", "", "ZelvanStudioFile");
  std::string upper = TFileAssociation::OpenCommand();
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 in a path can be.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  reg.WriteString("\\ZelvanStudioFile\\shell\\open\\command", "", upper);
  EXPECT_TRUE(TFileAssociation().IsAssociated());
  // The program name is the same but the folder differs, so the comparison has to cover the full
  // path.
  reg.WriteString("\\ZelvanStudioFile\\shell\\open\\command", "", "\"/other/copy/zelvan-studio\" \"%1\"");
  EXPECT_FALSE(TFileAssociation().IsAssociated());
}

}  // namespace
}  // namespace zelv
