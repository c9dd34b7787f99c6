/*
 * Puts different kinds of entry at a name, moves them aside with KeepAside and checks the returned
 * path, the emptied name and the contents afterwards. The table pairs a maker with a matching
 * check, so one loop covers a file, a filled folder, a fifo and a dangling link.
 */
#include "platform/keep_aside.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/file_system.h"
#include "test_support.h"

namespace zelv::platform {
namespace {
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Whatever stands at the name is renamed whole, to the first free number, and every earlier copy
// stays as it was.
TEST(KeepAside, RenamesAnyEntryToTheFirstFreeNumberAndKeepsEarlierCopies) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::function<bool(const std::string&)> isSame;
  } cases[] = {
      {"file", [](const std::string& p) { WriteFile(p, "settings"); },
       [](const std::string& p) { return ReadFile(p) == "settings"; }},
      {"folder", [](const std::string& p) { WriteFile(p + "/inside.txt", "kept"); },
       [](const std::string& p) { return ReadFile(p + "/inside.txt") == "kept"; }},
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       [](const std::string& p) {
         // Looked at with lstat and not read like the file, because opening a fifo for reading
         // would wait for a writer.
         struct stat st {};
         return ::lstat(p.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
       }},
      {"link", [](const std::string& p) { ASSERT_EQ(::symlink("nowhere", p.c_str()), 0); },
       [](const std::string& p) { return IsSymlink(p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "config.json";
    WriteFile(path + ".bad", "first");
    WriteFile(path + ".bad.1", "second");
    // Both .bad and .bad.1 are taken by now, so the search has to pass them and stop at .bad.2.
    c.make(path);
    EXPECT_EQ(KeepAside(path), path + ".bad.2");
    EXPECT_FALSE(PathExists(path));
    EXPECT_TRUE(c.isSame(path + ".bad.2"));
    EXPECT_EQ(ReadFile(path + ".bad"), "first");
    EXPECT_EQ(ReadFile(path + ".bad.1"), "second");
  }
}

TEST(KeepAside, TheFirstCopyTakesThePlainNameAndNothingThereIsAnError) {
  TempDir dir;
  WriteFile(dir / "registry.json", "{");
  EXPECT_EQ(KeepAside(dir / "registry.json"), dir / "registry.json.bad");
  // The call before moved the file away, so this one finds no entry and answers with an empty path
  // and ENOENT.
  EXPECT_EQ(KeepAside(dir / "registry.json"), "");
  EXPECT_EQ(LastErrorCode(), ENOENT);
  EXPECT_EQ(ReadFile(dir / "registry.json.bad"), "{");
}

}  // namespace
}  // namespace zelv::platform
