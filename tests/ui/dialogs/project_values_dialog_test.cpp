/*
 * Plays the user in a dialog that asks for the values of project tags and counters, then checks
 * what reached the project. Three tests go through the static Execute, where an exec hook stands
 * in for the modal loop: it reads the rows, types, and clicks OK or Cancel. The last test builds
 * the rows itself and measures the shown window. The hook is static state shared by the tests, so
 * the fixture clears it after each one.
 */
#include "ui/dialogs/project_values_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdint>

#include "batch/batch_project.h"
#include "core/config.h"
#include "ui/base/message_boxes.h"
#include "dialog_test_helpers.h"

namespace zelv {
namespace {

using test::AddProjectCounter;
using test::AddProjectTag;

class ProjectValuesTest : public test::TDialogFixture {
protected:
  void TearDown() override {
    // The hooks capture locals of a test body by reference; one left in place would write to dead
    // variables at the next Execute.
    TfrmProjectValues::SetExecHookForTesting(nullptr);
    TDialogFixture::TearDown();
  }
  static std::vector<std::string> Texts(const std::vector<QLabel*>& labels) {
    std::vector<std::string> texts;
    for (const QLabel* label : labels) texts.push_back(label->text().toStdString());
    return texts;
  }
};

TEST_F(ProjectValuesTest, AskedTagsThenAskedCountersUnderTheirHeadings) {
  TBatchProject project;
  project.Title = "Invoices";
  AddProjectTag(project, "Client", "<Name>", true);
  // Entries that are not asked stand between asked ones, so rows and project indexes differ: row 1
  // is CustomTags[2]. A write-back by row number would put "2024" into "Fixed".
  AddProjectTag(project, "Fixed", "x", false);
  // An empty value still gets its row, and the name checks that text outside ASCII survives the
  // way to the label.
  AddProjectTag(project, "Año", "", true);
  AddProjectCounter(project, "Invoice", 41, true);
  AddProjectCounter(project, "Other", 1, false);
  AddProjectCounter(project, "Page", -3, true);
  int shown = 0;
  TfrmProjectValues::SetExecHookForTesting([&](TfrmProjectValues& dialog) {
    ++shown;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Project values - Invoices");
    EXPECT_EQ(Texts(dialog.Headings()), (std::vector<std::string>{"Project tags", "Named counters"}));
    EXPECT_EQ(Texts(dialog.Labels()), (std::vector<std::string>{"<Project Client>:", "<Project Año>:",
                                                                 "<Inc Nr:Invoice>:", "<Inc Nr:Page>:"}));
    std::vector<std::string> values;
    for (const QLineEdit* edit : dialog.Edits()) values.push_back(edit->text().toStdString());
    EXPECT_EQ(values, (std::vector<std::string>{"<Name>", "", "41", "-3"}));
    EXPECT_EQ(dialog.Labels()[0]->buddy(), dialog.Edits()[0]);
    // A window that the platform did not activate cannot hold the focus, so the check counts only
    // for an active one.
    EXPECT_TRUE(dialog.Edits()[0]->hasFocus() || !dialog.isActiveWindow());
    dialog.Edits()[0]->setText(" <Name> ");
    dialog.Edits()[1]->setText("2024");
    // The fourth row is left alone, so its "-3" also has to come back as a negative number.
    dialog.Edits()[2]->setText(" 100 ");
    dialog.OKButton()->click();
  });
  EXPECT_TRUE(TfrmProjectValues::Execute(nullptr, project));
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(messages.empty());
  // Tag values exactly as typed, counters trimmed; entries not asked stay as they were.
  EXPECT_EQ(project.CustomTags[0]->Value, " <Name> ");
  EXPECT_EQ(project.CustomTags[1]->Value, "x");
  EXPECT_EQ(project.CustomTags[2]->Value, "2024");
  EXPECT_EQ(project.NamedCounters[0]->Value, 100);
  EXPECT_EQ(project.NamedCounters[1]->Value, 1);
  EXPECT_EQ(project.NamedCounters[2]->Value, -3);
}

TEST_F(ProjectValuesTest, NothingAskedShowsNoWindowAndACounterAloneHasOneHeading) {
  TBatchProject project;
  AddProjectTag(project, "Client", "x", false);
  int shown = 0;
  std::vector<std::string> headings;
  TfrmProjectValues::SetExecHookForTesting([&](TfrmProjectValues& dialog) {
    ++shown;
    headings = Texts(dialog.Headings());
    EXPECT_EQ(dialog.Edits().size(), 1u);
    // An unnamed project has no name after the caption.
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Project values");
    dialog.OKButton()->click();
  });
  // With nothing to ask, Execute counts as accepted, so its result does not tell whether a window
  // was shown; the counter does.
  EXPECT_TRUE(TfrmProjectValues::Execute(nullptr, project));
  EXPECT_EQ(shown, 0);
  // The tag is still not asked, so this counter gives the only row, and the tag heading must be
  // missing rather than stand over nothing.
  AddProjectCounter(project, "Nr", 5, true);
  EXPECT_TRUE(TfrmProjectValues::Execute(nullptr, project));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(headings, (std::vector<std::string>{"Named counters"}));
}

// A counter that is not a whole number brings the dialog back with every text as typed; Cancel
// on that second showing leaves the project as it was before the first.
TEST_F(ProjectValuesTest, AWrongCounterValueIsAskedAgainWithTheTypedTexts) {
  for (bool cancelSecond : {false, true}) {
    SCOPED_TRACE(cancelSecond);
    // The second pass would otherwise still hold the first one's message, and the comparison with
    // a single text would fail.
    messages.clear();
    TBatchProject project;
    AddProjectTag(project, "Client", "old", true);
    AddProjectCounter(project, "Nr", 5, true);
    int shown = 0;
    TfrmProjectValues::SetExecHookForTesting([&](TfrmProjectValues& dialog) {
      ++shown;
      if (shown == 1) {
        dialog.Edits()[0]->setText("typed");
        dialog.Edits()[1]->setText("seven");
        dialog.OKButton()->click();
        // Without this return the first showing would run on into the checks meant for the second.
        return;
      }
      EXPECT_EQ(dialog.Edits()[0]->text().toStdString(), "typed");
      EXPECT_EQ(dialog.Edits()[1]->text().toStdString(), "seven");
      dialog.Edits()[1]->setText("7");
      (cancelSecond ? dialog.CancelButton() : dialog.OKButton())->click();
    });
    // With OK the project ends at "typed" and 7. With Cancel it keeps "old" and 5, so the valid
    // tag text of the first showing must not be written while the counter beside it is still
    // wrong.
    EXPECT_EQ(TfrmProjectValues::Execute(nullptr, project), !cancelSecond);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(messages, (std::vector<std::string>{"The counter value must be a whole number."}));
    EXPECT_EQ(project.CustomTags[0]->Value, cancelSecond ? "old" : "typed");
    EXPECT_EQ(project.NamedCounters[0]->Value, cancelSecond ? 5 : 7);
  }
}

// At 96 dpi: the label column is as wide as the widest label within 80 and 160 pixels, the
// client as high as the rows need within 150 and 520 pixels; more rows scroll.
TEST_F(ProjectValuesTest, SizesFollowTheRowsWithinTheirLimits) {
  struct TCase {
    std::vector<std::string> names;
    int minLabel, maxLabel;
    int minHeight, maxHeight;
    bool scrolls;
  };
  // Equal bounds pin a size to its limit: "A" gets 80 and the long name 160, while 81 to 159 shows
  // that the medium label is really measured. Eight rows must grow past 200 without reaching 520;
  // sixty stop at 520 and scroll.
  const TCase cases[] = {
      {{"A"}, 80, 80, 150, 200, false},
      {{"A rather long tag name that goes on"}, 160, 160, 150, 200, false},
      {{"Medium name"}, 81, 159, 150, 200, false},
      {std::vector<std::string>(8, "B"), 80, 80, 201, 519, false},
      {std::vector<std::string>(60, "C"), 80, 80, 520, 520, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.names.size());
    std::vector<TProjectValueEntry> entries;
    for (const std::string& name : c.names) entries.push_back({name, "v", pvkCustomTag});
    TfrmProjectValues dialog(nullptr);
    // The rows go in before the window is shown, so the sizes read below are those of a laid-out
    // window.
    dialog.BuildRows("P", entries);
    dialog.show();
    EXPECT_GE(dialog.LabelColumnWidth(), c.minLabel);
    EXPECT_LE(dialog.LabelColumnWidth(), c.maxLabel);
    EXPECT_GE(dialog.height(), c.minHeight);
    EXPECT_LE(dialog.height(), c.maxHeight);
    // A scroll bar maximum above 0 means that the rows are taller than the visible area.
    EXPECT_EQ(dialog.ScrollBox()->verticalScrollBar()->maximum() > 0, c.scrolls);
    // The edits take the width the labels leave.
    EXPECT_GE(dialog.Edits()[0]->x(), dialog.LabelColumnWidth());
    dialog.hide();
  }
}

}  // namespace
}  // namespace zelv
