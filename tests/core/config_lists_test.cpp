/*
 * Checks the smaller structures kept in the settings: window placements, method defaults, plain
 * string lists and favourite folders. The loaders share a pattern: they take a pointer to the JSON
 * value, replace the old content, and either raise on a bad element or, when given a list for
 * messages, skip it and record one message for it. They differ on a null pointer, which leaves
 * placements and method defaults untouched but empties a string list. The save side is compared
 * with JSON literals.
 */
#include "core/config_lists.h"

#include <gtest/gtest.h>

#include "platform/exception.h"

namespace zelv {
namespace {

TJSONObject J(const char* text) { return TJSONObject::parse(text); }

// A width or height is stored from 100 upwards, so 99 disappears and 100 stays. One monitor and a
// window that is not maximized are the defaults and are left out, while left and top are written
// even at -1.
TEST(WindowSizeTest, SaveLeavesOutWhatIsNotWorthStoring) {
  struct Case { int width, height, monitors; bool maximized; const char* json; } cases[] = {
      {-1, -1, 1, false, R"({"left":-1,"top":-1})"},
      {99, 99, 1, false, R"({"left":10,"top":20})"},
      {100, 100, 2, true, R"({"width":100,"height":100,"left":10,"top":20,"monitors":2,"maximized":true})"},
  };
  for (const auto& c : cases) {
    TWindowSize size;
    size.Width = c.width;
    size.Height = c.height;
    size.Monitors = c.monitors;
    size.Maximized = c.maximized;
    // The first case leaves left and top at their defaults, which is where its two -1 values come
    // from.
    if (c.width != -1) {
      size.Left = 10;
      size.Top = 20;
    }
    EXPECT_EQ(size.SaveToJSON().dump(), c.json);
  }
}

TEST(WindowSizeTest, LoadKeepsDefaultsForMissingOrMistypedMembers) {
  TWindowSize size;
  size.LoadFromJSON(J(R"({"left": 5, "top": 6})"));
  EXPECT_EQ(size.Width, -1);
  EXPECT_EQ(size.Height, -1);
  EXPECT_EQ(size.Left, 5);
  EXPECT_EQ(size.Top, 6);
  EXPECT_EQ(size.Monitors, 1);
  EXPECT_FALSE(size.Maximized);

  // Loads into the same object again, so the values from the first load are what a refused member
  // falls back on. Text, a fraction, a number beyond 32 bits and a 1 in place of true are refused,
  // each on its own: left stays 5 while monitors still becomes 3.
  size.LoadFromJSON(J(R"({"width": "800", "height": 600.5, "left": 99999999999, "maximized": 1, "monitors": 3})"));
  EXPECT_EQ(size.Width, -1);
  EXPECT_EQ(size.Height, -1);
  EXPECT_EQ(size.Left, 5);
  EXPECT_FALSE(size.Maximized);
  EXPECT_EQ(size.Monitors, 3);
}

// Loading replaces the whole set, so "old" has gone after the second load. An empty object is a
// valid placement and is saved again with left and top at -1.
TEST(WindowSizeListTest, LoadReplacesTheListAndRefusesNonObjects) {
  TWindowSizeList list;
  list.GetOrAdd("old").Width = 500;
  list.LoadFromJSON(nullptr);
  EXPECT_EQ(list.Count(), 1u);

  const TJSONObject json = J(R"({"main": {"width": 800, "left": 1, "top": 2}, "about": {}})");
  list.LoadFromJSON(&json);
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Find("old"), nullptr);
  EXPECT_EQ(list.Find("main")->Width, 800);
  EXPECT_EQ(list.SaveToJSON(), J(R"({"about": {"left": -1, "top": -1}, "main": {"width": 800, "left": 1, "top": 2}})"));

  const TJSONObject bad = J(R"({"a": {"left": 1}, "b": 5, "c": {"left": 3}})");
  EXPECT_THROW(list.LoadFromJSON(&bad), EJSONError);
  std::vector<std::string> skipped;
  // The list given for messages turns the same input from an error into a partial load: "a" and
  // "c" come in, "b" costs one message.
  list.LoadFromJSON(&bad, &skipped);
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Find("b"), nullptr);
  EXPECT_EQ(skipped.size(), 1u);
}

TEST(WindowSizeListTest, GetOrAddAddsDefaultsOnce) {
  TWindowSizeList list;
  TWindowSize& first = list.GetOrAdd("form");
  first.Width = 300;
  // The address must be the same, because callers change the stored entry through the returned
  // reference.
  EXPECT_EQ(&list.GetOrAdd("form"), &first);
  EXPECT_EQ(list.GetOrAdd("Form").Width, -1);  // names are compared exactly
}

