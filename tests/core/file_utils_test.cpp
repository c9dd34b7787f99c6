/*
 * Tries the file and folder helpers on small real trees: name checks, masks, listings, counts,
 * sizes, moves and their undoing, copies, text reading and the Trash. Listings add to the caller's
 * vector and can also hand over counts per folder, which are then kept for the whole process until
 * they are cleared; tests of counts therefore clear them first. Faults, path look-ups and the
 * decimal separator are steered through process-wide hooks and overrides. Each test that sets one
 * resets it, or the tests after it would run under the same fault.
 */
#include "core/file_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/config_keys.h"
#include "core/platform_utils.h"
#include "core/text_utils.h"
#include "core/work_turn.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/system.h"
#include "test_support.h"

namespace zelv {
namespace {
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Every byte of the forbidden set, and nothing else: not its neighbours in the table of bytes, nor
// the bytes of a name beyond ASCII.
TEST(InvalidFileNameChars, AreExactlyTheForbiddenSet) {
  const std::string forbidden = kForbiddenFileNameChars;
  // An int counts here because a char could not reach 256. Where char is signed, the upper half
  // arrives as negative values, which a table lookup must not use as an index directly.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    // Byte 0 ends a C string and so cannot be part of a name; it is expected to count as allowed.
    const bool expected = c != 0 && forbidden.find(ch) != std::string::npos;
    EXPECT_EQ(IsInvalidFileNameChar(ch), expected) << c;
  }
  // An empty name holds no forbidden character, so a caller that needs a name must ask for that
  // separately.
  struct TCase {
    const char* Name;
    bool Invalid;
  };
  for (const TCase& c : std::vector<TCase>{{"", false},
                                           {"photo 2024-06-01.jpg", false},
                                           {"caf\xC3\xA9 \xE5\x90\x8D.txt", false},
                                           {"a?.txt", true},
                                           {"*", true},
                                           {"end|", true},
                                           {"back\\slash", true}})
    EXPECT_EQ(HasInvalidFileNameChar(c.Name), c.Invalid) << c.Name;
}

std::vector<std::string> Relative(const std::vector<std::string>& paths, const TempDir& dir) {
  std::vector<std::string> out;
  // Cuts off as many characters as the folder's path has, without comparing them. That path ends
  // in a slash, which is why the results begin with the bare name.
  for (const auto& p : paths) out.push_back(p.substr(dir.Path().size()));
  return out;
}

TEST(MatchesMask, WildcardsSetsAndCase) {
  // Some rows guard edges: an unclosed "[x" stands for itself, "*" matches even an empty name
  // while an empty mask does not match "x", and letters beyond ASCII are folded too. The row of
  // many a's has no match, and a matcher that tried every way to split it among the stars would
  // take very long.
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"photo.JPG", "*.jpg", true},   {"photo.jpeg", "*.jpg", false}, {"abc", "a?c", true},
      {"ac", "a?c", false},           {"bx", "[a-c]x", true},         {"dx", "[a-c]x", false},
      {"dx", "[!a-c]x", true},        {"[x", "[x", true},             {"README.", "*.*", true},
      {"a.b.c", "*.c", true},         {"ÄRGER.txt", "ärger*", true},  {"aaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*c", false},
      {"", "*", true},                {"x", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST(FindFiles, MasksNaturalOrderAndNamesWithoutExtension) {
  TempDir dir;
  for (const char* n : {"a10.txt", "a2.txt", "a1.txt", "README", "a.png", "link.lnk", ".hidden.txt"})
    WriteFile(dir / n, "");
  std::vector<std::string> found;
  // The mask "*.*" also takes README, which has no dot. Natural order puts a2 before a10 and
  // ignores case, or README would come first; the shortcut and the hidden file are left out.
  FindFiles(dir.Path(), false, found, {"*.*"});
  EXPECT_EQ(Relative(found, dir),
            (std::vector<std::string>{"a.png", "a1.txt", "a2.txt", "a10.txt", "README"}));
  found.clear();
  // a.png fits both masks and is still listed once.
  FindFiles(dir.Path(), false, found, {"*.png", "a.*"});
  EXPECT_EQ(Relative(found, dir), std::vector<std::string>{"a.png"});
}

// A folder's names, sorted apart from the paths made of them: each path once, whole, after what
// the caller had, in natural order.
TEST(FindFiles, AFolderComesWholeInNaturalOrder) {
  TempDir dir;
  std::vector<std::string> names;
  // 7919 and 600 share no factor, so (i * 7919) % 600 gives each number from 0 to 599 once, but
  // scrambled: i = 1 gives 119. The files are thus made out of order, and the mixed endings bring
  // case into the sorting.
  for (int i = 0; i < 600; ++i) names.push_back("IMG_" + std::to_string((i * 7919) % 600) + (i % 2 ? ".jpg" : ".JPG"));
  for (const std::string& name : names) WriteFile(dir / name, "");
  std::vector<std::string> found{"/already/there"};
  FindFiles(dir.Path(), false, found, {"*.*"});
  ASSERT_EQ(found.size(), names.size() + 1);
  EXPECT_EQ(found.front(), "/already/there");
  found.erase(found.begin());
  // The expected order comes from the sorting helper, so this ties the listing to that helper; the
  // short lists elsewhere spell the order out.
  NaturalSortStrings(names);
  EXPECT_EQ(Relative(found, dir), names);
}

TEST(FindFiles, RecursionListsFilesBeforeSubfoldersAndSkipsHiddenAndLinkedFolders) {
  TempDir dir;
  WriteFile(dir / "top.txt", "");
  WriteFile(dir / "sub/inner.txt", "");
  WriteFile(dir / "sub/deeper/deep.txt", "");
  WriteFile(dir / ".git/config.txt", "");
  // The link points back to the top folder, so a search that followed it would go round in a
  // circle and list the same files again.
  ASSERT_EQ(::symlink(dir.Path().c_str(), (dir / "sub/loop").c_str()), 0);
  std::vector<std::string> found;
  FindFilesByMask(dir.Path(), true, found, "*.txt");
  EXPECT_EQ(Relative(found, dir),
            (std::vector<std::string>{"top.txt", "sub/inner.txt", "sub/deeper/deep.txt"}));
}

TEST(FindFiles, ACallerWithALimitGetsOneFileMoreThanItTakesAndNoMore) {
  TempDir dir;
  for (int i = 0; i < 30; ++i) WriteFile(dir / ("f" + std::to_string(i) + ".txt"), "");
  for (int i = 0; i < 30; ++i) WriteFile(dir / ("sub/g" + std::to_string(i) + ".txt"), "");
  struct TCase {
    bool recursive;
    size_t limit;
    size_t found;
  };
  // One file beyond the limit tells the caller that there are more. With a limit of 45 the 30
  // files at the top and 16 from the subfolder make 46. When the limit equals the total, as with
  // 60 or 30, nothing extra comes.
  for (const TCase& c : {TCase{false, 10, 11}, TCase{true, 45, 46}, TCase{true, 60, 60}, TCase{false, 30, 30}}) {
    std::vector<std::string> found{"/already/there"};
    FindFilesUpTo(dir.Path(), c.recursive, found, {"*.txt"}, "", false, c.limit);
    // The entry already in the vector does not count against the limit, hence the one added here.
    EXPECT_EQ(found.size(), c.found + 1) << c.limit;
    EXPECT_EQ(found.front(), "/already/there");
  }
  // Within the limit the files come as FindFiles gives them.
  std::vector<std::string> all, upTo;
  FindFiles(dir.Path(), true, all, {"*.txt"});
  FindFilesUpTo(dir.Path(), true, upTo, {"*.txt"}, "", false, 60);
  EXPECT_EQ(upTo, all);
}

TEST(FindFiles, RegularExpressionSelectsOrExcludes) {
  TempDir dir;
  for (const char* n : {"IMG_1.jpg", "img_2.jpg", "other.jpg"}) WriteFile(dir / n, "");
  std::vector<std::string> found;
  // The expression ignores case, so the lower-case pattern also takes IMG_1.jpg. The flag in the
  // second search turns the choice round.
  FindFilesByMask(dir.Path(), false, found, "*", "^img_\\d");
  EXPECT_EQ(Relative(found, dir), (std::vector<std::string>{"IMG_1.jpg", "img_2.jpg"}));
  found.clear();
  FindFilesByMask(dir.Path(), false, found, "*", "^img_\\d", true);
  EXPECT_EQ(Relative(found, dir), std::vector<std::string>{"other.jpg"});
  EXPECT_THROW(FindFilesByMask(dir.Path(), false, found, "*", "(unclosed"), Exception);
  // The first file is the first in natural order, not whichever the system happens to list first.
  EXPECT_EQ(FirstFileInFolder(dir.Path()), dir / "IMG_1.jpg");
  EXPECT_EQ(FirstFileInFolder(dir / "missing"), "");
}

// An empty answer says that the folder has no file only when it could be listed: the caller is
// told the system's error otherwise.
TEST(FindFiles, TheFirstFileOfAFolderThatCouldNotBeListedComesWithTheError) {
  TempDir dir;
  WriteFile(dir / "a.jpg", "");
  ASSERT_TRUE(platform::ForceDirectories(dir / "empty"));
  // Starts at a value that is no error number, so the zero below shows that success is written
  // too.
  int error = -1;
  EXPECT_EQ(FirstFileInFolder(dir.Path(), &error), dir / "a.jpg");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(FirstFileInFolder(dir / "empty", &error), "");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(FirstFileInFolder(dir / "missing", &error), "");
  EXPECT_EQ(error, ENOENT);
  // The fault hits any folder, which makes a full folder answer just like an empty one; only the
  // error tells them apart.
  platform::SetListFaultHookForTesting([](const std::string&, int& fault) { fault = EMFILE; });
  EXPECT_EQ(FirstFileInFolder(dir.Path(), &error), "");
  EXPECT_EQ(error, EMFILE);
  platform::SetListFaultHookForTesting(nullptr);
}

TEST(ListSubfolders, DepthFirstWithoutHiddenOrLinkedDescent) {
  TempDir dir;
  for (const char* f : {"b/b1", "a/a1/a11", ".hidden/x"}) ASSERT_TRUE(platform::ForceDirectories(dir / f));
  ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "b/link").c_str()), 0);
  std::vector<std::string> list;
  ListSubfolders(dir.Path(), list, true);
  auto rel = Relative(list, dir);
  // Each folder is followed at once by its own subfolders; a link is listed but not entered.
  ASSERT_EQ(rel.size(), 6u);
  // For a missing path this gives the size of the list, 6, so the check "less than 6" below means
  // that the link is there. Positions are compared because the order among sibling folders is left
  // open.
  auto pos = [&](const std::string& s) { return std::find(rel.begin(), rel.end(), s) - rel.begin(); };
  EXPECT_EQ(pos("a/a1"), pos("a") + 1);
  EXPECT_EQ(pos("a/a1/a11"), pos("a") + 2);
  EXPECT_LT(pos("b/link"), 6);
  std::vector<std::string> names;
  // This gives bare names of the direct subfolders only, so b1 and a1 are absent, and the hidden
  // folder too.
  ListSubfolderNames(dir.Path(), names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

TEST(FolderCounts, CountsOnceUntilCleared) {
  TempDir dir;
  WriteFile(dir / "f1", "");
  WriteFile(dir / "f2", "");
  WriteFile(dir / ".hidden", "");
  ASSERT_TRUE(platform::ForceDirectories(dir / "sub"));
  int32_t files = -1, folders = -1;
  CountFolderItems(dir.Path(), files, folders);
  EXPECT_EQ(files, 2);
  EXPECT_EQ(folders, 1);
  // A folder that cannot be listed has no count: the system's reason stands in its place.
  CountFolderItems(dir / "missing", files, folders);
  // A failed count carries the error number in place of the count, in both values, so a caller
  // must ask for the error before using either as a number.
  EXPECT_EQ(FolderCountError(files), ENOENT);
  EXPECT_EQ(FolderCountError(folders), ENOENT);
  EXPECT_EQ(FolderCountFailure(files, dir / "missing"),
            "Cannot count the items of folder \"" + dir / "missing" + "\". No such file or directory");
  // A real count gives an empty message, so the text itself can serve as the test for failure.
  EXPECT_EQ(FolderCountFailure(2, dir.Path()), "");

  ClearFolderCounts();
  EXPECT_EQ(GetFolderCount(dir.Path()).Files, 2);
  WriteFile(dir / "f3", "");
  // The new file is not seen, because the first question stored its answer; only clearing makes
  // the folder be listed again.
  EXPECT_EQ(GetFolderCount(dir.Path()).Files, 2);
  ClearFolderCounts();
  EXPECT_EQ(GetFolderCount(dir.Path()).Files, 3);
}

TEST(FolderCounts, FindFilesKeepsTheCountsOfTheFoldersItListed) {
  TempDir dir;
  WriteFile(dir / "a.jpg", "");
  WriteFile(dir / "b.txt", "");
  WriteFile(dir / "c.lnk", "");
  WriteFile(dir / ".hidden", "");
  ASSERT_TRUE(platform::ForceDirectories(dir / "sub"));
  WriteFile(dir / "sub/d.jpg", "");
  ClearFolderCounts();
  std::vector<std::string> found;
  FindFiles(dir.Path(), true, found, {"*.jpg"});  // masks choose files, not what is counted
  ASSERT_EQ(found.size(), 2u);
  // Changed after the listing: the kept counts are the listing's, until cleared.
  WriteFile(dir / "e.txt", "");
  // Both paths end in a slash, the form in which the search passes its folders on.
  for (const std::string& folder : {dir.Path(), dir / "sub/"}) {
    int32_t files = 0, folders = 0;
    CountFolderItems(folder, files, folders);
    // The fresh count is made comparable with the kept one: four files now, three when the search
    // listed the folder.
    if (folder == dir.Path()) --files;  // e.txt came after the listing
    EXPECT_EQ(GetFolderCount(folder).Files, files) << folder;
    EXPECT_EQ(GetFolderCount(folder).Folders, folders) << folder;
  }
  ClearFolderCounts();
  // a.jpg, b.txt, c.lnk and e.txt: a shortcut counts as a file here though searches leave it out,
  // while the hidden file counts in neither.
  EXPECT_EQ(GetFolderCount(dir.Path()).Files, 4);
  ClearFolderCounts();
}

// A subfolder that cannot be listed (no descriptors left, a failing disk) costs the search its
// files and nothing else: the search names it with the system's reason, and its failure is not
// kept as a count, so the next look lists it again.
TEST(FindFiles, AFolderThatCannotBeListedIsNamedWithItsReason) {
  TempDir dir;
  WriteFile(dir / "a.txt", "");
  WriteFile(dir / "bad/b.txt", "");
  WriteFile(dir / "good/c.txt", "");
  const struct {
    const char* name;
    int error;
  } cases[] = {{"no descriptors left", EMFILE}, {"a failing disk", EIO}, {"not the user's to read", EACCES}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearFolderCounts();
    platform::SetListFaultHookForTesting([&](const std::string& folder, int& error) {
      // Only this folder fails, and the hook sees its path with the slash at the end; without it
      // the comparison would not match and no fault would be set.
      if (folder == dir / "bad/") error = c.error;
    });
    std::vector<std::string> found;
    TFolderCounts counts;
    // The limit lies far above the files present, so b.txt can be missing for no other reason than
    // the fault.
    FindFilesUpTo(dir.Path(), true, found, {"*.txt"}, "", false, 100, counts);
    EXPECT_EQ(found, (std::vector<std::string>{dir / "a.txt", dir / "good/c.txt"}));
    // The message names the folder without its final slash, though the search knows it with one.
    EXPECT_EQ(FoldersNotListed(counts),
              std::vector<std::string>{dir / "bad" + ": " + platform::SysErrorMessage(c.error)});
    // The counts are moved away, so the vector of failures has to be read from them before this
    // line.
    KeepFolderCounts(std::move(counts));
    // A failure shows as the negated error number, which keeps it apart from a count of files.
    EXPECT_EQ(GetFolderCount(dir / "bad/").Files, -c.error);  // listed again, and still failing
    platform::SetListFaultHookForTesting(nullptr);
    // The same question succeeds once the fault is gone, without clearing anything: proof that the
    // failure was not stored.
    EXPECT_EQ(GetFolderCount(dir / "bad/").Files, 1);
    EXPECT_EQ(GetFolderCount(dir / "good/").Files, 1);
  }
  ClearFolderCounts();
}

TEST(ListSubfoldersUpTo, AFolderThatCannotBeListedIsNamedWithItsReason) {
  TempDir dir;
  WriteFile(dir / "bad/inner/x.txt", "");
  WriteFile(dir / "good/deep/y.txt", "");
  const struct {
    const char* name;
    int error;
  } cases[] = {{"no descriptors left", EMFILE}, {"a failing disk", EIO}, {"not the user's to read", EACCES}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SetListFaultHookForTesting([&](const std::string& folder, int& error) {
      if (folder == dir / "bad/") error = c.error;
    });
    // Every folder found is there, the one not listed too; only what lies inside it is missing.
    std::vector<std::string> found;
    TFolderCounts notListed;
    ListSubfoldersUpTo(dir.Path(), found, true, 100, &notListed);
    // Sorted because this test is about which folders come, not about their order.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{dir / "bad", dir / "good", dir / "good/deep"}));
    EXPECT_EQ(FoldersNotListed(notListed),
              std::vector<std::string>{dir / "bad" + ": " + platform::SysErrorMessage(c.error)});

    // The folder asked for itself.
    found.clear();
    // Emptied before the second call, so that the failure named below can come only from that
    // call.
    notListed.clear();
    // The folder is given without a final slash and the fault still strikes, so the path is
    // brought to the slashed form before it is listed.
    ListSubfoldersUpTo(dir / "bad", found, true, 100, &notListed);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(FoldersNotListed(notListed),
              std::vector<std::string>{dir / "bad" + ": " + platform::SysErrorMessage(c.error)});
    platform::SetListFaultHookForTesting(nullptr);
  }
  // With nothing failing, nothing is named.
  std::vector<std::string> found;
  TFolderCounts notListed;
  ListSubfoldersUpTo(dir.Path(), found, true, 100, &notListed);
  // bad, bad/inner, good and good/deep: the folder hidden by the fault above is back.
  EXPECT_EQ(found.size(), 4u);
  EXPECT_TRUE(FoldersNotListed(notListed).empty());
}

TEST(FormatFileSize, UnitsAndLocaleSeparator) {
  // Plain bytes have no decimals. The unit is chosen before rounding: 1073741823 is one byte short
  // of a gigabyte, so it stays in mb and rounds to 1024.0 there.
  struct Case {
    int64_t bytes;
    const char* text;
  } cases[] = {{0, "0 b"},
               {1023, "1023 b"},
               {1024, "1.0 kb"},
               {1536, "1.5 kb"},
               {1073741823, "1024.0 mb"},
               {1073741824, "1.0 gb"},
               {1099511627776LL, "1.0 tb"}};
  for (const auto& c : cases) EXPECT_EQ(FormatFileSize(c.bytes), c.text) << c.bytes;
  // The override holds for the whole process. The empty text set below takes it back, and tests
  // that expect a point rely on that.
  platform::SetDecimalSeparatorOverride(",");
  EXPECT_EQ(FormatFileSize(1536), "1,5 kb");
  // Unit 9 is not one of the sizes, and the bytes come back undivided; unit 2 below divides by
  // 1024 twice.
  EXPECT_EQ(SizeInUnitText(1536, 9), "1536,0");
  platform::SetDecimalSeparatorOverride("");
  EXPECT_DOUBLE_EQ(SizeInUnit(3 * 1024 * 1024, 2), 3.0);
}

TEST(FileOperation, RenamesMovesAndCopiesIntoNewFolders) {
  TempDir dir;
  WriteFile(dir / "a.txt", "A");
  // Mode 0 renames, 1 moves and 2 copies. The last two are given target folders that do not exist
  // yet, which must be made on the way; after the copy the source is still readable.
  ASSERT_TRUE(FileOperation(0, dir / "a.txt", dir / "b.txt"));
  ASSERT_TRUE(FileOperation(1, dir / "b.txt", dir / "new/deep/c.txt"));
  ASSERT_TRUE(FileOperation(2, dir / "new/deep/c.txt", dir / "copy/c.txt"));
  EXPECT_EQ(ReadFile(dir / "new/deep/c.txt"), "A");
  EXPECT_EQ(ReadFile(dir / "copy/c.txt"), "A");
  EXPECT_FALSE(platform::PathExists(dir / "a.txt"));
}

TEST(FileOperation, NeverReplacesAnExistingTarget) {
  TempDir dir;
  WriteFile(dir / "A.JPG", "one");
  // The names differ only in case and are two files here, so a rename that changes only the case
  // must not be taken as harmless: it would destroy the other file.
  WriteFile(dir / "a.jpg", "two");
  for (int mode : {0, 1, 2}) {
    EXPECT_FALSE(FileOperation(mode, dir / "A.JPG", dir / "a.jpg")) << mode;
    // Asked right after the failed call, since a later system call could replace the error number.
    EXPECT_EQ(platform::LastErrorCode(), EEXIST);
  }
  EXPECT_EQ(ReadFile(dir / "A.JPG"), "one");
  EXPECT_EQ(ReadFile(dir / "a.jpg"), "two");
}

TEST(FileOperation, UnknownModeRaises) {
  try {
    FileOperation(3, "/x", "/y");
    FAIL();
  } catch (const EArgumentException& e) {
    EXPECT_STREQ(e.what(), "Unknown batch mode (3)");
  }
  // A wrong mode throws instead of returning false, so a caller that only tests the result would
  // not catch it.
  EXPECT_THROW(UndoFileOperation(-1, "/x", "/y"), EArgumentException);
}

TEST(UndoFileOperation, MovesBackAndDeletesCopiesOnlyWhileTheOriginalExists) {
  TempDir dir;
  WriteFile(dir / "old/a.txt", "A");
  ASSERT_TRUE(FileOperation(1, dir / "old/a.txt", dir / "new/b.txt"));
  // The undo takes the present path first and the original path second, the reverse of the way the
  // file went.
  ASSERT_TRUE(UndoFileOperation(1, dir / "new/b.txt", dir / "old/a.txt"));
  EXPECT_EQ(ReadFile(dir / "old/a.txt"), "A");

  ASSERT_TRUE(FileOperation(2, dir / "old/a.txt", dir / "copy.txt"));
  ASSERT_TRUE(UndoFileOperation(2, dir / "copy.txt", dir / "old/a.txt"));
  EXPECT_FALSE(platform::PathExists(dir / "copy.txt"));

  ASSERT_TRUE(FileOperation(2, dir / "old/a.txt", dir / "copy.txt"));
  ASSERT_TRUE(platform::DeleteFile(dir / "old/a.txt"));
  // The original is gone, so the copy is the last place that holds the content; undoing would
  // delete it, and is refused.
  EXPECT_FALSE(UndoFileOperation(2, dir / "copy.txt", dir / "old/a.txt"));
  EXPECT_EQ(ReadFile(dir / "copy.txt"), "A");
}

TEST(UndoFileOperation, NeverReplacesAFileThatTookTheOldName) {
  TempDir dir;
  WriteFile(dir / "a.txt", "A");
  ASSERT_TRUE(FileOperation(0, dir / "a.txt", dir / "b.txt"));
  WriteFile(dir / "a.txt", "newcomer");
  // Someone else's file has the old name by now. The undo fails and both files keep their content,
  // so the user can still sort it out.
  EXPECT_FALSE(UndoFileOperation(0, dir / "b.txt", dir / "a.txt"));
  EXPECT_EQ(ReadFile(dir / "a.txt"), "newcomer");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "A");
}

