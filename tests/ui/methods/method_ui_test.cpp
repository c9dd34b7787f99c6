/*
 * Runs the method list and its entries inside a real, shown Qt window and checks that entries,
 * project methods and layout panels keep agreeing with one another. The fixture connects the list
 * to a project and a container, and its callbacks record change reports and title clicks for the
 * tests to count. Frames come from a static creator hook that supplies one-field editors, and the
 * modal dialog is driven through a second static hook, so both are reset after a test. Removed
 * widgets die through deferred deletion, so tests that check for destruction first flush those
 * events by hand.
 */
#include "ui/methods/method_ui.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_project.h"
#include "core/config.h"
#include "methods/add_method.h"
#include "methods/output_folder_method.h"
#include "methods/replace_method.h"
#include "methods/swap_method.h"
#include "platform/exception.h"
#include "ui/base/app_gui_helper.h"
#include "ui/methods/method_frame.h"
#include "ui/methods/method_header_frame.h"
#include "ui/methods/method_panel_window.h"

namespace zelv {
namespace {

// A small editor with one edit bound to one text setting, standing in for the real frames.
template <class TMethod, std::string TMethod::*Field>
class TTextFrame : public TMethodFrame {
public:
  explicit TTextFrame(QWidget* parent) : TMethodFrame(parent) {
    // The non-empty name gives the fresh-entry test something to detect: it expects the name to be
    // empty once the frame belongs to an entry.
    setObjectName("frmTestFrame");
    edtText = new QLineEdit(this);
    edtText->setObjectName("edtText");
    // The frame base brings its own layout.
    if (layout() == nullptr) new QVBoxLayout(this);
    layout()->addWidget(edtText);
    // The signal also fires for text set by code, which lets tests simulate typing with setText
    // and is why Load needs its guard. ControlChanged dereferences the loaded method, so Load has
    // to run before the first edit.
    connect(edtText, &QLineEdit::textChanged, this, [this] { ControlChanged(); });
  }

  // The cast to TMethod is unchecked, so the caller must pass the kind this frame was instantiated
  // for; MakeTestFrame ensures that by choosing the frame from the method's id.
  void Load(TBatchMethod& method) override {
    // setText emits textChanged synchronously. With the flag set, ControlChanged returns at once,
    // so loading neither writes back to the method nor reports a change.
    loading_ = true;
    method_ = &method;
    edtText->setText(QString::fromStdString(static_cast<TMethod&>(method).*Field));
    loading_ = false;
    ++LoadCount;
  }
  void UpdateThemeImages() override { ++ThemeUpdates; }
  std::string GetSummary() const override { return edtText->text().toStdString(); }
  void SetInstanceCount(int count) override { instanceCount = count; }
  int GetInstanceCount() const override { return instanceCount; }
  std::string HelpKeyword() const override { return "method_test"; }
  // Empty until the first Load, because the frame knows no method before that.
  std::string MethodId() const override { return method_ ? method_->GetId() : std::string(); }

