#include "items/metadata_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_reader.h"
#include "heap_peak.h"
#include "core/columns.h"
#include "core/wait_hook.h"
#include "core/work_turn.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "platform/loose_threads.h"
#include "platform/memory.h"
#include "test_support.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

class MetadataStoreTest : public testing::Test {
protected:
  void SetUp() override { MetadataStore().SetMaxBytes(kBound); }
  void TearDown() override {
    list.Clear();
    MetadataStore().SetMaxBytes(-1);
  }

  // n files of about perFile bytes of values each, "Tag" giving "v<i>", added and read.
  void AddFiles(int n, size_t perFile) {
    for (int i = 0; i < n; ++i) {
      const std::string path = dir / ("f" + std::to_string(i) + ".jpg");
      std::string text = "Tag=v" + std::to_string(i) + "\n";
      for (size_t k = 0; text.size() < perFile; ++k)
        text += "Field" + std::to_string(k) + "=" + std::string(40, static_cast<char>('a' + k % 26)) + "\n";
      WriteFile(path, text);
      list.Add(std::make_unique<TRenInfo>(path, true))->LoadFileInfo();
    }
  }

  static constexpr int64_t kBound = 64 << 10;
  test::FakeReaders readers{{"TJpegMeta"}};
  TempDir dir;
  TBatchList list;
};

TEST_F(MetadataStoreTest, AListOfManyFilesStaysWithinTheBoundAndValuesLetGoAreReadAgain) {
  const uint64_t letGoBefore = MetadataStore().LetGoCount();
  AddFiles(100, 4000);
  const TMetadataStore& store = MetadataStore();
  EXPECT_LE(store.Bytes(), kBound);
  EXPECT_GE(store.Count(), 2u);
  EXPECT_LT(store.Count(), 100u);
  EXPECT_GT(store.LetGoCount() - letGoBefore, 80u);
  // The oldest went first: the first item's values are gone, the last one's kept.
  TRenInfo* first = list.GetItem(0);
  EXPECT_TRUE(first->MetadataLetGo());
  EXPECT_FALSE(list.GetItem(99)->MetadataLetGo());
  EXPECT_EQ(first->MetaReader->Values.Count(), 0u);

  // Asked for, they are read again, whatever item asks next; the bound still holds.
  const uint64_t readBefore = store.ReadAgainCount();
  const size_t keptBefore = store.Count();
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(list.GetItem(i)->GetMetadataValue("Tag"), "v" + std::to_string(i));
    EXPECT_LE(store.Bytes(), kBound);
  }
  EXPECT_GE(store.ReadAgainCount() - readBefore, 100u - keptBefore);
  EXPECT_FALSE(list.GetItem(99)->MetadataLetGo());
  // What the item knows beside its values stays.
  EXPECT_TRUE(first->IsImage);
}