TEST(UndoFileOperation, ARunMakesEachFolderOnceAndAgainWhenItWentAway) {
  TempDir dir;
  constexpr int kPairs = 20;
  for (int i = 0; i < kPairs; ++i) WriteFile(dir / ("new/" + std::to_string(i)), "x");
  // Each look at the old folder is counted: making it asks whether it stands.
  int folderLookups = 0;
  // Ends in a slash because the hook compares whole paths, and the folder is looked up in that
  // form.
  const std::string oldFolder = dir / "old/";
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == oldFolder) ++folderLookups;
  });
  // Remembers folders known to stand across the calls of one run. The caller owns it and passes it
  // each time; without it every pair would look at the folder anew.
  std::unordered_set<std::string> standing;
  for (int i = 0; i < kPairs / 2; ++i)
    ASSERT_TRUE(UndoFileOperation(0, dir / ("new/" + std::to_string(i)), dir / ("old/" + std::to_string(i)), nullptr,
                                  &standing));
  EXPECT_EQ(folderLookups, 1);
  // Something takes the folder away meanwhile: the next pair makes it again and comes back.
  std::filesystem::rename(dir / "old", dir / "elsewhere");
  // The set still names the folder that was just renamed away, so what it says is no longer true.
  // The move must notice this, make the folder again and try once more instead of failing.
  for (int i = kPairs / 2; i < kPairs; ++i)
    ASSERT_TRUE(UndoFileOperation(0, dir / ("new/" + std::to_string(i)), dir / ("old/" + std::to_string(i)), nullptr,
                                  &standing))
        << i;
  platform::SetPathLookupHookForTesting(nullptr);
  // One look came from the first half, which leaves three for finding the folder gone and making
  // it again. A look for each pair would give at least ten more.
  EXPECT_LE(folderLookups, 4);
  EXPECT_EQ(ReadFile(dir / ("old/" + std::to_string(kPairs - 1))), "x");
  // The files already brought back went with the renamed folder and must not be touched by the
  // second half.
  EXPECT_TRUE(platform::FileExists(dir / "elsewhere/0"));
}

