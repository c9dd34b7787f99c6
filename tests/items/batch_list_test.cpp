#include "items/batch_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "core/columns.h"
#include "core/regex.h"
#include "core/work_turn.h"
#include "fake_reader.h"
#include "platform/block_pool.h"
#include "platform/loose_threads.h"
#include "test_support.h"

namespace zelv {
namespace {

TRenInfo* AddFile(TBatchList& list, const std::string& path) {
  return list.Add(std::make_unique<TRenInfo>(path, true));
}

// The one group under a key (groups of case twins share a key).
const TPairMembers& OnlyGroup(const TBatchList& list, std::string_view key) {
  EXPECT_EQ(list.Groups.count(key), 1u) << key;
  return list.Groups.find(key)->second;
}

std::vector<std::string> Names(const TBatchList& list) {
  std::vector<std::string> out;
  for (const auto& item : list.Items) out.push_back(item->Name + item->Ext);
  return out;
}

// A pair group holds its one member in place and more in order: a member put first leads, one
// taken out leaves the rest in their order, and a group back to one member or none is as a new one.
TEST(PairMembers, OneInPlaceMoreInOrder) {
  TRenInfo a("/f/a.jpg", true), b("/f/a.xmp", true), c("/f/a.mov", true);
  TPairMembers group;
  EXPECT_TRUE(group.empty());
  group.push_back(&a);
  EXPECT_EQ(group.size(), 1u);
  EXPECT_EQ(group.front(), &a);
  EXPECT_EQ(group.back(), &a);
  group.push_back(&b);
  group.insert(group.begin(), &c);
  EXPECT_EQ(group, (TPairMembers{&c, &a, &b}));
  group.erase(std::remove(group.begin(), group.end(), &a), group.end());
  EXPECT_EQ(group, (TPairMembers{&c, &b}));
  group.erase(group.begin(), group.begin() + 1);
  EXPECT_EQ(group, TPairMembers{&b});
  EXPECT_EQ(group[0], &b);
  TPairMembers moved = std::move(group);
  EXPECT_EQ(moved, TPairMembers{&b});
  moved.erase(moved.begin(), moved.end());
  EXPECT_TRUE(moved.empty());
  TPairMembers single{&a};
  single.erase(single.begin(), single.end());
  EXPECT_TRUE(single.empty());
  single.insert(single.end(), &b);
  EXPECT_EQ(single, TPairMembers{&b});
}

TEST(BatchList, RawFileLeadsItsJpegPartner) {
  TBatchList list;
  TRenInfo* jpg = AddFile(list, "/a/IMG_1.JPG");
  TRenInfo* raw = AddFile(list, "/a/IMG_1.CR2");
  const TPairMembers& group = OnlyGroup(list, "/a/img_1");
  ASSERT_EQ(group.size(), 2u);
  EXPECT_EQ(group[0], raw);
  EXPECT_FALSE(raw->PairFollower);
  EXPECT_TRUE(jpg->PairFollower);
}

TEST(BatchList, VideoLeadsThenLaterFilesFollow) {
  TBatchList list;
  TRenInfo* srt = AddFile(list, "/a/clip.srt");
  EXPECT_FALSE(srt->PairFollower);
  TRenInfo* mp4 = AddFile(list, "/a/clip.mp4");
  TRenInfo* jpg = AddFile(list, "/a/clip.jpg");
  const TPairMembers& group = OnlyGroup(list, "/a/clip");
  EXPECT_EQ(group, (TPairMembers{mp4, srt, jpg}));
  EXPECT_TRUE(srt->PairFollower);
  EXPECT_TRUE(jpg->PairFollower);
  // A sidecar that came first and no media leader: no followers.
  TBatchList texts;
  AddFile(texts, "/b/n.txt");
  TRenInfo* csv = AddFile(texts, "/b/n.csv");
  EXPECT_FALSE(csv->PairFollower);
}

TEST(BatchList, RefusesOnlyTheExactSamePath) {
  TBatchList list;
  TRenInfo* first = AddFile(list, "/a/IMG_1.JPG");
  try {
    AddFile(list, "/a/IMG_1.JPG");
    FAIL();
  } catch (const EAlreadyInListException& e) {
    EXPECT_STREQ(e.what(), "File already in list");
    EXPECT_EQ(e.Item, first);
  }
  // Another spelling is another file on a case-sensitive file system.
  TRenInfo* lower = AddFile(list, "/a/img_1.jpg");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_NE(lower, first);
}

// Beach.jpg and beach.jpg are two pictures, not one picture in two formats: whatever the case of
// the names, files whose extensions are equal ignoring case never share a pair group. Each twin
// may still pair with its own other formats.
TEST(BatchList, CaseTwinsAreNeverPaired) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<size_t> groupSizes;  // in key order, then in order of creation
  };
  const Case cases[] = {
      {{"/a/Beach.jpg", "/a/beach.jpg"}, {1, 1}},
      {{"/a/Beach.jpg", "/a/beach.JPG"}, {1, 1}},
      {{"/a/beach.JPG", "/a/beach.jpg", "/a/BEACH.Jpg"}, {1, 1, 1}},
      {{"/a/Beach.jpg", "/a/beach.jpg", "/a/beach.xmp"}, {2, 1}},
      {{"/a/Beach.jpg", "/a/Beach.cr2", "/a/beach.jpg", "/a/beach.CR2"}, {2, 2}},
  };
  for (const Case& c : cases) {
    TBatchList list;
    for (const auto& path : c.paths) AddFile(list, path);
    std::vector<size_t> sizes;
    for (const auto& [key, members] : list.Groups) {
      sizes.push_back(members.size());
      for (size_t i = 0; i < members.size(); ++i)
        for (size_t j = i + 1; j < members.size(); ++j) EXPECT_NE(members[i]->ExtLower, members[j]->ExtLower);
    }
    EXPECT_EQ(sizes, c.groupSizes) << c.paths[0] << " .. " << c.paths.back();
    // Removing every item, in any order, leaves no group behind.
    while (list.Count() > 0) list.Remove(list.GetItem(list.Count() / 2));
    EXPECT_TRUE(list.Groups.empty());
  }
}

