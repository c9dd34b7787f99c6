#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/exception.h"
#include "platform/file_times.h"
#include "platform/paths.h"
#include "platform/served_calls.h"
#include "platform/trash.h"
#include "test_support.h"

namespace zelv::platform {
namespace {
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(MoveNoReplace, RenamesAndMovesIntoAnotherFolder) {
  TempDir dir;
  WriteFile(dir / "a.txt", "A");
  ASSERT_TRUE(ForceDirectories(dir / "sub"));
  ASSERT_TRUE(MoveNoReplace(dir / "a.txt", dir / "b.txt"));
  ASSERT_TRUE(MoveNoReplace(dir / "b.txt", dir / "sub/c.txt"));
  EXPECT_FALSE(PathExists(dir / "a.txt"));
  EXPECT_EQ(ReadFile(dir / "sub/c.txt"), "A");
  EXPECT_EQ(LastErrorCode(), 0);
}

TEST(MoveNoReplace, NeverReplacesAnotherFileWhateverTheCase) {
  TempDir dir;
  WriteFile(dir / "A.JPG", "upper");
  WriteFile(dir / "a.jpg", "lower");
  EXPECT_FALSE(MoveNoReplace(dir / "A.JPG", dir / "a.jpg"));
  EXPECT_EQ(LastErrorCode(), EEXIST);
  EXPECT_EQ(ReadFile(dir / "A.JPG"), "upper");
  EXPECT_EQ(ReadFile(dir / "a.jpg"), "lower");
}

TEST(MoveNoReplace, NeverReplacesAFolder) {
  TempDir dir;
  ASSERT_TRUE(ForceDirectories(dir / "one"));
  ASSERT_TRUE(ForceDirectories(dir / "two"));
  WriteFile(dir / "one/x", "1");
  EXPECT_FALSE(MoveNoReplace(dir / "one", dir / "two"));
  EXPECT_TRUE(FileExists(dir / "one/x"));
  EXPECT_TRUE(DirectoryExists(dir / "two"));
}

// Two names of one inode look like a case-only rename; the second name must survive.
TEST(MoveNoReplace, HardLinkedTargetIsNotTakenForTheSourceItself) {
  TempDir dir;
  WriteFile(dir / "a.jpg", "data");
  ASSERT_EQ(::link((dir / "a.jpg").c_str(), (dir / "b.jpg").c_str()), 0);
  EXPECT_FALSE(MoveNoReplace(dir / "a.jpg", dir / "b.jpg"));
  EXPECT_EQ(LastErrorCode(), EEXIST);
  EXPECT_TRUE(FileExists(dir / "a.jpg"));
  EXPECT_TRUE(FileExists(dir / "b.jpg"));
  // No temporary name is left behind.
  std::vector<TDirEntry> entries;
  ASSERT_TRUE(ListDirectory(dir.Path(), entries));
  EXPECT_EQ(entries.size(), 2u);
}

TEST(MoveNoReplace, MissingSourceFails) {
  TempDir dir;
  EXPECT_FALSE(MoveNoReplace(dir / "gone", dir / "x"));
  EXPECT_EQ(LastErrorCode(), ENOENT);
}

// A batch's renames through one TFolderMoves end as MoveNoReplace's would, one by one: held
// folder, other folders, clashes, a missing source, a folder renamed and then renamed in.
TEST(FolderMoves, EndsEachRenameAsMoveNoReplaceWould) {
  struct TStep {
    const char* From;
    const char* To;
  };
  const std::vector<TStep> steps = {
      {"a", "a2"},          {"b", "a2"},           {"b", "b2"},          {"b2", "sub/b3"},
      {"sub/c", "sub/c2"},  {"sub/c2", "sub/c3"},  {"gone", "x"},        {"a2", "a2"},
      {"sub", "sub2"},      {"sub2/c3", "sub2/c4"}, {"a2", "A2"},        {"A2", "sub2/"},
      {"d", "d2"},          {"e/", "e2"},          {"d2", "e"},
  };
  // The same folder twice: once through MoveNoReplace, once through one TFolderMoves.
  TempDir plain, held;
  for (const TempDir* dir : {&plain, &held}) {
    WriteFile(*dir / "a", "A");
    WriteFile(*dir / "b", "B");
    WriteFile(*dir / "d", "D");
    ASSERT_TRUE(ForceDirectories(*dir / "sub"));
    ASSERT_TRUE(ForceDirectories(*dir / "e"));
    WriteFile(*dir / "sub/c", "C");
  }
  TFolderMoves moves;
  for (const TStep& step : steps) {
    const bool plainOk = MoveNoReplace(plain / step.From, plain / step.To);
    const int plainCode = LastErrorCode();
    const bool heldOk = moves.MoveNoReplace(held / step.From, held / step.To);
    EXPECT_EQ(heldOk, plainOk) << step.From << " -> " << step.To;
    EXPECT_EQ(LastErrorCode(), plainCode) << step.From << " -> " << step.To;
  }
  const auto tree = [](const TempDir& dir) {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
      const std::string path = entry.path().string().substr(dir.Path().size());
      found[path] = entry.is_directory() ? "folder" : ReadFile(entry.path().string());
    }
    return found;
  };
  EXPECT_EQ(tree(held), tree(plain));
  EXPECT_EQ(ReadFile(held / "sub2/c4"), "C");
}

// A folder moved away by something else while a batch renames in it: the renames hold it until
// its next check against its path, and from there go to what stands at the path now.
TEST(FolderMoves, AFolderMovedAwayIsLetGoAtItsNextCheck) {
  struct TCase {
    size_t CheckEvery;
    std::vector<const char*> RenamedInTheOldFolder;
    std::vector<const char*> RenamedInTheNewFolder;
  };
  for (const TCase& c : std::vector<TCase>{{1, {}, {"g3", "g4", "g5"}}, {3, {"g3", "g4"}, {"g5"}}}) {
    SCOPED_TRACE(c.CheckEvery);
    TempDir dir;
    ASSERT_TRUE(ForceDirectories(dir / "d"));
    for (const char* name : {"f1", "f2", "f3", "f4", "f5"}) WriteFile(dir / (std::string("d/") + name), "old");
    TFolderMoves moves(c.CheckEvery);
    // The second rename in a row in the folder holds it.
    ASSERT_TRUE(moves.MoveNoReplace(dir / "d/f1", dir / "d/g1"));
    ASSERT_TRUE(moves.MoveNoReplace(dir / "d/f2", dir / "d/g2"));
    ASSERT_EQ(::rename((dir / "d").c_str(), (dir / "moved").c_str()), 0);
    ASSERT_TRUE(ForceDirectories(dir / "d"));
    for (const char* name : {"f3", "f4", "f5"}) WriteFile(dir / (std::string("d/") + name), "new");
    for (const char* name : {"3", "4", "5"})
      EXPECT_TRUE(moves.MoveNoReplace(dir / (std::string("d/f") + name), dir / (std::string("d/g") + name)));
    for (const char* name : c.RenamedInTheOldFolder) {
      EXPECT_EQ(ReadFile(dir / (std::string("moved/") + name)), "old") << name;
      EXPECT_FALSE(PathExists(dir / (std::string("d/") + name))) << name;
    }
    for (const char* name : c.RenamedInTheNewFolder) {
      EXPECT_EQ(ReadFile(dir / (std::string("d/") + name)), "new") << name;
      EXPECT_FALSE(PathExists(dir / (std::string("moved/") + name))) << name;
    }
    EXPECT_TRUE(FileExists(dir / "moved/g1"));
    EXPECT_TRUE(FileExists(dir / "moved/g2"));
  }
}

// A list sorted by anything but the folder goes from folder to folder at every item: its renames
// open no folder, where each would have opened and closed one; a run of renames in one folder
// holds that folder, once.
TEST(FolderMoves, OnlyARunOfRenamesInOneFolderHoldsIt) {
  TempDir dir;
  for (const char* folder : {"a", "b"}) {
    ASSERT_TRUE(ForceDirectories(dir / folder));
    for (int i = 0; i < 4; ++i) WriteFile(dir / (std::string(folder) + "/f" + std::to_string(i)), folder);
  }
  // The descriptors of the process that stand for one of the test's folders.
  const std::filesystem::path a = std::filesystem::canonical(dir / "a"), b = std::filesystem::canonical(dir / "b");
  const auto held = [&] {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
      if (!error && (target == a || target == b)) ++count;
    }
    return count;
  };
  TFolderMoves moves;
  for (int i = 0; i < 4; ++i)
    for (const char* folder : {"a", "b"}) {
      const std::string at = dir / folder;
      ASSERT_TRUE(moves.MoveNoReplace(at + "/f" + std::to_string(i), at + "/g" + std::to_string(i)));
      EXPECT_EQ(held(), 0u) << folder << i;
    }
  for (int i = 0; i < 4; ++i) {
    const std::string at = dir / "a";
    ASSERT_TRUE(moves.MoveNoReplace(at + "/g" + std::to_string(i), at + "/h" + std::to_string(i)));
    EXPECT_EQ(held(), i == 0 ? 0u : 1u) << i;
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ReadFile(dir / ("a/h" + std::to_string(i))), "a");
    EXPECT_EQ(ReadFile(dir / ("b/g" + std::to_string(i))), "b");
  }
}

