#include "ui/tags/insert_tag_frame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QImage>
#include <algorithm>
#include <functional>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_project.h"
#include "core/config.h"
#include "metadata/base/meta_data.h"
#include "tags/tag_parser.h"
#include "ui/base/app_gui_helper.h"
#include "ui/tags/tag_catalogue_table.h"
#include "test_support.h"
#include "turn_counter.h"

namespace zelv {
namespace {

// A window with the catalogue and its target edit, both showing.
class InsertTagTest : public testing::Test {
protected:
  void SetUp() override {
    Config.SetDefaults();
    ClearMetaKeyRegistry();
    savedProject_ = TagParser().Project;
  }
  void TearDown() override {
    TInsertTag::SetMoreRowHookForTesting(nullptr);
    host_.reset();
    TagParser().Project = savedProject_;
    TAppGuiHelper::SetURLOpenerForTesting(nullptr);
    ClearMetaKeyRegistry();
    Config.SetDefaults();
  }

  TInsertTag& MakeFrame() {
    host_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(host_.get());
    edit_ = new QLineEdit(host_.get());
    frame_ = new TInsertTag(host_.get());
    frame_->TargetEdit = edit_;
    layout->addWidget(edit_);
    layout->addWidget(frame_);
    host_->resize(400, 500);
    host_->show();
    return *frame_;
  }

  static std::vector<std::string> Captions(const TInsertTag& frame, int page) {
    std::vector<std::string> result;
    for (TBLabel* label : frame.TagLabels(page)) result.push_back(label->text().toStdString());
    return result;
  }
  static std::vector<std::string> TagTexts(const TInsertTag& frame, int page) {
    std::vector<std::string> result;
    for (TBLabel* label : frame.TagLabels(page)) result.push_back(label->TagText());
    return result;
  }
  // The label of a shown tag; its caption may carry a description after " - ".
  static TBLabel* Label(const TInsertTag& frame, int page, const std::string& tag) {
    const QString shown = QString::fromStdString(tag);
    for (TBLabel* label : frame.TagLabels(page))
      if (label->text() == shown || label->text().startsWith(shown + " - ")) return label;
    ADD_FAILURE() << "no label " << tag << " on tab " << page;
    return nullptr;
  }
  void Click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    // Only a change: opening the Data tab rebuilds its labels.
    const int page = PageOf(widget);
    if (page >= 0 && page != frame_->ActivePageIndex()) frame_->SetActivePageIndex(page);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(2, widget->height() / 2));
  }
  int PageOf(QWidget* widget) const {
    for (int i = 0; i < frame_->PageCount(); ++i)
      if (frame_->PageControl()->widget(i)->isAncestorOf(widget)) return i;
    return -1;
  }
  QAction* Action(const char* name) const {
    auto* action = frame_->TagPopup()->findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return action;
  }
  // Opens the pop-up on a label of a tab and runs one of its items.
  void RunPopupItem(int page, TBLabel* label, const char* item) {
    frame_->SetActivePageIndex(page);
    frame_->TagPopupPopup(label);
    QAction* action = Action(item);
    ASSERT_TRUE(action->isVisible()) << item;
    action->trigger();
  }
  static void ClickRow(QListView* view, int row) {
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  }
  TBLabel* ExpandMore(int page) {
    auto* link = frame_->PageControl()->widget(page)->findChild<TBLabel*>("lblMore");
    EXPECT_NE(link, nullptr);
    Click(link);
    return link;
  }

  std::unique_ptr<QWidget> host_;
  QLineEdit* edit_ = nullptr;
  TInsertTag* frame_ = nullptr;
  TTagProject* savedProject_ = nullptr;
};