TEST(BatchList, RefusesNamesThatAreNotUtf8) {
  TBatchList list;
  try {
    AddFile(list, "/a/caf\xE9.txt");
    FAIL();
  } catch (const EInvalidPathException& e) {
    EXPECT_NE(std::string(e.what()).find("caf\\xE9.txt"), std::string::npos) << e.what();
  }
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.Groups.empty());
}

TEST(BatchList, RemovingTheLeaderPromotesTheNextMember) {
  TBatchList list;
  AddFile(list, "/a/x.jpg");
  TRenInfo* raw = AddFile(list, "/a/x.nef");
  TRenInfo* xmp = AddFile(list, "/a/x.xmp");
  EXPECT_TRUE(xmp->PairFollower);
  std::vector<TRenInfo*> seen;
  SetItemExtractedHook([&](TRenInfo& item) { seen.push_back(&item); });
  list.Remove(raw);
  SetItemExtractedHook(nullptr);
  EXPECT_EQ(seen, std::vector<TRenInfo*>{raw});
  const TPairMembers& group = OnlyGroup(list, "/a/x");
  ASSERT_EQ(group.size(), 2u);
  EXPECT_FALSE(group[0]->PairFollower);
  list.Remove(group[0]);
  list.Remove(xmp);
  EXPECT_TRUE(list.Groups.empty());
  EXPECT_EQ(list.Count(), 0);
}

TEST(BatchList, AGroupOutlivesTheMemberWhosePathItWasKeyedBy) {
  TBatchList list;
  TRenInfo* first = AddFile(list, "/a/IMG_1.JPG");
  AddFile(list, "/a/img_1.nef");
  list.Remove(first);  // freed: the group must not go on looking at its path
  TRenInfo* xmp = AddFile(list, "/a/img_1.xmp");
  ASSERT_EQ(list.Groups.size(), 1u);
  EXPECT_EQ(OnlyGroup(list, "/a/IMG_1").size(), 2u);
  EXPECT_EQ(OnlyGroup(list, "/a/img_1").back(), xmp);
  AddFile(list, "/a/img_0.jpg");
  AddFile(list, "/a/img_2.jpg");
  std::vector<std::string> keys;
  for (const auto& [key, members] : list.Groups) keys.emplace_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"/a/img_0", "/a/img_1", "/a/img_2"}));
}

