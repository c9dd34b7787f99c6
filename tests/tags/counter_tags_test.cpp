/*
 * Applies counter, switch and random tags to batches of items and compares the results, joined
 * with commas, with the expected text. AddItems makes items that the fixture owns, StartBatch
 * enters them and their count in the batch context, and Run applies one template to them in order;
 * RunBatch chains the three. The parser's project, its list of random numbers, the padding and
 * skip settings and the batch context are shared by the whole process, so SetUp and TearDown save,
 * replace, clear and restore them. Settings and checked flags have to be in place before
 * StartBatch, which takes the count from them. The last test calls the formatting and parsing
 * functions directly, without the fixture.
 */
#include "tags/counter_tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include "core/config.h"
#include "items/ren_info.h"
#include "tags/prepared_tags.h"
#include "tags/tag_context.h"
#include "tags/tag_project.h"
#include "test_support.h"

namespace zelv {
namespace {

// The comma goes before each value but the first, so an empty value stays visible: an empty text
// followed by "I" gives ",I".
std::string Join(const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + values[i];
  return out;
}

// Runs templates over batches of items the way the batch runner does: the context is set for
// the run and cleared afterwards, the project's counter settings are the test's own.
class CounterTagsTest : public testing::Test {
protected:
  void SetUp() override {
    savedProject_ = TagParser().Project;
    savedPadding_ = Config.IncNrZeroPadding;
    savedSkip_ = Config.IncNrSkipUnchecked;
    // The project is a member of the fixture, which gtest builds anew for each test, so named
    // counters do not carry over. TearDown has to put the old pointer back before this member is
    // destroyed.
    TagParser().Project = &project_;
    TagParser().Randoms.clear();
    BatchContext().Clear();
    TPreparedTagsCache::FreeAndClear();
    SeedTagRandom(12345);
  }
  void TearDown() override {
    TagParser().Project = savedProject_;
    TagParser().Randoms.clear();
    Config.IncNrZeroPadding = savedPadding_;
    Config.IncNrSkipUnchecked = savedSkip_;
    BatchContext().Clear();
  }

  void SetPadding(bool on) { Config.IncNrZeroPadding = on; }
  void SetSkipUnchecked(bool on) { Config.IncNrSkipUnchecked = on; }

  // count files in folder; paths are never touched on disk.
  std::vector<TRenInfo*> AddItems(size_t count, const std::string& folder = "/data/") {
    std::vector<TRenInfo*> added;
    for (size_t i = 0; i < count; ++i) {
      // The number in the name is the size of the list before the push, so names run on over
      // several calls: two calls for three items give f0 to f5. The items are held by pointer, so
      // the raw pointers handed out stay valid when the vector grows.
      items_.push_back(std::make_unique<TRenInfo>(folder + "f" + std::to_string(items_.size()) + ".txt", true));
      added.push_back(items_.back().get());
    }
    return added;
  }

  // Sets the batch context over items, as the runner does at the start of a run.
  void StartBatch(const std::vector<TRenInfo*>& items) {
    BatchContext().SetBatchItems(items);
    uint32_t count = 0;
    // With skipping on, an unchecked item takes no number and is left out: four items with one
    // unchecked count as 3. Changing a checked flag or the setting later does not change this
    // count.
    for (const TRenInfo* item : items)
      if (item->Checked || !Config.IncNrSkipUnchecked) ++count;
    BatchContext().BatchItemCount = count;
  }

  // The template applied to every item at its position; a failing item gives "!".
  std::vector<std::string> Run(const std::string& templ, const std::vector<TRenInfo*>& items) {
    const TPreparedTagsPtr tags = GetPreparedTags(templ);
    EXPECT_TRUE(tags) << templ;
    std::vector<std::string> out;
    // A template that could not be prepared has already failed the expectation above; returning
    // here avoids calling through a null pointer.
    if (!tags) return out;
    for (size_t i = 0; i < items.size(); ++i) {
      // The same items go through several runs in one test, so a failure left from an earlier
      // template must not show as "!" in this one.
      items[i]->ErrorCode = 0;
      const std::string value = tags->Apply(*items[i], static_cast<int32_t>(i));
      out.push_back(items[i]->ErrorCode == stInvalidTag ? "!" : value);
    }
    return out;
  }