  QLineEdit* edtText = nullptr;
  int LoadCount = 0;
  int ThemeUpdates = 0;
  // A static member of a template exists once per instantiation, so the replace and add frames
  // count separately. One replace plus one add gives 1 and 1, not 2.
  static inline int instanceCount = 0;

private:
  void ControlChanged() {
    if (loading_) return;
    // The method is updated before OnChange runs, so a listener already sees the new text in it.
    static_cast<TMethod*>(method_)->*Field = edtText->text().toStdString();
    if (OnChange) OnChange(this);
  }
};

using TReplaceFrame = TTextFrame<TBatchMethodReplace, &TBatchMethodReplace::SearchText>;
using TAddFrame = TTextFrame<TBatchMethodAdd, &TBatchMethodAdd::AddText>;

// Picks the editor by method id, and the id must match the frame's method type because of the
// unchecked cast in Load. The parent owns the returned frame. The null result for other kinds is
// what the refusal test uses to provoke its "Unknown batch method" errors.
TMethodFrame* MakeTestFrame(TBatchMethod& method, QWidget* parent) {
  if (method.GetId() == "replace") return new TReplaceFrame(parent);
  if (method.GetId() == "add") return new TAddFrame(parent);
  return nullptr;
}

std::unique_ptr<TBatchMethod> Replace(const std::string& search, const std::string& description = "") {
  auto method = std::make_unique<TBatchMethodReplace>();
  method->SearchText = search;
  method->Description = description;
  return method;
}

std::unique_ptr<TBatchMethod> Add(const std::string& text) {
  auto method = std::make_unique<TBatchMethodAdd>();
  method->AddText = text;
  return method;
}

// The text setting the test frames edit.
std::string TextOf(const TBatchMethod* method) {
  if (auto* replace = dynamic_cast<const TBatchMethodReplace*>(method)) return replace->SearchText;
  if (auto* add = dynamic_cast<const TBatchMethodAdd*>(method)) return add->AddText;
  // A visible marker, so an unexpected kind shows up as a mismatch in the compared texts.
  return "?";
}

// Qt leaves deferred deletions to the event loop, which these tests do not run, so they are sent
// explicitly. The null receiver means the pending deletions of all objects in this thread.
void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class MethodUITest : public testing::Test {
protected:
  // Config, the dark mode and the frame hook are shared beyond one test, so they are put into a
  // known state before a widget is created. The window is shown here because later checks on
  // visibility, grabbed pixels and mouse clicks need real, laid-out widgets.
  void SetUp() override {
    Config.SetDefaults();
    TAppGuiHelper::SetDarkMode(false);
    TMethodUI::SetFrameCreatorForTesting(MakeTestFrame);
    // The counters are static and would otherwise carry over from the previous test.
    TReplaceFrame::instanceCount = 0;
    TAddFrame::instanceCount = 0;
    window = std::make_unique<QWidget>();
    window->resize(420, 600);
    container = new QWidget(window.get());
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);  // the entries stay on top of the panel
    auto* outer = new QVBoxLayout(window.get());
    outer->addWidget(container);
    window->show();
    // Container and Project have to be set before the first AddMethod, which refuses to work
    // without a container.
    list.Container = container;
    list.Project = &project;
    list.Events.Change = [this] { ++changes; };
    // Stores the index at the moment of the click rather than a pointer, so the record stays
    // readable after entries move or go away.
    list.Events.TitleClick = [this](TMethodUI& entry) { titleClicks.push_back(entry.Index); };
  }
  // The list is cleared while its container still exists, then the window takes the container and
  // layout with it, and the flush removes what was queued for deletion. Resetting the static hooks
  // keeps a lambda from one test, with its captured locals, from being called in another.
  void TearDown() override {
    list.Clear();
    window.reset();
    RunDeferredDeletes();
    TMethodUI::SetFrameCreatorForTesting(nullptr);
    TMethodPanelWnd::SetExecHookForTesting(nullptr);
    TAppGuiHelper::SetDarkMode(false);
    Config.SetDefaults();
  }

  // The entry panels in the container's layout order.
  std::vector<QWidget*> LayoutPanels() const {
    std::vector<QWidget*> panels;
    QLayout* layout = container->layout();
    // The stretch is a layout item whose widget() is null, so it is skipped and the result holds
    // panels alone.
    for (int i = 0; i < layout->count(); ++i)
      if (QWidget* widget = layout->itemAt(i)->widget()) panels.push_back(widget);
    return panels;
  }

  // Entry i, project method i and the i-th panel are the same method, and the entries know their
  // positions; returns the methods' texts in order.
  std::vector<std::string> InStep() const {
    std::vector<std::string> texts;
    // gtest's ASSERT macros cannot be used in a function that returns a value, so a wrong count
    // does not stop here. The bounds in the loop and the check on panels.size() keep the remaining
    // comparisons in range.
    EXPECT_EQ(static_cast<size_t>(list.Count()), project.Methods.size());
    const std::vector<QWidget*> panels = LayoutPanels();
    EXPECT_EQ(panels.size(), static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count() && i < static_cast<int>(project.Methods.size()); ++i) {
      SCOPED_TRACE(i);
      TMethodUI& entry = list[i];
      // Compares addresses, not contents: the entry has to refer to the very object the project
      // owns, so a copy with equal text would fail.
      EXPECT_EQ(entry.Method, project.Methods[static_cast<size_t>(i)].get());
      if (static_cast<size_t>(i) < panels.size()) {
        EXPECT_EQ(entry.Panel, panels[static_cast<size_t>(i)]);
      }
      EXPECT_EQ(entry.Index, i);
      EXPECT_EQ(entry.Header->Index(), i);
      EXPECT_EQ(entry.Frame->Method(), entry.Method);
      texts.push_back(TextOf(entry.Method));
    }
    // The stretch stays behind the entries.
    QLayout* layout = container->layout();
    EXPECT_EQ(layout->itemAt(layout->count() - 1)->widget(), nullptr);
    return texts;
  }