TEST(BatchList, AddPathToListLooksEachPathUpOnce) {
  test::TempDir dir;
  test::WriteFile(dir / "f.txt", "12345");
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  TBatchList list;
  struct Case {
    std::string given;
    TAddResult result;
    std::string path;
  } cases[] = {
      {dir / "f.txt", arAdded, dir / "f.txt"},
      {"./sub/../f.txt", arAlreadyInList, dir / "f.txt"},
      {dir / "missing.txt", arNotFound, dir / "missing.txt"},
      {dir / "dangling", arAdded, dir / "dangling"},  // something is there: the link itself
      {dir / "x.lnk", arSkipped, ""},
      {"", arSkipped, ""},
      {dir.Path(), arAdded, dir.Path().substr(0, dir.Path().size() - 1)},
  };
  for (const auto& c : cases) {
    std::string path;
    TRenInfo* item = nullptr;
    EXPECT_EQ(AddPathToList(list, c.given, c.given != dir.Path(), path, item), c.result) << c.given;
    EXPECT_EQ(path, c.path) << c.given;
    EXPECT_EQ(item != nullptr, c.result == arAdded || c.result == arAlreadyInList) << c.given;
    if (item) {
      EXPECT_EQ(item->OwnerItems, &list) << c.given;
    }
  }
  ASSERT_EQ(list.Count(), 3);
  // What the look-up learnt is what loading gives.
  TRenInfo& file = *list.GetItem(0);
  file.LoadFileInfo();
  EXPECT_EQ(file.Size, 5);
  EXPECT_GT(file.ModifiedDate, 0);
  EXPECT_EQ(file.NewModifiedDate, file.ModifiedDate);
  test::WriteFile(dir / "f.txt", "1234567");
  file.LoadFileInfo();  // a second load asks the disk again
  EXPECT_EQ(file.Size, 7);
  ASSERT_EQ(::chdir("/"), 0);
}

// count empty files in dir named stem<i>ext, their paths in order.
std::vector<std::string> MakeFiles(const test::TempDir& dir, int count, const std::string& stem, const std::string& ext) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back(dir / (stem + std::to_string(i) + ext));
    test::WriteFile(paths.back(), "");
  }
  return paths;
}

// The paths are given as a list the caller keeps, or handed over (a folder's listing): both tell
// the same of each path.
class AddPathsToListTest : public ::testing::TestWithParam<bool> {};

TEST_P(AddPathsToListTest, AddsAsAddPathToListAndStopsWhenTold) {
  const bool handedOver = GetParam();
  test::TempDir dir;
  test::WriteFile(dir / "f.txt", "12345");
  test::WriteFile(dir / "g.txt", "1");
  test::WriteFile(dir / "p.jpg", "not quite a photo");
  test::WriteFile(std::string(dir / "bad") + "\xff.txt", "");  // found, and refused for its name
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  const std::vector<std::string> given = {dir / "f.txt", dir / "missing.txt", "", dir / "dangling",
                                          dir / "f.txt", dir / "x.lnk", std::string(dir / "bad") + "\xff.txt",
                                          dir / "g.txt", dir / "p.jpg", dir.Path() + "./g.txt",
                                          dir / "p.jpg/"};
  TBatchList one, many;
  std::vector<size_t> told;
  const auto add = [&](TBatchList& list, const TAddPathHandler& onPath) {
    if (handedOver)
      AddPathsToList(list, std::vector<std::string>(given), true, onPath);
    else
      AddPathsToList(list, given, true, onPath);
  };
  add(many, [&](size_t i, TAddResult result, const std::string& path, TRenInfo* item) {
    told.push_back(i);
    std::string onePath;
    TRenInfo* oneItem = nullptr;
    EXPECT_EQ(result, AddPathToList(one, given[i], true, onePath, oneItem)) << given[i];
    EXPECT_EQ(path, onePath) << given[i];
    EXPECT_EQ(item != nullptr, oneItem != nullptr) << given[i];
    if (item) {
      EXPECT_EQ(item->FileName, oneItem->FileName);
      // Made on a worker and attached, an item is the one made here.
      EXPECT_EQ(item->Name, oneItem->Name);
      EXPECT_EQ(item->ExtLower, oneItem->ExtLower);
      EXPECT_EQ(item->IsImage, oneItem->IsImage);
      EXPECT_EQ(item->MetaReader != nullptr, oneItem->MetaReader != nullptr);
    }
    return true;
  });
  EXPECT_EQ(told, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  ASSERT_EQ(many.Count(), 4);
  EXPECT_TRUE(many.GetItem(3)->IsImage);
  EXPECT_EQ(many.GetItem(0)->OwnerItems, &many);
  TRenInfo& file = *many.GetItem(0);
  file.LoadFileInfo();  // what the look-up learnt
  EXPECT_EQ(file.Size, 5);
  EXPECT_GT(file.ModifiedDate, 0);

  // A stop ends the command: nothing after that path is added.
  TBatchList stopped;
  told.clear();
  add(stopped, [&](size_t i, TAddResult, const std::string&, TRenInfo*) {
    told.push_back(i);
    return i < 3;
  });
  EXPECT_EQ(told, (std::vector<size_t>{0, 1, 2, 3}));
  EXPECT_EQ(stopped.Count(), 2);  // f.txt and the dangling link, told before the stop
}

INSTANTIATE_TEST_SUITE_P(BatchList, AddPathsToListTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "HandedOver" : "Kept"; });