TEST(UniqueFileName, SkipsTakenFilesAndFolders) {
  TempDir dir;
  EXPECT_EQ(UniqueFileName(dir / "photo.jpg"), dir / "photo.jpg");
  WriteFile(dir / "photo.jpg", "");
  WriteFile(dir / "photo2.jpg", "");
  // Numbers start at 2, and both photo.jpg and photo2.jpg are taken. A folder with the next name
  // blocks it just as a file does, which gives photo4.jpg below.
  EXPECT_EQ(UniqueFileName(dir / "photo.jpg"), dir / "photo3.jpg");
  ASSERT_TRUE(platform::ForceDirectories(dir / "photo3.jpg"));
  EXPECT_EQ(UniqueFileName(dir / "photo.jpg"), dir / "photo4.jpg");
  WriteFile(dir / "noext", "");
  EXPECT_EQ(UniqueFileName(dir / "noext"), dir / "noext2");
  WriteFile(dir / ".bashrc", "");
  // A leading dot does not start an extension, so the number goes to the end of .bashrc. In
  // .config.json the last dot does start one, and the number goes before it.
  EXPECT_EQ(UniqueFileName(dir / ".bashrc"), dir / ".bashrc2");
  WriteFile(dir / ".config.json", "");
  EXPECT_EQ(UniqueFileName(dir / ".config.json"), dir / ".config2.json");
}