TEST_F(InsertTagTest, TabsComeInTheirOrderWithCaptionsAndHelpKeywords) {
  TInsertTag& frame = MakeFrame();
  struct Tab {
    const char* Caption;
    const char* Keyword;
  };
  const Tab expected[] = {{"Fav", "tags"},           {"Filename", "tags_filename"}, {"Number", "tags_number"},
                          {"Data", "tags_data"},     {"File info", "tags_fileinfo"}, {"Time", "tags_datetime"},
                          {"Image", "tags_image"},   {"Video", "tags_video"},       {"Audio", "tags_audio"},
                          {"Doc", "tags_docs"},      {"GPS", "tags_gps"}};
  ASSERT_EQ(frame.PageCount(), static_cast<int>(std::size(expected)));
  EXPECT_EQ(frame.ActivePageIndex(), tpFilename);
  for (int i = 0; i < frame.PageCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frame.PageControl()->tabText(i).toStdString(), expected[i].Caption);
    EXPECT_EQ(frame.PageControl()->widget(i)->property("helpKeyword").toString().toStdString(), expected[i].Keyword);
    if (i == tpFav) continue;  // hidden without favourites
    frame.SetActivePageIndex(i);
    EXPECT_EQ(frame.ActivePageIndex(), i);
    EXPECT_EQ(frame.ActiveHelpKeyword(), expected[i].Keyword);
  }
  // The Exe tags exist but never become a tab.
  EXPECT_EQ(Captions(frame, tpExe).size(), 7u);
  frame.SetActivePageIndex(tpExe);
  EXPECT_EQ(frame.ActivePageIndex(), tpFilename);
  frame.SetActivePageIndex(99);
  EXPECT_EQ(frame.ActivePageIndex(), tpFilename);
}

// Tag texts such as <Img Year> look like HTML to a label that guesses: each entry must draw its
// own text, in the light and in the dark appearance.
TEST_F(InsertTagTest, EveryEntryOfEveryTabDrawsItsText) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    TAppGuiHelper::SetDarkMode(dark);
    Config.FavTags = {"<Img Year>"};
    TInsertTag& frame = MakeFrame();
    int entries = 0;
    for (int page = 0; page < tpCount; ++page) {
      if (page < frame.PageCount()) frame.SetActivePageIndex(page);
      for (TBLabel* label : frame.TagLabels(page)) {
        ++entries;
        const std::string text = label->text().toStdString();
        EXPECT_FALSE(text.empty()) << "tab " << page;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << text;
        // Drawn as text: the picture of the label holds pixels of its text colour, and its
        // wanted width is that of the text, not of a missing image.
        label->adjustSize();
        EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(label->text())) << text;
        QImage image(label->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        label->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
          for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(inked, 10) << text;
      }
    }
    EXPECT_GT(entries, 130);
    const std::vector<std::string> image = TagTexts(frame, tpImage);
    EXPECT_NE(std::find(image.begin(), image.end(), "<Img Year>"), image.end());
    host_.reset();
  }
  TAppGuiHelper::SetDarkMode(false);
}

// With the window narrower than the tab bar, the arrows reach every tab and the chosen one shows.
TEST_F(InsertTagTest, EveryTabIsReachableInANarrowWindow) {
  Config.FavTags = {"<Name>"};
  TInsertTag& frame = MakeFrame();
  host_->resize(220, 400);
  QApplication::processEvents();
  QTabBar* bar = frame.PageControl()->tabBar();
  QToolButton* left = nullptr;
  QToolButton* right = nullptr;
  for (QToolButton* button : bar->findChildren<QToolButton*>()) {
    if (button->arrowType() == Qt::LeftArrow) left = button;
    if (button->arrowType() == Qt::RightArrow) right = button;
  }
  ASSERT_TRUE(left && right);
  ASSERT_TRUE(right->isVisible());
  EXPECT_TRUE(right->isEnabled());
  // The right arrow walks to the last tab; each step shows the new current tab.
  frame.SetActivePageIndex(tpFav);
  for (int i = 0; i < frame.PageCount() && right->isEnabled(); ++i) right->click();
  EXPECT_FALSE(right->isEnabled());
  EXPECT_TRUE(left->isEnabled());
  // Choosing a tab brings it into view, wherever the arrows left the bar.
  frame.SetActivePageIndex(tpGPS);
  for (int page = 0; page < frame.PageCount(); ++page) {
    frame.SetActivePageIndex(page);
    QApplication::processEvents();
    const QRect tab = bar->tabRect(page);
    EXPECT_GE(tab.left(), 0) << page;
    EXPECT_LE(tab.right(), bar->width()) << page;
  }
  // And the keyboard: Ctrl+PgUp from the last tab back to the first.
  frame.SetActivePageIndex(tpGPS);
  bar->setFocus();
  for (int i = 0; i < frame.PageCount(); ++i) QTest::keyClick(bar, Qt::Key_Left);
  EXPECT_EQ(frame.ActivePageIndex(), tpFav);
  for (int i = 0; i < frame.PageCount(); ++i) QTest::keyClick(bar, Qt::Key_Right);
  EXPECT_EQ(frame.ActivePageIndex(), tpGPS);
}