// Holds reads made on workers until the thread that asked has served its wait hook a few times
// (seconds at most: a read made on the asking thread itself is counted and never held). The
// state is shared: a worker told to stop may still be in the hook when the test goes on.
struct TServedReads {
  struct TState {
    std::atomic<int> Served{0}, ReadByAsker{0}, ReadElsewhere{0};
  };
  explicit TServedReads(bool goOn = true) {
    SetWaitHook([state = state_, goOn](int64_t, int64_t) {
      ++state->Served;
      return goOn;
    });
    const int wanted = goOn ? 3 : 1;
    SetMetadataReadHookForTesting([state = state_, asker = std::this_thread::get_id(), wanted](const std::string&) {
      if (std::this_thread::get_id() == asker) {
        ++state->ReadByAsker;
        return;
      }
      ++state->ReadElsewhere;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
      while (state->Served < wanted && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  ~TServedReads() {
    SetMetadataReadHookForTesting(nullptr);
    SetWaitHook(nullptr);
  }
  int Served() const { return state_->Served; }
  int ReadByAsker() const { return state_->ReadByAsker; }
  int ReadElsewhere() const { return state_->ReadElsewhere; }

private:
  std::shared_ptr<TState> state_ = std::make_shared<TState>();
};

// Values let go, asked for on a thread that serves a wait hook (the window's), are read on
// workers while the hook is served, with those of the let-go items after the one asked for.
TEST_F(MetadataStoreTest, ValuesLetGoAreReadOnWorkersWhileTheAskerServesItsWaitHook) {
  AddFiles(60, 1000);
  ASSERT_TRUE(list.GetItem(0)->MetadataLetGo());
  ASSERT_TRUE(list.GetItem(1)->MetadataLetGo());
  ASSERT_GT(MetadataStore().ItemsThatFit(), 2u);
  // As the add commands make them: the item knows its list, whose next items come along.
  for (int i = 0; i < list.Count(); ++i) list.GetItem(i)->OwnerItems = &list;
  TServedReads reads;
  EXPECT_EQ(list.GetItem(0)->GetMetadataValue("Tag"), "v0");
  EXPECT_GE(reads.Served(), 3);
  EXPECT_EQ(reads.ReadByAsker(), 0);
  EXPECT_GT(reads.ReadElsewhere(), 1) << "the next items let go did not come along";
  EXPECT_FALSE(list.GetItem(1)->MetadataLetGo());
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(list.GetItem(i)->GetMetadataValue("Tag"), "v" + std::to_string(i));
    EXPECT_LE(MetadataStore().Bytes(), kBound);
  }
  EXPECT_EQ(reads.ReadByAsker(), 0);
}

// A read again whose wait is stopped gives no answer made of missing values: in a batch the
// item fails with the reason, outside one the work that asked is stopped, and a sort that asked
// leaves the order as it was.
TEST_F(MetadataStoreTest, AReadAgainWhoseWaitIsStoppedGivesNoWrongAnswer) {
  AddFiles(30, 4000);
  const TItemCallback batch = [](TRenInfo&) {};
  {
    TServedReads reads(false);
    TRenInfo& item = *list.GetItem(0);
    item.SetError(stOK);
    item.OnLoadExifTool = &batch;
    EXPECT_EQ(item.GetMetadataValue("Tag"), "");
    item.OnLoadExifTool = nullptr;
    EXPECT_EQ(item.ErrorCode, stUnknownError);
    EXPECT_NE(item.GetErrorText().find("reading them again was stopped"), std::string::npos) << item.GetErrorText();
    EXPECT_TRUE(item.MetadataLetGo());
    EXPECT_EQ(reads.ReadByAsker(), 0);
  }
  {
    TServedReads reads(false);
    const TWorkTurn turn([](uint64_t) { return true; });
    TRenInfo& item = *list.GetItem(1);
    EXPECT_EQ(item.GetMetadataValue("Tag"), "");
    EXPECT_TRUE(turn.Stopped());
    EXPECT_TRUE(item.MetadataLetGo());
  }
  {
    TServedReads reads(false);
    const TWorkTurn turn([](uint64_t) { return true; });
    const std::unique_ptr<TColumn> column = TColumn::CreateTyped(ctMetadata, "Tag");
    std::vector<TRenInfo*> before;
    for (int i = 0; i < list.Count(); ++i) before.push_back(list.GetItem(i));
    EXPECT_FALSE(SortItemsByColumn(list.Items, *column, true));
    for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list.GetItem(i), before[static_cast<size_t>(i)]);
  }
}

TEST_F(MetadataStoreTest, TheLeastRecentlyUsedGoFirstAndAPinnedItemStays) {
  AddFiles(6, 1000);
  for (int i = 0; i < 6; ++i) ASSERT_FALSE(list.GetItem(i)->MetadataLetGo());
  TRenInfo* used = list.GetItem(0);
  TRenInfo* pinned = list.GetItem(1);
  EXPECT_EQ(used->GetMetadataValue("Tag"), "v0");
  MetadataStore().Pin(pinned);
  // Enough more to push every early item out: the one used lately goes after the untouched ones.
  bool sawUntouchedGo = false, sawLastUntouchedGo = false;
  for (int i = 6; i < 60; ++i) {
    const std::string path = dir / ("g" + std::to_string(i) + ".jpg");
    WriteFile(path, "Tag=w\nBig=" + std::string(4000, 'x') + "\n");
    list.Add(std::make_unique<TRenInfo>(path, true))->LoadFileInfo();
    if (!sawUntouchedGo && list.GetItem(2)->MetadataLetGo()) {
      sawUntouchedGo = true;
      EXPECT_FALSE(list.GetItem(5)->MetadataLetGo());
    }
    if (!sawLastUntouchedGo && list.GetItem(5)->MetadataLetGo()) {
      sawLastUntouchedGo = true;
      EXPECT_FALSE(used->MetadataLetGo()) << "the item used lately went before an untouched one";
    }
  }
  EXPECT_TRUE(sawLastUntouchedGo);
  EXPECT_TRUE(used->MetadataLetGo());
  EXPECT_FALSE(pinned->MetadataLetGo()) << "the item on show keeps its values";
  EXPECT_EQ(pinned->MetaReader->GetValue("Tag"), "v1");
  MetadataStore().Pin(nullptr);
}

TEST_F(MetadataStoreTest, EveryEntryCountsItsKeysValuesAndOverhead) {
  // Many small values under long names count their names as surely as their values.
  std::string text;
  size_t texts = 0;
  for (int k = 0; k < 200; ++k) {
    const std::string name = "AVeryLongFieldNameThatTakesRoomOfItsOwn" + std::to_string(k);
    text += name + "=x\n";
    texts += name.size() + 1;
  }
  WriteFile(dir / "n.jpg", text);
  MetadataStore().SetMaxBytes(int64_t{1} << 30);
  const int64_t before = MetadataStore().Bytes();
  TRenInfo* item = list.Add(std::make_unique<TRenInfo>(dir / "n.jpg", true));
  item->LoadFileInfo();
  const int64_t counted = MetadataStore().Bytes() - before;
  EXPECT_GE(counted, static_cast<int64_t>(texts) + 200 * 64);
  // An item that leaves, or whose reader is made afresh, is no longer counted.
  item->RecreateMetaReader();
  EXPECT_EQ(MetadataStore().Bytes(), before);
  item->LoadFileInfo();
  list.Clear();
  EXPECT_EQ(MetadataStore().Bytes(), before);
  // A reader that found nothing holds nothing to let go, and is not counted.
  WriteFile(dir / "empty.jpg", "");
  list.Add(std::make_unique<TRenInfo>(dir / "empty.jpg", true))->LoadFileInfo();
  EXPECT_EQ(MetadataStore().Bytes(), before);
}

// A large list cleared gives its memory back to the system: what the heap holds comes back to
// where it was, and so does the resident memory.
TEST_F(MetadataStoreTest, ClearingALargeListGivesTheMemoryBack) {
  MetadataStore().SetMaxBytes(int64_t{1} << 30);
  int givenBack = 0;
  platform::SetGiveMemoryBackHookForTesting([&] { ++givenBack; });
  std::string text;
  // Some 19 MB of values in pieces the allocator keeps in its heap (not mapped one by one).
  for (int k = 0; k < 10; ++k) text += "Field" + std::to_string(k) + "=" + std::string(16000, static_cast<char>('a' + k)) + "\n";
  constexpr int kFiles = 120;
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i) {
    paths.push_back(dir / ("m" + std::to_string(i) + ".jpg"));
    WriteFile(paths.back(), text);
  }
  const int64_t storeBefore = MetadataStore().Bytes();
  const int64_t residentBefore = platform::ResidentBytes();
  test::HeapPeak heap;
  for (const std::string& path : paths) list.Add(std::make_unique<TRenInfo>(path, true))->LoadFileInfo();
  const int64_t held = heap.Held();
  const int64_t grown = platform::ResidentBytes() - residentBefore;
  EXPECT_GT(held, int64_t{kFiles} * 10 * 16000);
  EXPECT_GT(MetadataStore().Bytes() - storeBefore, int64_t{kFiles} * 10 * 16000);
  list.Clear();
  // The items are freed on a thread of their own, which asks for the give-back once they are.
  platform::WaitForLooseThreadsForTesting();
  EXPECT_EQ(givenBack, 1);
  // The walk runs on a thread of its own: what it gave back is measured once it ends.
  platform::WaitMemoryGivenBack();
  EXPECT_EQ(MetadataStore().Bytes(), storeBefore);
  EXPECT_LT(heap.Held(), held / 20) << "the cleared list still holds memory";
  const int64_t left = platform::ResidentBytes() - residentBefore;
  EXPECT_LT(left, grown / 4) << "resident memory grew " << grown << " bytes and kept " << left;
  // A small list cleared does not walk the heap for it.
  list.Add(std::make_unique<TRenInfo>(paths[0], true));
  list.Clear();
  platform::WaitForLooseThreadsForTesting();
  EXPECT_EQ(givenBack, 1);
  platform::SetGiveMemoryBackHookForTesting(nullptr);
}

// ExifTool's values stand in the store beside the readers' and go the same way; a stand-in for
// ExifTool stores some 4 KB of values an item, "Model" giving "m<index>".
class ExifToolStoreTest : public MetadataStoreTest {
protected:
  void SetUp() override {
    MetadataStoreTest::SetUp();
    SetExifToolLoader([this](const std::vector<TRenInfo*>& items) {
      ++runs;
      largestRun = std::max(largestRun, items.size());
      for (TRenInfo* item : items) {
        if (item->ExifToolLoaded) continue;
        if (failing) throw std::runtime_error("the pipe broke");
        if (vanished.count(item)) continue;
        item->ExifToolLoaded = true;
        TMetaDataDictionary& values = item->ExifToolValues();
        values.SetValue("Model", "m" + std::to_string(item->Index));
        for (int k = 0; k < 20; ++k) values.SetValue("Field" + std::to_string(k), std::string(60, 'x'));
        item->CountMetadata();
      }
    });
  }
  void TearDown() override {
    SetExifToolLoader(nullptr);
    MetadataStoreTest::TearDown();
  }
  std::vector<TRenInfo*> AddPlain(int n) {
    std::vector<TRenInfo*> items;
    for (int i = 0; i < n; ++i) {
      const std::string path = dir / ("p" + std::to_string(i) + ".txt");
      WriteFile(path, "x");
      TRenInfo* item = list.Add(std::make_unique<TRenInfo>(path, true));
      item->Index = i;
      item->OwnerItems = &list;
      items.push_back(item);
    }
    return items;
  }