  std::unique_ptr<QWidget> window;
  QWidget* container = nullptr;
  TBatchProject project;
  // Declared after window and project, so it is destroyed before them; it holds plain pointers to
  // the container and the project.
  TMethodList list;
  int changes = 0;
  std::vector<int> titleClicks;
};

// The vectors run in parallel: element i of methods, descriptions, titles and hints concerns the
// same entry. The test indexes them without checks, so a row must give them equal lengths.
struct TitleCase {
  const char* label;
  const char* mode;  // "main.methoddescription"
  std::vector<std::pair<std::string, std::string>> methods;  // kind ("replace"/"add"), text
  std::vector<std::string> descriptions;
  std::vector<std::string> titles;
  std::vector<std::string> hints;
};

// The rows fix the title rule: a description is shown in whatever mode; without one, "always" adds
// the summary, "auto" adds it when several methods share the kind, and "never" omits it. Two
// replaces in auto give "1: Replace: abc", while a replace and an add give plain "1: Replace". The
// hint is the part after the kind, or empty.
TEST_F(MethodUITest, TitlesFollowNumberingDescriptionAndSetting) {
  const std::vector<TitleCase> cases = {
      {"auto, one replace", "auto", {{"replace", "abc"}}, {""}, {"1: Replace"}, {""}},
      {"auto, two replace", "auto", {{"replace", "abc"}, {"replace", "xyz"}}, {"", ""},
       {"1: Replace: abc", "2: Replace: xyz"}, {"abc", "xyz"}},
      {"auto, two kinds", "auto", {{"replace", "abc"}, {"add", "xyz"}}, {"", ""}, {"1: Replace", "2: Add"}, {"", ""}},
      {"auto, description wins", "auto", {{"replace", "abc"}, {"replace", "xyz"}}, {"Mine", ""},
       {"1: Replace: Mine", "2: Replace: xyz"}, {"Mine", "xyz"}},
      {"auto, empty summary", "auto", {{"replace", ""}, {"replace", "xyz"}}, {"", ""},
       {"1: Replace", "2: Replace: xyz"}, {"", "xyz"}},
      {"always, one replace", "always", {{"replace", "abc"}}, {""}, {"1: Replace: abc"}, {"abc"}},
      {"never, two replace", "never", {{"replace", "abc"}, {"replace", "xyz"}}, {"", ""},
       {"1: Replace", "2: Replace"}, {"", ""}},
      {"never keeps the description", "never", {{"replace", "abc"}, {"add", "xyz"}}, {"", "Mine"},
       {"1: Replace", "2: Add: Mine"}, {"", "Mine"}},
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.label);
    Config.MethodDescription = TConfig::StrToMethodDescription(c.mode);
    for (size_t i = 0; i < c.methods.size(); ++i) {
      std::unique_ptr<TBatchMethod> method =
          c.methods[i].first == "replace" ? Replace(c.methods[i].second) : Add(c.methods[i].second);
      method->Description = c.descriptions[i];
      list.AddMethod(std::move(method), static_cast<int>(i));
    }
    // An entry's title depends on how many others share its kind, so titles are compared after the
    // whole row has been added and numbered.
    list.UpdateNumbering();
    for (int i = 0; i < list.Count(); ++i) {
      EXPECT_EQ(list[i].Header->Title(), c.titles[static_cast<size_t>(i)]);
      EXPECT_EQ(list[i].Header->Hint(), c.hints[static_cast<size_t>(i)]);
    }
    // Empties the list and the project, so the next row can start inserting at index 0 again.
    list.SaveDefaultsAndClear();
  }
}

TEST_F(MethodUITest, SecondMethodOfAKindAddsSummariesAfterNumbering) {
  list.AddMethod(Replace("abc"), 0);
  list.UpdateNumbering();
  EXPECT_EQ(list[0].Header->Title(), "1: Replace");
  // Inserting in front moves "abc" to position 2. Its title has to gain a summary although that
  // entry itself was not edited, which is the work of the renumbering.
  list.AddMethod(Replace("xyz"), 0);
  list.UpdateNumbering();
  EXPECT_EQ(list[0].Header->Title(), "1: Replace: xyz");
  EXPECT_EQ(list[1].Header->Title(), "2: Replace: abc");
  // Back to one: the summary and its hint go with the next numbering.
  list.Delete(0);
  list.UpdateNumbering();
  EXPECT_EQ(list[0].Header->Title(), "1: Replace");
  EXPECT_EQ(list[0].Header->Hint(), "");
}