TEST_F(InsertTagTest, TabsShowTheirTagsInOrderWithGroups) {
  TInsertTag& frame = MakeFrame();
  EXPECT_EQ(TagTexts(frame, tpFilename),
            (std::vector<std::string>{"<Name>", "<Ext>", "<FolderName:1>", "<SubFolder:1>", "<Word:1>", "<RWord:1>",
                                      "<Substr:1:1>", "<RSubstr:1:1>", "<Switch:A:B>"}));
  // Three groups of nine on the Time tab.
  EXPECT_EQ(Captions(frame, tpTime).size(), 27u);
  EXPECT_EQ(Captions(frame, tpTime)[9], "<Date Created>");
  const TBLabel* first = Label(frame, tpTime, "<UnixTimestamp>");
  const TBLabel* next = Label(frame, tpTime, "<Date Created>");
  const TBLabel* inGroup = Label(frame, tpTime, "<Time>");
  frame.SetActivePageIndex(tpTime);
  QApplication::processEvents();
  const int rowPitch = inGroup->y() - Label(frame, tpTime, "<Date>")->y();
  EXPECT_GT(next->y() - first->y(), rowPitch);
}

TEST_F(InsertTagTest, NoFavouritesHidesTheFavTabAndAStoredFavTabOpensFilename) {
  Config.InsertTagPageIndex = 0;
  TInsertTag& frame = MakeFrame();
  EXPECT_FALSE(frame.PageControl()->isTabVisible(tpFav));
  frame.Timer1Timer();
  EXPECT_EQ(frame.ActivePageIndex(), tpFilename);
  EXPECT_EQ(frame.ActiveHelpKeyword(), "tags_filename");
}

TEST_F(InsertTagTest, TheStoredTabReturnsShortlyAfterCreationAndEachChangeIsStored) {
  Config.InsertTagPageIndex = tpGPS;
  TInsertTag& frame = MakeFrame();
  for (int i = 0; i < 200 && frame.ActivePageIndex() != tpGPS; ++i) QTest::qWait(5);
  EXPECT_EQ(frame.ActivePageIndex(), tpGPS);
  frame.PageControl()->setCurrentIndex(tpAudio);
  EXPECT_EQ(Config.InsertTagPageIndex, tpAudio);
  // Closed and opened again: the catalogue comes back on the last tab.
  host_.reset();
  EXPECT_EQ(Config.InsertTagPageIndex, tpAudio);
  TInsertTag& again = MakeFrame();
  for (int i = 0; i < 200 && again.ActivePageIndex() != tpAudio; ++i) QTest::qWait(5);
  EXPECT_EQ(again.ActivePageIndex(), tpAudio);
}

