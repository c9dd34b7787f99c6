/*
 * Tests how a template is compiled, evaluated and cached. Behaviour goes through Eval, which
 * passes the text to ApplyTags and returns what it wrote, with failures left on the item's
 * ErrorCode; structure is checked by building a TPreparedTags and reading its segments. The
 * parser, the cache, the replacement settings and the batch context are shared by the whole
 * program, so the fixture resets or puts back what it can around a test. Tags registered inside a
 * test are not taken out again, and cache limits are set back by the test that changed them.
 */
#include "tags/prepared_tags.h"

#include <gtest/gtest.h>

#include "core/config.h"
#include "items/ren_info.h"
#include "platform/exception.h"
#include "tags/tag_context.h"
#include "tags/tag_parser.h"
#include "tags/tag_project.h"
#include "tags/tag_registry.h"

namespace zelv {
namespace {

// Binds a project of the test's own to the program-wide parser and puts the old one back.
class TagsTest : public testing::Test {
protected:
  // Clearing the cache matters to tests that compare exact entry counts: a template left by an
  // earlier test would be counted too.
  void SetUp() override {
    saved_ = TagParser().Project;
    TagParser().Project = &project;
    TPreparedTagsCache::FreeAndClear();
  }
  // The replacement settings go back to a dash and enabled, which the test of invalid characters
  // relies on at its start and then changes.
  void TearDown() override {
    Config.ReplaceChar = "-";
    Config.ReplaceCharDisabled = false;
    TagParser().Project = saved_;
    BatchContext().Clear();
  }
  // The item's status is not reset here, so a test that checks ErrorCode sets it to stOK first,
  // and again between evaluations that must be told apart.
  std::string Eval(const std::string& text, TRenInfo& item, int32_t index = 0) {
    std::string out;
    ApplyTags(out, text, item, index);
    return out;
  }