  int runs = 0;
  size_t largestRun = 0;
  bool failing = false;
  std::set<const TRenInfo*> vanished;
};

// A read of more items than the store holds never marks a value it let go as read: whoever asks
// has it read again, in groups, and the count of values read again moves.
TEST_F(ExifToolStoreTest, ValuesLetGoWhileAReadStoresThemAreReadAgainWhenAskedFor) {
  const std::vector<TRenInfo*> items = AddPlain(100);
  LoadExifToolValuesOf(items);
  EXPECT_LE(MetadataStore().Bytes(), kBound);
  EXPECT_LE(largestRun, MetadataStore().ItemsThatFit() + 16);
  const size_t letGo = static_cast<size_t>(std::count_if(items.begin(), items.end(), [](TRenInfo* i) { return i->ExifToolLetGo(); }));
  EXPECT_GT(letGo, 50u);
  const uint64_t readAgain = MetadataStore().ReadAgainCount();
  const int runsBefore = runs;
  for (TRenInfo* item : items) {
    EXPECT_EQ(item->GetOwnExifToolValue("Model"), "m" + std::to_string(item->Index));
    EXPECT_TRUE(item->ExifToolFailure.empty());
  }
  EXPECT_GE(MetadataStore().ReadAgainCount() - readAgain, 1u);
  // Read again with the items after them that went too, not one by one.
  EXPECT_LT(runs - runsBefore, static_cast<int>(letGo) / 2);
}

// Held items are never let go, whatever is read meanwhile; released, they may go again.
TEST_F(ExifToolStoreTest, AHeldItemKeepsItsValues) {
  const std::vector<TRenInfo*> items = AddPlain(60);
  {
    const TMetadataHold hold(*items[0]);
    LoadExifToolValuesOf({items[0]});
    LoadExifToolValuesOf(std::vector<TRenInfo*>(items.begin() + 1, items.end()));
    EXPECT_FALSE(items[0]->ExifToolLetGo());
    ASSERT_NE(items[0]->ExifToolValues().Find("Model"), nullptr);
    EXPECT_EQ(*items[0]->ExifToolValues().Find("Model"), "m0");
  }
  for (TRenInfo* item : items) item->ForgetExifToolValues();
  LoadExifToolValuesOf(items);
  EXPECT_TRUE(items[0]->ExifToolLetGo());
}

// An item whose values could not be had says why, and fails a batch that asks for them; it never
// passes with empty values.
TEST_F(ExifToolStoreTest, ValuesThatCouldNotBeHadFailTheItemWithTheReason) {
  const std::vector<TRenInfo*> items = AddPlain(60);
  LoadExifToolValuesOf(items);
  ASSERT_TRUE(items[0]->ExifToolLetGo());
  const TItemCallback batch = [](TRenInfo& item) { LoadExifToolValuesOf({&item}); };

  struct TCase {
    const char* what;
    bool failing;
    bool vanished;
    const char* reason;
  } cases[] = {
      {"the run fails", true, false, "ExifTool: the pipe broke"},
      {"the file gives nothing any more", false, true, "let go"},
  };
  int at = 0;
  for (const TCase& c : cases) {
    TRenInfo& item = *items[static_cast<size_t>(at++)];
    ASSERT_TRUE(item.ExifToolLetGo()) << c.what;
    failing = c.failing;
    if (c.vanished) vanished.insert(&item);
    item.SetError(stOK);
    item.OnLoadExifTool = &batch;
    EXPECT_EQ(item.GetOwnExifToolValue("Model"), "") << c.what;
    EXPECT_EQ(item.ErrorCode, stExifToolError) << c.what;
    EXPECT_NE(item.ErrorMessage.str().find(c.reason), std::string::npos) << c.what << ": " << item.ErrorMessage.str();
    item.OnLoadExifTool = nullptr;
    failing = false;
  }
}

}  // namespace
}  // namespace zelv