TEST_F(InsertTagTest, AddingFavouritesShowsEachOnceInTheFavTab) {
  TInsertTag& frame = MakeFrame();
  RunPopupItem(tpNumber, Label(frame, tpNumber, "<Inc Nr>"), "mniAddToFav");
  EXPECT_EQ(Config.FavTags, std::vector<std::string>{"<Inc Nr:1>"});
  EXPECT_TRUE(frame.PageControl()->isTabVisible(tpFav));

  RunPopupItem(tpTime, Label(frame, tpTime, "<Date>"), "mniAddToFav");
  const std::vector<std::string> both{"<Inc Nr:1>", "<Date:yyyy-mm-dd>"};
  EXPECT_EQ(Config.FavTags, both);
  EXPECT_EQ(Captions(frame, tpFav), both);
  EXPECT_EQ(TagTexts(frame, tpFav), both);

  // A favourite is not offered again; the Fav tab offers no help but its own items.
  frame.SetActivePageIndex(tpNumber);
  frame.TagPopupPopup(Label(frame, tpNumber, "<Inc Nr>"));
  EXPECT_FALSE(Action("mniAddToFav")->isVisible());
  EXPECT_FALSE(Action("mniRemoveFromFav")->isVisible());
  EXPECT_TRUE(Action("mniHelp")->isVisible());
  frame.SetActivePageIndex(tpFav);
  frame.TagPopupPopup(frame.TagLabels(tpFav)[0]);
  EXPECT_FALSE(Action("mniAddToFav")->isVisible());
  EXPECT_TRUE(Action("mniRemoveFromFav")->isVisible());
  EXPECT_TRUE(frame.TagPopup()->findChild<QMenu*>("mniMove")->menuAction()->isVisible());
  EXPECT_FALSE(Action("mniHelp")->isVisible());
  // Empty space offers neither.
  frame.SetActivePageIndex(tpTime);
  frame.TagPopupPopup(nullptr);
  EXPECT_FALSE(Action("mniAddToFav")->isVisible());
  EXPECT_FALSE(Action("mniRemoveFromFav")->isVisible());
  EXPECT_TRUE(Action("mniTab_5")->isChecked());
  EXPECT_FALSE(Action("mniTab_11")->isVisible());

  // A click on a favourite inserts it.
  edit_->clear();
  Click(frame.TagLabels(tpFav)[1]);
  EXPECT_EQ(edit_->text().toStdString(), "<Date:yyyy-mm-dd>");
}

TEST_F(InsertTagTest, RemovingTheOnlyFavouriteEmptiesAndHidesTheFavTab) {
  Config.FavTags = {"<Name>"};
  TInsertTag& frame = MakeFrame();
  ASSERT_TRUE(frame.PageControl()->isTabVisible(tpFav));
  RunPopupItem(tpFav, frame.TagLabels(tpFav)[0], "mniRemoveFromFav");
  EXPECT_TRUE(Config.FavTags.empty());
  EXPECT_TRUE(frame.TagLabels(tpFav).empty());
  EXPECT_FALSE(frame.PageControl()->isTabVisible(tpFav));
  EXPECT_EQ(frame.ActivePageIndex(), tpFilename);
}

TEST_F(InsertTagTest, MovingFavouritesStopsAtTheEnds) {
  struct Case {
    std::vector<std::string> Before;
    int Index;
    const char* Item;
    std::vector<std::string> After;
  };
  const Case cases[] = {
      {{"A", "B"}, 0, "mniDown", {"B", "A"}},
      {{"A", "B"}, 1, "mniUp", {"B", "A"}},
      {{"A", "B"}, 1, "mniDown", {"A", "B"}},
      {{"A", "B"}, 1, "mniBottom", {"A", "B"}},
      {{"A", "B"}, 0, "mniUp", {"A", "B"}},
      {{"A", "B"}, 0, "mniTop", {"A", "B"}},
      {{"A", "B", "C"}, 2, "mniTop", {"C", "A", "B"}},
      {{"A", "B", "C"}, 0, "mniBottom", {"B", "C", "A"}},
      {{"A", "B", "C"}, 1, "mniDown", {"A", "C", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Item) + " " + std::to_string(c.Index));
    Config.FavTags = c.Before;
    TInsertTag& frame = MakeFrame();
    RunPopupItem(tpFav, frame.TagLabels(tpFav)[static_cast<size_t>(c.Index)], c.Item);
    EXPECT_EQ(Config.FavTags, c.After);
    EXPECT_EQ(Captions(frame, tpFav), c.After);
  }
}

