/*
 * Runs TPointerSet and std::set through the same random inserts and erases and compares them at
 * each step, then checks null, Any, swap and clear.
 */
#include "core/pointer_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace zelv {
namespace {

TEST(PointerSet, AgreesWithStdSetThroughInsertsErasesAndGrowth) {
  std::vector<int> storage(5000);
  TPointerSet set;
  std::set<const void*> reference;
  // The fixed seed makes a failing step repeat on the next run.
  std::mt19937 random(7);
  for (int step = 0; step < 40000; ++step) {
    const void* p = &storage[random() % storage.size()];
    if (random() % 3 == 0) {
      EXPECT_EQ(set.erase(p), reference.erase(p));
    } else {
      EXPECT_EQ(set.insert(p), reference.insert(p).second);
    }
    ASSERT_EQ(set.size(), reference.size());
  }
  for (const int& value : storage) EXPECT_EQ(set.count(&value), reference.count(&value) > 0);
  EXPECT_FALSE(set.insert(nullptr));
  EXPECT_FALSE(set.count(nullptr));
  TPointerSet one;
  one.insert(&storage[3]);
  EXPECT_EQ(one.Any(), &storage[3]);
  // Now set holds the single pointer and one the large contents.
  one.swap(set);
  EXPECT_EQ(set.size(), 1u);
  set.clear();
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(set.Any(), nullptr);
}

}  // namespace
}  // namespace zelv
