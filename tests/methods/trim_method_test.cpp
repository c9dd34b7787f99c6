/*
 * Checks the method that strips characters of a given set from the start, the end, both ends or
 * the whole of a name, or strips those outside the set when the match is inverted. One table
 * covers the text handling, one test covers the condition and the item status, and the rest cover
 * the settings in JSON and in the older form, which holds fewer of them. Apply works on NewName in
 * place, so the table makes a new item for each row.
 */
#include "methods/trim_method.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/utf8.h"
#include "items/ren_info.h"
#include "platform/exception.h"
#include "method_test_items.h"

namespace zelv {
namespace {

using test::MakeItem;

TEST(TrimTest, StripsTheSetWhereLocationSays) {
  const struct {
    const char* name;
    bool isFile;
    // A set of single characters and not a word to look for: "abc" strips "Abc" and "cBa" from
    // around the X.
    const char* characters;
    // At an end, stripping stops at the first character that stays, so "__a__" with tlStart keeps
    // its last two underscores. With tlAll the characters in between go too.
    uint8_t location;
    // A folder's name is worked on as a whole, even with atExtension. When an extension is
    // stripped to nothing, its dot remains: "a.ÄÄ" becomes "a.".
    uint8_t applyTo;
    // When true, "AbcXcBa" with the set "abc" loses just its last letter: the capital A stops the
    // start at once and the capital B stops the end.
    bool caseSensitive;
    // Turns the set into the characters to keep: with the digits, "a1b2c3" becomes "123"
    // throughout, but "1b2c3" at the ends, where the first digit on either side stops the
    // stripping.
    bool inverse;
    const char* expected;
  } cases[] = {
      {" my_file. .txt", true, " .,_-", tlStartAndEnd, atName, false, false, "my_file.txt"},
      {"__a__.txt", true, "_", tlStart, atName, false, false, "a__.txt"},
      {"__a__.txt", true, "_", tlEnd, atName, false, false, "__a.txt"},
      {"__a__.txt", true, "_", tlAll, atName, false, false, "a.txt"},
      {"__a__.txt", true, "_", tlStartAndEnd, atName, false, false, "a.txt"},
      {"AbcXcBa.jpg", true, "abc", tlStartAndEnd, atName, false, false, "X.jpg"},
      {"AbcXcBa.jpg", true, "abc", tlStartAndEnd, atName, true, false, "AbcXcB.jpg"},
      {"a1b2c3.jpg", true, "0123456789", tlAll, atName, false, true, "123.jpg"},
      {"a1b2c3.jpg", true, "0123456789", tlStartAndEnd, atName, false, true, "1b2c3.jpg"},
      // a work text made only of set characters becomes empty
      {"_-_.jpg", true, " .,_-", tlStartAndEnd, atName, false, false, ".jpg"},
      // characters outside ASCII are whole code points: é and è share their first byte
      {"éèxé.jpg", true, "é", tlStartAndEnd, atName, true, false, "èx.jpg"},
      {"éèxé.jpg", true, "é", tlAll, atName, true, false, "èx.jpg"},
      {"ÉèxéÈ.jpg", true, "éè", tlStart, atName, false, false, "xéÈ.jpg"},
      {"ÉèxéÈ.jpg", true, "éè", tlEnd, atName, false, false, "Éèx.jpg"},
      {"ÉèxéÈ.jpg", true, "éè", tlEnd, atName, true, false, "ÉèxéÈ.jpg"},
      {"【日本】.jpg", true, "【】", tlStartAndEnd, atName, false, false, "日本.jpg"},
      {"日本日.jpg", true, "日", tlAll, atName, false, false, "本.jpg"},
      {"日本日.jpg", true, "日", tlStart, atName, false, true, "日本日.jpg"},
      {"日本日.jpg", true, "本", tlStartAndEnd, atName, false, true, "本.jpg"},
      // a combining mark goes with the letter before it, or on its own when it is in the set
      {"cafe\u0301.jpg", true, "e", tlEnd, atName, false, false, "caf.jpg"},
      {"e\u0301cole.jpg", true, "e", tlStart, atName, false, false, "cole.jpg"},
      {"cafe\u0301e\u0301.jpg", true, "\u0301", tlAll, atName, false, false, "cafee.jpg"},
      {"cafe\u0301.jpg", true, "\u0301", tlStart, atName, false, false, "cafe\u0301.jpg"},
      {"e\u0301x.jpg", true, "abcdefghijklmnopqrstuvwxyz", tlAll, atName, false, true, "ex.jpg"},
      // extension, whole name, folders
      {"a.__jpg__", true, "_", tlStartAndEnd, atExtension, false, false, "a.jpg"},
      {"a.ÄÄ", true, "ä", tlAll, atExtension, false, false, "a."},
      {"README", true, "_", tlStartAndEnd, atExtension, false, false, "README"},
      {"-a.b-", true, "-", tlStartAndEnd, atNameAndExtension, false, false, "a.b"},
      {"__Fotos.2024__", false, "_", tlStartAndEnd, atName, false, false, "Fotos.2024"},
      {"__Fotos.2024__", false, "_", tlStartAndEnd, atExtension, false, false, "Fotos.2024"},
      // an unknown location strips nothing
      {"__a__.txt", true, "_", 7, atName, false, false, "__a__.txt"},
  };
  for (const auto& c : cases) {
    auto item = MakeItem(c.name, c.isFile);
    TBatchMethodTrim method;
    method.Characters = c.characters;
    method.Location = c.location;
    method.ApplyTo = c.applyTo;
    method.CaseSensitive = c.caseSensitive;
    method.InverseMatch = c.inverse;
    method.Apply({item.get()}, false);
    // The cast prints the location as a number; a uint8_t would be printed as a character.
    EXPECT_EQ(item->NewName, c.expected) << c.name << " / " << c.characters << " at " << int(c.location);
    // A strip by bytes could leave half a character behind, since é and è differ in their second
    // byte alone. The validity check catches this in each row.
    EXPECT_TRUE(IsValidUtf8(item->NewName)) << c.name << " / " << c.characters;
  }
}

// Items with an error status are trimmed as well and keep that status, unlike in the swap method,
// which passes them over. The condition does count: the last item alone stays untouched.
TEST(TrimTest, SetsNoStatusAndHonoursTheCondition) {
  std::vector<std::unique_ptr<TRenInfo>> owned;
  owned.push_back(MakeItem("_a_.jpg"));
  owned.push_back(MakeItem("_b_.jpg", true, stFileExists));
  owned.push_back(MakeItem("_c_.jpg", true, stInvalidRegex));
  owned.push_back(MakeItem("_skip_.jpg"));
  TBatchMethodTrim method;
  method.Condition->Field = cfName;
  method.Condition->SetMatch(cmContains);
  method.Condition->SetPattern("skip");
  // Turns the match round, so that items with "skip" in the name are the ones left out.
  method.Condition->NotMatching = true;
  method.Condition->SetActive(true);
  method.Apply({owned[0].get(), owned[1].get(), owned[2].get(), owned[3].get()}, false);
  EXPECT_EQ(owned[0]->NewName, "a.jpg");
  EXPECT_EQ(owned[1]->NewName, "b.jpg");
  EXPECT_EQ(owned[2]->NewName, "c.jpg");
  EXPECT_EQ(owned[3]->NewName, "_skip_.jpg");
  EXPECT_EQ(owned[0]->ErrorCode, stOK);
  EXPECT_EQ(owned[1]->ErrorCode, stFileExists);
  EXPECT_EQ(owned[2]->ErrorCode, stInvalidRegex);
  EXPECT_EQ(owned[3]->ErrorCode, stOK);
}

TEST(TrimSettingsTest, LocationKeywords) {
  EXPECT_EQ(TBatchMethodTrim::StrToLocation(""), tlStartAndEnd);
  EXPECT_EQ(TBatchMethodTrim::StrToLocation("START"), tlStart);
  EXPECT_EQ(TBatchMethodTrim::StrToLocation("End"), tlEnd);
  EXPECT_EQ(TBatchMethodTrim::StrToLocation("all"), tlAll);
  // Relies on the values running from 0 to tlAll without a gap. A location added after tlAll would
  // need this limit raised, and the check of 4 below changed.
  for (uint8_t value = 0; value <= tlAll; ++value)
    EXPECT_EQ(TBatchMethodTrim::StrToLocation(TBatchMethodTrim::LocationToStr(value)), value);
  try {
    TBatchMethodTrim::StrToLocation("Middle");
    FAIL();
  } catch (const Exception& e) {
    // The keyword is quoted in lower case, although it was given as "Middle".
    EXPECT_STREQ(e.what(), "Location not recognized (middle)");
  }
  try {
    TBatchMethodTrim::LocationToStr(4);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown Location (4)");
  }
}

TEST(TrimSettingsTest, JSONRoundTripAndDefaults) {
  TBatchMethodTrim method;
  method.Characters = "_ü";
  method.Location = tlEnd;
  method.ApplyTo = atExtension;
  method.CaseSensitive = true;
  method.InverseMatch = true;
  const TJSONObject saved = method.SaveToJSON();
  EXPECT_EQ(saved.dump(), R"({"methodname":"trim","active":true,"characters":"_ü","location":"end",)"
                          R"("applyto":"extension","casesensitive":true,"inversematch":true})");
  TBatchMethodTrim loaded;
  loaded.LoadFromJSON(saved);
  EXPECT_EQ(loaded.SaveToJSON(), saved);

  // The object still holds the values loaded above, so each default below shows a reset. The
  // string "1" does not count as true in JSON, whereas the older form does accept it.
  loaded.LoadFromJSON(TJSONObject::parse(R"({"methodname":"trim","characters":"","inversematch":"1"})"));
  EXPECT_EQ(loaded.Characters, " .,_-");
  EXPECT_EQ(loaded.Location, tlStartAndEnd);
  EXPECT_EQ(loaded.ApplyTo, atName);
  EXPECT_FALSE(loaded.CaseSensitive);
  EXPECT_FALSE(loaded.InverseMatch);
  // Values of the wrong type are treated as missing. The number 3 would be tlAll as a value, but a
  // location is read from its keyword alone.
  loaded.LoadFromJSON(TJSONObject::parse(R"({"characters":7,"location":3})"));
  EXPECT_EQ(loaded.Characters, " .,_-");
  EXPECT_EQ(loaded.Location, tlStartAndEnd);

  // A string that is no known keyword is an error and does not fall back to the default.
  EXPECT_THROW(loaded.LoadFromJSON(TJSONObject::parse(R"({"location":"both"})")), Exception);
}

TEST(TrimSettingsTest, OlderNameValueFormHoldsThreeSettings) {
  TBatchMethodTrim method;
  // This and InverseMatch are set to values other than their defaults, so the checks after the
  // load show that the older form leaves them alone, even with a location in the line.
  method.Location = tlAll;
  method.InverseMatch = true;
  // The first character of the set is a semicolon, written by its code 59 because a plain one
  // would end the setting.
  method.LoadFromParamLine("characters:\"$?$59$:$ä\";applyto:\"nameandextension\";casesensitive:\"1\";location:\"end\";");
  EXPECT_EQ(method.Characters, ";ä");
  EXPECT_EQ(method.ApplyTo, atNameAndExtension);
  EXPECT_TRUE(method.CaseSensitive);
  EXPECT_EQ(method.Location, tlAll);  // not part of the older form
  EXPECT_TRUE(method.InverseMatch);

  TStringList values;
  method.SaveToStrings(values);
  EXPECT_EQ(values, (TStringList{"characters=;ä", "applyto=nameandextension", "casesensitive=1"}));

  // Here "yes" does not count as true. The two settings missing from the list go back to their
  // defaults, so a load does not keep earlier values of the settings that this form holds.
  method.LoadFromStrings({"casesensitive=yes"});
  EXPECT_EQ(method.Characters, " .,_-");
  EXPECT_EQ(method.ApplyTo, atName);
  EXPECT_FALSE(method.CaseSensitive);
}

}  // namespace
}  // namespace zelv
