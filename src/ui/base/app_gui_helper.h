// Helpers every window of the program uses: the light or dark appearance and the theme colours,
// dialog button placement, saving and restoring form placement, the script editor set-up, the
// common combo boxes, list-view column widths, themed button images, context help and the
// maker's web pages.
#pragma once

#include <QColor>
#include <QFont>
#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QAbstractItemView;
class QModelIndex;
class QPushButton;
class QLabel;
class QLineEdit;
class QString;
class QApplication;
class QComboBox;
class QToolButton;
class QDialog;
class QTableView;
class QTreeView;
class QTreeWidget;
class QKeyEvent;
class QTreeWidgetItem;
class QWidget;
class QRect;
class QsciScintilla;
class QsciLexerJavaScript;

namespace zelv {

// The program's colour set; InitThemeColors fills it for the current appearance.
extern QColor ThemeColorText;        // ordinary list text (the palette's text colour)
extern QColor ThemeColorTitleBar;    // background of the panel title bars
extern QColor ThemeColorPanelTitle;  // text of the panel titles
extern QColor ThemeColorError;       // error statuses, counts and texts
extern QColor ThemeColorNote;        // OK statuses with a note (128 to 130)
extern QColor ThemeColorWarning;     // other OK statuses than 100
extern QColor ThemeColorDimmed;      // new values equal to the old ones
extern QColor ThemeColorGroupLine;   // lines that set groups apart (3:1 on windows and lists)

// The appearance chosen at start from "colormode": exactly "dark" forces dark, exactly "light"
// forces light, anything else follows the desktop.
enum class TAppearance { FollowDesktop, ForceLight, ForceDark };
TAppearance AppearanceFromColorMode(const std::string& colorMode);

// True when the desktop asks applications for a dark appearance: the freedesktop portal's
// "color-scheme" setting where a portal answers, else the lightness of the desktop palette.
bool IsWindowsDarkTheme();

// The freedesktop portal's "org.freedesktop.appearance" "color-scheme" value (0 no preference,
// 1 prefer dark, 2 prefer light); nullopt without a session bus, a portal or an answer within
// timeoutMs.
std::optional<int> ReadPortalColorScheme(int timeoutMs = 300);
// The decision behind IsWindowsDarkTheme: the portal's explicit preference (1 dark, 2 light)
// wins; no answer or no preference leaves it to the desktop palette's window colour (dark when
// its lightness is below 128).
bool IsDarkDesktop(std::optional<int> portalColorScheme, const QColor& desktopWindowColor);
// Tests replace the portal query; an empty function restores it.
using TColorSchemeReader = std::function<std::optional<int>()>;
void SetColorSchemeReaderForTesting(TColorSchemeReader reader);

// The bytes of a UTF-8 text with everything but unreserved URL characters percent-encoded.
std::string PercentEncode(const std::string& text);

// A dialog's OK and Cancel buttons on a panel of their own, at their designed places: the right
// edge of a panel designWidth wide (ArrangeDialogButtons moves them when the dialog is shown).
// OK is the default button; the panel is as high as the buttons.
struct TDialogButtons {
  QWidget* Panel = nullptr;
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;
};
TDialogButtons CreateDialogButtons(QWidget* dialog, int designWidth, const QString& okText,
                                   const QString& cancelText);

// A read-only report list whose columns fit their content: every column as wide as its texts
// except stretchColumn (the last one when -1), which takes the rest; texts that still do not fit
// (long paths) are elided in the middle. Call ShowWholeTexts for each row added.
void FitReportColumns(QTreeWidget* list, int stretchColumn = -1);
void ShowWholeTexts(QTreeWidgetItem* row);
// Every item view of the program (lists, tables, trees) shows the whole text of a cell that is
// cut short as the cell's tooltip, unless the cell has a tooltip of its own. Installed once for
// the application; later calls do nothing.
void InstallWholeTextTips();
// Whether the view shows the text of the cell cut short (elided): its content needs more width
// than the cell has.
bool IsCellTextCut(const QAbstractItemView* view, const QModelIndex& index);

class TAppGuiHelper {
public:
  // Whether the dark appearance is in effect (kept in the configuration object, never saved).
  static bool IsDarkMode();
  static void SetDarkMode(bool value);

  // The start-up choice that InitThemeColors follows.
  static void SetAppearance(TAppearance appearance);
  static TAppearance Appearance();
  // Decides dark or light from the appearance and sets the seven theme colours.
  static void InitThemeColors();
  // Fusion style with the light or dark palette of the current mode, for the whole application.
  // The desktop's own palette is remembered the first time, so that following the desktop still
  // looks at the desktop's colours and not at the palette set here.
  static void ApplyPalette(QApplication& app);

  // The program's main window, which decides the monitor of the other forms; the main window
  // registers itself before it restores its placement. Forgotten when the window is destroyed.
  static void SetMainForm(QWidget* form);
  static QWidget* MainForm();

  // OK and Cancel (or OK alone) at the right edge of their parent, 10 scaled pixels apart.
  static void ArrangeDialogButtons(QAbstractButton* ok, QAbstractButton* cancel);
  static void ArrangeDialogButton(QAbstractButton* button);

