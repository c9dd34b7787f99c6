/*
 * Tests the GUI helpers for appearance, web and help addresses, message boxes, window placement,
 * columns, combo boxes, the script editor and tooltips. The tests share process-wide state with
 * the code they call, such as the dark-mode flag, the language, the configuration and the
 * application's palette, so fixtures or test ends put back what they change. Functions passed to
 * the ForTesting setters stand in for the desktop portal and the browser. Many tests walk a table
 * of cases and print the row's name or input on failure. They need a running QApplication with a
 * screen.
 */
#include <gtest/gtest.h>

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTableWidget>
#include <QToolTip>
#include <QTreeWidget>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QTreeView>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/lang.h"
#include "core/service_url.h"
#include "test_support.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"

namespace zelv {
namespace {

// The comparison is case-sensitive and has a default: "Dark" differs from "dark" in one letter and
// already falls back to FollowDesktop, as do an unknown word and an empty text.
TEST(AppearanceTest, OnlyExactWordsForceAnAppearance) {
  struct Case { const char* mode; TAppearance want; };
  const Case cases[] = {{"dark", TAppearance::ForceDark}, {"light", TAppearance::ForceLight},
                        {"Dark", TAppearance::FollowDesktop}, {"auto", TAppearance::FollowDesktop},
                        {"", TAppearance::FollowDesktop}};
  for (const auto& c : cases) EXPECT_EQ(AppearanceFromColorMode(c.mode), c.want) << c.mode;
}

// Puts the start-up appearance, the dark-mode flag and the portal query back after each test.
class DarkModeTest : public testing::Test {
protected:
  void TearDown() override {
    SetColorSchemeReaderForTesting(nullptr);
    TAppGuiHelper::SetAppearance(savedAppearance_);
    TAppGuiHelper::SetDarkMode(savedDark_);
  }
  // Replaces the portal query with a fixed answer; nullopt stands for a portal that gives none.
  // The value is captured by copy, so the reader stays usable after this function has returned.
  static void PortalAnswers(std::optional<int> value) {
    SetColorSchemeReaderForTesting([value] { return value; });
  }

private:
  // These initialisers run when the fixture is constructed, which is before the test body, and
  // gtest builds a new fixture for each test. They therefore hold the state from before the test's
  // own changes.
  TAppearance savedAppearance_ = TAppGuiHelper::Appearance();
  bool savedDark_ = TAppGuiHelper::IsDarkMode();
};

// An answer of 1 means dark and 2 means light, whatever the window colour is. With 0, 7 or no
// answer the lightness of the window colour decides, so 7 with a dark window gives dark.
TEST_F(DarkModeTest, PortalPreferenceWinsAndOnlyItsAbsenceConsultsThePalette) {
  const QColor darkWindow(0x30, 0x30, 0x30), lightWindow(0xEF, 0xEF, 0xEF);
  struct Case { std::optional<int> portal; QColor window; bool dark; };
  // The last row passes an invalid colour. Qt gives such a colour the RGB value 0, 0, 0, yet it
  // has to count as light and not as a black window.
  const Case cases[] = {
      {1, lightWindow, true},           {2, darkWindow, false},          {std::nullopt, darkWindow, true},
      {std::nullopt, lightWindow, false}, {0, darkWindow, true},         {0, lightWindow, false},
      {7, darkWindow, true},            {std::nullopt, QColor(), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsDarkDesktop(c.portal, c.window), c.dark)
        << (c.portal ? std::to_string(*c.portal) : "no answer") << " " << c.window.name().toStdString();
}

TEST_F(DarkModeTest, FollowingTheDesktopAsksThePortal) {
  TAppGuiHelper::SetAppearance(TAppearance::FollowDesktop);
  PortalAnswers(1);
  // The new answer takes effect through InitThemeColors, which sets both the dark-mode flag and
  // the theme colours. That is why it is called again after the answer changes to 2.
  TAppGuiHelper::InitThemeColors();
  EXPECT_TRUE(TAppGuiHelper::IsDarkMode());
  EXPECT_EQ(ThemeColorError, QColor(0xFF, 0x34, 0x44));
  EXPECT_EQ(ThemeColorNote, QColor(0x60, 0xD0, 0xFF));

  PortalAnswers(2);
  TAppGuiHelper::InitThemeColors();
  EXPECT_FALSE(TAppGuiHelper::IsDarkMode());
  EXPECT_EQ(ThemeColorError, QColor(0xFF, 0x1B, 0x25));
  EXPECT_EQ(ThemeColorTitleBar, QColor(0x76, 0x71, 0x71));
  // In the light appearance this colour is expected to hold no value at all, so code that uses it
  // has to be ready for an invalid QColor.
  EXPECT_FALSE(ThemeColorText.isValid());
}

// The side panels' titles can be read in both appearances: at least 4.5:1 between the title's
// text and its bar.
TEST_F(DarkModeTest, PanelTitlesStandOutFromTheirBarInBothAppearances) {
  // Relative luminance: each channel is first turned from its sRGB value into linear light, then
  // weighted by how bright the eye sees it. The weights add up to 1, so white gives 1 and black
  // gives 0.
  const auto luminance = [](const QColor& color) {
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
  };
  for (const TAppearance appearance : {TAppearance::ForceLight, TAppearance::ForceDark}) {
    TAppGuiHelper::SetAppearance(appearance);
    TAppGuiHelper::InitThemeColors();
    const double a = luminance(ThemeColorPanelTitle), b = luminance(ThemeColorTitleBar);
    // The lighter colour goes on top, so the ratio is at least 1 whichever of title and bar is
    // lighter. Black and white give 1.05 / 0.05 = 21, the highest possible value.
    const double ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
    EXPECT_GE(ratio, 4.5) << (appearance == TAppearance::ForceDark ? "dark" : "light");
  }
}

TEST_F(DarkModeTest, ForcedAppearanceDoesNotAskTheDesktop) {
  bool asked = false;
  // The reader answers 1, the opposite of the appearance forced next. If the answer were used, the
  // light check would fail as well as the flag.
  SetColorSchemeReaderForTesting([&asked] { asked = true; return std::optional<int>(1); });
  TAppGuiHelper::SetAppearance(TAppearance::ForceLight);
  TAppGuiHelper::InitThemeColors();
  EXPECT_FALSE(TAppGuiHelper::IsDarkMode());
  TAppGuiHelper::SetAppearance(TAppearance::ForceDark);
  // This replaces the recording reader, so from here on the flag can't change. The answer 2 takes
  // over its part: if it were used, the forced dark appearance would come out light.
  PortalAnswers(2);
  TAppGuiHelper::InitThemeColors();
  EXPECT_TRUE(TAppGuiHelper::IsDarkMode());
  EXPECT_FALSE(asked);
}

// Without a portal answer the desktop's palette decides, also once the program's own dark
// palette has replaced it: otherwise a second look would see our own colours.
TEST_F(DarkModeTest, ApplyPaletteKeepsTheDesktopPaletteForTheNextDecision) {
  // ApplyPalette takes a QApplication, while instance() returns the base type, hence the cast and
  // the check before the pointer is used.
  QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  const QPalette before = QApplication::palette();
  // With no portal answer the palette has to decide, which makes the colours set below matter.
  PortalAnswers(std::nullopt);
  QPalette desktop = before;
  desktop.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
  // The desktop is played by a light window colour. It must be in place before the first
  // ApplyPalette, because that call replaces the application's palette with the program's own.
  QApplication::setPalette(desktop);
  EXPECT_FALSE(IsWindowsDarkTheme());

  TAppGuiHelper::SetDarkMode(true);
  TAppGuiHelper::ApplyPalette(*app);
  // The application's style is expected to be a proxy around Fusion, so drawing can be adjusted
  // while Fusion does the rest.
  const auto* style = qobject_cast<const QProxyStyle*>(QApplication::style());
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->baseStyle()->name().toLower(), "fusion");
  // Lightness runs from 0 to 255, so 128 separates a dark window from light text.
  EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);
  EXPECT_GT(QApplication::palette().color(QPalette::Text).lightness(), 128);
  // The application's palette is dark by now, but the answer is still the one for the light
  // desktop set above.
  EXPECT_FALSE(IsWindowsDarkTheme());

