/*
 * Checks how name clashes inside a batch are settled, using item lists built in memory. The
 * fixture fills list_ with items, hands its settings to a manager, has that create a rule by row,
 * points the rule at list_ and calls Prepare. A test then calls Resolve or ResolveAmong with the
 * clashing item and its list position, and compares the resulting NewName and ErrorCode values.
 * The later tests need no list and check the manager itself: row order, lookup by id and the
 * settings passed on to a new rule.
 */
#include "batch/name_collision_rules.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "items/batch_list.h"
#include "items/ren_info.h"
#include "platform/exception.h"

namespace zelv {
namespace {

// Subtracting the start of Rules from the address of the found entry gives its row, so this works
// only while FindRuleInfoById returns a reference into Rules and not to a copy. An unknown id
// yields the row of "fail", so a mistyped id in a test runs that rule instead of stopping.
int32_t RowOf(const TNameCollisionRuleManager& manager, const std::string& id) {
  const TNameCollisionRuleInfo& info = manager.FindRuleInfoById(id);
  return static_cast<int32_t>(&info - manager.Rules.data());
}

// An item list as the runner leaves it before the clash checks: every item checked, status OK,
// its list position in Index and a new name in its old folder. Paths are never touched on disk.
class RuleTest : public testing::Test {
protected:
  // The list owns the item; the returned pointer is borrowed and must not be used after
  // list_.Clear().
  TRenInfo* Add(const std::string& path, const std::string& newName, bool isFile = true) {
    TRenInfo* item = list_.Add(std::make_unique<TRenInfo>(path, isFile));
    item->NewPath = item->Path;
    item->NewName = newName;
    item->ErrorCode = stOK;
    // Taken after the item was added, so the last position is Count() - 1. Tests pass the same
    // position to Resolve.
    item->Index = list_.Count() - 1;
    return item;
  }
  // count files in /d/ that the methods all named newName.
  std::vector<TRenInfo*> AddSame(int count, const std::string& newName) {
    std::vector<TRenInfo*> added;
    // The old name uses the running list count, so old names stay distinct across several calls:
    // two calls of two items give f0 to f3. After Clear the numbers begin at f0 again.
    for (int i = 0; i < count; ++i) added.push_back(Add("/d/f" + std::to_string(list_.Count()) + ".jpg", newName));
    return added;
  }

  // The settings have to be in the manager before CreateRule, which passes them to the new rule.
  // Items and StartValue are both in place before Prepare, which derives the counter from the
  // start value. The manager is gone when this returns, while the rule goes on pointing at list_.
  std::unique_ptr<TNameCollisionRule> Rule(const std::string& id, const std::string& startValue = "",
                                           const std::string& pattern = "") {
    TNameCollisionRuleManager manager;
    manager.Separator = "_";
    manager.StartValue = startValue;
    manager.Pattern = pattern;
    auto rule = manager.CreateRule(RowOf(manager, id));
    rule->Items = &list_;
    rule->Prepare();
    return rule;
  }

  static std::vector<std::string> Names(const std::vector<TRenInfo*>& items) {
    std::vector<std::string> names;
    for (const TRenInfo* item : items) names.push_back(item->NewName);
    return names;
  }
  static std::vector<int32_t> Codes(const std::vector<TRenInfo*>& items) {
    std::vector<int32_t> codes;
    for (const TRenInfo* item : items) codes.push_back(item->ErrorCode);
    return codes;
  }