// A second file system for moves across devices: /dev/shm is a tmpfs on most Linux machines.
std::string OtherFileSystemFolder(const std::string& here) {
  for (const char* candidate : {"/dev/shm", "/run/user", "/tmp"}) {
    if (DirectoryExists(candidate) && !SameFileSystem(candidate, here) && ::access(candidate, W_OK) == 0)
      return candidate;
  }
  return {};
}

TEST(MoveNoReplace, MovesAFileAcrossFileSystemsKeepingItsTime) {
  TempDir dir;
  const std::string other = OtherFileSystemFolder(dir.Path());
  if (other.empty()) GTEST_SKIP() << "no second file system to move to";
  const std::string target = other + "/zelv-move-" + std::to_string(::getpid()) + ".txt";
  WriteFile(dir / "a.txt", "payload");
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.txt").c_str(), times, 0), 0);

  ASSERT_TRUE(MoveNoReplace(dir / "a.txt", target)) << LastErrorMessage();
  EXPECT_FALSE(PathExists(dir / "a.txt"));
  EXPECT_EQ(ReadFile(target), "payload");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);

  // And back onto a name that is taken: refused, both kept.
  WriteFile(dir / "a.txt", "other");
  EXPECT_FALSE(MoveNoReplace(target, dir / "a.txt"));
  EXPECT_EQ(ReadFile(dir / "a.txt"), "other");
  EXPECT_EQ(ReadFile(target), "payload");
  ::unlink(target.c_str());
}

TEST(MoveNoReplace, FoldersDoNotMoveAcrossFileSystems) {
  TempDir dir;
  const std::string other = OtherFileSystemFolder(dir.Path());
  if (other.empty()) GTEST_SKIP() << "no second file system to move to";
  ASSERT_TRUE(ForceDirectories(dir / "folder"));
  EXPECT_FALSE(MoveNoReplace(dir / "folder", other + "/zelv-folder-" + std::to_string(::getpid())));
  EXPECT_EQ(LastErrorCode(), EXDEV);
  EXPECT_TRUE(DirectoryExists(dir / "folder"));
}