  // In both appearances a disabled text stands out less from the window than an enabled one,
  // and the active and inactive groups agree (a window behind a modal one keeps its look).
  for (const bool dark : {true, false}) {
    TAppGuiHelper::SetDarkMode(dark);
    TAppGuiHelper::ApplyPalette(*app);
    const QPalette palette = QApplication::palette();
    const int window = palette.color(QPalette::Active, QPalette::Window).lightness();
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      // The distance from the window's lightness works in both directions, for light text on dark
      // and dark text on light. With a window at 240, enabled text at 0 and disabled text at 120,
      // the distances are 240 and 120, which passes both limits below.
      const int active = std::abs(palette.color(QPalette::Active, role).lightness() - window);
      const int disabled = std::abs(palette.color(QPalette::Disabled, role).lightness() - window);
      EXPECT_GT(active, disabled + 40) << dark << " role " << role;
      // The lower limit keeps disabled text readable: it may be fainter, but it must not vanish
      // into the window.
      EXPECT_GT(disabled, 30) << dark << " role " << role;
      EXPECT_EQ(palette.color(QPalette::Inactive, role), palette.color(QPalette::Active, role)) << dark;
    }
    // Tooltips take the appearance too: their text reads against their own background.
    const QPalette tip = QToolTip::palette();
    // QToolTip keeps a palette of its own beside the application's, so a change of appearance has
    // to reach both.
    EXPECT_EQ(tip.color(QPalette::ToolTipBase), palette.color(QPalette::ToolTipBase)) << dark;
    EXPECT_EQ(tip.color(QPalette::ToolTipText), palette.color(QPalette::ToolTipText)) << dark;
    EXPECT_EQ(tip.color(QPalette::ToolTipBase).lightness() < 128, dark);
  }
  TAppGuiHelper::SetDarkMode(false);
  TAppGuiHelper::ApplyPalette(*app);
  EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 128);
  EXPECT_LT(QApplication::palette().color(QPalette::Text).lightness(), 128);
  // The fixture's TearDown restores the appearance, the flag and the portal query but not the
  // palette, so the test puts that back itself. Later tests would otherwise start with the
  // program's colours.
  QApplication::setPalette(before);
}

// An unmarked check box in a list, a check box and a radio button show their frames against
// the background in both appearances (Fusion alone draws them in the dark background's shade).
TEST_F(DarkModeTest, UnmarkedBoxesShowTheirFramesInBothAppearances) {
  QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  const QPalette before = QApplication::palette();
  PortalAnswers(std::nullopt);
  for (const bool dark : {true, false}) {
    TAppGuiHelper::SetDarkMode(dark);
    TAppGuiHelper::ApplyPalette(*app);
    const QPalette palette = QApplication::palette();
    const QColor base = palette.color(QPalette::Base);
    for (const QStyle::PrimitiveElement element :
         {QStyle::PE_IndicatorItemViewItemCheck, QStyle::PE_IndicatorCheckBox, QStyle::PE_IndicatorRadioButton}) {
      // The image is filled with the background colour first, so a pixel that differs from it
      // afterwards was drawn by the style. The 14 by 14 box at 10, 10 leaves a margin on each side
      // for anything drawn just outside it.
      QImage image(40, 40, QImage::Format_RGB32);
      image.fill(base);
      QStyleOptionViewItem item;
      QStyleOptionButton button;
      // A style reads the option as the type that belongs to the element: a view item for the
      // list's check box, a button for the other two. The reference picks the matching object, so
      // the common fields are set in one place.
      QStyleOption& option = element == QStyle::PE_IndicatorItemViewItemCheck ? static_cast<QStyleOption&>(item)
                                                                              : static_cast<QStyleOption&>(button);
      option.palette = palette;
      option.rect = QRect(10, 10, 14, 14);
      // State_Off draws the box without its mark. A mark would stand out by itself and hide a
      // frame that can't be seen.
      option.state = QStyle::State_Enabled | QStyle::State_Off;
      {
        // The painter lives in a block of its own, so that painting has ended before the pixels
        // are read.
        QPainter painter(&image);
        QApplication::style()->drawPrimitive(element, &option, &painter, nullptr);
      }
      // Looks for the pixel whose lightness is farthest from the background, in either direction.
      // One clear pixel is enough, so the test doesn't depend on where exactly the style puts the
      // frame.
      int strongest = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          strongest = std::max(strongest, std::abs(image.pixelColor(x, y).lightness() - base.lightness()));
      EXPECT_GE(strongest, 60) << (dark ? "dark " : "light ") << element;
    }
  }
  TAppGuiHelper::SetDarkMode(false);
  TAppGuiHelper::ApplyPalette(*app);
  // As in the test above, the palette isn't part of what the fixture restores.
  QApplication::setPalette(before);
}

// Letters, digits and the signs - . ! $ ' ( ) * , stay as they are; the other characters in the
// table become a percent sign and two upper-case hex digits. Even "_" and "~" are encoded, which
// many other encoders leave alone, so swapping in a library function could change the addresses.
TEST(PercentEncodeTest, KeepsUnreservedBytesAndEncodesTheRest) {
  struct Case { std::string text; std::string want; };
  const Case cases[] = {
      {"", ""},
      {"abcXYZ019-.", "abcXYZ019-."},
      {"!$'()*,", "!$'()*,"},
      {"a b", "a%20b"},
      {"_", "%5F"},
      {"~", "%7E"},
      {"\"#%&+/:;<=>?@", "%22%23%25%26%2B%2F%3A%3B%3C%3D%3E%3F%40"},
      {"[\\]^`{|}", "%5B%5C%5D%5E%60%7B%7C%7D"},
      {"\t\x7F", "%09%7F"},
      {"\xC3\xA4", "%C3%A4"},  // one group per UTF-8 byte
      {"\xE2\x82\xAC", "%E2%82%AC"},
  };
  // Encoding goes byte by byte: the two bytes C3 A4 of one letter become %C3%A4, and a tab keeps
  // its leading zero as %09.
  for (const auto& c : cases) EXPECT_EQ(PercentEncode(c.text), c.want) << c.text;
}

// Web page tests catch what would go to the browser and start in English.
class WebPageTest : public testing::Test {
protected:
  // The language is global, so it is reset before the test as well as after it; a test that ran
  // earlier can't change the expected addresses.
  void SetUp() override {
    TLang::ResetForTesting();
    TAppGuiHelper::SetURLOpenerForTesting([this](const std::string& url) { opened_.push_back(url); });
  }
  void TearDown() override {
    // The opener holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed.
    TAppGuiHelper::SetURLOpenerForTesting(nullptr);
    TLang::ResetForTesting();
  }
  // Addresses in the order in which they were opened. Tests with several steps clear it between
  // them.
  std::vector<std::string> opened_;
  // The expected query is written out in full and not built from the program's values, so a change
  // to the campaign text in the addresses has to be made here too.
  const std::string campaign_ = "?utm_source=app-linux&utm_medium=software&utm_campaign=zelv_4.26";
};