TEST(CopyFolder, CopiesTheTreeAndRefusesItself) {
  TempDir dir;
  WriteFile(dir / "src/a.txt", "A");
  WriteFile(dir / "src/sub/b.txt", "B");
  WriteFile(dir / "src/.hidden/c.txt", "C");
  // The link leads back to the source itself; a copy that followed it would nest the tree inside
  // itself again and again.
  ASSERT_EQ(::symlink((dir / "src").c_str(), (dir / "src/sub/up").c_str()), 0);
  // Copying a folder replaces files that stand in its way, unlike the single-file operation, which
  // refuses.
  WriteFile(dir / "dst/a.txt", "old");
  ASSERT_TRUE(CopyFolder(dir / "src", dir / "dst", false));
  EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "A");
  EXPECT_EQ(ReadFile(dir / "dst/sub/b.txt"), "B");
  EXPECT_FALSE(platform::PathExists(dir / "dst/.hidden"));
  EXPECT_FALSE(platform::PathExists(dir / "dst/sub/up"));

  // The target lies inside the source, so the copy would keep finding its own output. It is
  // refused before any folder is made, as the next check shows.
  EXPECT_FALSE(CopyFolder(dir / "src", dir / "src/sub/inside", false));
  EXPECT_FALSE(platform::PathExists(dir / "src/sub/inside"));
  EXPECT_FALSE(CopyFolder(dir / "missing", dir / "dst2", false));
}