TEST_F(InsertTagTest, ARightClickOnALabelOpensThePopup) {
  TInsertTag& frame = MakeFrame();
  TBLabel* label = Label(frame, tpFilename, "<Name>");
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(label, &event);
  EXPECT_TRUE(frame.TagPopup()->isVisible());
  EXPECT_TRUE(Action("mniAddToFav")->isVisible());
  Action("mniAddToFav")->trigger();
  frame.TagPopup()->hide();
  EXPECT_EQ(Config.FavTags, std::vector<std::string>{"<Name>"});
}

TEST_F(InsertTagTest, ClickInsertsAtTheCaretAndReplacesASelection) {
  struct Case {
    const char* Text;
    int SelectionStart;  // -1: a caret without a selection
    int Position;        // caret or selection length
    const char* Result;
    int Caret;
  };
  const Case cases[] = {
      {"abcdef", -1, 3, "abc<Name>def", 9},
      {"abcdef", 2, 2, "ab<Name>ef", 8},    // "cd" selected: replaced, as typing replaces it
      {"abcdef", 0, 6, "<Name>", 6},        // everything selected
      {"\xC3\xA9\xF0\x9F\x98\x80z", 1, 2, "\xC3\xA9<Name>z", 7},  // the emoji selected
      {"abcdef", -1, 0, "<Name>abcdef", 6},
      {"abcdef", -1, 6, "abcdef<Name>", 12},
      {"\xC3\xA9\xF0\x9F\x98\x80z", -1, 3, "\xC3\xA9\xF0\x9F\x98\x80<Name>z", 9},  // after an emoji
  };
  TInsertTag& frame = MakeFrame();
  TBLabel* label = Label(frame, tpFilename, "<Name>");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Result);
    edit_->setText(QString::fromUtf8(c.Text));
    if (c.SelectionStart >= 0)
      edit_->setSelection(c.SelectionStart, c.Position);
    else
      edit_->setCursorPosition(c.Position);
    QSignalSpy changed(edit_, &QLineEdit::textChanged);
    Click(label);
    EXPECT_EQ(edit_->text().toStdString(), c.Result);
    EXPECT_EQ(edit_->cursorPosition(), c.Caret);
    EXPECT_FALSE(edit_->hasSelectedText());
    EXPECT_EQ(changed.count(), 1);
  }
}

// The keyboard reaches what the mouse does: a tag label and the More link are Tab stops (a click
// leaves the focus in the field) and act on Enter, the keypad's Enter and Space as on a click,
// before any default button of the window; the tag goes in at the field's caret.
TEST_F(InsertTagTest, TagLabelsAndLinksActOnTheKeysAsOnAClick) {
  TInsertTag& frame = MakeFrame();
  QApplication::setActiveWindow(host_.get());
  TBLabel* label = Label(frame, tpFilename, "<Name>");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->focusPolicy(), Qt::TabFocus);
  struct TKey {
    const char* Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
  };
  const TKey keys[] = {{"Enter", Qt::Key_Return, Qt::NoModifier},
                       {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
                       {"Space", Qt::Key_Space, Qt::NoModifier}};
  for (const TKey& key : keys) {
    SCOPED_TRACE(key.Name);
    edit_->setText("ab");
    edit_->setCursorPosition(1);
    label->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(label->hasFocus());
    QTest::keyClick(label, key.Key, key.Modifiers);
    EXPECT_EQ(edit_->text().toStdString(), "a<Name>b");
    EXPECT_EQ(edit_->cursorPosition(), 7);
  }
  // Another key is no click.
  edit_->setText("ab");
  label->setFocus(Qt::TabFocusReason);
  QTest::keyClick(label, Qt::Key_X);
  EXPECT_EQ(edit_->text().toStdString(), "ab");
  // The More link opens the tab's further keys, and closes them again.
  frame.SetActivePageIndex(tpImage);
  auto* more = frame.PageControl()->widget(tpImage)->findChild<TBLabel*>("lblMore");
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->focusPolicy(), Qt::TabFocus);
  more->setFocus(Qt::TabFocusReason);
  QTest::keyClick(more, Qt::Key_Return);
  EXPECT_EQ(more->text().toStdString(), "- Less -");
  QTest::keyClick(more, Qt::Key_Space);
  EXPECT_EQ(more->text().toStdString(), "- More -");
}