// A path without a leading slash gets one, and an empty path becomes "/". A path that already has
// a query keeps it and gets no campaign; a content word is then simply appended, so
// "/forum_show?id=5" with "a_b~" ends in "?id=5&utm_content=a%5Fb%7E".
TEST_F(WebPageTest, AddressCarriesCampaignAndContentWord) {
  const std::string base = ServiceBaseURL();
  struct Case { std::string path, word, want; };
  const Case cases[] = {
      {"/download", "", "/download" + campaign_},
      {"privacy", "", "/privacy" + campaign_},
      {"", "", "/" + campaign_},
      {"/", "update check", "/" + campaign_ + "&utm_content=update%20check"},
      {"/forum_show?id=5", "", "/forum_show?id=5"},
      {"/forum_show?id=5", "a_b~", "/forum_show?id=5&utm_content=a%5Fb%7E"},
  };
  for (const auto& c : cases) EXPECT_EQ(TAppGuiHelper::WebPageURL(c.path, c.word), base + c.want) << c.path;
}

TEST_F(WebPageTest, OtherLanguageGoesBeforeThePath) {
  test::TempDir langFolder;  // no catalogue: the texts stay English, the language is still de
  TLang::SetLanguage("de", langFolder.Path());
  // If the language had not changed, the check below would fail for a reason unrelated to the
  // address, so the test stops here.
  ASSERT_FALSE(TLang::IsDefaultLanguage());
  // The language adds "/lang/de" between the base address and the path. Going back to English
  // takes it away again, which shows that the address is built anew for each call.
  EXPECT_EQ(TAppGuiHelper::WebPageURL("help", ""), ServiceBaseURL() + "/lang/de/help" + campaign_);
  TLang::SetLanguage("en", langFolder.Path());
  EXPECT_EQ(TAppGuiHelper::WebPageURL("help", ""), ServiceBaseURL() + "/help" + campaign_);
}

TEST_F(WebPageTest, UserGuideOpensThroughTheOpener) {
  // The guide's page is put below "/user_guide/v4/" and the second argument becomes the content
  // word, with its space encoded as %20.
  TAppGuiHelper::OpenUserGuide("methods.html", "Script editor");
  TAppGuiHelper::OpenWebPage("/download", "");
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[0], ServiceBaseURL() + "/user_guide/v4/methods.html" + campaign_ + "&utm_content=Script%20editor");
  EXPECT_EQ(opened_[1], ServiceBaseURL() + "/download" + campaign_);
}

// Without a browser the click shows the address, in a box whose text can be selected and copied.
TEST_F(WebPageTest, WithoutABrowserTheAddressIsShownToCopy) {
  // Removes the opener from SetUp, which would otherwise catch the address before the browser
  // function set below is reached.
  TAppGuiHelper::SetURLOpenerForTesting(nullptr);
  std::vector<std::string> shown;
  SetMessageBoxHandler([&](TMsgKind, const std::string& text) {
    shown.push_back(text);
    return TMsgAnswer::OK;
  });
  // The first pass has a browser that accepts the address, the second one that refuses it. Just
  // the second may show a box, hence the single text expected below.
  for (const bool browserAnswers : {true, false}) {
    TAppGuiHelper::SetBrowserForTesting([&](const std::string&) { return browserAnswers; });
    TAppGuiHelper::OpenWebPage("/download", "");
  }
  // Both functions refer to local variables and are removed before the ASSERT, because a failing
  // ASSERT leaves the test at once and would skip a reset placed after it.
  TAppGuiHelper::SetBrowserForTesting(nullptr);
  SetMessageBoxHandler(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find(ServiceBaseURL() + "/download" + campaign_), std::string::npos) << shown[0];
}

// Every box: the title fits (the box is at least as wide as it), the text is plain and can be
// selected with the mouse and the keyboard.
TEST(MessageBoxTest, BoxesAreWideEnoughForTheirTitleAndTheirTextCanBeCopied) {
  for (const TMsgKind kind : {TMsgKind::Error, TMsgKind::Information, TMsgKind::Confirmation, TMsgKind::YesNo,
                              TMsgKind::YesNoCancel}) {
    // The caller owns the box. The text contains tags on purpose: shown as rich text they would
    // disappear into formatting, while plain text keeps them visible.
    const std::unique_ptr<QMessageBox> box = CreateMessageBox(nullptr, kind, "OK? <b>a</b>");
    box->show();
    // The width is read after the box has been shown and its events handled, so that its layout
    // has been worked out.
    QApplication::processEvents();
    EXPECT_EQ(box->windowTitle(), "Zelvan Studio");
    // The limit is twice the title's width in the box's own font, which leaves room for what else
    // stands in a title bar.
    EXPECT_GT(box->width(), box->fontMetrics().horizontalAdvance(box->windowTitle()) * 2);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    box->hide();
  }
}

// The search starts at the control and goes up through its parents, and the form is the last
// widget asked. A control that isn't inside the form gets the form's page.
TEST_F(WebPageTest, HelpTakesTheNearestKeywordUpToTheForm) {
  QWidget outer;
  // This keyword lies above the form and must not appear in an opened address, not even when the
  // form has no keyword of its own.
  outer.setProperty("helpKeyword", QString("outer"));
  QWidget* form = new QWidget(&outer);
  QWidget* panel = new QWidget(form);
  QWidget* edit = new QWidget(panel);
  QWidget* button = new QWidget(panel);
  button->setProperty("helpKeyword", QString("renaming"));
  QWidget loose;  // not inside the form
  QWidget* looseChild = new QWidget(&loose);

  struct Case { const char* name; QWidget* control; const char* formKeyword; std::string page; };
  // The edit and its panel have no keyword, so the search reaches the form. When the form's
  // keyword is empty too, the page name is empty and the address ends at the guide's folder,
  // followed by the campaign.
  const Case cases[] = {
      {"own keyword", button, "form", "renaming"},
      {"form's keyword, not above the form", edit, "form", "form"},
      {"no keyword at all", edit, "", ""},
      {"control outside the form", looseChild, "form", "form"},
  };
  for (const auto& c : cases) {
    opened_.clear();
    // The keyword is set anew for each row because the rows share one form.
    form->setProperty("helpKeyword", QString(c.formKeyword));
    TAppGuiHelper::ShowHelpFor(form, c.control);
    ASSERT_EQ(opened_.size(), 1u) << c.name;
    EXPECT_EQ(opened_[0], ServiceBaseURL() + "/user_guide/v4/" + c.page + campaign_) << c.name;
  }
  opened_.clear();
  // Without a control nothing is opened, not even the form's page.
  TAppGuiHelper::ShowHelpFor(form, nullptr);
  EXPECT_TRUE(opened_.empty());
}