TEST_F(MethodUITest, ClearedDescriptionLeavesNoHintBehind) {
  TMethodUI* entry = list.AddMethod(Replace("abc", "Mine"), 0);
  EXPECT_EQ(entry->Header->Hint(), "Mine");
  // Writes the field directly, so the header has to be told through UpdateTitle. As the sole
  // replace in the list it gets no summary instead, and both title suffix and hint must disappear.
  entry->Method->Description.clear();
  entry->Header->UpdateTitle();
  EXPECT_EQ(entry->Header->Title(), "1: Replace");
  EXPECT_EQ(entry->Header->Hint(), "");
}

TEST_F(MethodUITest, CheckImagesToggleActiveReportAndRepaintInactive) {
  TMethodUI* entry = list.AddMethod(Replace("abc"), 0);
  TMethodHeaderFrame& header = *entry->Header;
  ASSERT_EQ(changes, 0);
  // isHidden reads the widget's own flag and not whether its ancestors are on screen. btnChecked
  // is the image for an active method, so clicking it switches the method off.
  EXPECT_FALSE(header.btnChecked->isHidden());
  EXPECT_TRUE(header.btnUnchecked->isHidden());
  const QColor activeBackground(203, 236, 255);
  EXPECT_EQ(header.CurrentColors().Background, activeBackground);

  header.btnChecked->click();
  EXPECT_FALSE(entry->Method->Active);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(header.btnChecked->isHidden());
  EXPECT_FALSE(header.btnUnchecked->isHidden());
  const QColor inactiveBackground(221, 221, 221);
  EXPECT_EQ(header.CurrentColors().Background, inactiveBackground);
  EXPECT_EQ(header.CurrentColors().Text, QColor(117, 117, 117));
  // The bar is painted in those colours.
  const QImage image = header.pnlTitle->grab().toImage();
  // Samples the fill near the right edge at half height, away from the title text. Column 0 is
  // expected to carry the line colour instead, the same 197, 197, 197 that the colour table lists
  // for inactive entries in light mode.
  EXPECT_EQ(QColor(image.pixel(image.width() - 3, image.height() / 2)), inactiveBackground);
  EXPECT_EQ(QColor(image.pixel(0, image.height() / 2)), QColor(197, 197, 197));
  EXPECT_EQ(list.GetActiveCount(), 0);

  header.btnUnchecked->click();
  EXPECT_TRUE(entry->Method->Active);
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(header.btnChecked->isHidden());
  EXPECT_EQ(list.GetActiveCount(), 1);
}

struct ColorCase {
  bool active;
  bool dark;
  bool expanded;
  QColor line, text, background;
};

// All eight combinations of the three flags are listed. Line and text colour change with active
// and dark, while the background also depends on expansion: an active light entry goes from 203,
// 236, 255 to 184, 226, 255 when expanded.
TEST_F(MethodUITest, HeaderColoursFollowActiveAppearanceAndExpansion) {
  const std::vector<ColorCase> cases = {
      {true, false, true, {126, 175, 232}, {11, 34, 66}, {184, 226, 255}},
      {true, false, false, {126, 175, 232}, {11, 34, 66}, {203, 236, 255}},
      {true, true, true, {65, 88, 115}, {238, 239, 239}, {46, 72, 99}},
      {true, true, false, {65, 88, 115}, {238, 239, 239}, {33, 56, 83}},
      {false, false, true, {197, 197, 197}, {117, 117, 117}, {210, 210, 210}},
      {false, false, false, {197, 197, 197}, {117, 117, 117}, {221, 221, 221}},
      {false, true, true, {120, 112, 109}, {149, 149, 149}, {100, 92, 89}},
      {false, true, false, {120, 112, 109}, {149, 149, 149}, {88, 80, 77}},
  };
  TMethodUI* entry = list.AddMethod(Replace("abc"), 0);
  for (const ColorCase& c : cases) {
    // The trace reads as three digits in the order active, dark, expanded, so "101" is an active,
    // light, expanded entry.
    SCOPED_TRACE(std::to_string(c.active) + std::to_string(c.dark) + std::to_string(c.expanded));
    entry->Method->Active = c.active;
    TAppGuiHelper::SetDarkMode(c.dark);
    entry->SetExpanded(c.expanded);
    const TMethodHeaderColors colors = entry->Header->CurrentColors();
    EXPECT_EQ(colors.Line, c.line);
    EXPECT_EQ(colors.Text, c.text);
    EXPECT_EQ(colors.Background, c.background);
  }
}