TEST_F(InsertTagTest, NothingIsInsertedWithoutAShowingTarget) {
  TInsertTag& frame = MakeFrame();
  edit_->setText("x");
  edit_->hide();
  Click(Label(frame, tpFilename, "<Ext>"));
  EXPECT_EQ(edit_->text().toStdString(), "x");
  frame.TargetEdit = nullptr;
  edit_->show();
  Click(Label(frame, tpFilename, "<Ext>"));
  EXPECT_EQ(edit_->text().toStdString(), "x");
}

TEST_F(InsertTagTest, LabelsInsertTheirTableTextAndShowDescriptionAndHint) {
  struct Case {
    int Page;
    const char* Tag;
    const char* Inserts;
    const char* Caption;
    const char* Hint;
  };
  const Case cases[] = {
      {tpNumber, "<Inc Nr>", "<Inc Nr:1>", "<Inc Nr> - Incrementing number", "<Inc Nr:Start:Step>"},
      {tpTime, "<Date>", "<Date:yyyy-mm-dd>", "<Date>", ""},
      {tpVideo, "<Video Time>", "<Video Time:hh-nn-ss>", "<Video Time>", ""},
      {tpData, "<->", "<-: - >", "<-> - Delimiter", "<-:Delimiter>"},
      {tpFileInfo, "<MD5>", "<MD5>", "<MD5>", ""},
      {tpDoc, "<CcName>", "<CcName>", "<CcName>", "<CcName:Index>"},
  };
  TInsertTag& frame = MakeFrame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Tag);
    TBLabel* label = Label(frame, c.Page, c.Tag);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), c.Caption);
    EXPECT_EQ(label->toolTip().toStdString(), c.Hint);
    EXPECT_TRUE(label->font().underline());
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor("#0066CC"));
    edit_->clear();
    Click(label);
    EXPECT_EQ(edit_->text().toStdString(), c.Inserts);
  }
}

TEST_F(InsertTagTest, MoreWithoutKeysShowsNoMoreTagsOnceAfterTogglingTwice) {
  TInsertTag& frame = MakeFrame();
  const size_t fixed = frame.TagLabels(tpImage).size();
  frame.SetActivePageIndex(tpImage);
  TBLabel* link = ExpandMore(tpImage);
  EXPECT_EQ(link->text().toStdString(), "- Less -");
  Click(link);
  EXPECT_EQ(link->text().toStdString(), "- More -");
  Click(link);
  EXPECT_EQ(link->text().toStdString(), "- Less -");
  const auto notes = frame.PageControl()->widget(tpImage)->findChildren<QLabel*>("lblNoMoreTags");
  ASSERT_EQ(notes.size(), 1);
  EXPECT_TRUE(notes[0]->isVisible());
  EXPECT_EQ(notes[0]->text().toStdString(), "No more tags\nAdd files with additional metadata");
  EXPECT_EQ(frame.TagLabels(tpImage).size(), fixed);
  Click(link);
  EXPECT_FALSE(notes[0]->isVisible());
}