// HelpKeyPressed reacts to F1 alone. The keypad modifier is ignored, but Ctrl makes it another
// key, which stays free for other uses.
TEST_F(WebPageTest, F1InAFormOpensThePageOfTheFocusedControl) {
  QWidget form;
  form.setProperty("helpKeyword", QString("form"));
  QWidget* button = new QPushButton(&form);
  button->setProperty("helpKeyword", QString("renaming"));
  // "focused" says whether the button gets the focus before the key press, and "taken" whether the
  // handler has to use the key, that is, return true and accept the event.
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool focused;
    bool taken;
    std::string page;
  };
  const Case cases[] = {
      {"F1 on a control with its own page", Qt::Key_F1, Qt::NoModifier, true, true, "renaming"},
      {"F1 from the keypad's side", Qt::Key_F1, Qt::KeypadModifier, true, true, "renaming"},
      {"nothing focused: the form's page", Qt::Key_F1, Qt::NoModifier, false, true, "form"},
      {"Ctrl+F1 is another key", Qt::Key_F1, Qt::ControlModifier, true, false, ""},
      {"F2", Qt::Key_F2, Qt::NoModifier, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opened_.clear();
    // The form is never shown, so this sets the widget the form remembers as its focus widget, not
    // the keyboard focus of the desktop. Without a focus widget the form itself stands for the
    // control.
    if (c.focused) {
      button->setFocus();
    } else if (QWidget* focused = form.focusWidget()) {
      // The focus stays from row to row, so a row that wants none has to clear what an earlier row
      // has set.
      focused->clearFocus();
    }
    QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
    // Qt creates events as accepted. Ignoring it first makes a later accepted state the handler's
    // own doing.
    event.ignore();
    EXPECT_EQ(TAppGuiHelper::HelpKeyPressed(&form, &event), c.taken);
    EXPECT_EQ(event.isAccepted(), c.taken);
    if (c.taken) {
      ASSERT_EQ(opened_.size(), 1u);
      EXPECT_EQ(opened_[0], ServiceBaseURL() + "/user_guide/v4/" + c.page + campaign_);
    } else {
      // A key that isn't taken must leave no trace: no page opened, and the event still ignored,
      // so that it can go on to other widgets.
      EXPECT_TRUE(opened_.empty());
    }
  }

  // A browser that cannot be started is reported, not thrown out of the key handler.
  std::vector<std::string> shown;
  SetMessageBoxHandler([&shown](TMsgKind, const std::string& text) {
    shown.push_back(text);
    return TMsgAnswer::OK;
  });
  // Replaces the recording opener with one that fails the way a browser that can't be started
  // would.
  TAppGuiHelper::SetURLOpenerForTesting([](const std::string&) { throw std::runtime_error("no browser"); });
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  // The key still counts as handled although the page did not open; the user learns of the failure
  // through the box.
  EXPECT_TRUE(TAppGuiHelper::HelpKeyPressed(&form, &f1));
  // The handler refers to the local vector, so it is removed before the ASSERT that could end the
  // test early.
  SetMessageBoxHandler(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("no browser"), std::string::npos) << shown[0];
}

// The buttons are set from the right with gaps of 10: Cancel goes to 400 - 80 - 10 = 310 and OK to
// 310 - 10 - 75 = 225. Only x changes; the different heights 250 and 252 show that y is kept.
TEST(DialogButtonsTest, OkAndCancelHugTheRightEdge) {
  QWidget parent;
  parent.resize(400, 300);
  QPushButton ok(&parent), cancel(&parent);
  ok.setGeometry(10, 250, 75, 25);
  cancel.setGeometry(100, 252, 80, 25);
  TAppGuiHelper::ArrangeDialogButtons(&ok, &cancel);
  EXPECT_EQ(cancel.geometry(), QRect(400 - 80 - 10, 252, 80, 25));
  EXPECT_EQ(ok.geometry(), QRect(400 - 80 - 10 - 75 - 10, 250, 75, 25));

  // The version for one button leaves Cancel at 310, so arranging a button that is already in
  // place doesn't move it.
  TAppGuiHelper::ArrangeDialogButton(&cancel);
  EXPECT_EQ(cancel.x(), 310);
  // Without a second button OK takes the right edge itself, at 400 - 75 - 10 = 315, and no gap is
  // left for the missing one.
  TAppGuiHelper::ArrangeDialogButtons(&ok, nullptr);
  EXPECT_EQ(ok.geometry(), QRect(400 - 75 - 10, 250, 75, 25));
}

// Placement tests start from an empty "windowsizes", with one 800 x 800 screen at 96 dpi.
class PlacementTest : public testing::Test {
protected:
  void SetUp() override {
    Config.WindowSizes.ClearItems();
    // A failing ASSERT in SetUp makes gtest skip the test body, so no test works with the area of
    // a screen that doesn't exist.
    ASSERT_FALSE(QGuiApplication::screens().isEmpty());
    work_ = QGuiApplication::primaryScreen()->availableGeometry();
  }
  void TearDown() override {
    // The main forms are local variables of the tests and are already destroyed when TearDown
    // runs. Clearing the pointer keeps the next test from using one of them.
    TAppGuiHelper::SetMainForm(nullptr);
    Config.WindowSizes.ClearItems();
  }
  // Gives the entry by reference, creating it if it isn't there, so tests can plant a placement as
  // well as read one. Fetch it again after ClearItems.
  static TWindowSize& Stored(const char* name) { return Config.GetWindowSize(name); }
  QRect work_;
};

// The object name is the key under which a placement is stored. That is why a second window with
// the same name gets the first one's size and place.
TEST_F(PlacementTest, SavedPlacementIsWrittenAndRestored) {
  QMainWindow form;
  form.setObjectName("TRoundTripForm");
  form.resize(450, 300);
  form.move(20, 30);
  TAppGuiHelper::SaveFormPlacement(&form);
  // The text is compared as a whole, so the order of the fields counts too, and a window that
  // isn't maximized must not write that field.
  EXPECT_EQ(Config.WindowSizes.SaveToJSON().dump(),
            R"({"TRoundTripForm":{"width":450,"height":300,"left":20,"top":30}})");

  QMainWindow again;
  again.setObjectName("TRoundTripForm");
  TAppGuiHelper::RestoreFormPlacement(&again);
  EXPECT_EQ(again.size(), QSize(450, 300));
  EXPECT_EQ(again.pos(), QPoint(20, 30));
  EXPECT_FALSE(again.isMaximized());
}

// The place a window is stored at and the place it is shown at are one rectangle, its inside:
// closing and opening again and again leaves it where it was, also next to the screen's edges,
// where a frame counted twice or not at all would push it away a little more at every start.
TEST_F(PlacementTest, AWindowOpensWhereItWasClosedStartAfterStart) {
  QMainWindow probe;
  // The title bar's height comes from the style, as the window manager's real frame isn't known
  // before the window is shown.
  const int titleBar = probe.style()->pixelMetric(QStyle::PM_TitleBarHeight);
  struct Case { const char* name; QRect inside; };
  // The third row ends exactly at the bottom edge. With a work area 800 high that starts at 0 and
  // a title bar of 20, the inside starts at 60 and is 740 high, which makes 800.
  const Case cases[] = {
      {"in the middle", QRect(work_.left() + 100, work_.top() + 120, 450, 300)},
      {"title bar at the top edge", QRect(work_.left() + 3, work_.top() + titleBar, 450, 300)},
      {"down to the bottom edge", QRect(work_.left() + 3, work_.top() + titleBar + 40, 450, work_.height() - titleBar - 40)},
  };
  for (const auto& c : cases) {
    Config.WindowSizes.ClearItems();
    TWindowSize& stored = Stored("TStartForm");
    stored.Left = c.inside.left();
    stored.Top = c.inside.top();
    stored.Width = c.inside.width();
    stored.Height = c.inside.height();
    // An error of a few pixels would add up from start to start, so each pass restores what the
    // one before has saved.
    for (int start = 1; start <= 3; ++start) {
      QMainWindow form;
      form.setObjectName("TStartForm");
      TAppGuiHelper::RestoreFormPlacement(&form);
      form.show();
      QCoreApplication::processEvents();
      // geometry() is the inside without the frame, the same rectangle that was stored, so no
      // frame size enters the comparison.
      EXPECT_EQ(form.geometry(), c.inside) << c.name << ", start " << start;
      form.close();
      TAppGuiHelper::SaveFormPlacement(&form);
      const TWindowSize& again = Stored("TStartForm");
      EXPECT_EQ(QRect(again.Left, again.Top, again.Width, again.Height), c.inside) << c.name << ", start " << start;
    }
  }
}