TEST_F(MethodUITest, ActiveConditionShowsTheTitleInItalics) {
  TMethodUI* entry = list.AddMethod(Replace("abc"), 0);
  EXPECT_FALSE(entry->Header->TitleItalic());
  entry->Method->Condition->SetPattern("x");
  entry->Method->Condition->SetActive(true);
  entry->Header->UpdateTitle();
  EXPECT_TRUE(entry->Header->TitleItalic());
  entry->Method->Condition->SetActive(false);
  // No UpdateTitle comes before this check, so TitleItalic has to follow the condition without an
  // explicit refresh.
  EXPECT_FALSE(entry->Header->TitleItalic());
}

TEST_F(MethodUITest, AddMoveAndDeleteKeepEntriesProjectAndPanelsInStep) {
  using Texts = std::vector<std::string>;
  struct Step {
    const char* label;
    std::function<void()> act;
    Texts expected;
  };
  // The steps build on each other, so a row's expected texts are the starting state of the next
  // and the order matters. The second argument of Move is the final position: from b, d, a, c,
  // Move(0, 3) gives d, a, c, b.
  const std::vector<Step> steps = {
      {"add a at 0", [&] { list.AddMethod(Replace("a"), 0); }, {"a"}},
      {"add b at 0", [&] { list.AddMethod(Replace("b"), 0); }, {"b", "a"}},
      {"add c at end", [&] { list.AddMethod(Add("c"), 2); }, {"b", "a", "c"}},
      {"add d at 1", [&] { list.AddMethod(Replace("d"), 1); }, {"b", "d", "a", "c"}},
      {"move first to last", [&] { list.Move(0, 3); }, {"d", "a", "c", "b"}},
      {"move 2 to top", [&] { list.Move(2, 0); }, {"c", "d", "a", "b"}},
      {"move 1 down", [&] { list.Move(1, 2); }, {"c", "a", "d", "b"}},
      {"move in place", [&] { list.Move(2, 2); }, {"c", "a", "d", "b"}},
      {"delete 1", [&] { list.Delete(1); }, {"c", "d", "b"}},
      {"delete last", [&] { list.Delete(2); }, {"c", "d"}},
      {"delete first", [&] { list.Delete(0); }, {"d"}},
      {"delete only", [&] { list.Delete(0); }, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    step.act();
    EXPECT_EQ(InStep(), step.expected);
  }
}

TEST_F(MethodUITest, BadIndexesThrowAndChangeNothing) {
  list.AddMethod(Replace("a"), 0);
  list.AddMethod(Replace("b"), 1);
  // With two entries, inserting is allowed at 0 to 2, the 2 meaning append, while moving, deleting
  // and item access accept 0 and 1. Hence 3 is the first bad insert position but 2 is already bad
  // for the other calls.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"add past the end", [&] { list.AddMethod(Replace("x"), 3); }},
      {"add at -1", [&] { list.AddMethod(Replace("x"), -1); }},
      {"move from past the end", [&] { list.Move(2, 0); }},
      {"move to -1", [&] { list.Move(0, -1); }},
      {"delete past the end", [&] { list.Delete(2); }},
      {"item past the end", [&] { (void)list[2]; }},
  };
  for (const auto& [label, call] : calls) {
    SCOPED_TRACE(label);
    EXPECT_THROW(call(), EArgumentException);
    EXPECT_EQ(InStep(), (std::vector<std::string>{"a", "b"}));
  }
}

