/*
 * Drives the tag editing grid through its public methods, without showing it: a test loads a tag
 * text with SetTag, edits rows or runs a command, then compares the rows or the text built from
 * them. The fixture logs the text at each change notice, so a test can also tell whether an edit
 * was announced. Where spelling alone proves too little, the built text goes through TPreparedTags
 * and the two parses are compared.
 */
#include "ui/tags/tag_config_frame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tags/prepared_tags.h"

namespace zelv {
namespace {

using TRows = std::vector<std::pair<std::string, std::string>>;

// Copies the grid into pairs so that one comparison covers order, labels and values. A map would
// not do, as labels such as "count" can occur twice.
TRows Rows(const TTagConfigFrame& frame) {
  TRows rows;
  for (int row = 0; row < frame.RowCount(); ++row) rows.emplace_back(frame.RowKey(row), frame.RowValue(row));
  return rows;
}

// What a tag means to the parser: name, fallbacks, parameters, modifiers with theirs.
std::string Meaning(const std::string& text) {
  const TPreparedTags parsed(text);
  // Failures come back as plain strings, so two texts that both fail would compare equal. The
  // round-trip test therefore first requires the source text to give rows.
  if (parsed.Segments().size() != 1) return "not one segment";
  const auto* tag = dynamic_cast<const TTagSegment*>(parsed.Segments().front().get());
  if (!tag) return "not a tag";
  std::string out = "name[" + tag->NameAsWritten + "]";
  for (const auto& alt : tag->Alternatives)
    out += alt->IsTag ? " tag[" + alt->NameAsWritten + "]" : " text[" + alt->Text + "]";
  for (const std::string& param : tag->Params) out += " param[" + param + "]";
  // The separate mparam label makes a value that slides from a modifier to the tag, or back,
  // change the string.
  for (const auto& modifier : tag->Modifiers) {
    out += " modifier[" + modifier->Text + "]";
    for (const std::string& param : modifier->Params) out += " mparam[" + param + "]";
  }
  return out;
}

class TagConfigFrameTest : public testing::Test {
protected:
  void SetUp() override {
    // Logs the text read back from the frame at the time of the notice, one entry per notice.
    frame_.OnChange = [this] { changes_.push_back(frame_.TagText()); };
  }
  // The topmost row with the label wins, which matters for repeated ones such as "count" or
  // "Modifier". A missing label records a failure but does not stop the test, so the caller goes
  // on with -1.
  int RowOf(const std::string& key) const {
    for (int row = 0; row < frame_.RowCount(); ++row)
      if (frame_.RowKey(row) == key) return row;
    ADD_FAILURE() << "no row " << key;
    return -1;
  }