// The limit is 100: a size of 99 is left out and 100 is used. Writing and restoring each have to
// keep to it.
TEST_F(PlacementTest, SizeBelowHundredIsNeitherWrittenNorApplied) {
  struct Case { int size; bool applied; };
  for (const Case c : {Case{99, false}, Case{100, true}}) {
    Config.WindowSizes.ClearItems();
    TWindowSize& stored = Stored("TSizeForm");
    stored.Width = c.size;
    stored.Height = c.size;
    stored.Left = 10;
    stored.Top = 10;
    // Here the limit is applied when the entry is written; the entry in memory still holds the 99.
    const auto json = Config.WindowSizes.SaveToJSON()["TSizeForm"];
    EXPECT_EQ(json.contains("width"), c.applied) << c.size;
    EXPECT_EQ(json.contains("height"), c.applied) << c.size;

    QWidget form;
    form.setObjectName("TSizeForm");
    form.resize(300, 200);
    // Restoring reads that entry in memory and not the text above, so it has to refuse the 99 on
    // its own. The form then keeps its 300 by 200.
    TAppGuiHelper::RestoreFormPlacement(&form);
    EXPECT_EQ(form.size(), c.applied ? QSize(c.size, c.size) : QSize(300, 200)) << c.size;
  }
}

// A dialog opens over the window that opened it (the main window when it has no parent): when it
// was never placed before, and when its stored position lies off that window's screen. A stored
// position on that screen is kept.
TEST_F(PlacementTest, DialogWithoutAPlaceOnTheScreenOpensOverItsParent) {
  QMainWindow mainForm;
  mainForm.setObjectName("TMainTestForm");
  // The main window and the parent lie in different places and have different sizes, so the
  // dialog's position tells which of them it was centred on.
  mainForm.setGeometry(work_.left() + 300, work_.top() + 250, 420, 330);
  TAppGuiHelper::SetMainForm(&mainForm);
  QWidget parent;
  parent.setGeometry(work_.left() + 40, work_.top() + 60, 300, 200);

  // "stored" says whether an entry is written before the dialog opens. "want" is the expected size
  // before room is made for the title bar, and "keepsStored" marks the row where the stored
  // position has to survive.
  struct Case { const char* name; bool withParent; bool stored; int left, top, width, height; QSize want; bool keepsStored; };
  const Case cases[] = {
      {"never opened: designed size, over the main window", false, false, 0, 0, 0, 0, QSize(400, 300), false},
      {"never opened, over its parent", true, false, 0, 0, 0, 0, QSize(400, 300), false},
      {"monitor gone", false, true, 5000, 5000, 300, 200, QSize(300, 200), false},
      {"monitor gone, over its parent", true, true, -4000, 30, 300, 200, QSize(300, 200), false},
      {"monitor gone, larger than the work area", false, true, -3000, 40, 2000, 1500, work_.size(), false},
      {"stored on the screen", true, true, work_.left() + 5, work_.top() + 40, 300, 200, QSize(300, 200), true},
  };
  for (const auto& c : cases) {
    Config.WindowSizes.ClearItems();
    if (c.stored) {
      TWindowSize& stored = Stored("TTestDialog");
      stored.Left = c.left;
      stored.Top = c.top;
      stored.Width = c.width;
      stored.Height = c.height;
    }
    QDialog dialog(c.withParent ? &parent : nullptr);
    dialog.setObjectName("TTestDialog");
    dialog.resize(400, 300);
    // A position that no row expects: a dialog that was not placed at all would still be at 7, 7.
    dialog.move(7, 7);
    TAppGuiHelper::RestoreFormPlacement(&dialog);
    // The title bar the window manager adds must fit too: a window as tall as the work area
    // gives way by its height.
    const int titleBar = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // For the entry of 2000 by 1500 the work area is the limit, and the title bar takes its share
    // of the height: 800 high with a title bar of 20 leaves 780.
    const QSize want(c.want.width(), std::min(c.want.height(), work_.height() - titleBar));
    EXPECT_EQ(dialog.size(), want) << c.name;
    if (c.keepsStored) {
      EXPECT_EQ(dialog.pos(), QPoint(c.left, c.top)) << c.name;
      continue;
    }
    // Neither is shown: each counts with the title bar it will get.
    const QRect over = (c.withParent ? parent.frameGeometry() : mainForm.frameGeometry()).adjusted(0, -titleBar, 0, 0);
    // Both rectangles include the title bar. With a work area at 0, 0, a title bar of 20 and the
    // parent at 40, 60 with 300 by 200, the owner's rectangle is 40, 40, 300 by 220. A dialog of
    // 400 by 300 is centred at -10, -10, is moved to 0, 0 by the clamping and so has its inside at
    // 0, 20.
    const QRect centred(over.left() + (over.width() - want.width()) / 2,
                        over.top() + (over.height() - want.height() - titleBar) / 2, want.width(), want.height() + titleBar);
    const QRect onScreen = TAppGuiHelper::ClampedInto(centred, work_);
    // The title bar was part of the clamped rectangle, so its height is added again to get the
    // position of the dialog's inside.
    EXPECT_EQ(dialog.pos(), QPoint(onScreen.left(), onScreen.top() + titleBar)) << c.name;
  }
}

// However a window was placed (restored, centred on an owner near the edge, grown while it
// showed), it ends inside the available geometry of its screen, title bar included.
TEST_F(PlacementTest, EveryPlacementEndsInsideTheScreen) {
  QMainWindow mainForm;
  mainForm.setObjectName("TMainTestForm");
  TAppGuiHelper::SetMainForm(&mainForm);
  // A window without a frame yet is counted with the title bar it will get.
  const auto inside = [&](QWidget& form) {
    // Equal rectangles mean that no frame has been added yet. Once there is one, frameGeometry
    // already contains the title bar, and counting it again would ask for too much room.
    const int titleBar = form.frameGeometry() == form.geometry() ? form.style()->pixelMetric(QStyle::PM_TitleBarHeight) : 0;
    return work_.contains(form.frameGeometry().adjusted(0, -titleBar, 0, 0));
  };
  struct Case { const char* name; QPoint stored; QSize size; };
  const Case cases[] = {
      {"below the screen", QPoint(100, work_.bottom() - 50), QSize(300, 554)},
      {"left and above", QPoint(-250, -40), QSize(300, 200)},
      {"taller than the screen", QPoint(10, 10), QSize(300, work_.height() + 200)},
  };
  for (const auto& c : cases) {
    QDialog dialog;
    dialog.resize(c.size);
    dialog.move(c.stored);
    TAppGuiHelper::KeepOnScreen(&dialog);
    EXPECT_TRUE(inside(dialog)) << c.name;
    // The first call has moved the dialog into the screen, so it is put back outside. The second
    // half thus tests a shown window from the same start.
    dialog.move(c.stored);
    dialog.show();
    TAppGuiHelper::KeepOnScreen(&dialog);
    EXPECT_TRUE(inside(dialog)) << c.name << ", shown";
  }
  // Centred on an owner at the bottom edge.
  QWidget owner;
  // The owner ends near the bottom edge and is far smaller than the dialog, so centring alone
  // would put the dialog's lower part off the screen.
  owner.setGeometry(0, work_.bottom() - 100, 200, 100);
  QDialog dialog(&owner);
  dialog.resize(300, 554);
  TAppGuiHelper::CentreOnOwner(&dialog, &owner);
  EXPECT_TRUE(inside(dialog));
  // A stored position that fits no longer, because the window has grown since.
  TWindowSize& stored = Stored("TGrownDialog");
  stored.Left = 100;
  stored.Top = work_.bottom() - 560;
  QDialog grown;
  grown.setObjectName("TGrownDialog");
  // The entry holds a position but no size, so the minimum size is what makes the dialog at least
  // 554 high.
  grown.setMinimumSize(300, 554);
  TAppGuiHelper::RestoreFormPlacement(&grown);
  EXPECT_TRUE(inside(grown));

  // A rectangle that fits is moved and keeps its size: left goes from -50 to 0, and top from 700
  // to 800 - 200 = 600. One that is too wide is cut, as the 900 in the next check becomes 800,
  // while its top stays at 5.
  EXPECT_EQ(TAppGuiHelper::ClampedInto(QRect(-50, 700, 100, 200), QRect(0, 0, 800, 800)), QRect(0, 600, 100, 200));
  EXPECT_EQ(TAppGuiHelper::ClampedInto(QRect(5, 5, 900, 90), QRect(0, 0, 800, 800)), QRect(0, 5, 800, 90));
}