TEST_F(MethodUITest, LoadingEntriesForTheProjectsOwnMethods) {
  project.Methods.push_back(Replace("a"));
  project.Methods.push_back(Add("b"));
  project.Methods.push_back(Replace("c"));
  // A method that is not the project's method at that index is refused.
  EXPECT_THROW(list.AddMethod(*project.Methods[1], 0), EArgumentException);
  // This overload takes a reference and creates an entry for a method already in the project,
  // without inserting it again. The counts differ until the loop is done, so InStep is called
  // afterwards.
  for (int i = 0; i < 3; ++i) list.AddMethod(*project.Methods[static_cast<size_t>(i)], i);
  EXPECT_EQ(InStep(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(changes, 0);
}

TEST_F(MethodUITest, ContainerMissingOrMethodWithoutEditorIsRefused) {
  struct Case {
    const char* label;
    bool container;
    std::function<std::unique_ptr<TBatchMethod>()> make;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no container", false, [] { return Replace("a"); }, "Container is not assigned"},
      {"output folder", true, [] { return std::make_unique<TBatchMethodOutputFolder>(); },
       "Unknown batch method: TBatchMethodOutputFolder"},
      {"kind without frame", true, [] { return std::make_unique<TBatchMethodSwap>(); },
       "Unknown batch method: TBatchMethodSwap"},
  };
  list.AddMethod(Replace("kept"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // InStep reads the fixture's own container, so taking the list's pointer away does not disturb
    // the later comparison.
    list.Container = c.container ? container : nullptr;
    try {
      // Inserts in front of "kept", so anything left behind by a failed attempt would shift its
      // index and show up in InStep.
      list.AddMethod(c.make(), 0);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    list.Container = container;
    EXPECT_EQ(InStep(), (std::vector<std::string>{"kept"}));
    // Searches the widget tree, so it also finds a header that was created but left out of the
    // layout, which InStep would miss.
    EXPECT_EQ(container->findChildren<TMethodHeaderFrame*>().size(), 1u);
  }
  // The project's own method without a container.
  list.Container = nullptr;
  // From here the project holds one method more than the list has entries, so InStep must not be
  // used after this point.
  project.Methods.push_back(Replace("more"));
  try {
    list.AddMethod(*project.Methods[1], 1);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Container is not assigned");
  }
  list.Container = container;
}

TEST_F(MethodUITest, CurrentIndexIsTheFirstExpandedEntryAndActiveCountCountsActive) {
  for (int i = 0; i < 3; ++i) list.AddMethod(Replace(std::to_string(i)), i);
  EXPECT_EQ(list.GetCurrentIndex(), -1);
  EXPECT_EQ(list.GetActiveCount(), 3);
  list[2].Expand();
  EXPECT_EQ(list.GetCurrentIndex(), 2);
  EXPECT_TRUE(list[2].Header->Expanded());
  EXPECT_FALSE(list[2].Frame->isHidden());
  // Expanding one entry does not collapse the others: 1 and 2 are now both open and the lower
  // index wins. Collapsing 1 makes 2 the current one again.
  list[1].SetExpanded(true);
  EXPECT_EQ(list.GetCurrentIndex(), 1);
  list[1].SetExpanded(false);
  EXPECT_TRUE(list[1].IsCollapsed());
  EXPECT_TRUE(list[1].Frame->isHidden());
  EXPECT_EQ(list.GetCurrentIndex(), 2);
  list[0].Method->Active = false;
  list[2].Method->Active = false;
  EXPECT_EQ(list.GetActiveCount(), 1);
  // A move takes the expanded entry along.
  list.Move(2, 0);
  EXPECT_EQ(list.GetCurrentIndex(), 0);
}

TEST_F(MethodUITest, SaveDefaultsAndClearStoresEveryKindAndEmptiesTheProject) {
  list.AddMethod(Replace("abc", "Mine"), 0);
  list.AddMethod(Add("tail"), 1);
  list[0].Method->Condition->SetPattern("x");
  list[0].Method->Condition->SetActive(true);
  // A QPointer turns null when its widget is destroyed, so it can be tested after the entry is
  // gone. That happens at the flush below, not in SaveDefaultsAndClear itself.
  QPointer<QFrame> panel = list[0].Panel;
  list.SaveDefaultsAndClear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(project.Methods.empty());
  EXPECT_TRUE(LayoutPanels().empty());
  RunDeferredDeletes();
  EXPECT_TRUE(panel.isNull());

  // The defaults reached the configuration file.
  Config.SetDefaults();
  Config.DoLoad();
  const TJSONObject* replace = Config.GetMethodDefaults("replace");
  ASSERT_NE(replace, nullptr);
  EXPECT_EQ(replace->value("replace", ""), "abc");
  // Description and condition belong to one particular method, so they must not become defaults
  // even though both were set above.
  EXPECT_FALSE(replace->contains("description"));
  EXPECT_FALSE(replace->contains("condition"));
  const TJSONObject* add = Config.GetMethodDefaults("add");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->value("add", ""), "tail");

  // An empty list stores nothing.
  Config.SetDefaults();
  list.SaveDefaultsAndClear();
  EXPECT_EQ(Config.GetMethodDefaults("replace"), nullptr);
}

// The fields after throws are the state expected once the call is over. Each row starts from the
// text "old", the description "Old" and an active condition.
struct PasteCase {
  const char* label;
  std::string json;
  bool throws;
  std::string search;
  std::string description;
  bool conditionActive;
};

TEST_F(MethodUITest, AssignMethodSettingsReplacesTheSettingsOrKeepsThemOnFailure) {
  // Keys missing from the JSON reset their setting: the first row loses its description and its
  // condition. The last row mixes good values with one bad one, and none of the good ones may
  // stick.
  const std::vector<PasteCase> cases = {
      {"no condition switches it off", R"({"methodname":"replace","replace":"new"})", false, "new", "", false},
      {"condition taken", R"({"methodname":"replace","replace":"new","description":"D",
          "condition":{"active":true,"pattern":"p"}})",
       false, "new", "D", true},
      {"bad value keeps everything", R"({"methodname":"replace","replace":"new","description":"D",
          "applyto":"sideways"})",
       true, "old", "Old", true},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.label);
    TMethodUI* entry = list.AddMethod(Replace("old", "Old"), 0);
    entry->Method->Condition->SetPattern("x");
    entry->Method->Condition->SetActive(true);
    // Fetched before the settings are assigned, so the checks require this same frame to show the
    // result rather than a replacement.
    auto* frame = static_cast<TReplaceFrame*>(entry->Frame);
    const TJSONObject settings = TJSONObject::parse(c.json);
    if (c.throws)
      EXPECT_ANY_THROW(entry->AssignMethodSettings(settings));
    else
      entry->AssignMethodSettings(settings);
    EXPECT_EQ(TextOf(entry->Method), c.search);
    EXPECT_EQ(frame->edtText->text().toStdString(), c.search);
    EXPECT_EQ(entry->Method->Description, c.description);
    EXPECT_EQ(entry->Method->Condition->Active, c.conditionActive);
    // A single replace gets no summary under the default setting, so the description alone
    // decides: "D" gives "1: Replace: D" and an empty one gives "1: Replace".
    EXPECT_EQ(entry->Header->Title(), c.description.empty() ? "1: Replace" : "1: Replace: " + c.description);
    EXPECT_EQ(changes, 0);
    list.Delete(0);
  }
}

