// Helpers every window of the program uses: the light or dark appearance and the theme colours,
// dialog button placement, saving and restoring form placement, the script editor set-up, the
// common combo boxes, list-view column widths, themed button images, context help and the
// maker's web pages.
#pragma once

#include <QColor>
#include <functional>
#include <string>

class QAbstractButton;
class QApplication;
class QComboBox;
class QTreeView;
class QWidget;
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

// The appearance chosen at start from "colormode": exactly "dark" forces dark, exactly "light"
// forces light, anything else follows the desktop.
enum class TAppearance { FollowDesktop, ForceLight, ForceDark };
TAppearance AppearanceFromColorMode(const std::string& colorMode);

// True when the desktop asks applications for a dark appearance: the freedesktop portal's
// "color-scheme" setting where a portal answers, else the lightness of the current palette.
bool IsWindowsDarkTheme();

// The bytes of a UTF-8 text with everything but unreserved URL characters percent-encoded.
std::string PercentEncode(const std::string& text);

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
  static void ApplyPalette(QApplication& app);

  // OK and Cancel (or OK alone) at the right edge of their parent, 10 scaled pixels apart.
  static void ArrangeDialogButtons(QAbstractButton* ok, QAbstractButton* cancel);
  static void ArrangeDialogButton(QAbstractButton* button);

  // The placement of a form under its objectName() in "windowsizes".
  static void SaveFormPlacement(QWidget* form);
  static void RestoreFormPlacement(QWidget* form);
  static void ApplyFormPlacement(QWidget* form);
  // value * (pixels per inch of the main window's screen) / designPPI, rounded.
  static int ScaleToMainMonitor(int value, int designPPI = 96);

  // The script editor: font, tabs, key bindings and colours from the configuration.
  static void SetupCodeEditor(QsciScintilla* editor);
  static void ApplyCodeEditorColors(QsciScintilla* editor);
  static void ApplyJScriptHighlighterColors(QsciLexerJavaScript* lexer);

  // "Name", "Extension", "Name and extension" (data 0, 1, 2) unless the combo has items.
  static void FillApplyToCombo(QComboBox* combo);
  // "Rename", "Move", "Copy" (data 0, 1, 2), keeping the selected mode.
  static void FillBatchModeCombo(QComboBox* combo);
  // UTF-8 (65001), UTF-16 (1200), US-ASCII (20127); selects the item whose text is name.
  static void FillEncodingCombo(QComboBox* combo, const std::string& name);

  // Column widths of a list view in 96-dpi units joined by ","; restoring applies them only when
  // the count matches.
  static std::string SaveColumnWidths(QTreeView* view);
  static void RestoreColumnWidths(QTreeView* view, const std::string& text);

  // Button images from the program's shared image list, swapped between light and dark
  // variants.
  static void SetButtonImage(QAbstractButton* button, int index);
  static void SwapThemeImageIndex(QAbstractButton* button);

  // The maker's web pages in the default browser, with campaign parameters.
  static std::string WebPageURL(const std::string& path, const std::string& contentWord);
  static void OpenWebPage(const std::string& path, const std::string& contentWord);
  static void OpenUserGuide(const std::string& page, const std::string& contentWord);
  // Opens the user guide page named by the nearest "helpKeyword" property from control upwards.
  static void ShowHelpFor(QWidget* form, QWidget* control);
  // Tests replace the browser.
  using TURLOpener = std::function<void(const std::string& url)>;
  static void SetURLOpenerForTesting(TURLOpener opener);
};

}  // namespace zelv