TEST_F(PlacementTest, MainWindowOutsideEveryScreenIsLeftToTheSystem) {
  TWindowSize& stored = Stored("TMainTestForm");
  stored.Left = 5000;
  stored.Top = 100;
  stored.Width = 3000;
  stored.Height = 500;
  QMainWindow mainForm;
  mainForm.setObjectName("TMainTestForm");
  // The form is made known as the main window before it is restored, because it is treated
  // differently from a dialog, which would be centred on its owner.
  TAppGuiHelper::SetMainForm(&mainForm);
  TAppGuiHelper::RestoreFormPlacement(&mainForm);
  // The size is still used, limited to the work area: 3000 becomes the area's width and 500 stays.
  EXPECT_EQ(mainForm.size(), QSize(work_.width(), 500));
  // Qt sets this attribute when a window is given a position. Left unset, it lets the window
  // system choose the place, so restoring must not call move() here.
  EXPECT_FALSE(mainForm.testAttribute(Qt::WA_Moved));
}

TEST_F(PlacementTest, MaximizedFormKeepsItsLastNormalPlacement) {
  QMainWindow form;
  form.setObjectName("TMaxForm");
  form.resize(500, 400);
  form.move(10, 20);
  // The first save records the normal placement. The second, made while the window is maximized,
  // has to add the flag and leave these four numbers as they are.
  TAppGuiHelper::SaveFormPlacement(&form);
  form.setWindowState(Qt::WindowMaximized);
  TAppGuiHelper::SaveFormPlacement(&form);
  EXPECT_EQ(Config.WindowSizes.SaveToJSON().dump(),
            R"({"TMaxForm":{"width":500,"height":400,"left":10,"top":20,"maximized":true}})");

  QMainWindow again;
  again.setObjectName("TMaxForm");
  TAppGuiHelper::RestoreFormPlacement(&again);
  EXPECT_TRUE(again.isMaximized());
  // The normal size is set along with the maximized state, so the window has a size to go back to.
  EXPECT_EQ(again.size(), QSize(500, 400));
}

// A window whose size can't change gets its position stored and nothing else: width and height
// keep -1, the value for "not set".
TEST_F(PlacementTest, FixedSizeFormStoresNoSizeAndCannotBeMaximized) {
  QMainWindow form;
  form.setObjectName("TFixedForm");
  form.setFixedSize(320, 240);
  form.setWindowState(Qt::WindowMaximized);
  form.setGeometry(15, 25, 320, 240);
  TAppGuiHelper::SaveFormPlacement(&form);
  const TWindowSize& stored = Stored("TFixedForm");
  EXPECT_EQ(stored.Width, -1);
  EXPECT_EQ(stored.Height, -1);
  EXPECT_EQ(stored.Left, 15);
  // The window state says maximized, but for a fixed size this isn't recorded; the next start
  // would otherwise try to enlarge the window.
  EXPECT_FALSE(stored.Maximized);

  // Without an object name there is no key to store under, so the call must add no entry. The one
  // counted is TFixedForm.
  QWidget unnamed;
  TAppGuiHelper::SaveFormPlacement(&unnamed);
  EXPECT_EQ(Config.WindowSizes.Count(), 1u);
}

TEST(ScaleTest, ScalesFromTheDesignResolution) {
  // The offscreen screen has 96 dpi.
  EXPECT_EQ(TAppGuiHelper::ScaleToMainMonitor(10), 10);
  // The second argument is the resolution the number was designed for, and the result is the value
  // times 96 divided by it. So 15 at 192 gives 7.5, rounded to 8, and 100 at 144 gives 66.7,
  // rounded to 67.
  EXPECT_EQ(TAppGuiHelper::ScaleToMainMonitor(10, 192), 5);
  EXPECT_EQ(TAppGuiHelper::ScaleToMainMonitor(15, 192), 8);  // rounded, not cut
  EXPECT_EQ(TAppGuiHelper::ScaleToMainMonitor(100, 144), 67);
}

// A tree view of five columns with known widths, 800 pixels wide.
class ColumnWidthsTest : public testing::Test {
protected:
  // Tests call this again between cases to put the starting widths back, so it has to work on a
  // view that is already set up.
  void SetUp() override {
    model_.setColumnCount(5);
    view_.setModel(&model_);
    // A tree view stretches its last column to fill the view by default, which would overwrite the
    // fifth width.
    view_.header()->setStretchLastSection(false);
    view_.resize(800, 300);
    // The header has sections only once the model is set, so the widths come last.
    for (int i = 0; i < 5; ++i) view_.header()->resizeSection(i, widths_[i]);
  }
  std::vector<int> Widths() const {
    std::vector<int> widths;
    for (int i = 0; i < view_.header()->count(); ++i) widths.push_back(view_.header()->sectionSize(i));
    return widths;
  }
  // Declared before the view, so the view is destroyed first and never holds a model that is
  // already gone.
  QStandardItemModel model_;
  QTreeView view_;
  const std::vector<int> widths_ = {100, 150, 80, 60, 200};
};

TEST_F(ColumnWidthsTest, SavedWidthsRestoreOnlyWhenTheCountMatches) {
  EXPECT_EQ(TAppGuiHelper::SaveColumnWidths(&view_), "100,150,80,60,200");
  struct Case { const char* text; std::vector<int> want; };
  // A text with the wrong number of columns changes nothing, while one with the right number is
  // judged entry by entry, and a bad entry leaves its column as it was. In the last row " 90" is
  // refused for its blank, "+90" is taken, "9x" and the empty entry are refused, and 799 just fits
  // below 800.
  const Case cases[] = {
      {"110,120,130,140,150", {110, 120, 130, 140, 150}},
      {"110,120,130,140", {100, 150, 80, 60, 200}},
      {"110,120,130,140,150,160", {100, 150, 80, 60, 200}},
      {"", {100, 150, 80, 60, 200}},
      {"abc,0,-5,800,90", {100, 150, 80, 60, 90}},  // only positive numbers narrower than the view
      {" 90,+90,9x,,799", {100, 90, 80, 60, 799}},
  };
  for (const auto& c : cases) {
    SetUp();
    TAppGuiHelper::RestoreColumnWidths(&view_, c.text);
    EXPECT_EQ(Widths(), c.want) << c.text;
  }
}

TEST(ComboTest, BatchModeComboKeepsTheSelectedModeWithoutSignals) {
  QComboBox combo;
  TAppGuiHelper::FillBatchModeCombo(&combo);
  ASSERT_EQ(combo.count(), 3);
  EXPECT_EQ(combo.itemText(0), "Rename");
  EXPECT_EQ(combo.itemText(1), "Move");
  EXPECT_EQ(combo.itemText(2), "Copy");
  EXPECT_EQ(combo.currentIndex(), 0);

  combo.setCurrentIndex(2);
  // The spy is created after the selection was changed by hand, so it counts only what the refill
  // sends.
  QSignalSpy changed(&combo, &QComboBox::currentIndexChanged);
  TAppGuiHelper::FillBatchModeCombo(&combo);
  EXPECT_EQ(combo.count(), 3);
  // The selected mode is found again by its data, 2, and filling the list again looks to listeners
  // as if nothing had happened.
  EXPECT_EQ(combo.currentData().toInt(), 2);
  EXPECT_EQ(changed.count(), 0);

  // The item's data 9 is no batch mode, so there is nothing to keep. The old item disappears and
  // the first mode is selected.
  QComboBox foreign;
  foreign.addItem("Other", 9);
  TAppGuiHelper::FillBatchModeCombo(&foreign);
  EXPECT_EQ(foreign.count(), 3);
  EXPECT_EQ(foreign.currentData().toInt(), 0);
}