TEST(CopyFileNoReplace, CopiesContentModeAndTimes) {
  TempDir dir;
  WriteFile(dir / "a.sh", "#!/bin/sh\n");
  ASSERT_EQ(::chmod((dir / "a.sh").c_str(), 0750), 0);
  struct timespec times[2] = {{1200000000, 0}, {1300000000, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.sh").c_str(), times, 0), 0);
  ASSERT_TRUE(CopyFileNoReplace(dir / "a.sh", dir / "b.sh"));
  EXPECT_EQ(ReadFile(dir / "b.sh"), "#!/bin/sh\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "b.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1300000000);
}

TEST(CopyFileNoReplace, RefusesAnExistingTargetAndLeavesBothIntact) {
  TempDir dir;
  WriteFile(dir / "a.txt", "source");
  WriteFile(dir / "b.txt", "target");
  EXPECT_FALSE(CopyFileNoReplace(dir / "a.txt", dir / "b.txt"));
  EXPECT_EQ(LastErrorCode(), EEXIST);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "source");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "target");
}

TEST(CopyFileNoReplace, RefusesFoldersAndSpecialFilesWithoutBlocking) {
  TempDir dir;
  ASSERT_TRUE(ForceDirectories(dir / "folder"));
  EXPECT_FALSE(CopyFileNoReplace(dir / "folder", dir / "copy"));
  EXPECT_EQ(LastErrorCode(), EISDIR);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(CopyFileNoReplace(dir / "fifo", dir / "copy"));
  EXPECT_FALSE(PathExists(dir / "copy"));
}

TEST(CopyFileNoReplace, AFailedCopyLeavesNoPartialTarget) {
  TempDir dir;
  WriteFile(dir / "big", std::string(200000, 'x'));
  {
    test::FileSizeLimit limit(4096);
    EXPECT_FALSE(CopyFileNoReplace(dir / "big", dir / "copy"));
  }
  EXPECT_EQ(LastErrorCode(), EFBIG);
  EXPECT_FALSE(PathExists(dir / "copy"));
  EXPECT_EQ(FileSize(dir / "big"), 200000);
}