TEST_F(MethodUITest, DeletingAnEntryFromItsOwnDeleteClickIsSafe) {
  // As the main window does: delete, then go on with its own work (restart the test timer).
  int deleteClicks = 0;
  list.Events.DeleteClick = [this, &deleteClicks](TMethodUI& entry) {
    // The index is read before the deletion, and the handler leaves entry alone afterwards because
    // it has just been removed from the list.
    list.Delete(entry.Index);
    ++deleteClicks;
  };
  list.AddMethod(Replace("a"), 0);
  list.AddMethod(Replace("b"), 1);
  list.AddMethod(Replace("c"), 2);
  QPointer<QFrame> panel = list[1].Panel;
  QPointer<QToolButton> button = list[1].Header->btnDelete;
  // The click signal comes from a button inside the entry being deleted, so its widgets must
  // outlive the handler. Destroying them at once would return into a dead button.
  button->click();
  EXPECT_EQ(InStep(), (std::vector<std::string>{"a", "c"}));
  // Still there until the click has been handled, but out of sight.
  ASSERT_FALSE(panel.isNull());
  EXPECT_TRUE(panel->isHidden());
  RunDeferredDeletes();
  QCoreApplication::processEvents();
  EXPECT_TRUE(panel.isNull());
  EXPECT_TRUE(button.isNull());

  // The others go the same way.
  list[1].Header->btnDelete->click();
  list[0].Header->btnDelete->click();
  RunDeferredDeletes();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(project.Methods.empty());
  EXPECT_EQ(deleteClicks, 3);
}

