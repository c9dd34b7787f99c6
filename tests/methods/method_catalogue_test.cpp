/*
 * Tests the table of method kinds, the functions that create a method from a text, and the index
 * of captions with its separators. The first tests pin the order, ids and type bits of the table
 * and which texts are accepted; the last one walks the table and compares each method it creates
 * with its own row. The interface language is shared by the whole program, so the caption test
 * resets it before it ends.
 */
#include "methods/method_catalogue.h"

#include <gtest/gtest.h>

#include <set>

#include "../core/mo_writer.h"
#include "core/lang.h"
#include "methods/batch_method.h"
#include "methods/new_name_method.h"
#include "test_support.h"

namespace zelv {
namespace {

TEST(MethodCatalogueTest, KindsHaveDistinctIdsNamesAndTypeBits) {
  const auto& kinds = MethodKinds();
  // Stops the test on a wrong size, since the loop below uses the same index for order[], which
  // has 14 entries.
  ASSERT_EQ(kinds.size(), 14u);
  const char* order[] = {"newname", "newcase", "remove", "replace",       "add",  "list",     "listreplace",
                         "timestamp", "script", "move", "removepattern", "trim", "renumber", "swap"};
  std::set<int32_t> bits;
  int32_t all = 0;
  for (size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_STREQ(kinds[i].Id, order[i]);
    EXPECT_EQ(std::string(kinds[i].OlderClassName).rfind("TRenMethod_", 0), 0u);
    EXPECT_NE(kinds[i].TypeBit, 0);
    EXPECT_EQ(kinds[i].TypeBit & (kinds[i].TypeBit - 1), 0) << kinds[i].Id;  // a power of two
    bits.insert(kinds[i].TypeBit);
    all |= kinds[i].TypeBit;
    // Compares addresses: the lookup must return the table's own entry, not an equal one.
    EXPECT_EQ(FindMethodKind(kinds[i].Id), &kinds[i]);
  }
  EXPECT_EQ(bits.size(), 14u);
  // 16383 is 2^14 - 1, so the fourteen single bits fill places 0 to 13 without a gap.
  EXPECT_EQ(all, 16383);
  EXPECT_EQ(FindMethodKind("outputfolder"), nullptr);
  EXPECT_EQ(FindMethodKind("NewName"), nullptr);
}

TEST(MethodCatalogueTest, CreateMethodByIdOlderClassNameOrCaption) {
  for (const char* text : {"newname", "TRenMethod_NewName", "New Name"}) {
    const auto method = CreateMethod(text);
    ASSERT_NE(method, nullptr) << text;
    EXPECT_EQ(method->GetId(), "newname");
    EXPECT_EQ(method->GetTypeBit(), 1);
    EXPECT_TRUE(method->Active);
    ASSERT_NE(method->Condition, nullptr);
    EXPECT_FALSE(method->Condition->Active);
  }
  // These differ from an accepted text by case or a trailing space, or name no kind: the
  // comparison is exact.
  for (const char* text : {"NewName", "new name", "newname ", "TRenMethod_newname", "outputfolder", "", "Unknown"})
    EXPECT_EQ(CreateMethod(text), nullptr) << text;
  EXPECT_NE(CreateMethodById("newname"), nullptr);
  EXPECT_EQ(CreateMethodById("New Name"), nullptr);
  EXPECT_EQ(CreateMethodById("TRenMethod_NewName"), nullptr);
}

TEST(MethodCatalogueTest, CaptionsFollowTheInterfaceLanguage) {
  test::TempDir dir;
  test::WriteFile(dir / "de.mo", test::MakeMoFile({{"New Name", "Neuer Name"}}));
  TLang::SetLanguage("de", dir.Path());
  EXPECT_EQ(TBatchMethodNewName().GetCaption(), "Neuer Name");
  // A caption is compared in the current language, so the English one stops working here while the
  // id still does.
  EXPECT_NE(CreateMethod("Neuer Name"), nullptr);
  EXPECT_EQ(CreateMethod("New Name"), nullptr);
  EXPECT_NE(CreateMethod("newname"), nullptr);
  TLang::ResetForTesting();
  EXPECT_EQ(TBatchMethodNewName().GetCaption(), "New Name");
  EXPECT_EQ(CreateMethod("Neuer Name"), nullptr);
}

TEST(MethodCatalogueTest, IndexOrderWithSeparators) {
  const TMethodIndexList& index = GetMethodIndex();
  const struct {
    const char* caption;
    const char* id;
  } expected[] = {
      {"New Name", "newname"},
      {"Replace", "replace"},
      {"Add", "add"},
      {"Remove", "remove"},
      {"New Case", "newcase"},
      {"Renumber", "renumber"},
      {"List", "list"},
      {"List replace", "listreplace"},
      {"Remove pattern", "removepattern"},
      {"Move", "move"},
      {"Swap", "swap"},
      {"Trim", "trim"},
      {"", ""},
      {"Timestamp", "timestamp"},
      {"", ""},
      {"Script", "script"},
  };
  // An assertion, because the loop would otherwise read past the end of expected.
  ASSERT_EQ(index.size(), std::size(expected));
  for (size_t i = 0; i < index.size(); ++i) {
    EXPECT_EQ(index[i].Caption, expected[i].caption) << i;
    EXPECT_EQ(index[i].Id, expected[i].id) << i;
    EXPECT_EQ(index[i].IsSeparator(), expected[i].id[0] == '\0') << i;
  }
  // Repeated calls return the same list object, not a new one.
  EXPECT_EQ(&GetMethodIndex(), &index);
}

}  // namespace
}  // namespace zelv

namespace zelv {
namespace {

TEST(MethodCatalogueWiring, EveryBuiltKindMakesAMethodOfThatKind) {
  // The loop below skips kinds without a Create function, so a missing one for script would go
  // unnoticed there.
  ASSERT_NE(FindMethodKind("script"), nullptr);
  EXPECT_NE(FindMethodKind("script")->Create, nullptr);
  for (const TMethodKind& kind : MethodKinds()) {
    if (!kind.Create) continue;
    const auto method = CreateMethodById(kind.Id);
    ASSERT_NE(method, nullptr) << kind.Id;
    EXPECT_EQ(method->GetId(), kind.Id);
    EXPECT_EQ(method->GetTypeBit(), kind.TypeBit) << kind.Id;
    EXPECT_EQ(method->GetCaption(), Lang(kind.Caption)) << kind.Id;
    // Once loaded, a method survives its own JSON form (a fresh one may still fill defaults in).
    const auto once = CreateMethod(kind.OlderClassName);
    ASSERT_NE(once, nullptr) << kind.OlderClassName;
    // The first load may fill defaults in, so the form saved after it is the one that a second
    // load and save must reproduce exactly.
    once->LoadFromJSON(method->SaveToJSON());
    const TJSONObject saved = once->SaveToJSON();
    const auto again = CreateMethodById(kind.Id);
    again->LoadFromJSON(saved);
    EXPECT_EQ(again->SaveToJSON(), saved) << kind.Id;
  }
}

}  // namespace
}  // namespace zelv