TEST_F(InsertTagTest, MoreListsTheKeysOfTheTabsKindNotAlreadyShown) {
  TMetaDataDictionary image;
  image.FileTypes = MetaFileTypeBit(mftImage);
  image.AddValue("Lens", "50mm");
  image.AddValue("Width", "100");  // "<Width>" stands on the Image tab already
  image.AddValue("ISO", "200");
  TInsertTag& frame = MakeFrame();
  const size_t fixed = frame.TagLabels(tpImage).size();
  ExpandMore(tpImage);
  EXPECT_EQ(frame.MoreTags(tpImage), (std::vector<std::string>{"<ISO>", "<Lens>"}));
  EXPECT_EQ(frame.TagLabels(tpImage).size(), fixed);
  QListView* view = frame.MoreView(tpImage);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  // A click on a key inserts its tag, as a label does.
  edit_->clear();
  ClickRow(view, 1);
  EXPECT_EQ(edit_->text().toStdString(), "<Lens>");
  // Its pop-up adds it to the favourites.
  frame.TagPopupPopup(nullptr);
  emit view->customContextMenuRequested(view->visualRect(view->model()->index(0, 0)).center());
  frame.TagPopup()->hide();
  QAction* add = Action("mniAddToFav");
  ASSERT_TRUE(add->isVisible());
  add->trigger();
  EXPECT_EQ(Config.FavTags, (std::vector<std::string>{"<ISO>"}));

  // Collapsed and expanded again: the same list, not twice.
  TBLabel* link = frame.PageControl()->widget(tpImage)->findChild<TBLabel*>("lblMore");
  Click(link);
  EXPECT_TRUE(frame.MoreTags(tpImage).empty());
  EXPECT_FALSE(view->isVisible());
  Click(link);
  EXPECT_EQ(frame.MoreView(tpImage), view);
  EXPECT_EQ(frame.MoreTags(tpImage).size(), 2u);
  EXPECT_EQ(frame.PageControl()->widget(tpImage)->findChildren<QListView*>().size(), 1);

  // The Audio tab has no keys of its kind.
  ExpandMore(tpAudio);
  EXPECT_EQ(frame.PageControl()->widget(tpAudio)->findChildren<QLabel*>("lblNoMoreTags").size(), 1);
  EXPECT_EQ(frame.MoreView(tpAudio), nullptr);
}

// The name registry at its cap: the list opens, scrolls and finds a typed key far down, each
// reading and drawing only what is in sight.
TEST_F(InsertTagTest, FiftyThousandMoreKeysOpenAndAreSearchedWithinATurn) {
  TMetaDataDictionary image;
  image.FileTypes = MetaFileTypeBit(mftImage);
  for (int i = 0; i < 50000; ++i) image.AddValue("Field" + std::to_string(100000 + i), "1");
  ASSERT_EQ(TMetaDataDictionary::GetKeyNamesOfType(mftImage).size(), 50000u);
  TInsertTag& frame = MakeFrame();
  frame.SetActivePageIndex(tpImage);
  QApplication::processEvents();
  // The rows the list reads between two of the window's turns: those in sight, a few roles each;
  // a list of rows of their own heights, or a search that reads the rows' texts, reads all 50,000.
  int read = 0;
  TInsertTag::SetMoreRowHookForTesting([&] { ++read; });
  const auto timed = [&](const std::function<void()>& action) {
    const int most = test::TTurnCounter::MostStepsBetweenTurnsDuring([&] { return read; }, [&] {
      action();
      QApplication::processEvents();
      host_->grab();
    });
    EXPECT_LE(most, 2000) << "rows read between two of the window's turns";
  };
  timed([&] { ExpandMore(tpImage); });
  QListView* view = frame.MoreView(tpImage);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->model()->rowCount(), 50000);
  EXPECT_EQ(view->model()->index(49999, 0).data().toString().toStdString(), "<Field149999>");
  // Typing finds a key, with or without its bracket, and the tab brings it into sight.
  auto* scroll = qobject_cast<QScrollArea*>(frame.PageControl()->widget(tpImage));
  ASSERT_NE(scroll, nullptr);
  for (const char* typed : {"field149998", "<FIELD1234"}) {
    SCOPED_TRACE(typed);
    view->setFocus();
    view->keyboardSearch(QString());  // a new search, not a continuation of the last
    timed([&] { view->keyboardSearch(typed); });
    const QModelIndex current = view->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_TRUE(current.data().toString().startsWith("<" + QString(typed).remove('<'), Qt::CaseInsensitive));
    const QPoint centre = view->viewport()->mapTo(scroll->viewport(), view->visualRect(current).center());
    EXPECT_TRUE(scroll->viewport()->rect().contains(centre));
  }
  EXPECT_EQ(view->currentIndex().row(), 23400);  // <Field123400>, round from the end
  // Scrolled to the end and back.
  for (const bool end : {true, false})
    timed([&] { scroll->verticalScrollBar()->setValue(end ? scroll->verticalScrollBar()->maximum() : 0); });
}