TEST_F(MethodUITest, TitleClickReachesTheMainWindowWithItsEntry) {
  list.AddMethod(Replace("a"), 0);
  list.AddMethod(Replace("b"), 1);
  window->resize(400, 300);
  // Lets the resize and the layout take effect, so the title bars have their final geometry before
  // a click is sent to a point inside them.
  QCoreApplication::processEvents();
  QTest::mouseClick(list[1].Header->pnlTitle, Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
  QTest::mouseClick(list[0].Header->pnlTitle, Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
  EXPECT_EQ(titleClicks, (std::vector<int>{1, 0}));
  EXPECT_EQ(changes, 0);
}

TEST_F(MethodUITest, FreshEntriesReportNoChangeAndFramesAreIndependent) {
  TMethodUI* first = list.AddMethod(Replace("one"), 0);
  TMethodUI* second = list.AddMethod(Replace("two"), 1);
  EXPECT_EQ(changes, 0);
  ASSERT_NE(first->Frame, second->Frame);
  EXPECT_TRUE(first->Frame->objectName().isEmpty());
  EXPECT_TRUE(second->Frame->objectName().isEmpty());
  EXPECT_EQ(first->Frame->parentWidget(), first->Panel);
  EXPECT_EQ(second->Frame->parentWidget(), second->Panel);

  // Travels the whole way: textChanged, ControlChanged, the write to the method, OnChange and the
  // list's Change event, which makes one report.
  static_cast<TReplaceFrame*>(second->Frame)->edtText->setText("typed");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(TextOf(second->Method), "typed");
  EXPECT_EQ(TextOf(first->Method), "one");

  // Reloading after an outside change reports nothing either.
  static_cast<TBatchMethodReplace*>(first->Method)->SearchText = "outside";
  first->ReloadFrame();
  EXPECT_EQ(static_cast<TReplaceFrame*>(first->Frame)->edtText->text().toStdString(), "outside");
  EXPECT_EQ(changes, 1);

  // Theme images: once at creation, once per refresh.
  list.RefreshAll();
  // One call at creation plus one from RefreshAll makes 2, so the ReloadFrame above must not
  // update the images as well.
  EXPECT_EQ(static_cast<TReplaceFrame*>(first->Frame)->ThemeUpdates, 2);
}

TEST_F(MethodUITest, PanelWindowBorrowsTheFrameAndGivesItBack) {
  TMethodUI* entry = list.AddMethod(Replace("abc"), 0);
  list.AddMethod(Replace("def"), 1);
  QWidget* frame = entry->Frame;
  bool sawFrame = false;
  // Runs inside ShowModal and closes the window by a click, so no user is needed. isVisible holds
  // only if all ancestors are shown, which means the window must already be on screen with the
  // frame in it. The parameter hides the fixture's member of the same name.
  TMethodPanelWnd::SetExecHookForTesting([&](TMethodPanelWnd& window) {
    sawFrame = frame->parentWidget() == window.pnlClient && frame->isVisible();
    window.btnOK->click();
  });
  {
    TMethodPanelWnd panelWindow(window.get());
    EXPECT_EQ(panelWindow.objectName().toStdString(), "MethodPanelWnd");
    panelWindow.SetFrame(frame);
    EXPECT_EQ(panelWindow.Frame(), frame);
    EXPECT_TRUE(panelWindow.ShowModal());
    EXPECT_TRUE(sawFrame);
    panelWindow.ReleaseFrame();
    EXPECT_EQ(frame->parentWidget(), entry->Panel);
    // Position 1 is the frame's old place in the panel layout; a frame that was merely reparented
    // would give -1.
    EXPECT_EQ(entry->Panel->layout()->indexOf(frame), 1);
    EXPECT_TRUE(frame->isHidden());  // the entry is collapsed

    // Cancel, and the window's end gives the frame back as well.
    TMethodPanelWnd::SetExecHookForTesting([](TMethodPanelWnd& window) { window.btnCancel->click(); });
    // There is no ReleaseFrame after this, so the frame is still lent when the block ends and the
    // checks below exercise the window's destructor.
    panelWindow.SetFrame(frame);
    EXPECT_FALSE(panelWindow.ShowModal());
  }
  EXPECT_EQ(frame->parentWidget(), entry->Panel);
  EXPECT_EQ(entry->Panel->layout()->indexOf(frame), 1);
  EXPECT_EQ(InStep(), (std::vector<std::string>{"abc", "def"}));

  // An entry deleted while its frame is lent out takes the frame along.
  QPointer<QWidget> lent = frame;
  // Held by pointer so that the window can outlive the entry and then be destroyed at a chosen
  // moment.
  auto panelWindow = std::make_unique<TMethodPanelWnd>(window.get());
  panelWindow->SetFrame(frame);
  // The lent frame is no longer a child of the entry's panel, so Qt would not delete it together
  // with the panel; the deletion has to reach it separately.
  list.Delete(0);
  RunDeferredDeletes();
  EXPECT_TRUE(lent.isNull());
  EXPECT_EQ(panelWindow->Frame(), nullptr);
  // Destroying the window now must not try to hand back a frame that no longer exists.
  panelWindow.reset();
  EXPECT_EQ(InStep(), (std::vector<std::string>{"def"}));
}

}  // namespace
}  // namespace zelv