// A copy the user stopped (its turn says stop) ends before the next entry and says it failed.
TEST(CopyFolder, AStopEndsTheCopyBetweenEntries) {
  TempDir dir;
  WriteFile(dir / "src/a.txt", "A");
  WriteFile(dir / "src/sub/b.txt", "B");
  // The turn is not passed to the copy: it is in force simply by existing, so it must be made
  // before the call and live through it.
  TWorkTurn stopped([](uint64_t) { return false; }, std::chrono::nanoseconds(0));
  EXPECT_FALSE(CopyFolder(dir / "src", dir / "dst", false));
  EXPECT_FALSE(platform::PathExists(dir / "dst/a.txt"));
  EXPECT_FALSE(platform::PathExists(dir / "dst/sub"));
}

TEST(ReadTextFile, SlicesAreCappedAndEndOnWholeCharacters) {
  TempDir dir;
  // Offsets and lengths count bytes: h is byte 0, the two-byte letter is 1 and 2, and "llo" starts
  // at 3.
  WriteFile(dir / "t.txt", "h\xC3\xA9llo");  // "héllo": é is two bytes
  EXPECT_EQ(ReadTextFile(dir / "t.txt", 0, 1), "h");
  EXPECT_EQ(ReadTextFile(dir / "t.txt", 0, 2), "h");  // cut inside é
  EXPECT_EQ(ReadTextFile(dir / "t.txt", 0, 3), "h\xC3\xA9");
  // The huge length is cut down to what the file holds, so a caller may ask for too much without a
  // matching buffer being made.
  EXPECT_EQ(ReadTextFile(dir / "t.txt", 3, 1000000000), "llo");
  EXPECT_EQ(ReadTextFile(dir / "t.txt", 99, 5), "");
  EXPECT_EQ(ReadTextFile(dir / "missing", 0, 5), "");
  EXPECT_EQ(ReadTextFile(dir.Path(), 0, 5), "");
  // Opening a pipe that has no writer would normally block, so only ordinary files may be read;
  // otherwise this test would hang instead of failing.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(ReadTextFile(dir / "fifo", 0, 5), "");
}