TEST(ComboTest, EncodingComboSelectsTheExactName) {
  struct Case { const char* name; int index; };
  const Case cases[] = {{"UTF-8", 0}, {"UTF-16", 1}, {"US-ASCII", 2}, {"utf-16", 0}, {"", 0}, {"UTF-32", 0}};
  QComboBox combo;
  // One combo box serves all rows, which tests refilling as well: the count stays at 3, and
  // "utf-16" after "US-ASCII" falls back to the first item and doesn't keep the old selection.
  for (const auto& c : cases) {
    TAppGuiHelper::FillEncodingCombo(&combo, c.name);
    ASSERT_EQ(combo.count(), 3) << c.name;
    EXPECT_EQ(combo.currentIndex(), c.index) << c.name;
  }
  // Each item also carries a number as its data, so code can read the choice without comparing the
  // shown text.
  EXPECT_EQ(combo.itemData(0).toInt(), 65001);
  EXPECT_EQ(combo.itemData(1).toInt(), 1200);
  EXPECT_EQ(combo.itemData(2).toInt(), 20127);
}

TEST(ComboTest, ApplyToComboIsFilledOnlyWhenEmpty) {
  QComboBox combo;
  TAppGuiHelper::FillApplyToCombo(&combo);
  ASSERT_EQ(combo.count(), 3);
  EXPECT_EQ(combo.itemText(2), "Name and extension");
  EXPECT_EQ(combo.itemData(2).toInt(), 2);
  EXPECT_EQ(combo.currentIndex(), 0);
  // Unlike the two lists above, this one isn't rebuilt when it already has items, so the second
  // call leaves the selection at 1.
  combo.setCurrentIndex(1);
  TAppGuiHelper::FillApplyToCombo(&combo);
  EXPECT_EQ(combo.count(), 3);
  EXPECT_EQ(combo.currentIndex(), 1);
}

// The direction of the swap follows the dark-mode flag; it doesn't toggle. For the first pair, 22
// becomes 46 in the dark, a second call leaves 46, and back in the light appearance 46 becomes 22.
// Calling it too often therefore does no harm.
TEST_F(DarkModeTest, ButtonImagesSwapBetweenTheirLightAndDarkPartners) {
  const std::pair<int, int> pairs[] = {{22, 46}, {54, 35}, {66, 12}, {71, 19}, {75, 28}, {76, 29}};
  QPushButton button;
  for (const auto& [light, dark] : pairs) {
    TAppGuiHelper::SetDarkMode(true);
    TAppGuiHelper::SetButtonImage(&button, light);
    EXPECT_FALSE(button.icon().isNull());
    TAppGuiHelper::SwapThemeImageIndex(&button);
    EXPECT_EQ(button.property("imageIndex").toInt(), dark);
    TAppGuiHelper::SwapThemeImageIndex(&button);
    EXPECT_EQ(button.property("imageIndex").toInt(), dark);
    TAppGuiHelper::SetDarkMode(false);
    TAppGuiHelper::SwapThemeImageIndex(&button);
    EXPECT_EQ(button.property("imageIndex").toInt(), light);
  }
  // Image 5 has no partner, so it stays the same in both appearances.
  for (const bool dark : {false, true}) {
    TAppGuiHelper::SetDarkMode(dark);
    TAppGuiHelper::SetButtonImage(&button, 5);
    TAppGuiHelper::SwapThemeImageIndex(&button);
    EXPECT_EQ(button.property("imageIndex").toInt(), 5);
  }
  // A button that was never given an image has no "imageIndex" property. The swap must not give it
  // one, nor an icon.
  QPushButton plain;
  TAppGuiHelper::SwapThemeImageIndex(&plain);
  EXPECT_FALSE(plain.property("imageIndex").isValid());
  EXPECT_TRUE(plain.icon().isNull());
}

// The script editor settings come from the configuration, which the tests put back.
class CodeEditorTest : public DarkModeTest {
protected:
  void SetUp() override {
    // The order of the three settings has to match the one in TearDown, since the tuple is
    // unpacked by position and the first two have the same type.
    saved_ = {Config.ScriptEditorTabSize, Config.ScriptEditorFontSize, Config.ScriptEditorScrollPastEol};
  }
  void TearDown() override {
    std::tie(Config.ScriptEditorTabSize, Config.ScriptEditorFontSize, Config.ScriptEditorScrollPastEol) = saved_;
    // This override replaces the base class's TearDown, which still has to run to restore the
    // appearance.
    DarkModeTest::TearDown();
  }
  // Looks a key up by its command, so the tests don't depend on the order of the command list. A
  // result of 0 means that the command has no key.
  static int Key(QsciScintilla& editor, QsciCommand::Command id) { return editor.standardCommands()->find(id)->key(); }
  std::tuple<int32_t, int32_t, bool> saved_;
};

TEST_F(CodeEditorTest, SettingsComeFromTheConfiguration) {
  struct Case { int32_t tabSize; int wantTab; bool pastEol; long wantSpace; };
  // The tab size is kept between 1 and 256: 0 becomes 1 and 1000 becomes 256. The last column is
  // the virtual space option expected for the scroll setting; it lets the caret move past the end
  // of a line.
  const Case cases[] = {{2, 2, true, QsciScintillaBase::SCVS_USERACCESSIBLE},
                        {0, 1, false, QsciScintillaBase::SCVS_NONE},
                        {1000, 256, true, QsciScintillaBase::SCVS_USERACCESSIBLE}};
  for (const auto& c : cases) {
    // SetupCodeEditor reads the configuration when it is called, so the values are set first and
    // each row gets a new editor.
    Config.ScriptEditorTabSize = c.tabSize;
    Config.ScriptEditorScrollPastEol = c.pastEol;
    Config.ScriptEditorFontSize = 13;
    QsciScintilla editor;
    TAppGuiHelper::SetupCodeEditor(&editor);
    EXPECT_EQ(editor.tabWidth(), c.wantTab) << c.tabSize;
    EXPECT_EQ(editor.SendScintilla(QsciScintillaBase::SCI_GETVIRTUALSPACEOPTIONS), c.wantSpace);
    EXPECT_EQ(editor.font().pointSize(), 13);
    EXPECT_TRUE(editor.tabIndents());
    EXPECT_EQ(editor.edgeMode(), QsciScintilla::EdgeNone);
  }
}

TEST_F(CodeEditorTest, DigitAndNamedCtrlBindingsAreRemoved) {
  QsciScintilla editor;
  QsciCommandSet* commands = editor.standardCommands();
  // Ctrl+5 and Ctrl+Alt+Down are added by the test as second keys, to show that the alternate
  // binding is cleaned up as well as the main one.
  commands->find(QsciCommand::SelectionDuplicate)->setAlternateKey((Qt::CTRL | Qt::Key_5).toCombined());
  commands->find(QsciCommand::LineDownRectExtend)->setAlternateKey((Qt::CTRL | Qt::ALT | Qt::Key_Down).toCombined());
  // Makes sure that these commands have a key to begin with; finding 0 afterwards would otherwise
  // prove nothing.
  ASSERT_NE(Key(editor, QsciCommand::DeleteWordRight), 0);
  ASSERT_NE(Key(editor, QsciCommand::LineDelete), 0);
  const int selectAll = Key(editor, QsciCommand::SelectAll);
  const int rectangle = Key(editor, QsciCommand::LineDownRectExtend);  // Alt+Shift, no Ctrl

  TAppGuiHelper::SetupCodeEditor(&editor);
  for (const QsciCommand* command : commands->commands()) {
    for (const int key : {command->key(), command->alternateKey()}) {
      // Removes the modifier bits and leaves the key alone, so Ctrl+5 counts as the digit 5, and
      // so would 5 with other modifiers.
      const int bare = key & ~static_cast<int>(Qt::KeyboardModifierMask);
      EXPECT_FALSE(key != 0 && bare >= Qt::Key_0 && bare <= Qt::Key_9) << command->description().toStdString();
    }
  }
  EXPECT_EQ(Key(editor, QsciCommand::DeleteWordRight), 0);
  EXPECT_EQ(Key(editor, QsciCommand::DeleteLineRight), 0);
  EXPECT_EQ(Key(editor, QsciCommand::LineDelete), 0);
  // The added key is gone while the command's main key, which has no Ctrl, stays. The two bindings
  // are judged separately.
  EXPECT_EQ(commands->find(QsciCommand::LineDownRectExtend)->alternateKey(), 0);
  EXPECT_EQ(Key(editor, QsciCommand::LineDownRectExtend), rectangle);
  EXPECT_EQ(Key(editor, QsciCommand::SelectAll), selectAll);
  // Having Ctrl in a binding isn't enough for it to be removed: SelectAll and DeleteWordLeft keep
  // their keys.
  EXPECT_NE(Key(editor, QsciCommand::DeleteWordLeft), 0);
}

