/*
 * Checks the list's file and folder items, from the parts cut out of a path to the values read
 * from disk. An item starts from its path alone; sizes, dates, counts and metadata arrive when
 * LoadFileInfo or a read job reads it, and the getters are asked after that. Real files in
 * temporary folders supply the data, while fake readers turn key=value lines into metadata. The
 * fault, list and wait hooks and Config are shared by the whole process, so a test that sets one
 * has to put it back.
 */
#include "items/ren_info.h"

#include <gtest/gtest.h>

#include "core/config.h"
#include "core/date_utils.h"
#include "core/file_utils.h"
#include "core/wait_hook.h"
#include "items/batch_list.h"
#include "fake_reader.h"
#include "items/item_read_job.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "test_support.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

namespace zelv {
namespace {
using test::TempDir;
using test::WriteFile;

TEST(RenInfo, PartsOfThePath) {
  struct Case {
    const char* path;
    bool isFile;
    const char* name;
    const char* ext;
    const char* folder;
  } cases[] = {
      {"/a/photo.tar.gz", true, "photo.tar", ".gz", "/a/"},
      {"/a/b.c", false, "b.c", ".c", "/a/"},
      {"/a/.hidden", true, ".hidden", "", "/a/"},
      {"/a/.hidden file", true, ".hidden file", "", "/a/"},
      {"/a/.hidden file.txt", true, ".hidden file", ".txt", "/a/"},
      {"/a/.config.json", true, ".config", ".json", "/a/"},
      {"/a/..x", true, "..x", "", "/a/"},
      {"/a/a.", true, "a", ".", "/a/"},
      {"/a/.a.b.c", true, ".a.b", ".c", "/a/"},
      {"/a/.git", false, ".git", "", "/a/"},
      {"/a/noext", true, "noext", "", "/a/"},
      {"/a/x.y.z.JPG", true, "x.y.z", ".JPG", "/a/"},
      {"/a/folder/", false, "folder", "", "/a/"},
  };
  for (const auto& c : cases) {
    TRenInfo item(c.path, c.isFile);
    EXPECT_EQ(item.Name, c.name) << c.path;
    EXPECT_EQ(item.Ext, c.ext) << c.path;
    EXPECT_EQ(item.Path, c.folder) << c.path;
    // Size -1 stands for not read yet, which differs from the 0 of an empty or vanished file.
    EXPECT_EQ(item.Size, -1);
    EXPECT_TRUE(item.Checked);
    EXPECT_EQ(item.IconIndex, -1);
  }
  // Lower-casing reaches letters outside ASCII (Ä becomes ä) and covers the folders as well as the
  // name; ß is lower case already and stays.
  TRenInfo upper("/A/Straße/ÄB.JPG", true);
  EXPECT_EQ(upper.ExtLower, ".jpg");
  EXPECT_EQ(upper.FileNameLower, "/a/straße/äb.jpg");
}

TEST(RenInfo, LoadFileInfoOfFilesFoldersAndVanishedPaths) {
  TempDir dir;
  WriteFile(dir / "f.txt", "12345");
  WriteFile(dir / "sub/one", "");
  ASSERT_TRUE(platform::ForceDirectories(dir / "sub/inner"));
  ASSERT_TRUE(platform::SetFileTimes(dir / "f.txt", 0, EncodeDateTime(2023, 4, 5, 6, 7, 8)));
  ClearFolderCounts();

  TRenInfo file(dir / "f.txt", true);
  file.LoadFileInfo();
  EXPECT_EQ(file.Size, 5);
  EXPECT_EQ(file.SizeText(), "5 b");
  EXPECT_EQ(file.ModifiedDateText(), "2023-04-05 06:07:08");
  EXPECT_EQ(file.NewModifiedDate, file.ModifiedDate);
  // A file reports the counts of the folder it lies in: f.txt and sub make one file and one
  // folder. Only direct children count, so the file inside sub is not added. A folder item reports
  // its own contents instead, here one and inner.
  EXPECT_EQ(file.FileCount, 1);
  EXPECT_EQ(file.FolderCount, 1);

  TRenInfo folder(dir / "sub", false);
  folder.LoadFileInfo();
  EXPECT_EQ(folder.Size, -1);
  EXPECT_EQ(folder.SizeText(), "");
  EXPECT_EQ(folder.FileCount, 1);
  EXPECT_EQ(folder.FolderCount, 1);
  EXPECT_EQ(folder.MetadataPath, dir / "sub/one");
  EXPECT_EQ(folder.GetFileTypeName(), "Folder");

  TRenInfo gone(dir / "gone.txt", true);
  gone.LoadFileInfo();
  // A path that is gone counts as looked up, so the size becomes 0 where an unread item would
  // still say -1.
  EXPECT_EQ(gone.Size, 0);
  EXPECT_EQ(gone.ModifiedDate, 0);
  EXPECT_EQ(gone.ModifiedDateText(), "");
}

// A look-up of the path that failed for another reason than the path being gone leaves the size
// and dates unknown with the system's reason, however the item was read (on its own, by a read job
// while the window's thread serves its wait hook, after an add), until a look-up succeeds.
TEST(RenInfo, ALookUpThatFailedLeavesTheSizeAndDatesUnknownWithItsReason) {
  const TDateTime modified = EncodeDateTime(2023, 4, 5, 6, 7, 8);
  const struct {
    const char* name;
    int error;
    bool unknown;  // else the path is gone: size 0 and no dates, as before
  } cases[] = {
      {"a failing disk", EIO, true},       {"no memory left", ENOMEM, true},
      {"no descriptors left", EMFILE, true}, {"not the user's to search", EACCES, true},
      {"not there", ENOENT, false},        {"a file on the way", ENOTDIR, false},
  };
  // kOwn and kReadJob build the items first and differ in whether a wait hook is installed during
  // the read; kAdded makes them through AddPathsToList while the fault is already on.
  // LoadFilesInfo runs in all three ways, so the failure must still show after the add and that
  // call together.
  enum { kOwn, kReadJob, kAdded } const ways[] = {kOwn, kReadJob, kAdded};
  for (const auto& c : cases) {
    for (const auto way : ways) {
      SCOPED_TRACE(std::string(c.name) + ", way " + std::to_string(way));
      TempDir dir;
      const std::string file = dir / "f.txt", folder = dir / "sub";
      WriteFile(file, "12345");
      ASSERT_TRUE(platform::ForceDirectories(folder));
      ASSERT_TRUE(platform::SetFileTimes(file, modified, modified));
      ASSERT_TRUE(platform::SetFileTimes(folder, modified, modified));
      bool faulty = true;
      // Only the two exact paths fail, so the temporary folder around them still works. faulty is
      // captured by reference: clearing it later lets look-ups succeed with the hook still in
      // place.
      platform::SetStatFaultHookForTesting([&](const std::string& path, int& error) {
        if (faulty && (path == file || path == folder)) error = c.error;
      });
      TBatchList list;
      std::vector<TRenInfo*> items;
      if (way == kAdded) {
        AddPathsToList(list, std::vector<std::string>{file}, true, [&](size_t, TAddResult, const std::string&, TRenInfo* item) {
          items.push_back(item);
          return true;
        });
        AddPathsToList(list, std::vector<std::string>{folder}, false, [&](size_t, TAddResult, const std::string&, TRenInfo* item) {
          items.push_back(item);
          return true;
        });
        ASSERT_EQ(items.size(), 2u);
        ASSERT_NE(items[0], nullptr);
        ASSERT_NE(items[1], nullptr);
      } else {
        items.push_back(list.Add(std::make_unique<TRenInfo>(file, true)));
        items.push_back(list.Add(std::make_unique<TRenInfo>(folder, false)));
      }
      if (way == kReadJob) SetWaitHook([](int64_t, int64_t) { return true; });
      TRenInfo::LoadFilesInfo(items);
      // Removed right after the read, so the second look-up further down runs without a wait hook
      // whichever way the items were made.
      SetWaitHook(nullptr);
      for (TRenInfo* item : items) {
        SCOPED_TRACE(item->FileName);
        EXPECT_EQ(item->ModifiedDate, 0);
        EXPECT_EQ(item->NewModifiedDate, 0);
        if (c.unknown) {
          EXPECT_EQ(item->FileInfoError(), c.error);
          EXPECT_EQ(item->FileInfoFailure(), "Cannot read the size and dates of \"" + item->FileName + "\". " +
                                                 platform::SysErrorMessage(c.error));
          // A size of -1 with an empty text is also what a folder shows after a good read, so
          // FileInfoError is what tells the two apart.
          EXPECT_EQ(item->Size, -1);
          EXPECT_EQ(item->SizeText(), "");
        } else {
          EXPECT_EQ(item->FileInfoError(), 0);
          EXPECT_EQ(item->FileInfoFailure(), "");
          if (item->IsFile) EXPECT_EQ(item->Size, 0);
        }
      }
      // Looked up again, the trouble gone: the real values, the new dates following them.
      faulty = false;
      TRenInfo::LookUpAgainAfterFailure(items);
      for (TRenInfo* item : items) {
        SCOPED_TRACE(item->FileName);
        EXPECT_EQ(item->FileInfoError(), 0);
        if (!c.unknown) continue;  // a path gone is not looked up again
        EXPECT_DOUBLE_EQ(item->ModifiedDate, modified);
        EXPECT_DOUBLE_EQ(item->NewModifiedDate, modified);
        EXPECT_EQ(item->Size, item->IsFile ? 5 : -1);
      }
      // The hook refers to locals of this pass, among them faulty and file, so it must be gone
      // before they are destroyed.
      platform::SetStatFaultHookForTesting(nullptr);
    }
  }
}

// Work handed to another thread names its item by its serial: an item made in the memory another
// one left (the item pool hands the last freed block out first) must not pass for it.
TEST(RenInfo, AnItemMadeInTheMemoryOfAFreedOneHasASerialOfItsOwn) {
  auto first = std::make_unique<TRenInfo>("/photos/a.jpg", true);
  // Kept for comparison only; it is not followed once first is reset.
  const TRenInfo* address = first.get();
  const uint64_t serial = first->Serial();
  first.reset();
  const auto second = std::make_unique<TRenInfo>("/photos/z.jpg", true);
  // The serials prove something only if the memory really was reused, so a different address stops
  // the test here.
  ASSERT_EQ(second.get(), address);
  EXPECT_NE(second->Serial(), serial);
}

TEST(RenInfo, SharedFolderAndSameOrOwnTextsReadAsOwnValues) {
  auto a = std::make_unique<TRenInfo>("/a/x.txt", true);
  TRenInfo b("/a/y.JPG", true);
  TRenInfo c("/b/z.txt", true);
  EXPECT_EQ(&a->Path.str(), &b.Path.str());  // one copy for the items of a folder
  EXPECT_EQ(c.Path, "/b/");
  // The shared folder text must outlive the item that first brought it in: b still reads /a/ after
  // a is destroyed.
  a.reset();
  EXPECT_EQ(b.Path, "/a/");
  EXPECT_EQ(b.ExtLower, ".jpg");
  EXPECT_EQ(b.Ext, ".JPG");
  EXPECT_EQ(c.ExtLower, ".txt");

  // Until it is set, NewPath reads as the item's own Path. Setting it leaves Path alone.
  EXPECT_EQ(b.NewPath, "/a/");
  b.NewPath = "/c/";
  EXPECT_EQ(b.NewPath, "/c/");
  EXPECT_EQ(b.Path, "/a/");
  b.NewPath = b.Path;
  EXPECT_EQ(b.NewPath, "/a/");
  // Copying between items has to carry the text as read, /a/, and not the fact that it equals the
  // source's own Path; otherwise c would read /b/ here.
  c.NewPath = b.NewPath;
  EXPECT_EQ(c.NewPath, "/a/");
  EXPECT_EQ(c.Path, "/b/");
}

// Rarely used values live in a block behind rare_, null until a value is stored; follower goes
// through the test from no block to one of its own.
TEST(RenInfo, RareValuesAreMadeOnWriteAndCopiedByValue) {
  auto leader = std::make_unique<TRenInfo>("/a/x.txt", true);
  TRenInfo follower("/a/y.txt", true);
  // Reading and clearing make nothing.
  EXPECT_EQ(follower.GPSCity, "");
  EXPECT_EQ(static_cast<double>(follower.GPSLatDeg), 0.0);
  EXPECT_FALSE(follower.CsvValues);
  follower.ScriptLog.clear();
  follower.MD5 = "";
  EXPECT_EQ(follower.rare_.block, nullptr);

  leader->ScriptLog = "first";
  leader->GPSLatDeg = 1.5;
  // The assignment copies the value, not a link to leader: the later append leaves follower at
  // "first", and follower still reads "first" and 1.5 once leader is destroyed. Sharing one block
  // would break both.
  follower.ScriptLog = leader->ScriptLog;
  follower.GPSLatDeg = leader->GPSLatDeg;
  leader->ScriptLog += " and more";
  EXPECT_EQ(follower.ScriptLog, "first");
  EXPECT_EQ(leader->ScriptLog, "first and more");
  EXPECT_NE(follower.rare_.block, leader->rare_.block);
  leader.reset();
  EXPECT_EQ(follower.ScriptLog, "first");
  EXPECT_DOUBLE_EQ(follower.GPSLatDeg, 1.5);
  // A value that was not written reads as 0.0 even when the block exists because of others.
  EXPECT_EQ(follower.GPSLngDeg, 0.0);
}

// The steps depend on each other, since SetError clears selectively: 101 keeps the system code 13,
// 116 drops it but leaves the message, and 100 drops the message too. A message that is present
// follows the status text after a colon.
TEST(RenInfo, StatusTexts) {
  TRenInfo item("/a/b.txt", true);
  item.OSErrorCode = 13;
  item.SetError(101);
  EXPECT_EQ(item.OSErrorCode, 13u);
  item.ErrorMessage = "Permission denied";
  EXPECT_EQ(item.GetErrorText(), "Unknown error: Permission denied");
  item.SetError(116);
  EXPECT_EQ(item.OSErrorCode, 0u);
  EXPECT_EQ(item.ErrorMessage, "Permission denied");
  item.SetError(100);
  EXPECT_EQ(item.ErrorMessage, "");
  EXPECT_EQ(item.GetErrorText(), "OK");
  // A code without a text gives an empty string, as 103 does below, so an empty GetErrorText does
  // not mean that no code is set.
  for (int code : {0, 99, 134}) {
    item.SetError(code);
    EXPECT_EQ(item.GetErrorText(), "") << code;
  }
  item.SetError(103);
  EXPECT_EQ(item.GetErrorText(), "");
}

TEST(RenInfo, NewValues) {
  TRenInfo item("/a/b.txt", true);
  // A new folder without its closing slash still joins correctly: /a and b.txt give /a/b.txt.
  item.NewPath = "/a";
  item.NewName = "b.txt";
  EXPECT_EQ(item.GetNewFileName(), "/a/b.txt");
  item.NewPath = "/a/";
  EXPECT_FALSE(item.IsChanged());
  // The comparison heeds case, so a rename that alters nothing but case still counts as a change.
  item.NewName = "B.txt";
  EXPECT_TRUE(item.IsChanged());
  item.NewName = "c.tar.gz";
  EXPECT_EQ(item.GetNewExt(), ".gz");
  EXPECT_EQ(item.GetNewBaseName(), "c.tar");
  // New names are split by the same leading-dot rule as the original path.
  item.NewName = ".bashrc";
  EXPECT_EQ(item.GetNewExt(), "");
  EXPECT_EQ(item.GetNewBaseName(), ".bashrc");
  item.NewName = ".bashrc.old";
  EXPECT_EQ(item.GetNewExt(), ".old");
  EXPECT_EQ(item.GetNewBaseName(), ".bashrc");
  // With the old name back and the path unchanged, the date alone has to make the item changed.
  item.NewName = "b.txt";
  item.NewModifiedDate = 1;
  EXPECT_TRUE(item.IsChanged());
}

// The folder /x/y/ is cut at its slashes into an empty part, x and y. Positive indexes count from
// the end (1 is y, 2 is x, 3 the empty part) and negative ones from the start (-1 is the empty
// part, -2 is x). Zero and indexes far beyond either end, such as 9 and -9, fall back to y, the
// folder nearest the file.
TEST(RenInfo, PathParts) {
  TRenInfo item("/x/y/file.txt", true);
  struct Case {
    int index;
    const char* part;
  } cases[] = {{0, "y"}, {1, "y"}, {9, "y"}, {2, "x"}, {3, ""}, {-1, ""}, {-2, "x"}, {-9, "y"}};
  for (const auto& c : cases) EXPECT_EQ(item.GetPathPart(c.index), c.part) << c.index;
}

TEST(RenInfo, DigestsAreComputedOnceAndEmptyForEmptyFiles) {
  TempDir dir;
  WriteFile(dir / "abc", "abc");
  WriteFile(dir / "empty", "");
  TRenInfo item(dir / "abc", true);
  item.LoadFileInfo();
  // The two digests differ in letter case: MD5 comes in lower case, SHA-1 in upper.
  EXPECT_EQ(item.GetMD5(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(item.GetSHA1(), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  // The new content must not show up: the item keeps the digest from the first call and gives it
  // again without reading the file.
  WriteFile(dir / "abc", "changed");
  EXPECT_EQ(item.GetMD5(), "900150983cd24fb0d6963f7d28e17f72");
  TRenInfo empty(dir / "empty", true);
  empty.LoadFileInfo();
  // An empty file gives no text at all, although MD5 is defined for zero bytes.
  EXPECT_EQ(empty.GetMD5(), "");
  TRenInfo gone(dir / "gone", true);
  // Claims ten bytes, so that the empty digest cannot be put down to an empty file; it comes from
  // a file that is not there to be read.
  gone.Size = 10;
  EXPECT_EQ(gone.GetSHA1(), "");
}

TEST(RenInfo, SmallValuesOnDemand) {
  TempDir dir;
  for (const char* f : {"s10", "s2", "s1", ".hid"}) ASSERT_TRUE(platform::ForceDirectories(dir / f));
  TRenInfo item(dir / "x.xyz", true);
  // These are the subfolders of the folder that holds the item. They come in numeric order, s2
  // before s10, where plain text order would put s10 second, and .hid is left out.
  ASSERT_NE(item.GetSubfolderNames(), nullptr);
  EXPECT_EQ(*item.GetSubfolderNames(), (std::vector<std::string>{"s1", "s2", "s10"}));
  EXPECT_EQ(item.GetFileTypeName(), ".XYZ");
  // Columns count from 1. Without values, at column 0 and past the last column the answer is an
  // empty text.
  EXPECT_EQ(item.GetCsvValue(1), "");
  item.CsvValues = std::make_unique<std::vector<std::string>>(std::vector<std::string>{"a", "b"});
  EXPECT_EQ(item.GetCsvValue(2), "b");
  EXPECT_EQ(item.GetCsvValue(3), "");
  EXPECT_EQ(item.GetCsvValue(0), "");
  EXPECT_EQ(item.GetMediaType(), "other");
  EXPECT_EQ(TRenInfo("/a/v.mp4", true).GetMediaType(), "video");
  EXPECT_EQ(TRenInfo("/a/n.txt", true).GetMediaType(), "document");
}

// Registers fakes for three readers; the tests then write key=value text under a media extension
// for them to read.
class RenInfoMetadataTest : public testing::Test {
protected:
  test::FakeReaders readers{{"TJpegMeta", "TMp3Meta", "TQtffMeta"}};
  TempDir dir;
  // googletest calls this after a failed assertion too, so a changed setting does not reach the
  // next test.
  void TearDown() override {
    Config.ImageDontAnalyze = false;
    Config.ImageDateField = 0;
  }
};

// Making a folder item lists nothing: the first file, whose values the folder shows, is looked for
// by whoever reads the item, a read job on its worker or the item's own LoadFileInfo.
TEST_F(RenInfoMetadataTest, AFolderItemLooksForItsFirstFileWhereItIsRead) {
  WriteFile(dir / "sub/one.jpg", "Model=Cam\n");
  const std::thread::id here = std::this_thread::get_id();
  // The hook runs on whichever thread lists a folder, a worker or this one, hence the atomic
  // counters.
  std::atomic<int> listedHere{0}, listedElsewhere{0};
  platform::SetListEntryHookForTesting([&](const std::string&, const std::string&) {
    ++(std::this_thread::get_id() == here ? listedHere : listedElsewhere);
  });
  // Two items for one folder let the job's result be compared with that of the item's own read.
  TRenInfo byJob(dir / "sub", false);
  TRenInfo byItself(dir / "sub", false);
  EXPECT_EQ(listedHere, 0) << "making a folder item listed its folder";
  EXPECT_TRUE(byJob.FirstFileUnsought());
  EXPECT_EQ(byJob.MetadataPath, "");

  TItemReadJob job({TItemReadJob::SubjectOf(byJob)}, 1);
  job.Start();
  // Take hands over finished reads and AttachRead puts them into the item on this thread.
  // WaitReady pauses between rounds, so the loop does not spin while the worker is busy.
  while (!job.AllTaken()) {
    for (auto& [at, read] : job.Take(1)) byJob.AttachRead(std::move(read));
    job.WaitReady(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(listedHere, 0) << "attaching the job's read listed the folder";
  // Shows that the job did list the folder, so the 0 above does not hold merely because nobody
  // looked.
  EXPECT_GT(listedElsewhere, 0);
  byItself.LoadFileInfo();
  EXPECT_GT(listedHere, 0);
  platform::SetListEntryHookForTesting(nullptr);
  for (TRenInfo* folder : {&byJob, &byItself}) {
    EXPECT_FALSE(folder->FirstFileUnsought());
    EXPECT_EQ(folder->MetadataPath, dir / "sub/one.jpg");
    EXPECT_TRUE(folder->IsImage);
    EXPECT_EQ(folder->GetMetadataValue("Model"), "Cam");
    EXPECT_EQ(folder->FileCount, 1);
  }
}

// A folder the system could not list for a passing reason has no known first file, wherever it
// was looked for: a value it needs fails with the folder and the reason, until the folder is
// looked in again (on workers while the asker serves its wait hook). A folder the user may not
// list has no file, as before.
TEST_F(RenInfoMetadataTest, AFolderThatCouldNotBeListedHasNoValuesUntilLookedInAgain) {
  WriteFile(dir / "sub/one.jpg", "Model=Cam\n");
  const std::string sub = dir / "sub";
  const struct {
    const char* name;
    int error;
    const char* reason;  // "": no file, no failure
  } cases[] = {
      {"no descriptors left", EMFILE, "Too many open files"},
      {"a failing disk", EIO, "Input/output error"},
      {"not the user's to list", EACCES, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool faulty = true;
    // rfind from position 0 tests for a prefix, so sub and whatever lies below it fail while the
    // rest of the temporary folder can be listed.
    platform::SetListFaultHookForTesting([&](const std::string& folder, int& error) {
      if (faulty && folder.rfind(sub, 0) == 0) error = c.error;
    });
    TRenInfo byJob(sub, false);
    TRenInfo byItself(sub, false);
    TItemReadJob job({TItemReadJob::SubjectOf(byJob)}, 1);
    job.Start();
    while (!job.AllTaken()) {
      for (auto& [at, read] : job.Take(1)) byJob.AttachRead(std::move(read));
      job.WaitReady(std::chrono::milliseconds(10));
    }
    byItself.LoadFileInfo();
    for (TRenInfo* folder : {&byJob, &byItself}) {
      // A failed search still counts as a search: FirstFileUnsought turns false, and
      // FirstFileNotListed says separately whether the listing failed for a passing reason.
      EXPECT_FALSE(folder->FirstFileUnsought());
      EXPECT_EQ(folder->MetadataPath, "");
      EXPECT_EQ(folder->FirstFileNotListed(), *c.reason != 0);
      if (*c.reason) {
        // NeedMetadataValue throws here because an empty text would pass for a value the file
        // lacks; reaching ADD_FAILURE means that it returned instead.
        try {
          folder->NeedMetadataValue("Model");
          ADD_FAILURE() << "a value of a folder that could not be listed was given";
        } catch (const EMetadataUnknownError& e) {
          const std::string message = e.what();
          EXPECT_NE(message.find(c.reason), std::string::npos) << message;
          EXPECT_NE(message.find(sub), std::string::npos) << message;
        }
      } else {
        EXPECT_EQ(folder->NeedMetadataValue("Model"), "");
      }
    }

    faulty = false;
    // No wait hook is installed at this point, so byItself is looked in again without one; byJob
    // then takes the other way, with the hook being served.
    TRenInfo::SeekFirstFilesAgain({&byItself});
    int turns = 0;
    SetWaitHook([&](int64_t, int64_t) { return ++turns > 0; });
    TRenInfo::SeekFirstFilesAgain({&byJob});
    SetWaitHook(nullptr);
    for (TRenInfo* folder : {&byJob, &byItself}) {
      EXPECT_FALSE(folder->FirstFileNotListed());
      // After EACCES the folder could be listed by now, yet the path stays empty: the answer that
      // there is no file is settled and is not sought again.
      EXPECT_EQ(folder->MetadataPath, *c.reason ? dir / "sub/one.jpg" : std::string());
      EXPECT_EQ(folder->NeedMetadataValue("Model"), *c.reason ? "Cam" : "");
    }
    platform::SetListFaultHookForTesting(nullptr);
  }
}

// Common keys are filled from the differing names a file may use: ImageWidth gives width and
// PixelYDimension the height. artist could supply Author, but the file already has that key, so
// Ann does not replace it.
TEST_F(RenInfoMetadataTest, CommonImageKeysNeverOverwriteTheReadersOwn) {
  WriteFile(dir / "p.jpg",
            "Author=Reader's own\nartist=Ann\nImageWidth=640\nPixelYDimension=480\nDateTimeOriginal=2021:03:04 10:11:12\n"
            "SubSecTimeOriginal=25\nGPSLatitude=51 deg 30' 26.46\" N\nGPSLongitude=0 deg 7' 39.93\" W\nGPSAltitude=35.5 m\n");
  TRenInfo item(dir / "p.jpg", true);
  ASSERT_TRUE(item.IsImage);
  item.LoadFileInfo();
  EXPECT_EQ(item.GetMetadataValue("Author"), "Reader's own");
  EXPECT_EQ(item.GetMetadataValue("width"), "640");
  EXPECT_EQ(item.Width, 640u);
  EXPECT_EQ(item.Height, 480u);
  // The file names no resolution, so 72 is the default.
  EXPECT_EQ(item.Resolution, 72);
  EXPECT_EQ(DateTimeToText(item.MediaDate), "2021-03-04 10:11:12");
  EXPECT_EQ(item.MediaDateSubSec, "25");
  EXPECT_TRUE(item.GPSExists);
  EXPECT_EQ(item.GPSLatRef, "N");
  // Degrees, minutes and seconds become decimal degrees with four places: 51 + 30/60 + 26.46/3600
  // is 51.50735, shown as 51.5074. West is negative, so 7/60 + 39.93/3600, about 0.12776, reads
  // -0.1278.
  EXPECT_EQ(item.GetGPSLatitudeText(), "51.5074");
  EXPECT_EQ(item.GetGPSLongitudeText(), "-0.1278");
  EXPECT_DOUBLE_EQ(item.GPSAltitude, 35.5);
}

// The setting picks the key that feeds MediaDate: 2 takes DateTimeOriginal and 6 takes CreateDate.
// The subsecond text follows the chosen key, so the 7 of SubSecCreateDate appears with 6. Each
// setting is in place before its item is made and read.
TEST_F(RenInfoMetadataTest, ImageDateFieldChoosesTheMediaDate) {
  WriteFile(dir / "p.jpg", "CreateDate=2020:01:01 00:00:00\nDateTimeOriginal=2021:03:04 10:11:12\nSubSecCreateDate=7\n");
  Config.ImageDateField = 2;
  TRenInfo original(dir / "p.jpg", true);
  original.LoadFileInfo();
  EXPECT_EQ(DateTimeToText(original.MediaDate), "2021-03-04 10:11:12");
  Config.ImageDateField = 6;
  TRenInfo created(dir / "p.jpg", true);
  created.LoadFileInfo();
  EXPECT_EQ(DateTimeToText(created.MediaDate), "2020-01-01 00:00:00");
  EXPECT_EQ(created.MediaDateSubSec, "7");
}

// Zero has a tolerance: 0.2 seconds is 0.2/3600, about 0.00006 degrees, and 0.1 seconds is half
// that. A pair this close to zero is taken as no position.
TEST_F(RenInfoMetadataTest, PositionAtZeroIsNoPosition) {
  WriteFile(dir / "p.jpg", "GPSLatitude=0 deg 0' 0.2\" N\nGPSLongitude=0 deg 0' 0.1\" E\n");
  TRenInfo item(dir / "p.jpg", true);
  item.LoadFileInfo();
  EXPECT_FALSE(item.GPSExists);
}

// The line "fail" makes the fake reader break off. LoadFileInfo must not pass that on to its
// caller, and what stood before the line stays: Model is kept, while Make after it is not read.
TEST_F(RenInfoMetadataTest, DamagedFileKeepsWhatWasReadAndSwitchedOffKindsReadNothing) {
  WriteFile(dir / "p.jpg", "Model=Before\nfail\nMake=After\n");
  TRenInfo item(dir / "p.jpg", true);
  EXPECT_NO_THROW(item.LoadFileInfo());
  EXPECT_EQ(item.GetMetadataValue("Model"), "Before");
  EXPECT_EQ(item.GetMetadataValue("Make"), "");

  // With image analysis off the Model in the file is not picked up, while Resolution still has its
  // default.
  Config.ImageDontAnalyze = true;
  WriteFile(dir / "q.jpg", "Model=Camera\n");
  TRenInfo off(dir / "q.jpg", true);
  off.LoadFileInfo();
  EXPECT_EQ(off.GetMetadataValue("Model"), "");
  EXPECT_EQ(off.Resolution, 72);
}

// Number and count are read independently, so x/5 gives 0 and 5. The count must follow the slash
// directly: the space in "3/ 12" makes it 0, whereas "3 of 12" is accepted. A missing part is 0.
TEST_F(RenInfoMetadataTest, TrackAndDiscTexts) {
  struct Case {
    const char* track;
    uint32_t number, count;
  } cases[] = {{"3/12", 3, 12}, {"3 of 12", 3, 12}, {"3/ 12", 3, 0}, {"7", 7, 0}, {"x/5", 0, 5}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir / ("t" + std::to_string(n++) + ".mp3");
    WriteFile(path, std::string("track=") + c.track + "\ndisknumber=1/2\naudiochannels=2\n");
    TRenInfo item(path, true);
    item.LoadFileInfo();
    EXPECT_EQ(item.Track, c.number) << c.track;
    EXPECT_EQ(item.TrackCount, c.count) << c.track;
    EXPECT_EQ(item.Disc, 1u);
    EXPECT_EQ(item.DiscCount, 2u);
    // AudioChannelsText is not in the file; it is worded from audiochannels=2.
    EXPECT_EQ(item.GetMetadataValue("AudioChannelsText"), "Stereo");
  }
}

// The sources are tried in the order Year, TYER, Recording time, Date, and the first that begins
// with a year of exactly four digits wins. Hence 2004-05-06 gives 2004, while 20011 is passed over
// for its fifth digit and 03 for being too short.
TEST_F(RenInfoMetadataTest, AudioYearFromTheFirstFieldThatStartsWithAYear) {
  struct Case {
    // The literals below are split as "\xA9" "day" because d and a are hex digits, which the
    // escape would otherwise swallow.
    const char* lines;
    const char* year;
  } cases[] = {
      {"Year=1999\n", "1999"},
      {"Year=2004-05-06\n", "2004"},
      {"@TYER=2001\n", "2001"},
      {"Recording time=2003-04-05T06:07\n", "2003"},
      {"Date=2005\n", "2005"},
      {"@\xA9" "day=2006-01-02T00:00:00Z\n", "2006"},
      // Earlier sources win when they hold a year...
      {"Year=1998\n@TYER=2001\nRecording time=2003\nDate=2005\n", "1998"},
      {"@TYER=2001\nRecording time=2003\nDate=2005\n", "2001"},
      {"Recording time=2003\nDate=2005\n@\xA9" "day=2006\n", "2003"},
      // ...and are passed over when they do not begin with one.
      {"Year=unknown\n@TYER=20011\nRecording time=03\nDate=2005\n", "2005"},
      // Nothing that begins with a year: the year field as the file gives it.
      {"Year=MCMXCIX\nDate=May\n", "MCMXCIX"},
      {"Title=No year\n", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir / ("y" + std::to_string(n++) + ".mp3");
    WriteFile(path, c.lines);
    TRenInfo item(path, true);
    item.LoadFileInfo();
    EXPECT_EQ(std::string(item.Year), c.year) << c.lines;
    // The readers' own fields stay as they were.
    EXPECT_EQ(item.GetMetadataValue("TYER"), "") << c.lines;
  }
}

// An mp4 counts as video and as audio at once, and being one must not keep the other's keys from
// being filled. Width comes from SourceImageWidth here and the media date from CreationTime.
TEST_F(RenInfoMetadataTest, VideoAndAudioKindsBothAddTheirKeys) {
  WriteFile(dir / "v.mp4", "SourceImageWidth=1920\nheight=1080\nVideoFrameRate=25\nCreationTime=2022-05-06 07:08:09\n");
  TRenInfo item(dir / "v.mp4", true);
  ASSERT_TRUE(item.IsVideo);
  ASSERT_TRUE(item.IsAudio);
  item.LoadFileInfo();
  EXPECT_EQ(item.Width, 1920u);
  EXPECT_EQ(item.Height, 1080u);
  EXPECT_EQ(item.FrameRate, "25");
  EXPECT_EQ(DateTimeToText(item.MediaDate), "2022-05-06 07:08:09");
}

// Only a is given the group: it finds Make in b, while b, with no PairGroup, cannot borrow Model
// from a.
TEST(RenInfo, PairGroupLendsMissingValues) {
  test::FakeReaders readers{{"TJpegMeta"}};
  TempDir dir;
  WriteFile(dir / "a.jpg", "Model=Camera\n");
  WriteFile(dir / "b.jpg", "Make=Maker\n");
  TRenInfo a(dir / "a.jpg", true), b(dir / "b.jpg", true);
  a.LoadFileInfo();
  b.LoadFileInfo();
  TPairMembers group{&a, &b};
  // The item keeps a bare pointer, so the group must stay alive for as long as values are asked
  // for.
  a.PairGroup = &group;
  EXPECT_EQ(a.GetMetadataValue("Make"), "Maker");
  EXPECT_EQ(b.GetMetadataValue("Model"), "");
}

TEST(RenInfo, CallbacksRunOnlyWhenInstalled) {
  TRenInfo item("/a/p.jpg", true);
  // The empty answer given without a callback is not final: once the position and the callback are
  // set, the city is looked up after all.
  EXPECT_EQ(item.GetGPSCity(), "");
  item.GPSExists = true;
  int lookups = 0;
  const TItemCallback lookup = [&](TRenInfo& i) {
    ++lookups;
    // Marks the look-up as done. The country stays empty, and without this mark GetGPSCountry
    // would have reason to look up again, making the count below 2.
    i.GPSLookedUp = true;
    i.GPSCity = "Berlin";
  };
  item.OnGPSLookup = &lookup;
  EXPECT_EQ(item.GetGPSCity(), "Berlin");
  EXPECT_EQ(item.GetGPSCountry(), "");
  EXPECT_EQ(lookups, 1);

  int loads = 0;
  const TItemCallback load = [&](TRenInfo& i) {
    ++loads;
    i.ExifToolLoaded = true;
    i.ExifToolValues().AddValue("Lens", "50mm");
  };
  item.OnLoadExifTool = &load;
  // Keys are matched without regard to case, and one load serves both reads because the callback
  // set ExifToolLoaded.
  EXPECT_EQ(item.ExifToolValue("LENS"), "50mm");
  EXPECT_EQ(item.GetOwnExifToolValue("lens"), "50mm");
  EXPECT_EQ(loads, 1);
}

}  // namespace
}  // namespace zelv