TEST(ReadTextLine, AnyLineBreak) {
  TempDir dir;
  WriteFile(dir / "t.txt", "one\r\ntwo\rthree\nfour");
  EXPECT_EQ(ReadTextLine(dir / "t.txt", 0), "one");
  EXPECT_EQ(ReadTextLine(dir / "t.txt", 1), "two");
  EXPECT_EQ(ReadTextLine(dir / "t.txt", 2), "three");
  EXPECT_EQ(ReadTextLine(dir / "t.txt", 3), "four");
  // Past the end the answer is empty, the same as for a missing file or an empty line, so it
  // cannot be used to tell these apart.
  EXPECT_EQ(ReadTextLine(dir / "t.txt", 4), "");
  EXPECT_EQ(ReadTextLine(dir / "missing", 0), "");
}

TEST(SmallTests, ShortcutsAndHiddenFiles) {
  EXPECT_TRUE(IsShortcutFile("x.LNK"));
  EXPECT_FALSE(IsShortcutFile("lnk"));
  TempDir dir;
  WriteFile(dir / ".h", "");
  WriteFile(dir / "v", "");
  EXPECT_TRUE(IsHiddenFile(dir / ".h"));
  EXPECT_FALSE(IsHiddenFile(dir / "v"));
  // A path that does not exist counts as hidden, so "not hidden" also means that the file is
  // there.
  EXPECT_TRUE(IsHiddenFile(dir / "missing"));
}