  // The placement of a form under its objectName() in "windowsizes" (a form without a name has
  // none). Restoring before the form is shown sets its size, its position and its maximized
  // state.
  static void SaveFormPlacement(QWidget* form);
  static void RestoreFormPlacement(QWidget* form);
  static void ApplyFormPlacement(QWidget* form);
  // Every placement of a window ends here: the window, frame and title bar included, is moved
  // (and made smaller when it must) into the available geometry of its screen.
  static void KeepOnScreen(QWidget* form);
  // A window centred on its owner's window (none: left where it is), kept on the screen.
  static void CentreOnOwner(QWidget* form, QWidget* owner);
  // frame moved into area, and cut to it where it is larger.
  static QRect ClampedInto(const QRect& frame, const QRect& area);
  // value * (pixels per inch of the main window's screen) / designPPI, rounded.
  static int ScaleToMainMonitor(int value, int designPPI = 96);

  // The script editor: font, tabs, key bindings and colours from the configuration. Call it after
  // the editor got its highlighter, so that the highlighter takes the font too.
  // The fixed-pitch font of code (the script editor's, and the console that shows what scripts
  // wrote), at the size the settings give, made from base.
  static QFont CodeFont(QFont base);
  // The hidden find row under a script text (the editor's, the console's): an edit box and a
  // "Find" button that is no default button, named "pnlFind", "edtFind" and "btnFindNext".
  static QWidget* CreateFindRow(QWidget* parent, QLineEdit*& edit, QPushButton*& findButton);
  static void SetupCodeEditor(QsciScintilla* editor);
  static void ApplyCodeEditorColors(QsciScintilla* editor);
  static void ApplyJScriptHighlighterColors(QsciLexerJavaScript* lexer);

  // "Name", "Extension", "Name and extension" (data 0, 1, 2) unless the combo has items.
  static void FillApplyToCombo(QComboBox* combo);
  // "Rename", "Move", "Copy" (data 0, 1, 2), keeping the selected mode.
  static void FillBatchModeCombo(QComboBox* combo);
  // UTF-8 (65001), UTF-16 (1200), US-ASCII (20127) in place of any earlier items; selects the
  // item whose text is name (exactly), else the first.
  // The three fills change the combo without emitting its change signals, as a handler would
  // otherwise see the half-filled combo.
  static void FillEncodingCombo(QComboBox* combo, const std::string& name);

  // Column widths of a list view in 96-dpi units joined by ","; restoring applies them only when
  // the count matches.
  static std::string SaveColumnWidths(QTreeView* view);
  static std::string SaveColumnWidths(QTableView* view);
  static void RestoreColumnWidths(QTreeView* view, const std::string& text);
  static void RestoreColumnWidths(QTableView* view, const std::string& text);

  // Button images from the program's shared image list (image_list.h), swapped between light and
  // dark variants; the index is kept in the button's "imageIndex" property.
  static void SetButtonImage(QAbstractButton* button, int index);
  static void SwapThemeImageIndex(QAbstractButton* button);

  // The maker's web pages (ServiceBaseURL) in the default browser, with campaign parameters.
  static std::string WebPageURL(const std::string& path, const std::string& contentWord);
  static void OpenWebPage(const std::string& path, const std::string& contentWord);
  static void OpenUserGuide(const std::string& page, const std::string& contentWord);
  // Opens the user guide page named by the nearest "helpKeyword" property (a QString) from
  // control upwards, else the form's own.
  static void ShowHelpFor(QWidget* form, QWidget* control);
  // A form's key handler: F1 (no modifier but the keypad's) opens the page of the focused
  // control, or of the form when nothing has the focus; a failure is shown in a box. True when
  // the key was taken.
  static bool HelpKeyPressed(QWidget* form, QKeyEvent* event);
  // Tests replace the browser.
  using TURLOpener = std::function<void(const std::string& url)>;
  static void SetURLOpenerForTesting(TURLOpener opener);
  // Tests replace the desktop's browser (false: no browser took the address); an empty function
  // brings the desktop's back.
  using TBrowser = std::function<bool(const std::string& url)>;
  static void SetBrowserForTesting(TBrowser browser);
};

// The modal run of a dialog or, with a test hook, the dialog shown while the hook acts on it in
// place of the user; true when it ended accepted.
bool ExecDialog(QDialog& dialog, const std::function<void()>& hook);

// Acts in place of the user on the dialogs the main window shows while it is created (the
// first-use dialog): a test program without a person sets one for all its windows.
using TStartupDialogHook = std::function<void(QDialog&)>;
void SetStartupDialogHookForTesting(TStartupDialogHook hook);
const TStartupDialogHook& StartupDialogHookForTesting();

// A flat tool button with a text (and room for an icon beside it) at the end of a bar's layout.
QToolButton* AddBarButton(QWidget* bar, const char* name, const QString& text, const QString& hint);

// A label that reads and works as a link: its linkActivated signal is the click. With the focus,
// Enter, the keypad's Enter and Space act on it as a click does, as on a button (the windows' own
// Tab handling moves the focus from control to control, so the toolkit's selection of a link
// inside a label never happens). A label showing no link now leaves the keys to its window.
QLabel* CreateLinkLabel(const QString& text, const char* name, QWidget* parent);
// Whether a label was made by CreateLinkLabel.
bool IsLinkLabel(const QWidget* widget);
// The keys that act on a control with the focus as a click does: Enter, the keypad's Enter and
// Space, without modifiers.
bool IsActKey(const QKeyEvent* key);
// Links and their texts drawn in white (the dark appearance).
void PaintLinkWhite(QLabel* link);

}  // namespace zelv