TEST(MethodDefaultsTest, SetDropsPerListMembers) {
  TMethodDefaults defaults;
  // The members active, description and condition belong to one use of a method in a list, so Set
  // strips them before storing. A later Set under the same name replaces the stored object instead
  // of merging into it.
  defaults.Set("replace", J(R"({"active": true, "description": "d", "condition": {}, "mask": "*.jpg"})"));
  EXPECT_EQ(*defaults.Find("replace"), J(R"({"mask": "*.jpg"})"));
  defaults.Set("replace", J(R"({"mask": "*.png"})"));
  EXPECT_EQ((*defaults.Find("replace"))["mask"], "*.png");
  EXPECT_EQ(defaults.Find("trim"), nullptr);
  // Defaults have to be a JSON object; an array is refused with an argument error, where the
  // loader below raises a JSON error.
  EXPECT_THROW(defaults.Set("trim", J("[1]")), EArgumentException);
}

TEST(MethodDefaultsTest, LoadCopiesObjectsAndRefusesOthers) {
  TMethodDefaults defaults;
  defaults.Set("old", J("{}"));
  defaults.LoadFromJSON(nullptr);
  EXPECT_EQ(defaults.Count(), 1u);

  const TJSONObject json = J(R"({"newname": {"text": "x"}, "add": {"pos": 1}})");
  defaults.LoadFromJSON(&json);
  EXPECT_EQ(defaults.SaveToJSON(), J(R"({"add": {"pos": 1}, "newname": {"text": "x"}})"));

  const TJSONObject bad = J(R"({"a": {}, "b": [1]})");
  EXPECT_THROW(defaults.LoadFromJSON(&bad), EJSONError);
  std::vector<std::string> skipped;
  defaults.LoadFromJSON(&bad, &skipped);
  EXPECT_EQ(defaults.Count(), 1u);
  EXPECT_EQ(skipped.size(), 1u);
}

TEST(StringListTest, LoadTakesTextFormsAndRefusesContainers) {
  std::vector<std::string> list = {"old"};
  // Numbers and booleans are turned into their text, 5 into "5" and 1.5 into "1.5". Order and
  // duplicates are kept, and saving writes the elements as strings from then on.
  const TJSONObject json = J(R"(["a", 5, true, "a", 1.5])");
  LoadStringList(&json, list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "5", "true", "a", "1.5"}));
  EXPECT_EQ(StringListToJSON(list), J(R"(["a", "5", "true", "a", "1.5"])"));

  LoadStringList(nullptr, list);
  EXPECT_TRUE(list.empty());

  // Null has no text form here and is refused like the object, which makes two messages for the
  // two elements dropped.
  const TJSONObject bad = J(R"(["a", {"x": 1}, "b", null])");
  EXPECT_THROW(LoadStringList(&bad, list), EJSONError);
  std::vector<std::string> skipped;
  LoadStringList(&bad, list, &skipped);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(skipped.size(), 2u);
}

TEST(FavFoldersTest, RoundTripAndElementsWithoutBothMembers) {
  std::vector<TFavFolder> list;
  // The order of the two members does not matter on reading; saving puts the name first. The raw
  // literal holds a JSON escape, so the loaded name contains a real tab.
  const TJSONObject json = J(R"([{"name": "Photos", "value": "/home/u/Photos"}, {"value": "/tmp", "name": "Tab\tName"}])");
  LoadFavFolders(&json, list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1], (TFavFolder{"Tab\tName", "/tmp"}));
  EXPECT_EQ(FavFoldersToJSON(list),
            J(R"([{"name": "Photos", "value": "/home/u/Photos"}, {"name": "Tab\tName", "value": "/tmp"}])"));

  // The four inputs lack the value, lack the name, are no object, and have a value that is no
  // text; both members must be there as text.
  for (const char* bad : {R"([{"name": "a"}])", R"([{"value": "/a"}])", R"(["x"])", R"([{"name": "a", "value": {}}])"}) {
    const TJSONObject b = J(bad);
    EXPECT_THROW(LoadFavFolders(&b, list), EJSONError) << bad;
  }
  const TJSONObject mixed = J(R"([{"name": "a", "value": "/a"}, {"name": "b"}, {"name": "c", "value": "/c"}])");
  std::vector<std::string> skipped;
  LoadFavFolders(&mixed, list, &skipped);
  EXPECT_EQ(list, (std::vector<TFavFolder>{{"a", "/a"}, {"c", "/c"}}));
  EXPECT_EQ(skipped.size(), 1u);
}

}  // namespace
}  // namespace zelv