// Paths handed over become the items' paths as they are: 100,000 files cost no second copy.
TEST(BatchList, AddPathsToListHandedOverKeepsTheGivenStrings) {
  test::TempDir dir;
  std::vector<std::string> given = MakeFiles(dir, 40, "a file with a name longer than a short string holds ", ".txt");
  std::vector<const char*> bytes;
  for (const std::string& path : given) bytes.push_back(path.data());
  TBatchList list;
  AddPathsToList(list, std::move(given), true, [](size_t, TAddResult result, const std::string&, TRenInfo*) {
    EXPECT_EQ(result, arAdded);
    return true;
  });
  ASSERT_EQ(list.Count(), 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(list.GetItem(i)->FileName.data(), bytes[static_cast<size_t>(i)]) << i;
}

// The items of an add of many paths are made on the threads that look the paths up, in room
// prepared on the item pool's own thread; the preparing ends with the add, and the pool counts
// every item as in use.
TEST(BatchList, AnAddOfManyPathsMakesItsItemsInRoomPreparedOffItsThread) {
  test::TempDir dir;
  const std::vector<std::string> given = MakeFiles(dir, 3000, "f", ".txt");
  platform::TBlockPool& pool = ItemPool();
  const std::thread::id adding = std::this_thread::get_id();
  // The items are made beside the look-ups, not on the adding thread, which only attaches them.
  std::atomic<int> made{0}, madeHere{0};
  SetItemMadeHookForTesting([&] {
    ++made;
    if (std::this_thread::get_id() == adding) ++madeHere;
  });
  std::atomic<int> prepared{0}, preparedHere{0};
  std::mutex lock;
  std::condition_variable changed;
  pool.SetPrepareHookForTesting([&] {
    std::lock_guard<std::mutex> guard(lock);
    ++prepared;
    if (std::this_thread::get_id() == adding) ++preparedHere;
    changed.notify_all();
  });
  pool.ReleaseSpare();
  const int64_t before = pool.BytesInUse();
  // The groups' nodes likewise.
  platform::TBlockPool& nodes = TBatchList::GroupNodes();
  nodes.ReleaseSpare();
  const int64_t nodesBefore = nodes.BytesInUse();
  {
    TBatchList list;
    AddPathsToList(list, given, true, [&](size_t i, TAddResult, const std::string&, TRenInfo*) {
      // The preparing runs while the add does, however busy the machine.
      if (i == 0) {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, std::chrono::seconds(20), [&] { return prepared > 0; });
      }
      return true;
    });
    ASSERT_EQ(list.Count(), 3000);
    EXPECT_GE(prepared.load(), 1);
    EXPECT_EQ(preparedHere.load(), 0);
    EXPECT_EQ(pool.PreparedSlabs(), 0u);
    EXPECT_EQ(pool.BytesInUse() - before, static_cast<int64_t>(3000 * sizeof(TRenInfo)));
    EXPECT_EQ(made.load(), 3000);
    EXPECT_EQ(madeHere.load(), 0);
    EXPECT_EQ(nodes.PreparedSlabs(), 0u);
    EXPECT_EQ(nodes.BytesInUse() - nodesBefore, static_cast<int64_t>(3000 * nodes.BlockBytes()));
  }
  SetItemMadeHookForTesting({});
  EXPECT_EQ(pool.BytesInUse(), before);
  EXPECT_EQ(nodes.BytesInUse(), nodesBefore);
  pool.SetPrepareHookForTesting({});
}

// An item the look-up threads cannot make (no memory there) is made by the adding thread from
// the path, which a failed making left whole even where the paths were handed over.
TEST(BatchList, AnItemNotMadeOnALookUpThreadIsMadeByTheAddFromItsWholePath) {
  test::TempDir dir;
  std::vector<std::string> given = MakeFiles(dir, 3000, "a picture with a name too long to be short ", ".jpg");
  const std::vector<std::string> expected = given;
  const std::thread::id adding = std::this_thread::get_id();
  std::atomic<int> refused{0};
  SetItemMadeHookForTesting([&] {
    if (std::this_thread::get_id() == adding) return;
    ++refused;
    throw std::bad_alloc();
  });
  TBatchList list;
  AddPathsToList(list, std::move(given), true, [](size_t, TAddResult result, const std::string&, TRenInfo*) {
    EXPECT_EQ(result, arAdded);
    return true;
  });
  SetItemMadeHookForTesting({});
  EXPECT_GT(refused.load(), 0);
  ASSERT_EQ(list.Count(), 3000);
  for (int i = 0; i < 3000; ++i) EXPECT_EQ(list.GetItem(i)->FileName, expected[static_cast<size_t>(i)]) << i;
}