TEST(PlatformUtils, FolderTimesLeaveZeroTimesAlone) {
  TempDir dir;
  ASSERT_TRUE(platform::ForceDirectories(dir / "f"));
  const TDateTime modified = EncodeDateTime(2020, 2, 2, 2, 2, 2);
  // A zero time means "leave it as it is", not a date; here only the modification time is to
  // change.
  TPlatformUtils::SetFolderTimes(dir / "f", 0, modified);
  platform::TFileTimes t;
  ASSERT_TRUE(platform::GetFileTimes(dir / "f", t));
  // Times are in days, so 1e-8 is a little under a millisecond: room for rounding, but not for a
  // wrong second.
  EXPECT_NEAR(t.Modified, modified, 1e-8);
  try {
    TPlatformUtils::SetFolderTimes(dir / "gone", 0, modified);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Could not open path");
  }
  try {
    // Files and folders fail with different texts, and callers that show or compare them depend on
    // the exact words.
    TPlatformUtils::SetFileTimes(dir / "gone", 0, 0, modified);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Could not open file");
  }
  EXPECT_FALSE(TPlatformUtils::CanSetCreationTime());
}

TEST(PlatformUtils, CopyFileNeverOverwritesAndTrashReportsMissingPaths) {
  TempDir dir;
  WriteFile(dir / "a", "A");
  WriteFile(dir / "b", "B");
  // The refusal comes as a false result, while the Trash below throws for a missing path.
  EXPECT_FALSE(TPlatformUtils::CopyFile(dir / "a", dir / "b"));
  EXPECT_EQ(ReadFile(dir / "b"), "B");
  try {
    TPlatformUtils::MoveToRecycleBin(dir / "gone");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "File or directory does not exist: " + dir / "gone");
  }
  TPlatformUtils::MoveToRecycleBin(dir / "a");
  EXPECT_FALSE(platform::PathExists(dir / "a"));
  EXPECT_FALSE(TPlatformUtils::IsExcludedPath("/"));
}