  TTagConfigFrame frame_{nullptr};
  std::vector<std::string> changes_;
};

TEST_F(TagConfigFrameTest, FillsRowsInOrderNameFallbacksParametersModifiers) {
  // A double bar starts a fallback tag, a single bar a fallback text. Named parameters get a row
  // even when the tag gives no value, hence the empty count and wordseparator rows, and the same
  // holds for the modifier's own count.
  frame_.SetTag("<Word||Name|none:2:upper:1>");
  EXPECT_EQ(Rows(frame_), (TRows{{"Tag", "Word"},
                                 {"Fallback tag", "Name"},
                                 {"Fallback text", "none"},
                                 {"index", "2"},
                                 {"count", ""},
                                 {"wordseparator", ""},
                                 {"Modifier", "upper"},
                                 {"pos", "1"},
                                 {"count", ""}}));
}

TEST_F(TagConfigFrameTest, ParametersBeyondTheNamedOnesAndOfUnregisteredTagsCountFromZero) {
  frame_.SetTag("<Inc Nr:1:2:3>");
  // Two parameters have names here, so the third value is labelled Param 2: its zero-based place
  // among all parameters, not among the unnamed ones.
  EXPECT_EQ(Rows(frame_), (TRows{{"Tag", "Inc Nr"}, {"start", "1"}, {"step", "2"}, {"Param 2", "3"}}));
  frame_.SetTag("<CameraModel:yyyy:mm>");
  EXPECT_EQ(Rows(frame_), (TRows{{"Tag", "CameraModel"}, {"Param 0", "yyyy"}, {"Param 1", "mm"}}));
}

TEST_F(TagConfigFrameTest, QuotedFallbackTextIsShownWithoutItsQuotes) {
  frame_.SetTag("<Word|\"say \"\"hi\"\"\"junk>");
  EXPECT_EQ(frame_.RowValue(RowOf("Fallback text")), "say \"hi\"");
}

TEST_F(TagConfigFrameTest, AnythingButOneTagShowsNoRowsAndBuildsTheGivenText) {
  // Two tags, text before a tag, an unclosed tag, no tag, nothing, and brackets around a lone
  // dash.
  for (const std::string text : {"<Name><Ext>", "x<Name>", "<Name", "plain", "", "<->"}) {
    frame_.SetTag(text);
    EXPECT_EQ(frame_.RowCount(), 0) << text;
    EXPECT_EQ(frame_.BuildTagText(), text);
  }
}

TEST_F(TagConfigFrameTest, ClearingTheTagRowGivesTheGivenTextBack) {
  frame_.SetTag("<Word:2>");
  frame_.SetRowValue(RowOf("index"), "3");
  ASSERT_EQ(frame_.TagText(), "<Word:3>");
  // Row 0 holds the tag name. Without it there is nothing to build, and the frame falls back to
  // Word:3, the text before this edit, rather than the Word:2 first loaded. The edit still sends a
  // notice, so the log holds the same text twice.
  frame_.SetRowValue(0, "");
  EXPECT_EQ(frame_.BuildTagText(), "<Word:3>");
  EXPECT_EQ(changes_, (std::vector<std::string>{"<Word:3>", "<Word:3>"}));
}

TEST_F(TagConfigFrameTest, AddingAModifierAppendsItAtOnceAndItsParametersWhenTyped) {
  frame_.SetTag("<Name>");
  frame_.AddModifier("upper");
  EXPECT_EQ(Rows(frame_), (TRows{{"Tag", "Name"}, {"Modifier", "upper"}, {"pos", ""}, {"count", ""}}));
  ASSERT_EQ(changes_, std::vector<std::string>{"<Name:upper>"});
  // Row 2 is pos, the first of the two empty rows that came with the modifier.
  frame_.SetRowValue(2, "2");
  EXPECT_EQ(frame_.TagText(), "<Name:upper:2>");
}

TEST_F(TagConfigFrameTest, FallbacksAreInsertedAfterTheNameAndBuiltOnlyWithAValue) {
  frame_.SetTag("<Word|a:2>");
  frame_.AddFallbackTag();
  // The new row goes below the existing fallback and above index. Being empty it adds nothing to
  // the text, so no notice is sent.
  EXPECT_EQ(Rows(frame_)[2], (std::pair<std::string, std::string>{"Fallback tag", ""}));
  EXPECT_TRUE(changes_.empty());
  frame_.SetRowValue(2, "Name");
  EXPECT_EQ(frame_.TagText(), "<Word|a||Name:2>");
}

TEST_F(TagConfigFrameTest, DeletingAModifierTakesItsParametersAlong) {
  frame_.SetTag("<Name:replace:a:b:upper:1>");
  frame_.SetCurrentRow(1);
  ASSERT_EQ(frame_.RowValue(1), "replace");
  frame_.DeleteModifier();
  EXPECT_EQ(frame_.TagText(), "<Name:upper:1>");
  // With replace and its two values gone, the first row labelled Modifier is now upper.
  frame_.SetCurrentRow(RowOf("Modifier"));
  frame_.DeleteModifier();
  EXPECT_EQ(frame_.TagText(), "<Name>");
}

TEST_F(TagConfigFrameTest, DeleteCommandsWorkOnlyOnTheirRows) {
  frame_.SetTag("<Word|x:2:upper>");
  auto* deleteModifier = frame_.findChild<QAction*>("mniDeleteModifier");
  auto* deleteFallback = frame_.findChild<QAction*>("mniDeleteFallback");
  ASSERT_TRUE(deleteModifier && deleteFallback);
  struct TCase {
    int row;
    bool modifier, fallback;
  };
  // The eight rows are the tag, the fallback text, three parameters from row 2, the modifier at
  // row 5 and its two parameters. Each kind is tried once.
  for (const TCase& c : {TCase{0, false, false}, TCase{1, false, true}, TCase{2, false, false}, TCase{5, true, false}}) {
    frame_.SetCurrentRow(c.row);
    frame_.UpdateGridPopup();
    EXPECT_EQ(deleteModifier->isEnabled(), c.modifier) << c.row;
    EXPECT_EQ(deleteFallback->isEnabled(), c.fallback) << c.row;
  }
  frame_.SetCurrentRow(2);
  frame_.DeleteFallback();  // not a fallback row
  EXPECT_EQ(frame_.RowCount(), 8);
  frame_.SetCurrentRow(1);
  frame_.DeleteFallback();
  EXPECT_EQ(frame_.TagText(), "<Word:2:upper>");
}

// Rebuilding must give the parser back what it read: values holding tag syntax are quoted, a
// parameter spelt like a modifier stays a parameter, and empty parameters keep later ones in
// their places.
TEST_F(TagConfigFrameTest, RebuiltTagMeansWhatItMeant) {
  struct TCase {
    const char* text;
    const char* rebuilt;  // nullptr: the same text
  };
  // Cases with a second text are those the frame normalises: a bar inside a parameter gets quotes,
  // junk after a closing quote goes along with quotes no longer needed, and a trailing empty
  // parameter is dropped.
  const TCase cases[] = {
      {"<Word:2>", nullptr},
      {"<Word|x:2>", nullptr},
      {"<Word||Name|none:2:upper:1>", nullptr},
      {"<Inc Nr:001>", nullptr},
      {"<Name:replace:a:b>", nullptr},
      {"<Name:replace::b>", nullptr},
      {"<Word::2>", nullptr},
      {"<CameraModel:yyyy::dd>", nullptr},
      {"<Word:\"a:b\">", nullptr},
      {"<Word:\"x\"\"y\">", nullptr},
      {"<Word|\"a|b\">", nullptr},
      {"<Word|\"say \"\"hi\"\"\">", nullptr},
      {"<Word|\"|x\"|y>", nullptr},
      {"<Word:\"upper\">", nullptr},
      {"<Name:replace:\"lower\":x>", nullptr},
      {"<substr:1:2:upper>", nullptr},  // literal parameters: "upper" is a parameter here
      {"<exiftool:upper>", nullptr},
      {"<Word:a|b>", "<Word:\"a|b\">"},
      {"<Word|\"a\"junk>", "<Word|a>"},
      {"<Word:1:>", "<Word:1>"},
  };
  for (const TCase& c : cases) {
    frame_.SetTag(c.text);
    ASSERT_GT(frame_.RowCount(), 0) << c.text;
    const std::string built = frame_.BuildTagText();
    EXPECT_EQ(built, c.rebuilt ? c.rebuilt : c.text);
    // This case loses its trailing empty parameter, so the parses are not compared. Its rows still
    // match, since count is empty either way.
    if (std::string(c.text) != "<Word:1:>") {
      EXPECT_EQ(Meaning(built), Meaning(c.text)) << c.text;
    }
    // The rows of the rebuilt text are the rows of the original.
    const auto rows = Rows(frame_);
    frame_.SetTag(built);
    EXPECT_EQ(Rows(frame_), rows) << c.text;
  }
}

TEST_F(TagConfigFrameTest, TypedValuesWithTagSyntaxComeBackAsTyped) {
  struct TCase {
    const char* key;
    const char* value;
    const char* expected;
  };
  // Unquoted, these values would be read as syntax: a|b as two fallbacks, 1:2 as two parameters,
  // trim as a modifier. Quotes inside a value are doubled.
  const TCase cases[] = {
      {"Fallback text", "a|b", "<Word|\"a|b\":1>"},
      {"Fallback text", "\"q\"", "<Word|\"\"\"q\"\"\":1>"},
      {"index", "1:2", "<Word|x:\"1:2\">"},
      {"index", "say \"x\"", "<Word|x:\"say \"\"x\"\"\">"},
      {"index", "trim", "<Word|x:\"trim\">"},
  };
  for (const TCase& c : cases) {
    frame_.SetTag("<Word|x:1>");
    frame_.SetRowValue(RowOf(c.key), c.value);
    EXPECT_EQ(frame_.TagText(), c.expected) << c.value;
    frame_.SetTag(frame_.TagText());
    EXPECT_EQ(frame_.RowValue(RowOf(c.key)), c.value);
  }
}

TEST_F(TagConfigFrameTest, EmptiedParameterKeepsTheLaterOnesInPlace) {
  frame_.SetTag("<Word:1:2:_>");
  // The emptied slot must stay while a later one has a value, or the underscore would be read as
  // count. Once wordseparator is emptied too, both slots go.
  frame_.SetRowValue(RowOf("count"), "");
  EXPECT_EQ(frame_.TagText(), "<Word:1::_>");
  frame_.SetRowValue(RowOf("wordseparator"), "");
  EXPECT_EQ(frame_.TagText(), "<Word:1>");
}

TEST_F(TagConfigFrameTest, ModifierAfterLiteralParametersComesAfterAllOfThem) {
  frame_.SetTag("<substr:1>");
  // Placed straight after the 1, upper would be read as another literal parameter. Two empty slots
  // fill up the three parameters first, so it lands behind them as a modifier.
  frame_.AddModifier("upper");
  EXPECT_EQ(frame_.TagText(), "<substr:1:::upper>");
  EXPECT_EQ(Meaning(frame_.TagText()), "name[substr] param[1] param[] param[] modifier[upper]");
}

}  // namespace
}  // namespace zelv
