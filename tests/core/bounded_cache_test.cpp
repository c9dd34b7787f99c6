#include "core/bounded_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace zelv {
namespace {

using TCache = TBoundedCache<int>;

int64_t Cost(const std::string& key, int64_t valueBytes) { return TCache::EntryCost(key, valueBytes); }

// The least recently used entry goes first, a look-up counting as a use; a replaced entry counts
// once; the count bound holds as well as the byte bound.
TEST(BoundedCache, DropsTheLeastRecentlyUsedWholeEntries) {
  const std::string a(100, 'a'), b(100, 'b'), c(100, 'c');
  TCache cache(10, 2 * Cost(a, 1000));
  ASSERT_NE(cache.Put(a, 1, 1000), nullptr);
  ASSERT_NE(cache.Put(b, 2, 1000), nullptr);
  ASSERT_NE(cache.Find(a), nullptr);  // a is now the more recent
  ASSERT_NE(cache.Put(c, 3, 1000), nullptr);
  EXPECT_EQ(cache.Find(b), nullptr);
  ASSERT_NE(cache.Find(a), nullptr);
  EXPECT_EQ(*cache.Find(a), 1);
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_EQ(cache.Bytes(), 2 * Cost(a, 1000));

  cache.Put(a, 4, 10);  // replaced, counted once at its new cost
  EXPECT_EQ(*cache.Find(a), 4);
  EXPECT_EQ(cache.Bytes(), Cost(a, 10) + Cost(c, 1000));

  cache.SetLimits(1, cache.MaxBytes());
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_NE(cache.Find(a), nullptr);  // the most recent stays
  cache.Clear();
  EXPECT_EQ(cache.Count(), 0u);
  EXPECT_EQ(cache.Bytes(), 0);
}

// An entry past the bound alone is not kept and leaves the others be; the key's own length
// counts, so a long key with an empty value is refused the same.
TEST(BoundedCache, KeepsNoEntryLargerThanTheBound) {
  TCache cache(10, 1000);
  ASSERT_NE(cache.Put("small", 1, 10), nullptr);
  EXPECT_EQ(cache.Put("large", 2, 1000), nullptr);
  EXPECT_EQ(cache.Put(std::string(1000, 'k'), 3, 0), nullptr);
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_NE(cache.Find("small"), nullptr);
  EXPECT_EQ(cache.Bytes(), Cost("small", 10));
}

}  // namespace
}  // namespace zelv