  TBatchList list_;
};

using Strings = std::vector<std::string>;

// ---- Counting rules ----

TEST_F(RuleTest, AppendNumberCountsFromTheStartValueWithItsWidth) {
  struct Case {
    std::string startValue;
    int count;
    Strings expected;
  };
  // The width is the length of the start text, and it is a minimum: "7" has width 1 and still
  // grows to 10, while "09" has width 2, so 9 prints as 09. For "-5" the width is 2 as well, but a
  // printf precision counts digits without the sign, which gives -05 and then -04.
  const Case cases[] = {
      {"", 3, {"x_001.jpg", "x_002.jpg", "x_003.jpg"}},
      {"7", 4, {"x_7.jpg", "x_8.jpg", "x_9.jpg", "x_10.jpg"}},
      {"09", 3, {"x_09.jpg", "x_10.jpg", "x_11.jpg"}},
      {"abc", 2, {"x_001.jpg", "x_002.jpg"}},  // not a number: 1, as wide as the text
      {"-5", 2, {"x_-05.jpg", "x_-04.jpg"}},
      // The largest start value goes on past 32 bits instead of wrapping to a negative number.
      {"2147483647", 2, {"x_2147483647.jpg", "x_2147483648.jpg"}},
  };
  for (const Case& c : cases) {
    // Resolve gets position 0 below, which is right only when the new items start an empty list.
    list_.Clear();
    const auto items = AddSame(c.count, "x.jpg");
    auto rule = Rule("append_number", c.startValue);
    rule->Resolve(*items[0], 0);
    EXPECT_EQ(Names(items), c.expected) << "start value '" << c.startValue << "'";
    EXPECT_EQ(Codes(items), std::vector<int32_t>(items.size(), stCollisionRuleApplied)) << c.startValue;
  }
}

TEST_F(RuleTest, AppendNumberPrepareDerivesCounterDigitsAndFormat) {
  auto rule = Rule("append_number", "0042");
  // The cast to a reference throws std::bad_cast if the id ever creates another type, so the test
  // cannot go on with a wrong object.
  auto& number = dynamic_cast<TNameCollisionRuleAppendNumber&>(*rule);
  EXPECT_EQ(number.Counter, 42);
  EXPECT_EQ(number.Digits, 4);
  // The parts are base name, separator, number and extension. With four digits, 42 becomes 0042,
  // as in x_0042.jpg.
  EXPECT_EQ(number.NumberFormat, "%s%s%.4d%s");
  // A start value far longer than any file name does not make every name that long.
  auto longRule = Rule("append_number", std::string(100000, '0'));
  EXPECT_LE(dynamic_cast<TNameCollisionRuleAppendNumber&>(*longRule).Digits, 255);
}

TEST_F(RuleTest, TheCountRestartsInEveryResolve) {
  const auto first = AddSame(2, "x.jpg");
  const auto second = AddSame(2, "y.jpg");
  auto rule = Rule("append_number");
  rule->Resolve(*first[0], 0);
  // The same rule object is used again; the second group starts at position 2 behind the first two
  // items. A counter kept from the first call would give y_003.jpg here.
  rule->Resolve(*second[0], 2);
  EXPECT_EQ(Names(first), (Strings{"x_001.jpg", "x_002.jpg"}));
  EXPECT_EQ(Names(second), (Strings{"y_001.jpg", "y_002.jpg"}));
}

TEST_F(RuleTest, AppendCharacterCountsInLetters) {
  struct Case {
    std::string startValue;
    Strings expected;
  };
  // Letters count like A=1 to Z=26 with no zero digit, so z (26) is followed by aa (27), and AZ
  // (1*26+26=52) by BA (53) and BB (54). The case of the start value carries over to the letters
  // that follow.
  const Case cases[] = {
      {"", {"x_A.jpg", "x_B.jpg", "x_C.jpg"}},
      {"b", {"x_b.jpg", "x_c.jpg", "x_d.jpg"}},
      {"y", {"x_y.jpg", "x_z.jpg", "x_aa.jpg"}},
      {"AZ", {"x_AZ.jpg", "x_BA.jpg", "x_BB.jpg"}},
  };
  for (const Case& c : cases) {
    list_.Clear();
    const auto items = AddSame(3, "x.jpg");
    Rule("append_character", c.startValue)->Resolve(*items[0], 0);
    EXPECT_EQ(Names(items), c.expected) << "start value '" << c.startValue << "'";
  }
}

TEST_F(RuleTest, AppendCharacterWithAHugeStartValueEnds) {
  const auto items = AddSame(2, "x.jpg");
  // Forty letters exceed even 64 bits. The start value is clamped to the largest 32-bit number,
  // and the second item must still get a different name, so the count has to go on beyond that
  // limit.
  auto rule = Rule("append_character", std::string(40, 'Z'));
  EXPECT_EQ(dynamic_cast<TNameCollisionRuleAppendCharacter&>(*rule).Counter, std::numeric_limits<int32_t>::max());
  rule->Resolve(*items[0], 0);
  EXPECT_EQ(items[0]->NewName, "x_" + NumberToLetters(std::numeric_limits<int32_t>::max(), false) + ".jpg");
  EXPECT_NE(items[0]->NewName, items[1]->NewName);
}

TEST(LettersToNumber, ReadsBijectiveBase26AndSaturates) {
  // Characters that are not letters are skipped: "a-b" reads as AB, 1*26+2=28, and "12" has no
  // letter left and gives 0. Thirty Z would pass the 64-bit range, so the result stops at its
  // maximum instead of wrapping.
  const std::pair<std::string, int64_t> cases[] = {
      {"A", 1}, {"Z", 26}, {"AA", 27}, {"b", 2}, {"a-b", 28}, {"", 0}, {"12", 0},
      {std::string(30, 'Z'), std::numeric_limits<int64_t>::max()},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(LettersToNumber(text), number) << text;
}

// The second item has no sub-second value: it still gets the separator and the applied status. The
// suffix comes from the item and not from a counter, so two items with equal values would end up
// with equal names.
TEST_F(RuleTest, AppendImgSubsecAppendsEachItemsOwnSubSecond) {
  const auto items = AddSame(3, "x.jpg");
  items[0]->MediaDateSubSec = "12";
  items[2]->MediaDateSubSec = "345";
  Rule("append_imgsubsec")->Resolve(*items[0], 0);
  EXPECT_EQ(Names(items), (Strings{"x_12.jpg", "x_.jpg", "x_345.jpg"}));
  EXPECT_EQ(Codes(items), std::vector<int32_t>(3, stCollisionRuleApplied));
}

// ---- Which items a walk changes ----

TEST_F(RuleTest, TheWalkChangesOnlyLaterCheckedItemsWithoutErrors) {
  const auto items = AddSame(6, "x.jpg");
  items[2]->Checked = false;
  items[3]->ErrorCode = stFileExists;  // an error stays an error
  items[4]->ErrorCode = stFilePair;    // a success with a note is still OK
  // The walk starts at position 1, so the item before it keeps its name although it is the same.
  // Skipped items use up no number: the item at position 4 gets 002, not 004.
  Rule("append_number")->Resolve(*items[1], 1);
  EXPECT_EQ(Names(items), (Strings{"x.jpg", "x_001.jpg", "x.jpg", "x.jpg", "x_002.jpg", "x_003.jpg"}));
  EXPECT_EQ(Codes(items), (std::vector<int32_t>{stOK, stCollisionRuleApplied, stOK, stFileExists,
                                                stCollisionRuleApplied, stCollisionRuleApplied}));
}

TEST_F(RuleTest, SamePathIgnoresCaseOfAToZOnlyAndComparesTheFolder) {
  TRenInfo* clash = Add("/d/a.jpg", "Photo.JPG");
  TRenInfo* upper = Add("/d/b.jpg", "PHOTO.jpg");
  TRenInfo* umlaut = Add("/d/c.jpg", "PHOTO.jpg");
  TRenInfo* otherFolder = Add("/e/d.jpg", "photo.jpg");
  TRenInfo* movedHere = Add("/e/e.jpg", "photo.jpg");
  // The comparison uses the new folder, not the one the file comes from, so this item now competes
  // with those in /d/.
  movedHere->NewPath = "/d/";
  // Only ASCII letters fold: Ä and ä are two names here.
  clash->NewName = "Ä.jpg";
  upper->NewName = "ä.JPG";
  umlaut->NewName = "Ä.JPG";
  movedHere->NewName = "Ä.jpg";
  // The clashing item is renamed first, yet later items are still matched against its former name
  // Ä.jpg. The path to compare must therefore be fixed before the first rename. A match keeps its
  // own spelling of the extension, as in Ä_002.JPG.
  Rule("append_number")->Resolve(*clash, 0);
  EXPECT_EQ(clash->NewName, "Ä_001.jpg");
  EXPECT_EQ(upper->NewName, "ä.JPG");
  EXPECT_EQ(umlaut->NewName, "Ä_002.JPG");
  EXPECT_EQ(otherFolder->NewName, "photo.jpg");
  EXPECT_EQ(movedHere->NewName, "Ä_003.jpg");
}

TEST_F(RuleTest, TheExtensionIsTheLastDotButNotALeadingOne) {
  // A dot begins an extension only if something other than dots stands before it. In "..x" the
  // last dot follows just another dot, so the suffix goes to the end, while ".a.b.c" splits before
  // ".c". A final dot counts as the extension and stays last.
  const std::pair<std::string, std::string> cases[] = {
      {"archive.tar.gz", "archive.tar_001.gz"},
      {".profile", ".profile_001"},
      {"noext", "noext_001"},
      {"trailing.", "trailing_001."},
      {"..x", "..x_001"},
      {".hidden file", ".hidden file_001"},
      {".a.b.c", ".a.b_001.c"},
  };
  for (const auto& [name, expected] : cases) {
    list_.Clear();
    TRenInfo* item = Add("/d/a.jpg", name);
    Rule("append_number")->Resolve(*item, 0);
    EXPECT_EQ(item->NewName, expected) << name;
  }
}

TEST_F(RuleTest, ResolveAmongLooksOnlyAtTheCandidates) {
  const auto items = AddSame(5, "x.jpg");
  // The runner hands over one clash group; an item outside it is not looked at, and a group
  // member before the clashing item is left alone.
  const std::vector<TRenInfo*> group = {items[0], items[2], items[4]};
  // The position is the one in the whole list, 2, although the item is second in the group.
  Rule("append_number")->ResolveAmong(*items[2], 2, group);
  EXPECT_EQ(Names(items), (Strings{"x.jpg", "x.jpg", "x_001.jpg", "x.jpg", "x_002.jpg"}));
}

TEST_F(RuleTest, ResolveAmongWithoutTheClashingItemWalksTheLaterPositions) {
  const auto items = AddSame(4, "x.jpg");
  // The clashing item is renamed first even though the candidates lack it; items[0] stands before
  // position 1 and keeps its name.
  Rule("append_number")->ResolveAmong(*items[1], 1, {items[0], items[2], items[3]});
  EXPECT_EQ(Names(items), (Strings{"x.jpg", "x_001.jpg", "x_002.jpg", "x_003.jpg"}));
}

// ---- Ignore and fail ----

TEST_F(RuleTest, IgnoreGivesTheLaterItemsTheirOldNamesBack) {
  const auto items = AddSame(3, "x.jpg");
  items[2]->NewPath = "/elsewhere/";
  items[2]->NewName = "x.jpg";
  items[1]->NewPath = "/d/";
  // Unlike the counting rules, this one begins after the clashing item, which keeps the disputed
  // name. The expected f1.jpg is the old name that AddSame gave to the item at position 1.
  Rule("ignore")->Resolve(*items[0], 0);
  EXPECT_EQ(items[0]->NewName, "x.jpg");
  EXPECT_EQ(items[0]->ErrorCode, stOK);  // the clash itself stays for the runner to report
  EXPECT_EQ(items[1]->NewName, "f1.jpg");
  EXPECT_EQ(items[1]->NewPath, "/d/");
  EXPECT_EQ(items[1]->ErrorCode, stIgnoreOnDuplication);
  EXPECT_EQ(items[2]->NewName, "x.jpg");  // another folder: no clash
  EXPECT_EQ(items[2]->ErrorCode, stOK);
}

TEST_F(RuleTest, IgnoreRestoresAFoldersWholeName) {
  TRenInfo* first = Add("/d/One", "Album", false);
  // A folder has no extension, so ".Photos" belongs to the name. Restoring it as a file name split
  // at the dot could lose or double that part.
  TRenInfo* second = Add("/d/My.Photos", "Album", false);
  Rule("ignore")->Resolve(*first, 0);
  EXPECT_EQ(second->NewName, "My.Photos");
  EXPECT_EQ(second->ErrorCode, stIgnoreOnDuplication);
}

// The statuses stay stOK too: this rule does not mark the clash as an error itself, so a caller
// cannot read it from ErrorCode after Resolve.
TEST_F(RuleTest, FailChangesNothing) {
  const auto items = AddSame(2, "x.jpg");
  Rule("fail")->Resolve(*items[0], 0);
  EXPECT_EQ(Names(items), (Strings{"x.jpg", "x.jpg"}));
  EXPECT_EQ(Codes(items), (std::vector<int32_t>{stOK, stOK}));
}

// ---- Pattern rules ----

TEST_F(RuleTest, PatternRulesChangeOnlyTheClashingItem) {
  struct Case {
    std::string id, pattern, expected;
    int32_t code;
  };
  // <Name> stands for the old base name, photo, and not for the pending one, edited. "newname"
  // replaces the base name, while "append_pattern" adds the separator and the expanded text behind
  // it; both keep .jpg.
  const Case cases[] = {
      {"newname", "<Name>_copy", "photo_copy.jpg", stCollisionRuleApplied},
      {"append_pattern", "copy", "edited_copy.jpg", stCollisionRuleApplied},
      {"append_pattern", "<Name>", "edited_photo.jpg", stCollisionRuleApplied},
      {"append_pattern", "<Name", "edited.jpg", stOK},  // unbalanced: nothing changes
      {"newname", "Name>", "edited.jpg", stOK},
  };
  for (const Case& c : cases) {
    list_.Clear();
    TRenInfo* item = Add("/d/photo.jpg", "edited.jpg");
    // Has the same new name in the same folder, so a counting rule would rename it as well. Here
    // one Resolve settles a single item.
    TRenInfo* later = Add("/d/other.jpg", "edited.jpg");
    Rule(c.id, "", c.pattern)->Resolve(*item, 0);
    EXPECT_EQ(item->NewName, c.expected) << c.id << " " << c.pattern;
    EXPECT_EQ(item->ErrorCode, c.code) << c.id << " " << c.pattern;
    EXPECT_EQ(later->NewName, "edited.jpg");
    EXPECT_EQ(later->ErrorCode, stOK);
  }
}

TEST_F(RuleTest, PatternRulesLeaveAnItemWithAnErrorAlone) {
  for (const char* id : {"newname", "append_pattern"}) {
    list_.Clear();
    TRenInfo* item = Add("/d/photo.jpg", "edited.jpg");
    // With status stOK the pattern "copy" would change the name under both rules, so an unchanged
    // name shows that the status was looked at.
    item->ErrorCode = stInvalidTag;
    Rule(id, "", "copy")->Resolve(*item, 0);
    EXPECT_EQ(item->NewName, "edited.jpg") << id;
    EXPECT_EQ(item->ErrorCode, stInvalidTag) << id;
  }
}

// ---- Manager ----

TEST(NameCollisionRuleManager, RowsInTableOrder) {
  TNameCollisionRuleManager manager;
  const Strings ids = {"fail", "ignore", "append_number", "append_character", "append_imgsubsec", "append_pattern",
                       "newname"};
  ASSERT_EQ(manager.Rules.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(manager.Rules[i].Id, ids[i]);
    // Rows count from 0 but rule numbers from 1, so the two must not be mixed when calling
    // CreateRule.
    EXPECT_EQ(manager.Rules[i].Number, static_cast<int32_t>(i) + 1);
    auto rule = manager.CreateRule(static_cast<int32_t>(i));
    EXPECT_EQ(rule->Id, ids[i]);
    EXPECT_EQ(rule->GetRuleNumber(), static_cast<int32_t>(i) + 1);
    EXPECT_EQ(manager.IndexOfRule(rule.get()), static_cast<int32_t>(i));
    // Compares addresses: the lookup has to return the entry inside Rules itself, not an equal
    // copy.
    EXPECT_EQ(&manager.FindRuleInfoByRule(rule.get()), &manager.Rules[i]);
  }
  EXPECT_EQ(manager.GetCaptions(), (Strings{"Fail", "Ignore", "Append number", "Append character",
                                            "Append image sub second", "Append pattern", "New name"}));
  // 7 is the number of the last rule but one past its row, 6, so a number passed as a row is
  // refused here instead of reading beyond the table.
  EXPECT_THROW(manager.CreateRule(7), EArgumentException);
  EXPECT_THROW(manager.GetRuleInfo(-1), EArgumentException);
}

TEST(NameCollisionRuleManager, FindsIdsIgnoringCaseAndFallsBackToFail) {
  // A lookup that finds nothing does not throw; it answers with row 0. A caller cannot tell an
  // unknown id or a null rule from a real "fail" by the result.
  TNameCollisionRuleManager manager;
  EXPECT_EQ(manager.FindRuleInfoById("APPEND_NUMBER").Id, "append_number");
  EXPECT_EQ(manager.FindRuleInfoById("teleport").Id, "fail");
  EXPECT_EQ(manager.FindRuleInfoById("").Id, "fail");
  EXPECT_EQ(manager.IndexOfRule(nullptr), 0);
  EXPECT_EQ(manager.FindRuleInfoByRule(nullptr).Id, "fail");
}

TEST(NameCollisionRuleManager, RulesGetTheManagersSettings) {
  TNameCollisionRuleManager manager;
  // A fresh manager has no separator; the rule's own constructor default is replaced.
  EXPECT_EQ(TNameCollisionRuleFail().Separator, "_");
  EXPECT_EQ(manager.CreateRule(2)->Separator, "");
  manager.Separator = "-";
  manager.Pattern = "<Name>";
  manager.StartValue = "5";
  // Row 2 is "append_number". The rule is created after the settings were changed, the same order
  // the fixture's Rule relies on.
  auto rule = manager.CreateRule(2);
  EXPECT_EQ(rule->Separator, "-");
  EXPECT_EQ(rule->Pattern, "<Name>");
  EXPECT_EQ(rule->StartValue, "5");
}

}  // namespace
}  // namespace zelv