TEST(WriteFileAtomic, ReplacesContentAndKeepsMode) {
  TempDir dir;
  WriteFile(dir / "c.json", "old");
  ASSERT_EQ(::chmod((dir / "c.json").c_str(), 0600), 0);
  WriteFileAtomic(dir / "c.json", "new");
  EXPECT_EQ(ReadFile(dir / "c.json"), "new");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "c.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Restores the process's umask however the test ends.
class UmaskScope {
public:
  explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskScope() { ::umask(old_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

private:
  mode_t old_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// A new file gets what the umask leaves of 0666, like any program's; a replaced file keeps its
// own mode whatever the umask says.
TEST(WriteFileAtomic, NewFilesFollowTheUmaskAndReplacedOnesKeepTheirMode) {
  struct Case { mode_t umask; mode_t existing; mode_t expected; } cases[] = {
      {022, 0, 0644}, {027, 0, 0640}, {077, 0, 0600}, {002, 0, 0664}, {0, 0, 0666},
      {077, 0664, 0664}, {0, 0600, 0600}, {022, 0751, 0751},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << "umask " << c.umask << " existing " << c.existing);
    TempDir dir;
    if (c.existing) {
      WriteFile(dir / "c.json", "old");
      ASSERT_EQ(::chmod((dir / "c.json").c_str(), c.existing), 0);
    }
    UmaskScope mask(c.umask);
    EXPECT_EQ(CurrentUmask(), c.umask);
    WriteFileAtomic(dir / "c.json", "new");
    EXPECT_EQ(ReadFile(dir / "c.json"), "new");
    EXPECT_EQ(ModeOf(dir / "c.json"), c.expected);
  }
}

TEST(WriteFileAtomic, AWriteThatFailsHalfWayKeepsTheOldFileAndNoTemporary) {
  TempDir dir;
  WriteFile(dir / "c.json", "precious");
  {
    test::FileSizeLimit limit(1024);
    EXPECT_THROW(WriteFileAtomic(dir / "c.json", std::string(100000, 'z')), EInOutError);
  }
  EXPECT_EQ(ReadFile(dir / "c.json"), "precious");
  std::vector<TDirEntry> entries;
  ASSERT_TRUE(ListDirectory(dir.Path(), entries));
  EXPECT_EQ(entries.size(), 1u);
}

// A thread that lends its calls to a server (the window's) writes through it: each step that may
// wait on the disk is made where the server makes it, and what fails there comes back as the
// writer's own error. Other threads, and a TCallsHere, write where they are.
// A server that makes each call on a thread of its own and counts them.
TCallServer ServerOnAThreadOfItsOwn(int& served) {
  return [&served](const std::function<void()>& call) {
    ++served;
    std::exception_ptr error;
    std::thread([&] {
      try {
        call();
      } catch (...) {
        error = std::current_exception();
      }
    }).join();
    if (error) std::rethrow_exception(error);
  };
}

TEST(TAtomicFileWriter, WritesGoThroughTheThreadsServerAndTheirErrorsComeBack) {
  TempDir dir;
  int served = 0;
  std::set<std::thread::id> makers;
  std::mutex makersLock;
  const auto recordMaker = [&] {
    const std::lock_guard<std::mutex> lock(makersLock);
    makers.insert(std::this_thread::get_id());
  };
  SetFileWriteHookForTesting([&](const std::string&) { recordMaker(); });
  const TCallServer before = SetCallServer(ServerOnAThreadOfItsOwn(served));
  WriteFileAtomic(dir / "whole.json", "whole");
  EXPECT_EQ(served, 1);
  {
    TAtomicFileWriter writer(dir / "pieces.json");
    writer.Write("one ");
    writer.Write("two");
    writer.Commit();
  }
  EXPECT_EQ(served, 5);  // the open, two pieces and the commit
  EXPECT_EQ(ReadFile(dir / "whole.json"), "whole");
  EXPECT_EQ(ReadFile(dir / "pieces.json"), "one two");
  try {
    WriteFileAtomic(dir / "missing/c.json", "x");
    ADD_FAILURE() << "a write into a missing folder succeeded";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Code, ENOENT);
  }
  EXPECT_EQ(served, 6);
  EXPECT_EQ(makers.count(std::this_thread::get_id()), 0u);
  // What a call made elsewhere left as its last error is the caller's.
  SetLastErrorCode(0);
  MakeServedCall([] { SetLastErrorCode(EACCES); });
  EXPECT_EQ(LastErrorCode(), EACCES);
  EXPECT_THROW(MakeServedCall([] {
                 SetLastErrorCode(ENOSPC);
                 throw EInOutError("full", ENOSPC);
               }),
               EInOutError);
  EXPECT_EQ(LastErrorCode(), ENOSPC);
  served -= 2;
  std::thread([&] { WriteFileAtomic(dir / "worker.json", "w"); }).join();
  {
    const TCallsHere here;
    WriteFileAtomic(dir / "here.json", "h");
  }
  EXPECT_EQ(served, 6);
  EXPECT_EQ(makers.count(std::this_thread::get_id()), 1u);
  EXPECT_EQ(ReadFile(dir / "worker.json"), "w");
  SetCallServer(before);
  SetFileWriteHookForTesting(nullptr);
}

// Every call that may wait on the disk goes through the thread's server: look-ups, listings,
// opens, entries made, moved and removed. What each gives, and the error it leaves (errno too),
// come back as if made where it was asked; a listing's entries are gone through on the caller's
// own thread.
TEST(ServedCalls, LookUpsListingsAndOpensGoThroughTheThreadsServer) {
  TempDir dir;
  WriteFile(dir / "a.txt", "abc");
  WriteFile(dir / "b.txt", "b");
  std::filesystem::create_directories(dir / "sub");
  int served = 0;
  const std::thread::id caller = std::this_thread::get_id();
  bool madeHere = false;
  const auto watch = [&](const std::string&) {
    if (std::this_thread::get_id() == caller) madeHere = true;
  };
  SetPathLookupHookForTesting(watch);
  SetFileOpenHookForTesting(watch);
  const TCallServer before = SetCallServer(ServerOnAThreadOfItsOwn(served));
  struct TCase {
    const char* Name;
    std::function<bool()> Call;  // true when it gave what it should
    int Error = 0;               // the last error it leaves, when it fails
  };
  const std::vector<TCase> cases = {
      {"file exists", [&] { return FileExists(dir / "a.txt") && !FileExists(dir / "sub"); }},
      {"folder exists", [&] { return DirectoryExists(dir / "sub"); }},
      {"path exists", [&] { return !PathExists(dir / "none"); }},
      {"regular file", [&] { return IsRegularFile(dir / "a.txt"); }},
      {"link", [&] { return !IsSymlink(dir / "a.txt"); }},
      {"same file", [&] { return SameFile(dir / "a.txt", dir / "sub/../a.txt"); }},
      {"same file system", [&] { return SameFileSystem(dir / "a.txt", dir / "sub"); }},
      {"size", [&] { return FileSize(dir / "a.txt") == 3; }},
      {"hidden", [&] { return !IsHidden(dir / "a.txt"); }},
      {"listing",
       [&] {
         std::set<std::thread::id> seers;
         std::vector<std::string> names;
         const bool listed = ListDirectoryEach(dir.Path(), [&](TDirEntry& e) {
           seers.insert(std::this_thread::get_id());
           names.push_back(e.Name);
           return names.size() < 2;
         });
         return listed && names.size() == 2 && seers == std::set<std::thread::id>{caller};
       }},
      {"names for look-up",
       [&] {
         std::string names;
         // A file system whose names may compare loosely is not listed for this, and says so.
         return ListNamesForLookup(dir.Path(), 100, names) ? names.size() == 16 : LastErrorCode() == ENOTSUP;
       }},
      {"open",
       [&] {
         int64_t size = 0;
         const int fd = OpenRegularFileForReading(dir / "a.txt", &size);
         if (fd < 0) return false;
         ::close(fd);
         return size == 3;
       }},
      {"open of a folder", [&] { return OpenRegularFileForReading(dir / "sub") < 0 && errno == EISDIR; }},
      {"folders made", [&] { return ForceDirectories(dir / "made/deeper"); }},
      {"move", [&] { return MoveNoReplace(dir / "b.txt", dir / "c.txt"); }},
      {"move onto a file", [&] { return !MoveNoReplace(dir / "c.txt", dir / "a.txt"); }, EEXIST},
      {"copy", [&] { return CopyFileNoReplace(dir / "c.txt", dir / "d.txt"); }},
      {"delete", [&] { return DeleteFile(dir / "d.txt"); }},
      {"folder removed", [&] { return RemoveDir(dir / "made/deeper"); }},
      {"folder not removed", [&] { return !RemoveDir(dir / "none"); }, ENOENT},
      {"looked up with its times", [&] {
         TFileStat info;
         return StatPath(dir / "a.txt", info) && info.Size == 3;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int servedBefore = served;
    SetLastErrorCode(0);
    EXPECT_TRUE(c.Call());
    EXPECT_GE(served, servedBefore + 1);
    if (c.Error != 0) EXPECT_EQ(LastErrorCode(), c.Error);
  }
  EXPECT_FALSE(madeHere);
  SetCallServer(before);
  SetPathLookupHookForTesting(nullptr);
  SetFileOpenHookForTesting(nullptr);
}

TEST(TAtomicFileWriter, PiecesMakeTheFileOnlyOnCommit) {
  TempDir dir;
  WriteFile(dir / "c.json", "precious");
  const std::string piece(700000, 'p');  // past the point where the disk is started
  {
    TAtomicFileWriter writer(dir / "c.json");
    writer.Write(piece);
    writer.Write(piece);
    EXPECT_EQ(ReadFile(dir / "c.json"), "precious");
  }  // abandoned: nothing changes, no temporary stays
  EXPECT_EQ(ReadFile(dir / "c.json"), "precious");
  std::vector<TDirEntry> entries;
  ASSERT_TRUE(ListDirectory(dir.Path(), entries));
  EXPECT_EQ(entries.size(), 1u);
  TAtomicFileWriter writer(dir / "c.json");
  writer.Write(piece);
  writer.Write("");
  writer.Write("end");
  writer.Commit();
  EXPECT_EQ(ReadFile(dir / "c.json"), piece + "end");
  entries.clear();
  ASSERT_TRUE(ListDirectory(dir.Path(), entries));
  EXPECT_EQ(entries.size(), 1u);
}

TEST(WriteFileAtomic, WritesThroughASymbolicLink) {
  TempDir dir;
  WriteFile(dir / "real.json", "old");
  ASSERT_EQ(::symlink((dir / "real.json").c_str(), (dir / "link.json").c_str()), 0);
  WriteFileAtomic(dir / "link.json", "new");
  EXPECT_TRUE(IsSymlink(dir / "link.json"));
  EXPECT_EQ(ReadFile(dir / "real.json"), "new");
}

TEST(WriteFileAtomic, MissingFolderThrows) {
  TempDir dir;
  EXPECT_THROW(WriteFileAtomic(dir / "no/such/file", "x"), EInOutError);
}

TEST(ReadWholeFile, ReadsRegularFilesOnlyAndHonoursTheCap) {
  TempDir dir;
  WriteFile(dir / "f", "12345");
  EXPECT_EQ(ReadWholeFile(dir / "f"), "12345");
  EXPECT_THROW(ReadWholeFile(dir / "f", 4), EInOutError);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_THROW(ReadWholeFile(dir / "fifo"), EInOutError);
  EXPECT_THROW(ReadWholeFile(dir.Path()), EInOutError);
}

TEST(ListDirectory, ReportsFoldersLinksAndHiddenNames) {
  TempDir dir;
  WriteFile(dir / "file", "");
  WriteFile(dir / ".hidden", "");
  ASSERT_TRUE(ForceDirectories(dir / "sub"));
  ASSERT_EQ(::symlink((dir / "sub").c_str(), (dir / "link").c_str()), 0);
  std::vector<TDirEntry> entries;
  ASSERT_TRUE(ListDirectory(dir.Path(), entries));
  std::map<std::string, TDirEntry> byName;
  for (auto& e : entries) byName[e.Name] = e;
  ASSERT_EQ(byName.size(), 4u);
  EXPECT_FALSE(byName["file"].IsDir);
  EXPECT_TRUE(byName[".hidden"].Hidden);
  EXPECT_TRUE(byName["sub"].IsDir);
  EXPECT_FALSE(byName["sub"].IsLink);
  EXPECT_TRUE(byName["link"].IsDir);
  EXPECT_TRUE(byName["link"].IsLink);
  EXPECT_FALSE(ListDirectory(dir / "missing", entries));
}

// A listing handed on entry by entry stops where its caller says, without reading the rest; the
// entry hook sees each entry read.
TEST(ListDirectory, EachEntryGoesOnAsReadAndTheCallerMayStop) {
  TempDir dir;
  for (int i = 0; i < 20; ++i) WriteFile(dir / ("f" + std::to_string(i)), "");
  std::vector<std::string> seen;
  SetListEntryHookForTesting([&](const std::string& folder, const std::string& name) {
    EXPECT_EQ(folder, dir.Path());
    seen.push_back(name);
  });
  std::vector<std::string> taken;
  EXPECT_TRUE(ListDirectoryEach(dir.Path(), [&](TDirEntry& e) {
    taken.push_back(e.Name);
    return taken.size() < 5;
  }));
  SetListEntryHookForTesting(nullptr);
  EXPECT_EQ(taken.size(), 5u);
  EXPECT_EQ(seen, taken);
  std::vector<TDirEntry> all;
  ASSERT_TRUE(ListDirectory(dir.Path(), all));
  EXPECT_EQ(all.size(), 20u);
  EXPECT_FALSE(ListDirectoryEach(dir / "missing", [](TDirEntry&) { return true; }));
  // The folder's own size is there before its first entry.
  int64_t bytes = -1, bytesAtFirst = -1;
  EXPECT_TRUE(ListDirectoryEach(dir.Path(), [&](TDirEntry&) {
    if (bytesAtFirst < 0) bytesAtFirst = bytes;
    return true;
  }, &bytes));
  struct stat own {};
  ASSERT_EQ(::stat(dir.Path().c_str(), &own), 0);
  EXPECT_EQ(bytesAtFirst, static_cast<int64_t>(own.st_size));
}

TEST(ListNamesForLookup, ListsEveryNameOnceOrNothing) {
  TempDir dir;
  WriteFile(dir / "a.txt", "");
  WriteFile(dir / ".hidden", "");
  ASSERT_TRUE(ForceDirectories(dir / "sub"));
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  std::string names;
  if (!ListNamesForLookup(dir.Path(), 1000, names)) {
    // A file system that may compare names ignoring case is never listed for look-ups.
    EXPECT_TRUE(names.empty());
    GTEST_SKIP() << "the temporary folder's file system is not taken for look-ups";
  }
  std::multiset<std::string> listed;
  for (size_t at = 0; at < names.size(); at += listed.emplace(names.data() + at)->size() + 1) {}
  EXPECT_EQ(listed, (std::multiset<std::string>{".hidden", "a.txt", "dangling", "sub"}));
  // Far more entries than wanted, or no folder at all: nothing.
  EXPECT_FALSE(ListNamesForLookup(dir.Path(), 0, names));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(ListNamesForLookup(dir / "missing", 1000, names));
  EXPECT_EQ(LastErrorCode(), ENOENT);
}

TEST(FileSystem, ExistenceTests) {
  TempDir dir;
  WriteFile(dir / "f", "");
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  EXPECT_TRUE(FileExists(dir / "f"));
  EXPECT_FALSE(FileExists(dir.Path()));
  EXPECT_TRUE(DirectoryExists(dir.Path()));
  EXPECT_FALSE(FileExists(dir / "dangling"));
  EXPECT_TRUE(PathExists(dir / "dangling"));
  EXPECT_TRUE(IsHidden(dir / ".x"));  // unreadable counts as hidden
  EXPECT_FALSE(IsHidden(dir / "f"));
}

// The system ends a name at its first NUL byte, so "report\0-draft.txt" would act on the file
// "report": every operation refuses such a path and touches nothing.
TEST(NulInPaths, EveryOperationRefusesAndTouchesNothing) {
  using namespace std::string_literals;
  TempDir dir;
  WriteFile(dir / "report", "untouched");
  const std::string nul = dir / "report\0-draft.txt"s;
  const std::string folder = dir / "stray\0folder/x"s;
  ASSERT_EQ(nul.size(), (dir / "report").size() + 11);
  EXPECT_TRUE(PathHoldsNul(nul));
  EXPECT_FALSE(PathHoldsNul(dir / "report"));

  EXPECT_FALSE(FileExists(nul));
  EXPECT_FALSE(PathExists(nul));
  EXPECT_FALSE(IsRegularFile(nul));
  EXPECT_EQ(FileSize(nul), -1);
  EXPECT_FALSE(SameFile(nul, dir / "report"));
  EXPECT_FALSE(MoveNoReplace(nul, dir / "moved"));
  EXPECT_EQ(LastErrorCode(), EINVAL);
  EXPECT_FALSE(MoveNoReplace(dir / "report", dir / "new\0name"s));
  EXPECT_FALSE(CopyFileNoReplace(nul, dir / "copied"));
  EXPECT_FALSE(DeleteFile(nul));
  EXPECT_FALSE(ForceDirectories(folder));
  EXPECT_THROW(WriteFileAtomic(nul, "overwritten"), EInOutError);
  EXPECT_THROW(ReadWholeFile(nul), EInOutError);
  EXPECT_LT(OpenRegularFileForReading(nul), 0);
  std::vector<TDirEntry> entries;
  EXPECT_FALSE(ListDirectory(dir / "\0"s, entries));
  std::string error;
  EXPECT_FALSE(MoveToTrash(nul, error));
  EXPECT_FALSE(error.empty());

  EXPECT_EQ(ReadFile(dir / "report"), "untouched");
  EXPECT_FALSE(PathExists(dir / "moved"));
  EXPECT_FALSE(PathExists(dir / "new"));
  EXPECT_FALSE(PathExists(dir / "copied"));
  EXPECT_FALSE(PathExists(dir / "stray"));
}

// Without its data folder the toolkit would take the working folder for the Trash ("files/"
// there) and call it a success: the folder is made first, private, and the file lands in the
// real home trash.
TEST(MoveToTrash, AMissingDataFolderIsMadePrivateAndNothingLandsInTheWorkingFolder) {
  TempDir dir, work;
  std::filesystem::create_directories(GetEnv("HOME"));
  test::EnvScope dataHome("XDG_DATA_HOME", dir / "missing/share");
  test::CwdScope here(work.Path());
  WriteFile(dir / "trash-me.txt", "bye");
  std::string error;
  ASSERT_TRUE(MoveToTrash(dir / "trash-me.txt", error)) << error;
  EXPECT_FALSE(PathExists(dir / "trash-me.txt"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "missing/share").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(ReadFile(dir / "missing/share/Trash/files/trash-me.txt"), "bye");
  EXPECT_FALSE(PathExists(work / "files"));
  EXPECT_FALSE(PathExists(work / "info"));
}

// A data folder that cannot be made: no trash takes the file, so it stays where it is and the
// move fails with a message.
TEST(MoveToTrash, NoTrashMeansTheFileStaysAndTheMoveFails) {
  TempDir dir, work;
  std::filesystem::create_directories(GetEnv("HOME"));
  WriteFile(dir / "share", "a file where the data folder should be");
  test::EnvScope dataHome("XDG_DATA_HOME", dir / "share");
  test::CwdScope here(work.Path());
  WriteFile(dir / "stays.txt", "here");
  std::string error;
  EXPECT_FALSE(MoveToTrash(dir / "stays.txt", error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadFile(dir / "stays.txt"), "here");
  EXPECT_TRUE(std::filesystem::is_empty(work.Path()));
}

TEST(MoveToTrash, MovesIntoTheUsersTrash) {
  TempDir dir;
  WriteFile(dir / "trash-me.txt", "bye");
  std::string error;
  ASSERT_TRUE(MoveToTrash(dir / "trash-me.txt", error)) << error;
  EXPECT_FALSE(PathExists(dir / "trash-me.txt"));
  EXPECT_FALSE(MoveToTrash(dir / "trash-me.txt", error));
}


// The user's own Trash may be a link to a folder of the user's (kept on another disk, say).
TEST(MoveToTrash, AHomeTrashThatLinksToAFolderOfTheUsersServes) {
  TempDir dir, data;
  test::EnvScope dataHome("XDG_DATA_HOME", data.Path());
  ASSERT_TRUE(ForceDirectories(dir / "elsewhere"));
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (data / "Trash").c_str()), 0);
  WriteFile(dir / "trash-me.txt", "bye");
  std::string error;
  ASSERT_TRUE(MoveToTrash(dir / "trash-me.txt", error)) << error;
  EXPECT_EQ(ReadFile(dir / "elsewhere/files/trash-me.txt"), "bye");
  EXPECT_TRUE(FileExists(dir / "elsewhere/info/trash-me.txt.trashinfo"));
}

// What may stand at the top of a file system before a file there goes to the Trash, and which
// trash folder of the user's may then take it ("" when none at the top may).
struct TTopTrashCase {
  const char* Name;
  std::function<bool(const std::string& top, const std::string& uid)> Prepare;  // false: cannot be made here
  std::string Picked;      // relative to the top, "" for none
  const char* Reason;      // part of the reason when none may
  std::string Untouched;   // a folder, relative to the top, that must stay empty
};

bool MakeFolder(const std::string& path, mode_t mode, uid_t owner = ::getuid()) {
  return ::mkdir(path.c_str(), mode) == 0 && ::chmod(path.c_str(), mode) == 0 && ::chown(path.c_str(), owner, static_cast<gid_t>(-1)) == 0;
}

const uid_t kOtherUser = 4242;

std::vector<TTopTrashCase> TopTrashCases() {
  const std::string uid = std::to_string(::getuid());
  return {
      {"NothingThereMakesAPrivateOne", [](const std::string&, const std::string&) { return true; },
       ".Trash-" + uid + "/", nullptr, ""},
      {"AStickySharedFolder",
       [](const std::string& top, const std::string&) { return MakeFolder(top + ".Trash", 01777); },
       ".Trash/" + uid + "/", nullptr, ""},
      {"ASharedFolderWithoutTheStickyBit",
       [](const std::string& top, const std::string&) { return MakeFolder(top + ".Trash", 0777); },
       ".Trash-" + uid + "/", nullptr, ".Trash"},
      {"ASharedFolderThatIsALink",
       [](const std::string& top, const std::string&) {
         return MakeFolder(top + "elsewhere", 01777) && ::symlink("elsewhere", (top + ".Trash").c_str()) == 0;
       },
       ".Trash-" + uid + "/", nullptr, "elsewhere"},
      {"AnotherUsersFolderInTheSharedOne",
       [](const std::string& top, const std::string& u) {
         return MakeFolder(top + ".Trash", 01777) && MakeFolder(top + ".Trash/" + u, 0755, kOtherUser);
       },
       ".Trash-" + uid + "/", nullptr, ".Trash/" + uid},
      {"AnOwnFolderThatIsALink",
       [](const std::string& top, const std::string& u) {
         return MakeFolder(top + "elsewhere", 0700) && ::symlink("elsewhere", (top + ".Trash-" + u).c_str()) == 0;
       },
       "", "a link", "elsewhere"},
      {"AnOwnFolderOwnedByAnotherUser",
       [](const std::string& top, const std::string& u) { return MakeFolder(top + ".Trash-" + u, 0755, kOtherUser); },
       "", "another user", ".Trash-" + uid},
      {"AFileInPlaceOfTheFolder",
       [](const std::string& top, const std::string& u) {
         WriteFile(top + ".Trash-" + u, "not a folder");
         return true;
       },
       "", "not a folder", ""},
  };
}

bool IsEmptyFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_empty(path, ec) && !ec;
}

TEST(TopDirectoryTrash, TakesOnlyARealFolderOfTheUsersOwn) {
  const std::string uid = std::to_string(::getuid());
  for (const TTopTrashCase& c : TopTrashCases()) {
    SCOPED_TRACE(c.Name);
    TempDir top;
    if (!c.Prepare(top.Path(), uid)) {
      std::printf("%s cannot be made here: %s\n", c.Name, std::strerror(errno));
      continue;
    }
    std::string reason;
    const std::string picked = TopDirectoryTrash(top.Path(), reason);
    if (c.Picked.empty()) {
      EXPECT_EQ(picked, "");
      EXPECT_NE(reason.find(c.Reason), std::string::npos) << reason;
      EXPECT_NE(LastErrorCode(), 0);
    } else {
      EXPECT_EQ(picked, top / c.Picked) << reason;
      struct stat st {};
      ASSERT_EQ(::lstat(picked.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      EXPECT_TRUE(DirectoryExists(picked + "files"));
      EXPECT_TRUE(DirectoryExists(picked + "info"));
    }
    if (!c.Untouched.empty()) {
      EXPECT_TRUE(IsEmptyFolder(top / c.Untouched)) << c.Untouched;
    }
  }
}

// A real second file system: a tmpfs on a private temporary folder, in a mount namespace of this
// process where one can be had. Skipped where mounting is refused.
class TrashOnAnotherFileSystem : public testing::Test {
protected:
  void SetUp() override {
    static const bool ownNamespace =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    (void)ownNamespace;
    if (::mount("zelv-test", mountPoint_.Path().c_str(), "tmpfs", 0, "size=4m,mode=1777") != 0)
      GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(mountPoint_.Path().c_str(), MNT_DETACH);
  }
  // A fresh folder for one case: its own tmpfs would be best, but a folder at the top of the one
  // mount serves, since the case's trash folders are made at that top.
  std::string Top() const { return mountPoint_.Path(); }
  void Clear() const {
    for (const auto& entry : std::filesystem::directory_iterator(Top())) std::filesystem::remove_all(entry.path());
  }

private:
  TempDir mountPoint_;
  bool mounted_ = false;
};

// The content of the file in a trash folder that came from path, and its info file names it.
std::string TrashedFrom(const std::string& trash, const std::string& path) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(trash + "info", ec)) {
    const std::string info = ReadFile(entry.path().string());
    if (info.find("\nPath=" + path + "\n") == std::string::npos) continue;
    EXPECT_EQ(info.rfind("[Trash Info]\n", 0), 0u) << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
    return ReadFile(trash + "files/" + entry.path().stem().string());
  }
  return "";
}

TEST_F(TrashOnAnotherFileSystem, GoesOnlyToATrashFolderOfTheUsersOwn) {
  const std::string uid = std::to_string(::getuid());
  const std::string homeTrash = UserDataHome() + "Trash/";
  ASSERT_FALSE(SameFileSystem(Top(), test::TestRoot()));
  for (const TTopTrashCase& c : TopTrashCases()) {
    SCOPED_TRACE(c.Name);
    Clear();
    if (!c.Prepare(Top(), uid)) {
      std::printf("%s cannot be made here: %s\n", c.Name, std::strerror(errno));
      continue;
    }
    const std::string file = Top() + std::string("from-") + c.Name + ".txt";
    WriteFile(file, c.Name);
    std::string error;
    if (c.Picked.empty()) {
      // No folder at the top may take it, and the home Trash is on another file system: it is
      // never copied away and deleted, it stays, and the move says why.
      EXPECT_FALSE(MoveToTrash(file, error));
      EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
      EXPECT_EQ(ReadFile(file), c.Name);
      EXPECT_EQ(TrashedFrom(homeTrash, file), "");
    } else {
      ASSERT_TRUE(MoveToTrash(file, error)) << error;
      EXPECT_FALSE(PathExists(file));
      EXPECT_EQ(TrashedFrom(Top() + c.Picked, file), c.Name);
    }
    if (!c.Untouched.empty()) {
      EXPECT_TRUE(IsEmptyFolder(Top() + c.Untouched)) << c.Untouched;
    }
  }
}

// A folder that no trash folder at the top may take stays where it was, whole, and the move says
// why.
TEST_F(TrashOnAnotherFileSystem, AFolderNoTrashMayTakeStaysWithTheReason) {
  const std::string uid = std::to_string(::getuid());
  ASSERT_TRUE(MakeFolder(Top() + ".Trash-" + uid, 0755, kOtherUser)) << std::strerror(errno);
  WriteFile(Top() + "album/photo.jpg", "photo");
  std::string error;
  EXPECT_FALSE(MoveToTrash(Top() + "album", error));
  EXPECT_NE(error.find("another user"), std::string::npos) << error;
  EXPECT_NE(error.find("Trash"), std::string::npos) << error;
  EXPECT_NE(LastErrorCode(), 0);
  EXPECT_EQ(ReadFile(Top() + "album/photo.jpg"), "photo");
  EXPECT_TRUE(IsEmptyFolder(Top() + ".Trash-" + uid));
}

// Names as long as a name may be, and names taken twice, go to the Trash and come back whole.
// The restore is a file manager's: the info file's path, unescaped, is where the file goes back.
struct TLongNameCase {
  const char* Name;
  std::string FileName;
  int Times;  // trashed this many times, a new file of the name each time
};

std::vector<TLongNameCase> LongNameCases() {
  std::string cyrillic;
  while (cyrillic.size() < 250) cyrillic += "\xD0\xB4";  // two bytes a letter
  return {
      {"250 bytes", std::string(246, 'a') + ".txt", 1},
      {"255 bytes", std::string(251, 'b') + ".txt", 1},
      {"244 bytes twice", std::string(240, 'c') + ".txt", 2},
      {"246 bytes of two-byte letters", cyrillic.substr(0, 242) + ".jpg", 2},
      {"an extension too long to keep", "d." + std::string(250, 'e'), 2},
      {"a short name three times", "photo.jpg", 3},
      {"dots only before the name", "..x", 2},
  };
}

std::string UnescapeTrashPath(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Every file of the trash folder, by the path its info file gives, with its stored name.
std::multimap<std::string, std::string> TrashedFiles(const std::string& trash) {
  std::multimap<std::string, std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(trash + "info", ec)) {
    const std::string info = ReadFile(entry.path().string());
    const size_t at = info.find("\nPath=");
    if (at == std::string::npos) continue;
    const std::string path = UnescapeTrashPath(info.substr(at + 6, info.find('\n', at + 6) - at - 6));
    const std::string infoName = entry.path().filename().string();
    files.emplace(path, infoName.substr(0, infoName.size() - std::strlen(".trashinfo")));
  }
  return files;
}

void TrashAndRestoreLongNames(const std::string& folder, const std::string& trash) {
  for (const TLongNameCase& c : LongNameCases()) {
    SCOPED_TRACE(c.Name);
    const std::string path = folder + c.FileName;
    for (int i = 0; i < c.Times; ++i) {
      WriteFile(path, "copy " + std::to_string(i));
      std::string error;
      ASSERT_TRUE(MoveToTrash(path, error)) << error;
      EXPECT_FALSE(PathExists(path));
    }
    const auto trashed = TrashedFiles(trash);
    const auto range = trashed.equal_range(path);
    std::set<std::string> contents, stored;
    for (auto it = range.first; it != range.second; ++it) {
      const std::string& name = it->second;
      EXPECT_LE(name.size() + std::strlen(".trashinfo"), 255u) << name;
      stored.insert(name);
      // Restored to the very name it had, then put aside for the next one of that name.
      ASSERT_TRUE(MoveNoReplace(trash + "files/" + name, path)) << name;
      ASSERT_TRUE(DeleteFile(trash + "info/" + name + ".trashinfo"));
      contents.insert(ReadFile(path));
      ASSERT_TRUE(DeleteFile(path));
    }
    EXPECT_EQ(stored.size(), static_cast<size_t>(c.Times));
    EXPECT_EQ(contents.size(), static_cast<size_t>(c.Times));
  }
  // Numbered copies take their number where the one rule of extensions puts it.
  WriteFile(folder + "photo.jpg", "1");
  WriteFile(folder + "..x", "1");
  std::string error;
  ASSERT_TRUE(MoveToTrash(folder + "photo.jpg", error)) << error;
  ASSERT_TRUE(MoveToTrash(folder + "..x", error)) << error;
  WriteFile(folder + "photo.jpg", "2");
  WriteFile(folder + "..x", "2");
  ASSERT_TRUE(MoveToTrash(folder + "photo.jpg", error)) << error;
  ASSERT_TRUE(MoveToTrash(folder + "..x", error)) << error;
  EXPECT_EQ(ReadFile(trash + "files/photo.2.jpg"), "2");
  EXPECT_EQ(ReadFile(trash + "files/..x.2"), "2");
}

TEST(MoveToTrash, LongNamesLandInTheHomeTrashAndComeBackWhole) {
  TempDir dir, data;
  test::EnvScope dataHome("XDG_DATA_HOME", data.Path());
  TrashAndRestoreLongNames(dir.Path(), data / "Trash/");
}

TEST_F(TrashOnAnotherFileSystem, LongNamesLandInTheTopTrashAndComeBackWhole) {
  TrashAndRestoreLongNames(Top(), Top() + ".Trash-" + std::to_string(::getuid()) + "/");
}

}  // namespace
}  // namespace zelv::platform