TEST(BatchList, AddPathsToListTellsEachPathWholeAcrossPieces) {
  // More paths than the first pieces hold, of lengths that differ, some empty.
  test::TempDir dir;
  std::vector<std::string> given;
  for (size_t i = 0; i < 40; ++i) given.push_back(i % 7 == 3 ? std::string() : dir / std::string(1 + i % 5, 'a' + i % 26));
  std::vector<std::string> told;
  TBatchList list;
  AddPathsToList(list, given, true, [&](size_t i, TAddResult result, const std::string& path, TRenInfo*) {
    EXPECT_EQ(result, given[i].empty() ? arSkipped : arNotFound) << i;
    told.push_back(path);
    return true;
  });
  ASSERT_EQ(told.size(), given.size());
  for (size_t i = 0; i < given.size(); ++i) EXPECT_EQ(told[i], given[i]) << i;
}

TEST(BatchList, PairedGroupCountFollowsAddsAndRemovals) {
  TBatchList list;
  auto walked = [&] {
    size_t n = 0;
    for (const auto& [key, members] : list.Groups) n += members.size() > 1;
    return n;
  };
  const char* paths[] = {"/a/x.jpg", "/a/x.cr2", "/a/x.xmp", "/a/X.JPG", "/a/y.jpg", "/a/Y.cr2", "/a/z.txt"};
  std::vector<TRenInfo*> added;
  for (const char* path : paths) {
    added.push_back(AddFile(list, path));
    EXPECT_EQ(list.PairedGroupCount(), walked()) << path;
  }
  EXPECT_EQ(list.PairedGroupCount(), 2u);  // x.jpg+x.cr2+x.xmp, y.jpg+Y.cr2; X.JPG is a twin alone
  for (size_t i : {1u, 0u, 5u}) {
    list.Remove(added[i]);
    EXPECT_EQ(list.PairedGroupCount(), walked()) << paths[i];
  }
  list.RemoveItems({added[2], added[4]});
  EXPECT_EQ(list.PairedGroupCount(), walked());
  AddFile(list, "/a/z.jpg");
  EXPECT_EQ(list.PairedGroupCount(), 1u);
  list.Clear();
  EXPECT_EQ(list.PairedGroupCount(), 0u);
}

// A leading dot starts no extension, so unrelated dotfiles of one folder never share a group;
// a dotfile pairs only with a name that is its own base name plus an extension.
TEST(BatchList, DotfilesAreGroupedByTheirWholeName) {
  TBatchList list;
  for (const char* path : {"/d/.hidden file", "/d/.bashrc", "/d/x.txt", "/d/.config.json", "/d/..x", "/d/a.", "/d/.a.b.c"})
    AddFile(list, path);
  EXPECT_EQ(list.PairedGroupCount(), 0u);
  EXPECT_EQ(list.Groups.size(), 7u);
  for (const char* key : {"/d/.hidden file", "/d/.bashrc", "/d/x", "/d/.config", "/d/..x", "/d/a", "/d/.a.b"}) {
    const auto group = list.Groups.find(std::string_view(key));
    ASSERT_NE(group, list.Groups.end()) << key;
    EXPECT_EQ(group->second.size(), 1u) << key;
  }

  TRenInfo* backup = AddFile(list, "/d/.bashrc.bak");
  TRenInfo* yaml = AddFile(list, "/d/.config.yaml");
  EXPECT_EQ(list.PairedGroupCount(), 2u);
  EXPECT_EQ(OnlyGroup(list, "/d/.bashrc").back(), backup);
  EXPECT_EQ(OnlyGroup(list, "/d/.config").back(), yaml);
}

TEST(BatchList, ExtractsManyItemsInOnePass) {
  TBatchList list;
  std::vector<TRenInfo*> every;
  for (int i = 0; i < 10; ++i) every.push_back(AddFile(list, "/a/f" + std::to_string(i) + ".txt"));
  auto taken = list.ExtractItems({every[1], every[5], every[9]});
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[1].get(), every[5]);
  EXPECT_EQ(list.Count(), 7);
  EXPECT_EQ(list.Groups.size(), 7u);
  EXPECT_EQ(list.GetItem(1), every[2]);
}