// A file no Trash can take stays, and the error says "Trash" and why, not only a number.
TEST(PlatformUtils, ATrashFailureGivesTheReason) {
  TempDir dir;
  // A plain file stands where the data folder is expected, so making the Trash folder beneath it
  // fails with ENOTDIR for any user, even one whom permissions do not stop.
  WriteFile(dir / "share", "a file where the data folder should be");
  test::EnvScope dataHome("XDG_DATA_HOME", dir / "share");
  WriteFile(dir / "stays.txt", "here");
  try {
    TPlatformUtils::MoveToRecycleBin(dir / "stays.txt");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to move file to Trash: Cannot create the folder of the Trash " + dir / "share/: " +
                                         platform::SysErrorMessage(ENOTDIR) + ". Error code: " + std::to_string(ENOTDIR));
  }
  // The failed move must leave the file where it was and must not fall back to deleting it.
  EXPECT_EQ(ReadFile(dir / "stays.txt"), "here");
}

TEST(PlatformUtils, FileTimeCountsFrom1601) {
  // 1601 and 1970 lie 11644473600 seconds apart, and the result counts steps of 100 ns, ten
  // million to the second. With false the value is taken as UTC already.
  EXPECT_EQ(DateTimeToFileTimeUTC(EncodeDateTime(1970, 1, 1), false), 116444736000000000LL);
  // Berlin is UTC+1 in January.
  EXPECT_EQ(DateTimeToFileTimeUTC(EncodeDateTime(1970, 1, 1, 1, 0, 0, 5), true), 116444736000050000LL);
}

}  // namespace
}  // namespace zelv