  std::string RunBatch(const std::string& templ, size_t count) {
    const auto items = AddItems(count);
    StartBatch(items);
    return Join(Run(templ, items));
  }

  TDefaultTagProject project_;

private:
  // gtest destroys the fixture after TearDown, so the items outlive the clearing of the batch
  // context that was given pointers to them.
  std::vector<std::unique_ptr<TRenInfo>> items_;
  TTagProject* savedProject_ = nullptr;
  bool savedPadding_ = true, savedSkip_ = false;
};

struct SequenceCase {
  const char* templ;
  size_t items;
  bool padding;
  const char* expected;
};

TEST_F(CounterTagsTest, CountersOverABatch) {
  // Values are start + step * position, counted from the far end for dec: "<dec nr:1:10>" over 10
  // items starts at 1 + 10 * 9 = 91 and is padded to the three digits of 101. In hex the width is
  // that of the hex text: $FF and two items reach 101, so the first value is "0FF". Zero has no
  // Roman numeral and gives an empty value.
  const SequenceCase cases[] = {
      {"<inc nr>", 10, true, "01,02,03,04,05,06,07,08,09,10"},
      {"<inc nr>", 10, false, "1,2,3,4,5,6,7,8,9,10"},
      {"<inc nr>", 9, false, "1,2,3,4,5,6,7,8,9"},
      // The width follows the number one step past the batch: 101 has three digits.
      {"<inc nr:1:10>", 10, true, "001,011,021,031,041,051,061,071,081,091"},
      {"<incnr:001>", 5, true, "001,002,003,004,005"},
      {"<inc nr:001>", 3, false, "1,2,3"},
      {"<inc nr:5:-1>", 5, true, "5,4,3,2,1"},
      {"<inc nr::10>", 3, false, "1,11,21"},
      // Negative values count the digits of their absolute value, after the sign.
      {"<inc nr:-1:-5>", 3, true, "-01,-06,-11"},
      {"<dec nr>", 3, true, "3,2,1"},
      {"<decnr:1:10>", 10, true, "091,081,071,061,051,041,031,021,011,001"},
      {"<dec nr:10:2>", 3, false, "14,12,10"},
      {"<inc alpha:Y>", 4, true, "Y,Z,AA,AB"},
      {"<inc alpha:aa>", 2, true, "aa,ab"},
      {"<incalpha:C:2>", 3, true, "C,E,G"},
      {"<inc roman>", 4, true, "I,II,III,IV"},
      {"<inc roman:0>", 2, true, ",I"},
      {"<incroman:1990:2>", 3, true, "MCMXC,MCMXCII,MCMXCIV"},
      {"<inc hex:10>", 10, true, "0A,0B,0C,0D,0E,0F,10,11,12,13"},
      {"<inc hex:$FF>", 2, true, "0FF,100"},
      {"<inchex:$FF>", 2, false, "FF,100"},
      {"<inc hex:0x1f:$10>", 2, false, "1F,2F"},
      {"<switch:a:b:c>", 5, true, "a,b,c,a,b"},
      // Every parameter of switch is its own, modifier names too.
      {"<switch:upper:x>", 3, true, "upper,x,upper"},
      {"<num items>", 3, true, "3,3,3"},
      {"<numitems:4>", 2, true, "0002,0002"},
  };
  for (const SequenceCase& c : cases) {
    // Padding is set for each row because the settings persist from one row to the next.
    SetPadding(c.padding);
    EXPECT_EQ(RunBatch(c.templ, c.items), c.expected) << c.templ << " padding " << c.padding;
  }
}

TEST_F(CounterTagsTest, InvalidOrOversizedParametersFailTheItem) {
  // Several rows sit one step past a limit: 100001 is above the largest Roman value, 2147483648 is
  // above the 32-bit maximum, and 1025 is above the 1024 letters that RandomLetters shows to work.
  // A space before a number is refused too.
  const char* const templates[] = {
      "<inc nr:1.5>",         "<inc nr:1:a>",        "<inc nr: 1>",         "<dec nr:99999999999>",
      "<inc alpha:A:x>",      "<inc hex:$FFFFFFFFF>", "<inc hex:$>",         "<inc roman:100001>",
      "<inc roman:-1:x>",     "<rand:a>",            "<rand:1:2147483648>", "<rand str:1025>",
      "<rand str:x>",         "<inc nrdir:x>",       "<inc nr:Nosuch>",
  };
  for (const char* t : templates) EXPECT_EQ(RunBatch(std::string("a") + t + "b", 1), "!") << t;
  // The rest of the template still counts: only the failing tag is left out.
  const auto items = AddItems(1);
  StartBatch(items);
  // Applied directly, because Run would put "!" in place of the text that this checks.
  EXPECT_EQ(GetPreparedTags("a<inc nr:x>b")->Apply(*items[0], 0), "ab");
  EXPECT_EQ(items[0]->ErrorCode, stInvalidTag);
}

TEST_F(CounterTagsTest, ArithmeticPastSixtyFourBitsFailsInsteadOfWrapping) {
  SetPadding(false);
  // The second value is exactly the largest signed 64-bit number, so nothing overflows as long as
  // no width is worked out.
  EXPECT_EQ(RunBatch("<inc nr:9223372036854775806>", 2), "9223372036854775806,9223372036854775807");
  SetPadding(true);
  EXPECT_EQ(RunBatch("<inc nr:9223372036854775807>", 2), "!,!") << "the width's last value overflows too";
  SetPadding(false);
  // Without padding only the item's own value counts: the first is the maximum itself and fits,
  // the second would be one more.
  EXPECT_EQ(RunBatch("<inc nr:9223372036854775807>", 2), "9223372036854775807,!");
  EXPECT_EQ(RunBatch("<inc nr:1:9223372036854775807>", 3), "1,!,!");
  EXPECT_EQ(RunBatch("<inc nr:-9223372036854775808>", 1), "-9223372036854775808");
  // The values are 50000, 100000 and 150000; the last is above the largest Roman value and fails,
  // although it is far from any integer limit.
  EXPECT_EQ(RunBatch("<inc roman:50000:50000>", 3), std::string(50, 'M') + "," + std::string(100, 'M') + ",!");
}

TEST_F(CounterTagsTest, BatchesAbove65535ItemsKeepTheirCountAndWidth) {
  const auto items = AddItems(1);
  StartBatch(items);
  // The count is overwritten instead of creating 70000 items. Kept in 16 bits it would come out as
  // 70000 - 65536 = 4464 and give a width of four, where 70001 needs five.
  BatchContext().BatchItemCount = 70000;
  EXPECT_EQ(GetPreparedTags("<inc nr>")->Apply(*items[0], 0), "00001");
  EXPECT_EQ(GetPreparedTags("<inc nr>")->Apply(*items[0], 69999), "70000");
  EXPECT_EQ(GetPreparedTags("<num items>")->Apply(*items[0], 0), "70000");
  EXPECT_EQ(GetPreparedTags("<dec nr>")->Apply(*items[0], 0), "70000");
}

// Items of a run know their places in it (Index), as the runner sets them; items given to the
// context without them are found all the same.
void Place(const std::vector<TRenInfo*>& items, bool placed) {
  // Unplaced items all say 0, which is true only of the first one, so the others have to be found
  // in some other way.
  for (size_t i = 0; i < items.size(); ++i) items[i]->Index = placed ? static_cast<int32_t>(i) : 0;
}

TEST_F(CounterTagsTest, SkippingUncheckedItemsNumbersCheckedOnesWithoutGaps) {
  for (const bool placed : {true, false}) {
    SCOPED_TRACE(placed);
    SetSkipUnchecked(true);
    SetPadding(false);
    const auto items = AddItems(4);
    items[1]->Checked = false;
    Place(items, placed);
    StartBatch(items);
    EXPECT_EQ(BatchContext().BatchItemCount, 3u);
    // An item's position is the number of checked items before it. The unchecked second item and
    // the third both have one before them, so both show 2; counting down, both show 3 - 1 = 2.
    EXPECT_EQ(Join(Run("<inc nr>", items)), "1,2,2,3");
    EXPECT_EQ(Join(Run("<dec nr>", items)), "3,2,2,1");
    EXPECT_EQ(Join(Run("<switch:a:b>", items)), "a,b,b,a");
    EXPECT_EQ(Join(Run("<num items>", items)), "3,3,3,3");
    // Without skipping the position is the index.
    SetSkipUnchecked(false);
    EXPECT_EQ(Join(Run("<inc nr>", items)), "1,2,3,4");
  }
}

TEST_F(CounterTagsTest, OutsideABatchTheIndexIsUsedAndNoStaleListIsRead) {
  for (const bool placed : {true, false}) {
    SCOPED_TRACE(placed);
    SetSkipUnchecked(true);
    SetPadding(false);
    // A list left from an earlier run, with the first items unchecked.
    const auto earlier = AddItems(3);
    earlier[0]->Checked = earlier[1]->Checked = false;
    Place(earlier, placed);
    StartBatch(earlier);
    // An item that is not part of that run is numbered by the index it is given, whatever
    // place it says it has.
    const auto other = AddItems(1);
    other[0]->Index = 2;
    // Index 2 is the place of earlier[2], so relying on it alone would number this item as that
    // one and give 1. The index passed in gives 1 + 7 = 8.
    EXPECT_EQ(GetPreparedTags("<inc nr>")->Apply(*other[0], 7), "8");
    // This item is in the list and both items before it are unchecked, so its position is 0 and
    // the index 7 is not used.
    EXPECT_EQ(GetPreparedTags("<inc nr>")->Apply(*earlier[2], 7), "1");
  }
}

TEST_F(CounterTagsTest, NamedCountersContinueFromTheirStoredValue) {
  project_.NamedCounters.push_back({"Invoice", 41, 41});
  auto items = AddItems(3);
  StartBatch(items);
  EXPECT_EQ(Join(Run("<inc nr:Invoice>", items)), "41,42,43");
  // The running value is the next number to give out, one past the last one used.
  EXPECT_EQ(project_.NamedCounters[0].RunningValue, 44);
  // Looked up without regard to case; unchecked items do not raise the running value.
  project_.BeginBatch();
  items[2]->Checked = false;
  // The named counter ignores the second parameter: the values still rise by one, not by 5. The
  // last item shows 43 without using it up, so the running value stops there.
  EXPECT_EQ(Join(Run("<inc nr:INVOICE:5>", items)), "41,42,43");
  EXPECT_EQ(project_.NamedCounters[0].RunningValue, 43);
  project_.NamedCounters[0].Value = 99;
  // A changed stored value takes effect when the batch begins and the running value goes back to
  // it. Three items from 99 end at 102, hence three digits.
  project_.BeginBatch();
  EXPECT_EQ(Join(Run("<incnr:invoice>", items)), "099,100,101") << "padded to the digits of the batch's end";
  EXPECT_EQ(Join(Run("<inc nr:Nosuch>", items)), "!,!,!");
}

TEST_F(CounterTagsTest, RandomNumbersStayUniqueWhileTheRangeAllows) {
  std::vector<std::string> values = Run("<rand:1:3>", AddItems(5));
  for (const std::string& v : values) EXPECT_TRUE(v == "1" || v == "2" || v == "3") << v;
  // The first three values are all different, so 3 is among them although it is not drawn: it is
  // reached by stepping on from a number already taken.
  EXPECT_EQ(std::set<std::string>(values.begin(), values.begin() + 3).size(), 3u) << Join(values);
  EXPECT_NE(values[0], "3") << "the upper bound is never drawn";

  TagParser().Randoms.clear();
  EXPECT_EQ(Join(Run("<rand:5:5>", AddItems(3))), "5,5,5");
  // Once both numbers are taken the steps go round the range.
  TagParser().Randoms.clear();
  // The draw can only give 1, as the upper bound is not drawn. The second item finds 1 taken and
  // steps to 2, and the third finds both taken and comes round to 1.
  EXPECT_EQ(Join(Run("<rand:1:2>", AddItems(3))), "1,2,1");
  // A new run starts with an empty list, whatever the earlier run left.
  TagParser().Randoms.clear();
  EXPECT_EQ(Join(Run("<rand:1:2>", AddItems(3))), "1,2,1");

  TagParser().Randoms.clear();
  // The range 0 to 1000 holds 1001 numbers, so 1001 items have to use each of them exactly once.
  values = Run("<rand:0:1000>", AddItems(1001));
  EXPECT_EQ(std::set<std::string>(values.begin(), values.end()).size(), 1001u);
  EXPECT_EQ(values[0].size(), 4u) << "as many digits as the maximum";
  EXPECT_EQ(TagParser().Randoms.size(), 1001u);

  const std::string wide = Run("<rand>", AddItems(1))[0];
  EXPECT_EQ(wide.size(), 10u) << wide;
}

TEST_F(CounterTagsTest, RandomNumbersFromASmallRangeStayFastOnLargeBatches) {
  const auto items = AddItems(1);
  const TPreparedTagsPtr tags = GetPreparedTags("<rand:1:100>");
  const long long start = test::UnqueuedClockMs();
  // The range is used up after 100 items, while the list grows to 100000 entries. Scanning the
  // whole list for each draw would take about 100000 * 100000 / 2, or five billion, comparisons.
  for (int32_t i = 0; i < 100000; ++i) tags->Apply(*items[0], i);
  const double seconds = static_cast<double>(test::UnqueuedClockMs() - start) / 1000;
  EXPECT_EQ(TagParser().Randoms.size(), 100000u);
  EXPECT_LT(seconds, 20.0);
}

TEST_F(CounterTagsTest, RandomLetters) {
  EXPECT_EQ(RunBatch("<rand str:0>", 1), "");
  // A missing length and a negative one both fall back to eight letters, while 0 is taken as given
  // and yields nothing.
  for (const char* t : {"<rand str>", "<randstr:-3>"}) {
    const std::string value = RunBatch(t, 1);
    EXPECT_EQ(value.size(), 8u) << t;
    EXPECT_TRUE(std::all_of(value.begin(), value.end(), [](char c) { return c >= 'a' && c <= 'y'; })) << value;
  }
  EXPECT_EQ(RunBatch("<rand str:1024>", 1).size(), 1024u);
  // If "z" could be drawn like the other letters, 1000 letters would lack it with a chance of
  // about (25/26)^1000, which is next to nothing, so its absence here means something.
  const std::string many = RunBatch("<rand str:1000>", 1);
  EXPECT_EQ(many.find('z'), std::string::npos);
}

TEST_F(CounterTagsTest, PerFolderNumbersKeyFoldersByTheirExactPath) {
  std::vector<TRenInfo*> items;
  for (int i = 0; i < 2; ++i)
    for (const char* folder : {"/a/X/", "/a/x/"}) items.push_back(AddItems(1, folder)[0]);
  StartBatch(items);
  SetPadding(false);
  EXPECT_EQ(Join(Run("<inc nrdir>", items)), "1,1,2,2");
  BatchContext().IncNrDirCounters.clear();
  SetPadding(true);
  // The width is the wider of the start, 10, and the last of twelve values, -1, so it is two
  // digits and 9 shows as "09".
  for (TRenInfo* item : items) item->FileCount = 12;
  EXPECT_EQ(Join(Run("<incnrdir:10:-1>", items)), "10,10,09,09") << "width from 10 and from 10 - 11";
  // The numbers go on within the run.
  EXPECT_EQ(Join(Run("<inc nrdir:10:-1>", items)), "08,08,07,07");

  BatchContext().IncNrDirCounters.clear();
  SetSkipUnchecked(true);
  items[0]->Checked = false;
  // An unchecked item shows its folder's counter without raising it. The counter of the first
  // folder still stands before its first number, so the item gets 00 and the next one there gets
  // 01.
  EXPECT_EQ(Join(Run("<inc nrdir>", items)), "00,01,01,02");
}

TEST_F(CounterTagsTest, RegistrationsOfTheFamily) {
  const std::vector<TTagRegistration> regs = CounterTagRegistrations();
  std::vector<std::string> names;
  for (const auto& r : regs) names.push_back(r.Name);
  EXPECT_EQ(Join(names), "num items,inc nr,dec nr,inc alpha,inc hex,inc roman,switch,rand,rand str,inc nrdir");
  struct Expected {
    const char* name;
    bool numeric;
    int32_t literalCount;
  } expected[] = {{"numitems", true, 0},  {"incnr", false, 0},  {"decnr", false, 0},     {"incalpha", false, 0},
                  {"inchex", false, 0},   {"incroman", false, 0}, {"switch", false, kAllLiteral},
                  {"rand", false, 0},     {"randstr", false, 0}, {"incnrdir", false, 0}};
  for (const Expected& e : expected) {
    // The registrations carry names with a space, yet the parser also finds these joined
    // spellings.
    const TTagMethodDefinition* d = TagParser().FindDefinition(e.name);
    // A missing definition ends the test here, since the next lines read through the pointer.
    ASSERT_NE(d, nullptr) << e.name;
    EXPECT_EQ(d->Numeric, e.numeric) << e.name;
    EXPECT_EQ(d->LiteralCount, e.literalCount) << e.name;
  }
  EXPECT_EQ(TagParser().FindDefinition("randnr"), nullptr);
  EXPECT_EQ(TagParser().FindDefinition("incnr")->ParamNames, (std::vector<std::string>{"start", "step"}));
}

TEST(CounterFormatting, ValuesAndWidths) {
  // The value is 1 + 0 * 1, and 1 + 100 * 1 = 101 sets the width of three. In the "0001" cases
  // below, the written start is wider than the computed number and sets the width instead.
  EXPECT_EQ(FormatCounterValue(0, 1, "1", 1, 100, true), "001");
  EXPECT_EQ(FormatCounterValue(99, 1, "1", 1, 100, true), "100");
  EXPECT_EQ(FormatCounterValue(2, 1, "0001", 1, 5, true), "0003");
  EXPECT_EQ(FormatCounterValue(2, 1, "0001", 1, 5, false), "3");
  EXPECT_EQ(FormatCounterValue(0, 0, "0", 1, 0, true), "0");
  EXPECT_EQ(RomanNumeral(1994), "MCMXCIV");
  EXPECT_EQ(RomanNumeral(kMaxRomanValue), std::string(100, 'M'));
  EXPECT_THROW(RomanNumeral(kMaxRomanValue + 1), Exception);
  EXPECT_EQ(RomanNumeral(-5), "");
  // The sign stands before the hex prefix. A prefix without digits throws, and so do hex digits
  // without a prefix, as in "12a".
  EXPECT_EQ(StrToIntHexOrDecimal("-$10"), -16);
  EXPECT_EQ(StrToIntHexOrDecimal("0X7fffffff"), 2147483647);
  EXPECT_THROW(StrToIntHexOrDecimal("0x"), EConvertError);
  EXPECT_THROW(StrToIntHexOrDecimal("12a"), EConvertError);
}

}  // namespace
}  // namespace zelv