// Removing or clearing most of a large list serves the window between items; whenever it looks,
// the list holds only items that stay, and each one that leaves was handed on before it is freed.
TEST(BatchList, RemovingAndClearingServeTheWindowOverAWholeList) {
  TBatchList list;
  std::vector<TRenInfo*> every, leaving;
  for (int i = 0; i < 200; ++i) {
    every.push_back(AddFile(list, "/a/f" + std::to_string(i) + (i % 2 ? ".jpg" : ".cr2")));
    if (i % 4 != 0) leaving.push_back(every.back());
  }
  std::unordered_set<const TRenInfo*> handedOn;
  SetItemExtractedHook([&](TRenInfo& item) { handedOn.insert(&item); });
  int turns = 0;
  bool consistent = true;
  {
    TWorkTurn turn(
        [&](uint64_t) {
          ++turns;
          consistent = consistent && list.Count() == 50;
          for (int32_t i = 0; i < list.Count(); ++i) consistent = consistent && list.GetItem(i) == every[4 * i];
          return true;
        },
        std::chrono::nanoseconds(0));
    list.RemoveItems(leaving);
  }
  EXPECT_GE(turns, 150);
  EXPECT_TRUE(consistent);
  EXPECT_EQ(handedOn.size(), 150u);
  EXPECT_EQ(list.Groups.size(), 50u);
  // The items a clear lets go of are freed on a thread of their own: the caller does not wait for
  // them, and every one of them is freed (those removed above are by now).
  platform::WaitForLooseThreadsForTesting();
  std::atomic<int> freed{0}, freedHere{0};
  const std::thread::id caller = std::this_thread::get_id();
  SetItemFreeHookForTesting([&](const TRenInfo&) {
    ++freed;
    if (std::this_thread::get_id() == caller) ++freedHere;
  });
  {
    TWorkTurn turn([&](uint64_t) { return consistent = consistent && list.Count() == 0, true; },
                   std::chrono::nanoseconds(0));
    list.Clear();
  }
  EXPECT_EQ(list.Count(), 0);
  platform::WaitForLooseThreadsForTesting();
  SetItemFreeHookForTesting(nullptr);
  SetItemExtractedHook(nullptr);
  EXPECT_EQ(freed, 50);
  EXPECT_EQ(freedHere, 0);
  EXPECT_TRUE(consistent);
}

// The list after a batch holds the new names; an undo puts the old ones back on disk.
TEST(BatchList, ItemsFollowPathChangesInTheirPlaces) {
  test::TempDir dir;
  const std::string d = dir.Path();
  const char* after[] = {"keep.txt", "a_x.txt", "B/in.txt", "B/y.txt", "copy.txt", "dup_x.txt", "dup.txt", "Bx.txt", "lost_x.txt"};
  TBatchList list;
  for (const char* name : after) {
    test::WriteFile(d + name, name);
    AddFile(list, d + name)->Checked = std::string(name) != "a_x.txt";
  }
  // What the undo did on disk, in its order: a rename, a folder with a renamed file inside it,
  // a copy sent to the Trash, a name another item holds, and one that is gone again since.
  ASSERT_EQ(::rename((d + "a_x.txt").c_str(), (d + "a.txt").c_str()), 0);
  ASSERT_EQ(::rename((d + "B").c_str(), (d + "A").c_str()), 0);
  ASSERT_EQ(::rename((d + "A/y.txt").c_str(), (d + "A/x.txt").c_str()), 0);
  ASSERT_EQ(::unlink((d + "copy.txt").c_str()), 0);
  ASSERT_EQ(::unlink((d + "dup_x.txt").c_str()), 0);
  ASSERT_EQ(::unlink((d + "lost_x.txt").c_str()), 0);
  const std::vector<TPathChange> changes = {
      {d + "a_x.txt", d + "a.txt"},   {d + "B/", d + "A/"},     {d + "A/y.txt", d + "A/x.txt"},
      {d + "copy.txt", ""},           {d + "dup_x.txt", d + "dup.txt"}, {d + "lost_x.txt", d + "lost.txt"},
      {d + "none.txt", d + "nil.txt"},
  };
  const std::vector<TRenInfo*> followed = FollowPathChanges(list, changes);

  std::vector<std::string> paths;
  for (const auto& item : list.Items) paths.push_back(item->FileName.substr(d.size()));
  EXPECT_EQ(paths, (std::vector<std::string>{"keep.txt", "a.txt", "A/in.txt", "A/x.txt", "dup.txt", "Bx.txt"}));
  ASSERT_EQ(followed.size(), 3u);
  EXPECT_EQ(followed[0], list.GetItem(1));
  EXPECT_FALSE(list.GetItem(1)->Checked);
  EXPECT_TRUE(list.GetItem(2)->Checked);
  EXPECT_EQ(list.GetItem(3)->Size, 7);  // read from the disk: "B/y.txt"
  EXPECT_EQ(list.Groups.size(), 6u);
  EXPECT_TRUE(FollowPathChanges(list, {}).empty());
}

