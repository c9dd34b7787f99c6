/*
 * Checks how TBatchMethodRenumber swaps a number inside each new name, and how its settings are
 * stored. Absolute mode writes NewNumber + index * Skip, so results depend on the order of the
 * list; relative mode reads the old digits and adds NumberDifference, so it can fail on digits
 * that absolute mode ignores. The fixture owns the items: a test fills them, sets the method's
 * fields, calls Apply on List() and reads NewName back.
 */
#include "methods/renumber_method.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "items/ren_info.h"
#include "platform/exception.h"

namespace zelv {
namespace {

class RenumberTest : public testing::Test {
protected:
  // Destroys the previous items, which leaves pointers from an earlier List() dangling; callers
  // therefore fetch a new list for each Apply.
  void MakeItems(const std::vector<std::string>& names, bool isFile = true) {
    items_.clear();
    for (const std::string& name : names) {
      items_.push_back(std::make_unique<TRenInfo>("/tmp/x/" + name, isFile));
      items_.back()->NewName = name;
      items_.back()->SetError(stOK);
    }
  }
  // count copies of one name.
  void MakeCopies(const std::string& name, size_t count) { MakeItems(std::vector<std::string>(count, name)); }
  TRenInfoList List() const {
    TRenInfoList list;
    for (const auto& item : items_) list.push_back(item.get());
    return list;
  }
  std::string NewNames() const {
    std::string out;
    for (const auto& item : items_) out += (out.empty() ? "" : "|") + item->NewName;
    return out;
  }
  const std::string& Name(size_t i) const { return items_[i]->NewName; }

