/*
 * Checks the column model: single columns built by type, edited and turned to and from JSON, and
 * the lists that hold them. A column's type settles its caption and whether it can be sorted, so
 * the tests set a type or field and then read those derived values back. The list tests go on to
 * the ready-made sets, look-up, copying and loading. Loading has two modes: without a list for
 * skipped elements a bad element raises, with one it is left out and its message recorded.
 */
#include "core/columns.h"

#include <gtest/gtest.h>

#include "platform/exception.h"

namespace zelv {
namespace {

// Reduces a list to its type numbers, so content and order are compared in one step. Captions,
// widths and alignment are not covered by it.
std::vector<int> Types(const TColumnList& list) {
  std::vector<int> types;
  for (int32_t i = 0; i < list.Count(); ++i) types.push_back(list[i].ColumnType);
  return types;
}

TEST(ColumnTest, CreateGivesTheEmptyColumn) {
  auto c = TColumn::Create();
  EXPECT_EQ(c->ColumnType, 0);
  EXPECT_EQ(c->Caption, "");
  EXPECT_EQ(c->Field, "");
  EXPECT_FALSE(c->Sortable);
  EXPECT_EQ(c->Width, 150);
  EXPECT_EQ(c->Align, 0);
}

// The table runs through types 0 to 15. The types for new values (6, 8, 11, 13) and the error
// column cannot be sorted, while the types for existing values can.
TEST(ColumnTest, TypeSetsCaptionAndSortableFlag) {
  struct Case { int type; const char* caption; bool sortable; } cases[] = {
      {0, "", true},           {1, "", false},
      {2, "", false},          {3, "Artist", true},
      {4, "Error", false},     {5, "Filename", true},
      {6, "New Filename", false}, {7, "Path", true},
      {8, "New Path", false},  {9, "Size", true},
      {10, "Created Date", true}, {11, "New Created Date", false},
      {12, "Modified Date", true}, {13, "New Modified Date", false},
      {14, "Extension", true}, {15, "Index", true},
  };
  for (const auto& c : cases) {
    // Type 3 is the metadata column and has no caption of its own: it shows its field, so a field
    // is passed for that type alone.
    auto column = TColumn::CreateTyped(c.type, c.type == 3 ? "Artist" : "");
    EXPECT_EQ(column->Caption, c.caption) << c.type;
    EXPECT_EQ(column->Sortable, c.sortable) << c.type;
  }
}

TEST(ColumnTest, SetFieldRenamesAMetadataColumn) {
  auto column = TColumn::CreateTyped(ctMetadata, "Artist");
  column->SetField("Album");
  EXPECT_EQ(column->Caption, "Album");
}

// Valid types run from 0 to 15, so 16 and -1 are the nearest values on either side that must be
// refused.
TEST(ColumnTest, SetColumnTypeRefusesValuesOutsideTheTable) {
  auto column = TColumn::Create();
  EXPECT_THROW(column->SetColumnType(16), EArgumentException);
  EXPECT_THROW(column->SetColumnType(-1), EArgumentException);
}

// Widths are held between 30 and 1000 rather than refused: 10 and -7 become 30, 5000 becomes 1000,
// and the two limits themselves pass unchanged.
TEST(ColumnTest, SetWidthClamps) {
  auto column = TColumn::Create();
  for (auto [in, out] : {std::pair{10, 30}, {30, 30}, {500, 500}, {1000, 1000}, {5000, 1000}, {-7, 30}}) {
    column->SetWidth(in);
    EXPECT_EQ(column->Width, out) << in;
  }
}

// The test is a search for "date" anywhere in the field, whatever its case, so "UPDATED" counts
// too. The created-date column gives false because its field is empty; neither its type nor its
// caption is looked at.
TEST(ColumnTest, IsDateColumnLooksForDateInTheField) {
  EXPECT_TRUE(TColumn::CreateTyped(ctMetadata, "EXIF:DateTimeOriginal")->IsDateColumn());
  EXPECT_TRUE(TColumn::CreateTyped(ctMetadata, "UPDATED")->IsDateColumn());
  EXPECT_FALSE(TColumn::CreateTyped(ctMetadata, "Artist")->IsDateColumn());
  EXPECT_FALSE(TColumn::CreateTyped(ctCreatedDate)->IsDateColumn());
}

TEST(ColumnTest, CreateCopyCopiesEverything) {
  auto column = TColumn::CreateTyped(ctMetadata, "Artist");
  column->SetWidth(222);
  column->Align = 1;
  auto copy = TColumn::CreateCopy(*column);
  // The JSON holds type, field, width and alignment but not the caption or the sortable flag,
  // which is why those two are compared separately below.
  EXPECT_EQ(copy->ToJSON(), column->ToJSON());
  EXPECT_EQ(copy->Caption, "Artist");
  EXPECT_TRUE(copy->Sortable);
}

TEST(ColumnTest, LoadFromJSON) {
  struct Case {
    const char* json;
    int type;
    const char* field;
    const char* caption;
    bool sortable;
    int width;
    int align;
  } cases[] = {
      {R"({"type": 3, "field": "Artist"})", 3, "Artist", "Artist", true, 100, 0},
      {R"({"type": 6})", 6, "", "New Filename", false, 100, 0},
      {R"({"type": 9, "width": 10, "align": "right"})", 9, "", "Size", true, 30, 1},
      {R"({"type": 7, "width": 5000, "align": "RIGHT"})", 7, "", "Path", true, 1000, 0},
      {R"({"type": 5, "width": "200", "field": 5, "align": 1})", 5, "", "Filename", true, 100, 0},
  };
  for (const auto& c : cases) {
    auto column = TColumn::Create();
    // A missing or mistyped width gives 100, not the 150 of a new column: the text "200" ends as
    // 100. Widths that are numbers are still clamped, 10 to 30 and 5000 to 1000. The alignment
    // keyword is matched exactly, so "RIGHT" leaves the column left-aligned.
    column->LoadFromJSON(TJSONObject::parse(c.json));
    EXPECT_EQ(column->ColumnType, c.type) << c.json;
    EXPECT_EQ(column->Field, c.field) << c.json;
    EXPECT_EQ(column->Caption, c.caption) << c.json;
    EXPECT_EQ(column->Sortable, c.sortable) << c.json;
    EXPECT_EQ(column->Width, c.width) << c.json;
    EXPECT_EQ(column->Align, c.align) << c.json;
  }
}

// A type that is missing or is text is reported as -1, so both end in the same refusal as a number
// outside the table. The message is compared, hence the catch instead of EXPECT_THROW.
TEST(ColumnTest, LoadFromJSONRefusesAnInvalidType) {
  struct Case { const char* json; const char* message; } cases[] = {
      {R"({"type": 16})", "Invalid column type: 16"},
      {R"({"type": -3})", "Invalid column type: -3"},
      {R"({"width": 100})", "Invalid column type: -1"},
      {R"({"type": "5"})", "Invalid column type: -1"},
  };
  for (const auto& c : cases) {
    auto column = TColumn::Create();
    try {
      column->LoadFromJSON(TJSONObject::parse(c.json));
      ADD_FAILURE() << c.json;
    } catch (const EArgumentException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// The dumped text is compared, which fixes the member order as well: type, field, width, align.
TEST(ColumnTest, ToJSONLeavesOutEmptyFieldAndLeftAlignment) {
  EXPECT_EQ(TColumn::CreateTyped(ctPath)->ToJSON().dump(), R"({"type":7,"width":150})");
  auto column = TColumn::CreateTyped(ctMetadata, "Artist");
  column->Align = 1;
  EXPECT_EQ(column->ToJSON().dump(), R"({"type":3,"field":"Artist","width":150,"align":"right"})");
}

TEST(ColumnListTest, StandardSets) {
  EXPECT_EQ(Types(*TColumnList::CreateDefaultColumns()), (std::vector<int>{5, 6, 7, 4}));
  auto full = TColumnList::CreateStandardColumns(false);
  EXPECT_EQ(Types(*full), (std::vector<int>{5, 6, 7, 8, 4, 14, 10, 11, 12, 13, 15, 9}));
  EXPECT_EQ((*full)[11].Align, 1);
  EXPECT_EQ((*full)[0].Align, 0);
  // Passing true leaves out types 14 and 9, extension and size, and keeps the order of the rest.
  EXPECT_EQ(Types(*TColumnList::CreateStandardColumns(true)), (std::vector<int>{5, 6, 7, 8, 4, 10, 11, 12, 13, 15}));
}

// The new path column, type 8, goes to the end of the list. Adding it when present and removing it
// when absent both change nothing.
TEST(ColumnListTest, NewPathColumnIsAddedOnceAndRemoved) {
  TColumnList list;
  list.Reset();
  list.AddNewPathColumn();
  list.AddNewPathColumn();
  EXPECT_EQ(Types(list), (std::vector<int>{5, 6, 7, 4, 8}));
  list.RemoveNewPathColumn();
  EXPECT_EQ(Types(list), (std::vector<int>{5, 6, 7, 4}));
  list.RemoveNewPathColumn();
  EXPECT_EQ(list.Count(), 4);
}

TEST(ColumnListTest, IndexOfColumnComparesTheFieldExactly) {
  TColumnList list;
  list.Add(TColumn::CreateTyped(ctFileName));
  list.Add(TColumn::CreateTyped(ctMetadata, "Artist"));
  list.Add(TColumn::CreateTyped(ctMetadata, "Album"));
  // An empty field matches a metadata column with whatever field, so the first one is found, at
  // index 1. A field that is given must match to the letter, case included.
  EXPECT_EQ(list.IndexOfColumn(ctMetadata, ""), 1);
  EXPECT_EQ(list.IndexOfColumn(ctMetadata, "Album"), 2);
  EXPECT_EQ(list.IndexOfColumn(ctMetadata, "artist"), -1);
  EXPECT_EQ(list.IndexOfColumn(ctPath), -1);
  EXPECT_EQ(list.FindColumn(ctMetadata, "Album"), &list[2]);
  EXPECT_EQ(list.FindColumn(ctSize), nullptr);
}

TEST(ColumnListTest, AssignCopiesAndIgnoresItself) {
  auto source = TColumnList::CreateStandardColumns(false);
  TColumnList list;
  list.Assign(*source);
  EXPECT_EQ(list.ToJSON(), source->ToJSON());
  (*source)[0].SetWidth(999);
  // The source column was set to 999 just before, so 150 here proves that the two lists share no
  // column objects.
  EXPECT_EQ(list[0].Width, 150);
  // Assigning a list to itself must be caught: clearing the target first would empty the source
  // along with it.
  list.Assign(list);
  EXPECT_EQ(list.Count(), 12);
}

TEST(ColumnListTest, JSONRoundTrip) {
  auto list = TColumnList::CreateStandardColumns(false);
  list->Add(TColumn::CreateTyped(ctMetadata, "Artist"));
  TColumnList loaded;
  const TJSONObject json = list->ToJSON();
  loaded.LoadFromJSON(&json);
  EXPECT_EQ(loaded.ToJSON(), json);
  // The standard set fills indexes 0 to 11, so the metadata column is at 12. Its caption is not
  // stored and has to be rebuilt from the field.
  EXPECT_EQ(loaded[12].Caption, "Artist");
}

// A null pointer means the member is missing and leaves the list alone; an empty array is a real
// value and empties it.
TEST(ColumnListTest, LoadFromNothingKeepsTheList) {
  TColumnList list;
  list.Reset();
  list.LoadFromJSON(nullptr);
  EXPECT_EQ(list.Count(), 4);
  const TJSONObject empty = TJSONObject::array();
  list.LoadFromJSON(&empty);
  EXPECT_EQ(list.Count(), 0);
}

TEST(ColumnListTest, ABadElementStopsTheLoadAndKeepsTheColumnsBeforeIt) {
  const TJSONObject json = TJSONObject::parse(R"([{"type": 5}, {"type": 99}, {"type": 7}])");
  TColumnList list;
  EXPECT_THROW(list.LoadFromJSON(&json), EArgumentException);
  EXPECT_EQ(Types(list), std::vector<int>{5});

  const TJSONObject notObject = TJSONObject::parse(R"([{"type": 5}, 3])");
  // An element that is no object raises a different exception type than an object with a bad
  // column type.
  EXPECT_THROW(list.LoadFromJSON(&notObject), EJSONError);
}

TEST(ColumnListTest, SkippingLeavesOutOnlyTheBadElements) {
  const TJSONObject json = TJSONObject::parse(R"([{"type": 5}, {"type": 99}, "x", {"type": 7}])");
  TColumnList list;
  std::vector<std::string> skipped;
  // With somewhere to put the messages the load runs to the end: the bad type and the text "x" are
  // dropped, and type 7 behind them still arrives.
  list.LoadFromJSON(&json, &skipped);
  EXPECT_EQ(Types(list), (std::vector<int>{5, 7}));
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_EQ(skipped[0], "Invalid column type: 99");
}

}  // namespace
}  // namespace zelv