// A list of paths follows the same changes: in their order, into renamed folders, out with a
// copy sent to the Trash; a path listed twice follows twice, and nothing else moves.
TEST(BatchList, PathsFollowPathChangesInTheirPlaces) {
  std::vector<std::string> paths = {"/d/keep", "/d/B/in.txt", "/d/a_x.txt", "/d/B", "/d/Bx", "/d/copy", "/d/a_x.txt"};
  const std::vector<TPathChange> changes = {
      {"/d/a_x.txt", "/d/a.txt"}, {"/d/B/", "/d/A/"}, {"/d/A/in.txt", "/d/A/out.txt"}, {"/d/copy", ""}, {"/d/none", "/d/x"},
  };
  FollowPaths(paths, changes);
  EXPECT_EQ(paths, (std::vector<std::string>{"/d/keep", "/d/A/out.txt", "/d/a.txt", "/d/A", "/d/Bx", "/d/a.txt"}));
  FollowPaths(paths, {});
  EXPECT_EQ(paths.size(), 6u);
}

TEST(BatchList, MoveIgnoresInvalidIndexes) {
  TBatchList list;
  for (const char* n : {"/a/1", "/a/2", "/a/3"}) AddFile(list, n);
  list.Move(2, 2);
  list.Move(0, 3);
  list.Move(-1, 0);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"1", "2", "3"}));
  list.Move(0, 2);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"2", "3", "1"}));
}

TEST(BatchList, CheckByMask) {
  TBatchList list;
  for (const char* n : {"/a/a.JPG", "/a/b.png", "/a/README", "/a/jpgnotes.txt"}) AddFile(list, n);
  for (auto& item : list.Items) item->Checked = false;

  list.CheckByMask(false, false, "jpg", false);
  EXPECT_EQ(list.CheckedCount(), 2);  // contains "jpg" in any case
  list.CheckByMask(false, false, "*.", false);
  EXPECT_TRUE(list.GetItem(2)->Checked);  // README is matched as "README."

  list.CheckByMask(true, false, "*.png", false);
  EXPECT_FALSE(list.GetItem(1)->Checked);
  EXPECT_TRUE(list.GetItem(0)->Checked);
  EXPECT_EQ(list.CheckedCount(), 3);

  list.CheckByMask(true, true, "^a\\.", true);  // uncheck what does NOT match
  EXPECT_EQ(list.CheckedCount(), 1);
  EXPECT_TRUE(list.GetItem(0)->Checked);

  EXPECT_THROW(list.CheckByMask(false, false, "(", true), ERegExpr);
  EXPECT_EQ(list.CheckedCount(), 1);
}

TEST(BatchList, CheckByMaskGivenUpOnOneNameChangesNoMark) {
  // "^(a+)+$|c" backtracks without end on the third name only; the names after it are not tried.
  const std::string runaway = "^(a+)+$|c";
  for (const bool unmark : {false, true}) {
    TBatchList list;
    for (const std::string n : {"abc0.txt", "abc1.txt", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab.txt", "abc3.txt",
                                "abc4.txt"})
      AddFile(list, "/a/" + n);
    for (auto& item : list.Items) item->Checked = unmark;
    try {
      list.CheckByMask(unmark, false, runaway, true);
      ADD_FAILURE() << "no error";
    } catch (const ERegExprGivenUp& e) {
      EXPECT_NE(std::string(e.what()).find("too costly for these names (match limit exceeded)"), std::string::npos)
          << e.what();
    }
    for (int32_t i = 0; i < list.Count(); ++i) EXPECT_EQ(list.GetItem(i)->Checked, unmark) << i;
  }
}