  std::vector<std::unique_ptr<TRenInfo>> items_;
};

struct TRenumberRow {
  const char* Name;
  const char* Expected;
  uint8_t Change = rcAbsolute;
  int32_t Number = 1;  // NewNumber (absolute) or NumberDifference (relative)
  // Counts runs of digits within the selected part, starting at 1: in "a1b2c3" position 2 is the
  // 2, while 0 and 4 hit nothing and leave the name alone.
  int32_t Position = 1;
  // Automatic padding in relative mode keeps the old number's width, so 007 + 10 gives 017 and 7 +
  // 10 gives 17. zpNo drops the zeros, and zpManual pads to Length digits.
  uint8_t ZeroPad = zpAuto;
  int32_t Length = 3;
  // Decides whether a minus before the digits belongs to the number: "a-5" plus 1 gives "a-4" with
  // it and "a-6" without, where the hyphen is plain text. The sign does not count towards the
  // width, as -3 padded to 4 gives "-0003".
  bool Negative = false;
  uint8_t ApplyTo = atName;
};

TEST_F(RenumberTest, OneItemTable) {
  const TRenumberRow rows[] = {
      {"IMG_0042.jpg", "IMG_1.jpg"},  // one item: the sequence is 1 wide
      {"file007.txt", "file017.txt", rcRelative, 10},
      {"file7.txt", "file17.txt", rcRelative, 10},
      {"file007.txt", "file17.txt", rcRelative, 10, 1, zpNo},
      {"file007.txt", "file00017.txt", rcRelative, 10, 1, zpManual, 5},
      {"a7b.txt", "a00007b.txt", rcAbsolute, 7, 1, zpManual, 5},
      {"a7b.txt", "a7b.txt", rcAbsolute, 7, 1, zpManual, 0},
      {"a7b.txt", "a0b.txt", rcAbsolute, 0, 1, zpManual, 0},  // never an empty number
      {"a-5.txt", "a-4.txt", rcRelative, 1, 1, zpAuto, 3, true},
      {"a-5.txt", "a-6.txt", rcRelative, 1},
      {"a-005.txt", "a-004.txt", rcRelative, 1, 1, zpAuto, 3, true},
      {"a-5.txt", "a3.txt", rcRelative, 8, 1, zpAuto, 3, true},
      {"a5.txt", "a-0003.txt", rcRelative, -8, 1, zpManual, 4, true},
      {"a1b2c3.txt", "a1b9c3.txt", rcAbsolute, 9, 2},
      {"a1b2c3.txt", "a1b2c3.txt", rcAbsolute, 9, 4},
      {"a1b2c3.txt", "a1b2c3.txt", rcAbsolute, 9, 0},
      {"no digits.txt", "no digits.txt"},
      {"photo.jpg2", "photo.jpg5", rcAbsolute, 5, 1, zpAuto, 3, false, atExtension},
      {"photo2.jpg", "photo2.jpg", rcAbsolute, 5, 1, zpAuto, 3, false, atExtension},
      {"v2 photo.jpg2", "v5 photo.jpg2", rcAbsolute, 5, 1, zpAuto, 3, false, atNameAndExtension},
      {"Ärger_٣_3.txt", "Ärger_٣_4.txt", rcRelative, 1},  // other scripts' digits are no number here
      {"日本07.txt", "日本08.txt", rcRelative, 1},
  };
  for (const TRenumberRow& row : rows) {
    MakeItems({row.Name});
    TBatchMethodRenumber method;
    method.Change = row.Change;
    method.NewNumber = row.Number;
    // Both fields get the same value, as Change decides which of them is used.
    method.NumberDifference = row.Number;
    method.NumberPosition = row.Position;
    method.ZeroPad = row.ZeroPad;
    method.NumberLength = row.Length;
    method.NegativeNumbers = row.Negative;
    method.ApplyTo = row.ApplyTo;
    method.Apply(List(), false);
    EXPECT_EQ(NewNames(), row.Expected) << row.Name;
    EXPECT_EQ(items_[0]->ErrorCode, stOK) << row.Name;
  }
}

// The last value is NewNumber + (Count - 1) * Skip: 11 items from 1 in steps of 10 end at 1 + 10 *
// 10 = 101, so the first is already written as 001. Counting down from 100 to 51, the first value
// sets the width and the last becomes "051".
TEST_F(RenumberTest, AutomaticWidthIsThatOfTheWidestNumberOfTheSequence) {
  const struct {
    size_t Count;
    int32_t NewNumber;
    int32_t Skip;
    const char* First;
    const char* Last;
  } rows[] = {
      {250, 1, 1, "IMG_001", "IMG_250"},
      {11, 1, 10, "IMG_001", "IMG_101"},    // not the digits of count - skip + first (2)
      {50, 100, -1, "IMG_100", "IMG_051"},  // counting down: the first number is the widest
      {3, -5, 5, "IMG_-5", "IMG_5"},
      {5, 7, 0, "IMG_7", "IMG_7"},
  };
  for (const auto& row : rows) {
    MakeCopies("IMG_0042.jpg", row.Count);
    TBatchMethodRenumber method;
    method.NewNumber = row.NewNumber;
    method.Skip = row.Skip;
    method.Apply(List(), false);
    EXPECT_EQ(Name(0), std::string(row.First) + ".jpg") << row.Count << " from " << row.NewNumber;
    EXPECT_EQ(Name(row.Count - 1), std::string(row.Last) + ".jpg") << row.Count << " from " << row.NewNumber;
  }
}

// "b1.png" fails the condition and keeps its name but still uses up index 1 and its value 15, so
// the third item gets 10 + 2 * 5 = 20 and the folder 25.
TEST_F(RenumberTest, PositionsCountEveryItemAlsoThoseFailingTheCondition) {
  MakeItems({"a1.jpg", "b1.png", "c1.jpg", "Fotos 1"});
  // MakeItems gives one isFile value to the whole list, so the folder is put in afterwards, before
  // List() takes its pointer.
  items_[3] = std::make_unique<TRenInfo>("/tmp/x/Fotos 1.jpg", false);
  items_[3]->NewName = "Fotos 1.jpg";
  TBatchMethodRenumber method;
  method.NewNumber = 10;
  method.Skip = 5;
  method.Condition->Field = cfNewExt;
  method.Condition->SetMatch(cmEquals);
  method.Condition->SetPattern("png");
  method.Condition->NotMatching = true;
  method.Condition->SetActive(true);
  method.Apply(List(), false);
  // A folder is renumbered as a whole name, its "extension" included.
  EXPECT_EQ(NewNames(), "a10.jpg|b1.png|c20.jpg|Fotos 25.jpg");
}

// The first name has too many digits for a 64-bit integer; the second holds the largest signed
// 64-bit value, which leaves no room for adding 1. Either way the exception leaves Apply instead
// of becoming a status on the item.
TEST_F(RenumberTest, ANumberTooLongForRelativeModeEndsTheBatch) {
  for (const char* name : {"n99999999999999999999.txt", "n9223372036854775807.txt"}) {
    MakeItems({"a1.txt", name});
    TBatchMethodRenumber method;
    method.Change = rcRelative;
    method.NumberDifference = 1;
    try {
      method.Apply(List(), false);
      // Unlike FAIL(), this does not return from the test, so the second name is still tried.
      ADD_FAILURE() << name;
    } catch (const EConvertError& e) {
      EXPECT_NE(std::string(e.what()).find("is not a valid integer value"), std::string::npos) << e.what();
    }
  }
  // Absolute mode never reads the old number.
  MakeItems({"n99999999999999999999.txt"});
  TBatchMethodRenumber method;
  method.Apply(List(), false);
  EXPECT_EQ(NewNames(), "n1.txt");
}

// ---- Settings ----

TEST(RenumberSettingsTest, JSONRoundTripInKeyOrder) {
  TBatchMethodRenumber method;
  // A new method has no description, and the key is left out rather than written empty.
  EXPECT_EQ(method.SaveToJSON().dump(),
            R"({"methodname":"renumber","active":true,"numberposition":1,"change":"absolute","newnumber":1,)"
            R"("numberdifference":1,"skip":1,"zeropad":"auto","numberlength":3,"applyto":"name",)"
            R"("negativenumbers":false})");
  method.NumberPosition = 2;
  method.Change = rcRelative;
  method.NewNumber = -4;
  method.NumberDifference = 12;
  method.Skip = 3;
  method.ZeroPad = zpNo;
  method.NumberLength = 6;
  method.ApplyTo = atExtension;
  method.NegativeNumbers = true;
  const TJSONObject saved = method.SaveToJSON();
  EXPECT_EQ(saved.dump(),
            R"({"methodname":"renumber","active":true,"numberposition":2,"change":"relative","newnumber":-4,)"
            R"("numberdifference":12,"skip":3,"zeropad":"no","numberlength":6,"applyto":"extension",)"
            R"("negativenumbers":true})");
  TBatchMethodRenumber loaded;
  loaded.LoadFromJSON(saved);
  EXPECT_EQ(loaded.SaveToJSON(), saved);

  // The fields still hold the values loaded before, so position 1, length 3 and atName show that
  // missing keys go back to defaults. The words are matched without regard to case.
  loaded.LoadFromJSON(TJSONObject::parse(R"({"change":"RELATIVE","zeropad":"Manual"})"));
  EXPECT_EQ(loaded.NumberPosition, 1);
  EXPECT_EQ(loaded.Change, rcRelative);
  EXPECT_EQ(loaded.ZeroPad, zpManual);
  EXPECT_EQ(loaded.NumberLength, 3);
  EXPECT_EQ(loaded.ApplyTo, atName);
  // Unknown words for these two keys fall back to the defaults without an exception.
  loaded.LoadFromJSON(TJSONObject::parse(R"({"change":"up","zeropad":"yes"})"));
  EXPECT_EQ(loaded.Change, rcAbsolute);
  EXPECT_EQ(loaded.ZeroPad, zpAuto);
}

TEST(RenumberSettingsTest, OlderNameValueForm) {
  TBatchMethodRenumber method;
  method.LoadFromStrings({"numberposition=x", "change=relative", "newnumber=7", "skip=2", "zeropad=manual",
                          "numberlength=", "negativenumbers=1", "applyto=extension"});
  EXPECT_EQ(method.NumberPosition, 1);
  EXPECT_EQ(method.Change, rcRelative);
  EXPECT_EQ(method.NewNumber, 7);
  EXPECT_EQ(method.NumberDifference, 7);  // one number for both
  EXPECT_EQ(method.Skip, 2);
  EXPECT_EQ(method.ZeroPad, zpManual);
  EXPECT_EQ(method.NumberLength, 3);
  EXPECT_TRUE(method.NegativeNumbers);
  EXPECT_EQ(method.ApplyTo, atExtension);

  method.NumberDifference = 9;
  TStringList values;
  method.SaveToStrings(values);
  // This form has a single newnumber key, filled from the field that Change selects: the
  // difference 9 in relative mode, NewNumber 7 in absolute mode. The other value is not written.
  EXPECT_EQ(values, (TStringList{"numberposition=1", "change=relative", "newnumber=9", "skip=2", "zeropad=manual",
                                 "numberlength=3", "applyto=extension", "negativenumbers=1"}));
  method.Change = rcAbsolute;
  values.clear();
  method.SaveToStrings(values);
  EXPECT_EQ(values[2], "newnumber=7");
}

}  // namespace
}  // namespace zelv