TEST_F(CodeEditorTest, ColoursFollowTheAppearance) {
  struct Case { bool dark; QColor comment, keyword, string; };
  const Case cases[] = {{false, QColor(0x00, 0x80, 0x00), QColor(0x00, 0x00, 0xFF), QColor(0x80, 0x00, 0x00)},
                        {true, QColor(0xC6, 0xF0, 0xBF), QColor(0x96, 0xB7, 0xDB), QColor(0xF0, 0xC2, 0xC1)}};
  for (const auto& c : cases) {
    // The flag is set before the editor is set up, because that is when the colours are chosen.
    TAppGuiHelper::SetDarkMode(c.dark);
    QsciScintilla editor;
    // The lexer gets the editor as its parent and is deleted with it. It is attached before
    // SetupCodeEditor, which colours the lexer it finds.
    auto* lexer = new QsciLexerJavaScript(&editor);
    editor.setLexer(lexer);
    TAppGuiHelper::SetupCodeEditor(&editor);
    EXPECT_EQ(lexer->paper(QsciLexerCPP::Default).lightness() < 128, c.dark);
    EXPECT_EQ(lexer->color(QsciLexerCPP::Identifier).lightness() >= 128, c.dark);
    // An editor without a lexer takes its colours from its own settings, so it is checked
    // separately and has to look like the default style of one that has a lexer.
    QsciScintilla plain;
    TAppGuiHelper::SetupCodeEditor(&plain);
    EXPECT_EQ(plain.paper(), lexer->paper(QsciLexerCPP::Default));
    EXPECT_EQ(plain.color(), lexer->color(QsciLexerCPP::Default));
    EXPECT_EQ(lexer->color(QsciLexerCPP::CommentLine), c.comment);
    EXPECT_EQ(lexer->color(QsciLexerCPP::Keyword), c.keyword);
    EXPECT_EQ(lexer->color(QsciLexerCPP::SingleQuotedString), c.string);
    EXPECT_FALSE(lexer->font(QsciLexerCPP::Keyword).bold());
    EXPECT_FALSE(lexer->font(QsciLexerCPP::Operator).bold());
    EXPECT_EQ(lexer->font(QsciLexerCPP::Comment).pointSize(), Config.ScriptEditorFontSize);
  }
}

TEST_F(CodeEditorTest, EnterDropsTrailingBlanksOfTheFinishedLineOnly) {
  QsciScintilla editor;
  TAppGuiHelper::SetupCodeEditor(&editor);
  editor.setText("let a = 1;  \t\nnext   ");
  EXPECT_EQ(editor.text(), "let a = 1;  \t\nnext   ");  // loading keeps the text as it is
  // Column 7 is the end of the second line: four letters and three blanks. Return there finishes
  // that line, so its blanks go, while those of the first line stay.
  editor.setCursorPosition(1, 7);
  QTest::keyClick(&editor, Qt::Key_Return);
  EXPECT_EQ(editor.text(), "let a = 1;  \t\nnext\n");
  // The trim is its own undo step, and undo or redo never trims again.
  editor.undo();
  EXPECT_EQ(editor.text(), "let a = 1;  \t\nnext   \n");
  editor.undo();
  EXPECT_EQ(editor.text(), "let a = 1;  \t\nnext   ");
  // Redo brings back the line break alone. If the trim reacted to redo as well, the three blanks
  // would be missing here.
  editor.redo();
  EXPECT_EQ(editor.text(), "let a = 1;  \t\nnext   \n");
}

// The dialogs' tables: a cut cell shows its whole text as a tooltip, in trees and tables alike;
// a cell that shows its text whole, or that has a tooltip of its own, keeps what it had.
TEST(WholeTextTipsTest, CutCellsOfEveryItemViewShowTheirWholeText) {
  // The installation is not tied to a widget: the dialog and its views are created afterwards and
  // take part without a call of their own.
  InstallWholeTextTips();
  InstallWholeTextTips();  // once is enough; a second call adds nothing
  const QString cut = "Invalid script: InternalError: interrupted after the time-out of the script";
  QDialog dialog;
  QTreeWidget tree(&dialog);
  tree.setColumnCount(2);
  tree.setHeaderLabels({"Filename", "Error"});
  new QTreeWidgetItem(&tree, {"a.jpg", cut});
  auto* own = new QTreeWidgetItem(&tree, {"b.jpg", cut});
  // Its text is cut just like the one above, so this row shows that a cell's own tooltip goes
  // before the whole text.
  own->setToolTip(1, "its own tip");
  QTableWidget table(2, 1, &dialog);
  table.setItem(0, 0, new QTableWidgetItem(cut));
  table.setItem(1, 0, new QTableWidgetItem("short"));
  tree.setGeometry(0, 0, 260, 120);
  tree.setColumnWidth(0, 80);
  // At 120 pixels the long error can't be shown whole, while the short texts fit into their
  // columns.
  tree.setColumnWidth(1, 120);
  table.setGeometry(0, 130, 260, 120);
  table.setColumnWidth(0, 120);
  dialog.resize(270, 260);
  // The views have to be shown and laid out, since visualRect needs the final positions of the
  // cells.
  dialog.show();
  QApplication::processEvents();
  // Asks for a cell's tooltip the way Qt does when the mouse rests on it, and returns the text
  // shown. An unchanged marker comes back as an empty text, the same result as a tooltip that was
  // hidden.
  const auto tipAt = [](QAbstractItemView& view, const QModelIndex& index) {
    // A marker in place of the tip: a cell that shows no tip of its own leaves it.
    QToolTip::showText(QPoint(1, 1), "-");
    const QPoint at = view.visualRect(index).center();
    QHelpEvent event(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
    // An item view handles its mouse and help events on its viewport, so the event goes there,
    // with its position in the viewport's coordinates.
    QCoreApplication::sendEvent(view.viewport(), &event);
    return QToolTip::text() == "-" ? QString() : QToolTip::text();
  };
  struct Case { const char* what; QAbstractItemView* view; QModelIndex index; QString tip; };
  const Case cases[] = {
      {"cut error in a tree", &tree, tree.model()->index(0, 1), cut},
      {"whole name in a tree", &tree, tree.model()->index(0, 0), ""},
      {"a tooltip of its own", &tree, tree.model()->index(1, 1), "its own tip"},
      {"cut text in a table", &table, table.model()->index(0, 0), cut},
      {"short text in a table", &table, table.model()->index(1, 0), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tipAt(*c.view, c.index).toStdString(), c.tip.toStdString()) << c.what;
  // The tooltip belongs to the whole application, so it is hidden before the next test starts.
  QToolTip::hideText();
}

}  // namespace
}  // namespace zelv