  // Tests fill its custom tags and counters directly. The parser holds only a pointer to it, so
  // TearDown must unbind it before the fixture is destroyed.
  TDefaultTagProject project;

private:
  TTagProject* saved_ = nullptr;
};

void ThrowingTag(TTagParser&, std::string&, const TTagParams&, int32_t, TRenInfo&) { throw Exception("broken"); }
// Brackets around each parameter show where one ends and the next begins, so a colon that wrongly
// split a parameter would be visible in the result.
void EchoParamsTag(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo&) {
  for (const auto& p : params) value += "[" + p + "]";
}

TEST_F(TagsTest, EveryBuiltInTagIsRegisteredWithItsAliases) {
  EXPECT_EQ(BuiltInTagCount(), 136u);
  EXPECT_EQ(TagParser().TagCount(), 150u);
  for (const char* name : {"incnr", "inc nr", "numitems", "dirname", "randstr", "incnrdir", "filecontent"})
    EXPECT_NE(TagParser().FindDefinition(name), nullptr) << name;
  // Dropping the blank from a name does not make it findable; the short spelling has to be
  // registered itself.
  EXPECT_EQ(TagParser().FindDefinition("imgyear"), nullptr);
}

// Validity rests on equal numbers of both brackets, not on their order. Compiling directly throws
// on a mismatch, while GetPreparedTags returns null and Eval gives a value without throwing.
TEST_F(TagsTest, BracketCountsDecideValidity) {
  TPreparedTags literal("abc");
  ASSERT_EQ(literal.Segments().size(), 1u);
  EXPECT_FALSE(literal.HasTags());
  EXPECT_THROW(TPreparedTags("a>b"), EInvalidTagsException);
  try {
    TPreparedTags bad("<name");
    FAIL();
  } catch (const EInvalidTagsException& e) {
    EXPECT_STREQ(e.what(), "Invalid tags");
  }
  TRenInfo item("/a/photo.jpg", true);
  // One bracket of each kind passes the count although they stand the wrong way round; neither
  // appears in the result.
  EXPECT_EQ(Eval(">x<", item), "x");
  EXPECT_EQ(Eval("a>b", item), "a>b");  // no '<': returned as it is, never compiled
  // One opening against two closing brackets: the opening one sends the text to be compiled, that
  // fails, and the result is empty.
  EXPECT_EQ(Eval("<a>b>", item), "");
  EXPECT_EQ(Eval("no tags: \x01 kept", item), "no tags: \x01 kept");
  // The same control character that survives in text without tags is dropped once the template has
  // a tag.
  EXPECT_EQ(Eval("<name>\x01!", item), "photo!");
  EXPECT_EQ(GetPreparedTags("a>b"), nullptr);
  EXPECT_TRUE(TagsBalanced("<a><b>"));
  EXPECT_FALSE(TagsBalanced("<a><b"));
}

TEST_F(TagsTest, NamesIgnoreCaseButCacheEntriesDoNot) {
  TRenInfo item("/a/photo.jpg", true);
  EXPECT_EQ(Eval("<Name>", item), "photo");
  EXPECT_EQ(Eval("<NAME>", item), "photo");
  // Both spellings find the same tag, but the cache is keyed by the exact text, so they take two
  // entries.
  EXPECT_EQ(TPreparedTagsCache::Count(), 2u);
  EXPECT_EQ(GetPreparedTags("<Name>"), GetPreparedTags("<Name>"));
}

TEST_F(TagsTest, AlternativesAndWhereParametersBelong) {
  TRenInfo noExt("/a/README", true);  // empty extension
  // One bar introduces literal text for an empty value, two bars introduce another tag.
  EXPECT_EQ(Eval("<ext|none>", noExt), "none");
  EXPECT_EQ(Eval("<ext||name>", noExt), "README");

  // Parameters written after an alternative still belong to the leading tag: the 4 lands in its
  // Params, and the alternative keeps just the name. A bar that comes after the first colon, as in
  // the last case below, is plain parameter text.
  TPreparedTags t("<img year||video date year:4>");
  const auto* tag = dynamic_cast<const TTagSegment*>(t.Segments().at(0).get());
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->Params, std::vector<std::string>{"4"});
  ASSERT_EQ(tag->Alternatives.size(), 1u);
  EXPECT_TRUE(tag->Alternatives[0]->IsTag);
  EXPECT_EQ(tag->Alternatives[0]->Text, "video date year");