TEST(BatchList, ColumnSortIsNaturalStableAndSkipsUnsortableColumns) {
  TBatchList list;
  for (const char* n : {"/a/file10.txt", "/a/file2.txt", "/a/File1.txt", "/a/file2.txt.bak"}) AddFile(list, n);
  auto name = TColumn::CreateTyped(ctFileName);
  ASSERT_TRUE(SortItemsByColumn(list.Items, *name, false));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"File1.txt", "file2.txt", "file2.txt.bak", "file10.txt"}));
  EXPECT_EQ(ListSortState().SortColumn->ColumnType, ctFileName);
  ASSERT_TRUE(SortItemsByColumn(list.Items, *name, true));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"file10.txt", "file2.txt.bak", "file2.txt", "File1.txt"}));
  EXPECT_TRUE(ListSortState().SortDescending);

  auto newName = TColumn::CreateTyped(ctNewFileName);
  EXPECT_FALSE(SortItemsByColumn(list.Items, *newName, false));
  EXPECT_EQ(Names(list).front(), "file10.txt");
}

TEST(BatchList, DateColumnBreaksTiesBySubSeconds) {
  test::FakeReaders readers{{"TJpegMeta"}};
  test::TempDir dir;
  test::WriteFile(dir / "late.jpg", "DateTimeOriginal=2021:03:04 10:11:12\nSubSecTimeOriginal=90\n");
  test::WriteFile(dir / "early.jpg", "DateTimeOriginal=2021:03:04 10:11:12\nSubSecTimeOriginal=10\n");
  test::WriteFile(dir / "older.jpg", "DateTimeOriginal=2020:01:01 00:00:00\n");
  TBatchList list;
  for (const char* n : {"late.jpg", "early.jpg", "older.jpg"}) AddFile(list, dir / n)->LoadFileInfo();
  auto column = TColumn::CreateTyped(ctMetadata, "DateTimeOriginal");
  ASSERT_TRUE(column->IsDateColumn());
  ASSERT_TRUE(SortItemsByColumn(list.Items, *column, false));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"older.jpg", "early.jpg", "late.jpg"}));
}

TEST(BatchList, SizeColumnSortsByByteCount) {
  test::TempDir dir;
  test::WriteFile(dir / "big", std::string(3000, 'x'));
  test::WriteFile(dir / "small", "x");
  test::WriteFile(dir / "mid", std::string(200, 'x'));
  TBatchList list;
  for (const char* n : {"big", "small", "mid"}) AddFile(list, dir / n)->LoadFileInfo();
  list.Add(std::make_unique<TRenInfo>(dir.Path(), false));
  auto size = TColumn::CreateTyped(ctSize);
  ASSERT_TRUE(SortItemsByColumn(list.Items, *size, false));
  EXPECT_FALSE(list.GetItem(0)->IsFile);  // folders sort as -1
  EXPECT_EQ(list.GetItem(1)->Name, "small");
  EXPECT_EQ(list.GetItem(3)->Name, "big");
}

TEST(Columns, CellTexts) {
  TRenInfo item("/a/b.txt", true);
  item.NewName = "c.txt";
  item.NewPath = "/new/";
  item.Index = 4;
  EXPECT_EQ(TColumn::CreateTyped(ctFileName)->GetValue(item), "b.txt");
  EXPECT_EQ(TColumn::CreateTyped(ctNewFileName)->GetValue(item), "c.txt");
  EXPECT_EQ(TColumn::CreateTyped(ctIndex)->GetValue(item), "5");
  EXPECT_EQ(TColumn::CreateTyped(ctExtension)->GetValue(item), ".txt");
  item.Checked = false;
  EXPECT_EQ(TColumn::CreateTyped(ctNewFileName)->GetValue(item), "");
  EXPECT_EQ(TColumn::CreateTyped(ctNewPath)->GetValue(item), "");
  TRenInfo folder("/a/b.c", false);
  EXPECT_EQ(TColumn::CreateTyped(ctFileName)->GetValue(folder), "b.c");
  EXPECT_EQ(TColumn::CreateTyped(ctSize)->GetSortValue(folder), "-1");
}

TEST(Columns, AppendValueAddsWhatGetValueReturns) {
  TRenInfo file("/a/b.txt", true);
  file.NewName = "c.txt";
  file.NewPath = "/new/";
  TRenInfo folder("/a/b.c", false);
  folder.NewName = "d";
  folder.NewPath = "/n/";
  for (TRenInfo* item : {&file, &folder})
    for (bool checked : {true, false}) {
      item->Checked = checked;
      for (int type = 0; type <= ctIndex; ++type) {
        const auto column = TColumn::CreateTyped(type, type == ctMetadata ? "Title" : "");
        std::string out = "prefix";
        column->AppendValue(out, *item);
        EXPECT_EQ(out, "prefix" + column->GetValue(*item)) << type << " " << item->FileName << " " << checked;
      }
    }
}

}  // namespace
}  // namespace zelv