TEST_F(InsertTagTest, ProjectCountersAndCustomTagsAppearAfterUpdateProjectTagLists) {
  TBatchProject project;
  auto counter = std::make_unique<TBatchProjectNamedCounter>();
  counter->Name = "Invoice";
  project.NamedCounters.push_back(std::move(counter));
  TagParser().Project = &project;
  TInsertTag& frame = MakeFrame();
  EXPECT_EQ(Captions(frame, tpNumber).back(), "<Inc Nr:Invoice>");
  const size_t dataCount = Captions(frame, tpData).size();

  auto tag = std::make_unique<TBatchProjectCustomTag>();
  tag->Name = "Client";
  project.CustomTags.push_back(std::move(tag));
  auto second = std::make_unique<TBatchProjectNamedCounter>();
  second->Name = "Order";
  project.NamedCounters.push_back(std::move(second));
  EXPECT_EQ(Captions(frame, tpData).size(), dataCount);
  TInsertTag::UpdateProjectTagLists(host_.get());
  EXPECT_EQ(Captions(frame, tpData).back(), "<Project Client>");
  EXPECT_EQ(Captions(frame, tpData).size(), dataCount + 1);
  const auto numbers = Captions(frame, tpNumber);
  EXPECT_EQ(std::vector<std::string>(numbers.end() - 2, numbers.end()),
            (std::vector<std::string>{"<Inc Nr:Invoice>", "<Inc Nr:Order>"}));
  edit_->clear();
  frame.SetActivePageIndex(tpData);
  Click(frame.TagLabels(tpData).back());
  EXPECT_EQ(edit_->text().toStdString(), "<Project Client>");

  // Opening the Data tab picks up a change on its own.
  auto later = std::make_unique<TBatchProjectCustomTag>();
  later->Name = "Later";
  project.CustomTags.push_back(std::move(later));
  frame.SetActivePageIndex(tpFilename);
  frame.SetActivePageIndex(tpData);
  EXPECT_EQ(Captions(frame, tpData).back(), "<Project Later>");

  // A project that is not a batch project has no lists to show.
  TDefaultTagProject plain;
  plain.CustomTags.push_back({"Other", "x"});
  TagParser().Project = &plain;
  TInsertTag::UpdateProjectTagLists(&frame);
  EXPECT_EQ(Captions(frame, tpData).size(), dataCount);
}

TEST_F(InsertTagTest, HelpOpensTheActiveTabsPage) {
  std::vector<std::string> opened;
  TAppGuiHelper::SetURLOpenerForTesting([&](const std::string& url) { opened.push_back(url); });
  TInsertTag& frame = MakeFrame();
  frame.SetActivePageIndex(tpImage);
  frame.TagPopupPopup(nullptr);
  Action("mniHelp")->trigger();
  Click(frame.findChild<TBLabel*>("lblTagDocumentation"));
  ASSERT_EQ(opened.size(), 2u);
  for (const std::string& url : opened) EXPECT_NE(url.find("/user_guide/v4/tags_image?"), std::string::npos) << url;
}

}  // namespace
}  // namespace zelv