  TPreparedTags word("<word:2:-:x>");
  EXPECT_EQ(dynamic_cast<const TTagSegment*>(word.Segments()[0].get())->Params.size(), 3u);
  TPreparedTags pipe("<xyz:a|b>");
  EXPECT_EQ(dynamic_cast<const TTagSegment*>(pipe.Segments()[0].get())->Params, std::vector<std::string>{"a|b"});
}

TEST_F(TagsTest, QuotesProtectColonsInParametersButNotInAlternatives) {
  TPreparedTags param("<x:\"a:b\">");
  EXPECT_EQ(dynamic_cast<const TTagSegment*>(param.Segments()[0].get())->Params, std::vector<std::string>{"a:b"});
  // The colon splits here despite the quotes: the alternative is left with a, its opening quote
  // dropped, and the rest becomes a parameter that keeps its closing quote.
  TPreparedTags alt("<x|\"a:b\">");
  const auto* tag = dynamic_cast<const TTagSegment*>(alt.Segments()[0].get());
  ASSERT_EQ(tag->Alternatives.size(), 1u);
  EXPECT_EQ(tag->Alternatives[0]->Text, "a");
  EXPECT_EQ(tag->Params, std::vector<std::string>{"b\""});
  // A doubled quote inside quotes stands for one, and what follows the closing quote is dropped.
  TPreparedTags doubled("<x:\"say \"\"hi\"\"\" ignored>");
  EXPECT_EQ(dynamic_cast<const TTagSegment*>(doubled.Segments()[0].get())->Params,
            std::vector<std::string>{"say \"hi\""});
}

TEST_F(TagsTest, ModifierNamesAndLiteralParameters) {
  TRenInfo item("/a/photo.jpg", true);
  EXPECT_EQ(Eval("<name:upper>", item), "PHOTO");
  // Quoting is how a template passes a modifier's name as an ordinary parameter.
  TPreparedTags quoted("<name:\"upper\">");
  EXPECT_TRUE(dynamic_cast<const TTagSegment*>(quoted.Segments()[0].get())->Modifiers.empty());
  // The first three parameters of substr are registered as literal, so upper stays a parameter
  // here instead of becoming a modifier.
  TPreparedTags literal("<substr:upper:2:1>");
  const auto* tag = dynamic_cast<const TTagSegment*>(literal.Segments()[0].get());
  EXPECT_TRUE(tag->Modifiers.empty());
  EXPECT_EQ(tag->Params.size(), 3u);
  // Parameters after a modifier go to that modifier, and modifiers run left to right: photo
  // becomes PHOTO, then three characters from position 1 give PHO.
  TPreparedTags chain("<name:upper:substr:1:3>");
  const auto* chained = dynamic_cast<const TTagSegment*>(chain.Segments()[0].get());
  ASSERT_EQ(chained->Modifiers.size(), 2u);
  EXPECT_EQ(chained->Modifiers[1]->Params, (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(Eval("<name:upper:substr:1:3>", item), "PHO");
}

TEST_F(TagsTest, DelimitersOnlyBetweenNonEmptyParts) {
  TRenInfo noExt("/a/readme", true), withExt("/a/photo.jpg", true);
  EXPECT_EQ(Eval("<name><-><ext>", noExt), "readme");
  EXPECT_EQ(Eval("<name><-><ext>", withExt), "photo - jpg");
  // Giving the delimiter a parameter changes it for what follows and adds no text of its own.
  EXPECT_EQ(Eval("<-:_><name><-><ext>", withExt), "photo_jpg");
  EXPECT_EQ(Eval("<-><ext><-><name>", noExt), "readme");
  // The long form also joins neighbouring values without a delimiter tag between them.
  EXPECT_EQ(Eval("<delimiter:+><ext><name>", withExt), "jpg+photo");
}

// The group name sits in balanced brackets and would otherwise be read as a tag, which would
// destroy a regular expression, even when a real tag follows it.
TEST_F(TagsTest, EscapedNamedGroupsStayLiteral) {
  TRenInfo item("/a/x.jpg", true);
  EXPECT_EQ(Eval("(?<num>\\d+)", item), "(?<num>\\d+)");
  EXPECT_EQ(Eval("(?<num>\\d+)<name>", item), "(?<num>\\d+)x");
}

TEST_F(TagsTest, AFailingTagMarksTheItemAndTheRestStillCounts) {
  TagParser().RegisterTag("test fail", ThrowingTag, false, false, {});
  TRenInfo item("/a/photo.jpg", true);
  item.SetError(stOK);
  // The throwing tag adds nothing, yet the text and tags after it are still evaluated.
  EXPECT_EQ(Eval("a<test fail>b<name>", item), "abphoto");
  EXPECT_EQ(item.ErrorCode, stInvalidTag);
}

TEST_F(TagsTest, InvalidCharactersInValuesAreReplacedButLiteralTextIsNot) {
  TagParser().RegisterTag("test echo", EchoParamsTag, false, false, {});
  TRenInfo item("/a/photo.jpg", true);
  // The handler returns the slash and colon unchanged; replacement happens on its value
  // afterwards, so the colon in the literal x: stays.
  EXPECT_EQ(Eval("x:<test echo:\"a/b:c\">", item), "x:[a-b-c]");
  Config.ReplaceChar = "_";
  EXPECT_EQ(Eval("<test echo:\"a/b\">", item), "[a_b]");
  Config.ReplaceCharDisabled = true;
  EXPECT_EQ(Eval("<test echo:\"a/b\">", item), "[a/b]");
}

TEST_F(TagsTest, RegisteringANameAgainKeepsCompiledTemplatesValid) {
  TagParser().RegisterTag("test again", ThrowingTag, false, false, {});
  const TPreparedTagsPtr compiled = GetPreparedTags("<test again:z>");
  TagParser().RegisterTag("test again", EchoParamsTag, false, false, {});
  TRenInfo item("/a/photo.jpg", true);
  // The compiled template runs the newer handler: the first one would have thrown and left the
  // result empty.
  EXPECT_EQ(compiled->Apply(item, 0), "[z]");
}

// An unknown project tag is just empty, but one used inside another, or one whose template does
// not compile, also fails the item. In the nested case the outer text remains, hence the lone
// exclamation mark.
TEST_F(TagsTest, ProjectTags) {
  project.CustomTags = {{"Client", "ACME <name>"}, {"Outer", "<project client>!"}, {"Broken", "<name"}};
  TRenInfo item("/a/photo.jpg", true);
  item.SetError(stOK);
  EXPECT_EQ(Eval("<project client>", item), "ACME photo");
  EXPECT_EQ(Eval("<project nosuch>x", item), "x");
  EXPECT_EQ(item.ErrorCode, stOK);
  EXPECT_EQ(Eval("<project outer>", item), "!");
  EXPECT_EQ(item.ErrorCode, stInvalidTag);
  item.SetError(stOK);
  EXPECT_EQ(Eval("<project broken>", item), "");
  EXPECT_EQ(item.ErrorCode, stInvalidTag);
  // The flag must be down again even after the failures above, since the parser outlives this
  // test.
  EXPECT_FALSE(TagParser().InProjectTag);
}

TEST_F(TagsTest, UnknownNamesReadMetadataAndTheWordAfterTheBlank) {
  TagParser().RegisterTag("test echo", EchoParamsTag, false, false, {});
  TRenInfo item("/a/photo.jpg", true);
  // "foo test echo" is not registered: it behaves as the tag named by what follows its first blank.
  EXPECT_EQ(Eval("<foo test echo:1>", item), "[1]");
  TPreparedTags t("<anything name>");
  // The fallback to the word after the blank is settled at compile time: the segment already
  // points at the definition of name.
  EXPECT_EQ(dynamic_cast<const TTagSegment*>(t.Segments()[0].get())->Definition, TagParser().FindDefinition("name"));
  EXPECT_EQ(Eval("<anything name>", item), "photo");
  EXPECT_EQ(Eval("<camera model>", item), "");
}

// A single digit is a width, and a run of up to ten zeros is a width by its length; 10, 05, x and
// eleven zeros are ignored. FormatTagInteger instead takes the length of its parameter, so 123
// means three digits, and the minus sign is not counted.
TEST_F(TagsTest, ZeroPadding) {
  struct Case {
    const char* value;
    const char* pad;
    const char* result;
  } cases[] = {{"7", "4", "0007"}, {"7", "0000", "0007"}, {"7", "10", "7"}, {"7", "05", "7"}, {"7", "x", "7"},
               {"", "4", ""},       {"12345", "3", "12345"}, {"7", "0000000000", "0000000007"},
               {"7", "00000000000", "7"}};
  for (const auto& c : cases) {
    std::string v = c.value;
    ZeroPadTagValue(v, c.pad);
    EXPECT_EQ(v, c.result) << c.value << " pad " << c.pad;
  }
  EXPECT_EQ(FormatTagInteger(7, {"123"}), "007");
  EXPECT_EQ(FormatTagInteger(-7, {"12"}), "-07");
  // The lowest value has no positive counterpart in int64_t, so its digits cannot come from simple
  // negation.
  EXPECT_EQ(FormatTagInteger(INT64_MIN, {"1"}), "-9223372036854775808");
  EXPECT_EQ(FormatTagInteger(42, {}), "42");
}

TEST_F(TagsTest, CacheIsBoundedAndHandedOutTemplatesStayValid) {
  TPreparedTagsCache::SetCapacity(3);
  TRenInfo item("/a/photo.jpg", true);
  const TPreparedTagsPtr kept = GetPreparedTags("<name>-kept");
  for (int i = 0; i < 10; ++i) GetPreparedTags("<name>" + std::to_string(i));
  EXPECT_EQ(TPreparedTagsCache::Count(), 3u);
  EXPECT_EQ(kept->Apply(item, 0), "photo-kept");
  // Holding on to the old template makes this comparison meaningful: its address cannot be reused
  // by the new one.
  EXPECT_NE(GetPreparedTags("<name>-kept"), kept);  // compiled again after it fell out
  TPreparedTagsCache::SetCapacity(TPreparedTagsCache::kDefaultCapacity);
}

// Long templates fill the cache by what they hold (text, segments, entry), not by their number:
// with a small bound only the most recent stay, and one evicted is compiled again alike.
TEST_F(TagsTest, CacheStaysWithinItsByteBound) {
  constexpr int64_t kBound = 128 * 1024;
  TPreparedTagsCache::SetByteLimitForTest(kBound);
  TRenInfo item("/a/photo.jpg", true);
  const std::string literal(4000, 'x');
  std::string manyTags;
  for (int i = 0; i < 300; ++i) manyTags += "<name>";
  std::string manyNames;
  for (int i = 0; i < 300; ++i) manyNames += "photo";
  struct TShape {
    std::string Template;  // then a number
    std::string Result;
  };
  // A hundred of either shape must overflow 131072 bytes: the first has over 4000 bytes of text
  // per template, the second over 1800.
  const TShape shapes[] = {
      {"<name>_" + literal, "photo_" + literal},  // one long literal
      {manyTags + "-", manyNames + "-"},          // many small segments
  };
  for (const TShape& shape : shapes) {
    SCOPED_TRACE(shape.Template.substr(0, 20));
    TPreparedTagsCache::FreeAndClear();
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(Eval(shape.Template + std::to_string(i), item), shape.Result + std::to_string(i));
      ASSERT_LE(TPreparedTagsCache::Bytes(), kBound);
    }
    EXPECT_GT(TPreparedTagsCache::Count(), 0u);
    EXPECT_LT(TPreparedTagsCache::Count(), 100u);
    // Number 0 was the oldest entry, so this is the one most surely compiled anew.
    EXPECT_EQ(Eval(shape.Template + "0", item), shape.Result + "0");
    EXPECT_LE(TPreparedTagsCache::Bytes(), kBound);
  }
  // A template past the bound alone is compiled for its caller and not kept.
  TPreparedTagsCache::FreeAndClear();
  EXPECT_EQ(Eval("<name>" + std::string(60000, 'y'), item).size(), 5u + 60000u);
  // Tags of six bytes are added until the text alone reaches the bound, at 131076 bytes.
  std::string hugeTags;
  while (static_cast<int64_t>(hugeTags.size()) < kBound) hugeTags += "<name>";
  const TPreparedTagsPtr once = GetPreparedTags(hugeTags);
  ASSERT_NE(once, nullptr);
  EXPECT_EQ(TPreparedTagsCache::Count(), 1u);  // the first, small enough, stays
  EXPECT_LE(TPreparedTagsCache::Bytes(), kBound);
  EXPECT_NE(GetPreparedTags(hugeTags), once);
  TPreparedTagsCache::SetByteLimitForTest(0);
}

// Names come back sorted and once each, though name is used twice. A project tag and a named
// counter are recorded under a general word without the user's own name for them, while an unknown
// field is recorded as written. The list must be fetched before collection ends, because it is
// empty afterwards.
TEST_F(TagsTest, UsedTagsRecordNamesForTheStatistics) {
  project.NamedCounters = {{"Invoice", 41, 41}};
  TRenInfo item("/a/photo.jpg", true);
  BeginUsedTagsCollection();
  Eval("<name><-><my private field><project client><inc nr:Invoice><camera model>", item);
  Eval("<name>", item);
  const std::vector<std::string> used = GetUsedTags();
  EndUsedTagsCollection();
  EXPECT_EQ(used, (std::vector<std::string>{"-", "camera model", "my private field", "name", "named counter", "project"}));
  EXPECT_TRUE(GetUsedTags().empty());
}

}  // namespace
}  // namespace zelv
