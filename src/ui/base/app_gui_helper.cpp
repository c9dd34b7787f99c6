#include "ui/base/app_gui_helper.h"

#include "ui/base/message_boxes.h"

#include <QPushButton>

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qsciscintilla.h>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyleOptionViewItem>
#include <QToolTip>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDialog>
#include <QDesktopServices>
#include <QFrame>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QProxyStyle>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>
#include <QTreeWidget>
#include <QTableView>
#include <QTreeView>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/lang.h"
#include "core/lang_helpers.h"
#include "core/service_url.h"
#include "core/text_utils.h"
#include "core/version.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "ui/base/image_list.h"

namespace zelv {

QColor ThemeColorText;
QColor ThemeColorTitleBar;
QColor ThemeColorPanelTitle;
QColor ThemeColorError;
QColor ThemeColorNote;
QColor ThemeColorWarning;
QColor ThemeColorDimmed;
QColor ThemeColorGroupLine;

namespace {

TAppearance gAppearance = TAppearance::FollowDesktop;
TColorSchemeReader gColorSchemeReader;
TAppGuiHelper::TURLOpener gURLOpener;
TAppGuiHelper::TBrowser gBrowser;
QPointer<QWidget> gMainForm;
// The application's palette before ApplyPalette replaced it: the desktop's colours.
std::optional<QPalette> gDesktopPalette;

constexpr int kDesignPPI = 96;

// value * numerator / denominator rounded half away from zero, without overflow on the way.
int MulDiv(int value, int numerator, int denominator) {
  if (denominator == 0) return value;
  const int64_t product = static_cast<int64_t>(value) * numerator;
  const int64_t half = std::abs(static_cast<int64_t>(denominator)) / 2;
  const bool negative = (product < 0) != (denominator < 0);
  const int64_t magnitude = (std::abs(product) + half) / std::abs(static_cast<int64_t>(denominator));
  return static_cast<int>(negative ? -magnitude : magnitude);
}

int ScreenPPI(const QScreen* screen) {
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return kDesignPPI;
  const int ppi = static_cast<int>(std::lround(screen->logicalDotsPerInch()));
  return ppi > 0 ? ppi : kDesignPPI;
}

int WidgetPPI(const QWidget* widget) { return ScreenPPI(widget ? widget->screen() : nullptr); }

// ---- Palettes ----

// Fusion frames check boxes and radio buttons a shade darker than the window. On a dark window
// that shade is the list's own background, and an unmarked box vanishes; on a dark background
// the frame is drawn again in a colour between the text and the background.
class TProgramStyle : public QProxyStyle {
public:
  TProgramStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    // The focus frame (focus_frame.h) marks the control with the focus; inside a list or a grid
    // the style's mark still shows the current cell.
    if (element == PE_FrameFocusRect && !qobject_cast<const QAbstractItemView*>(widget)) return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // A list's, a panel's or a group's frame tells where it ends: drawn over in the colour of the
    // lines that set groups apart, as the style's own grey is under 3:1 on the window.
    if (option && painter && (element == PE_Frame || element == PE_FrameGroupBox)) {
      DrawGroupLineRect(painter, option->rect);
      return;
    }
    // A field's border is what shows where one can type: Fusion's grey is under 3:1 on the window,
    // so it is drawn over in the group colour, along the same rounded outline. The field with the
    // focus keeps the style's highlighted border, which sets it apart from the others.
    if (element == PE_FrameLineEdit && option && painter && !(option->state & State_HasFocus)) {
      DrawFieldOutline(painter, QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
      return;
    }
    if (!option || !painter || (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton)) return;
    const QColor background = option->palette.color(QPalette::Base);
    if (background.lightness() >= 128) return;
    const QColor text = option->palette.color(QPalette::Text);
    const QColor frame((text.red() + background.red() * 2) / 3 + 10, (text.green() + background.green() * 2) / 3 + 10,
                       (text.blue() + background.blue() * 2) / 3 + 10);
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(frame, 1));
    if (element == PE_IndicatorCheckBox) {
      painter->translate(0.5, 0.5);
      painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    } else {
      painter->setRenderHint(QPainter::Antialiasing);
      painter->drawEllipse(QRectF(option->rect).adjusted(1, 1, -1, -1));
    }
    painter->restore();
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    if (element == CE_ShapedFrame && frame && painter && ThemeColorGroupLine.isValid()) {
      switch (frame->frameShape) {
        case QFrame::HLine:
        case QFrame::VLine: {
          // A separator line: one line of the group colour across the middle.
          painter->save();
          painter->setPen(QPen(ThemeColorGroupLine, 1));
          const QRect r = frame->rect;
          if (frame->frameShape == QFrame::HLine)
            painter->drawLine(r.left(), r.center().y(), r.right(), r.center().y());
          else
            painter->drawLine(r.center().x(), r.top(), r.center().x(), r.bottom());
          painter->restore();
          return;
        }
        case QFrame::Box:
        case QFrame::Panel:
        case QFrame::WinPanel:
          if (frame->lineWidth > 0) {
            DrawGroupLineRect(painter, frame->rect);
            return;
          }
          break;
        default: break;
      }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_Splitter && option && painter && ThemeColorGroupLine.isValid()) {
      // The grip says the handle can be dragged: five dots of the group colour across its middle.
      painter->save();
      const QRect r = option->rect;
      const bool across = option->state & State_Horizontal;  // a handle between side-by-side panes
      const QPoint mid = r.center();
      for (int i = -2; i <= 2; ++i) {
        const QPoint at = across ? QPoint(mid.x() - 1, mid.y() + i * 4) : QPoint(mid.x() + i * 4, mid.y() - 1);
        painter->fillRect(QRect(at, QSize(2, 2)), ThemeColorGroupLine);
      }
      painter->restore();
    }
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (!option || !painter || (option->state & State_HasFocus)) return;
    // An editable drop-down list's border is a field's (PE_FrameLineEdit above); a spin box and a
    // drop-down list one only chooses from draw their own, on the same outline as the style's.
    if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
        control == CC_SpinBox && spin && spin->frame) {
      DrawFieldOutline(painter, QRectF(option->rect).adjusted(0.5, 1.5, -0.5, -1.5));
    } else if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
               control == CC_ComboBox && combo && combo->frame && !combo->editable) {
      DrawFieldOutline(painter, QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
    }
  }

private:
  // A field's outline: rounded, on half pixels.
  static void DrawFieldOutline(QPainter* painter, const QRectF& outline) {
    if (outline.width() < 2 || outline.height() < 2) return;
    DrawGroupLine(painter, true, [&] { painter->drawRoundedRect(outline, 2, 2); });
  }
  // A frame's square outline, on whole pixels inside rect.
  static void DrawGroupLineRect(QPainter* painter, const QRect& rect) {
    if (rect.width() < 2 || rect.height() < 2) return;
    DrawGroupLine(painter, false, [&] { painter->drawRect(rect.adjusted(0, 0, -1, -1)); });
  }
  // Draws in the group-line colour, one pixel wide and unfilled.
  template <class Draw>
  static void DrawGroupLine(QPainter* painter, bool antialiased, Draw draw) {
    if (!ThemeColorGroupLine.isValid()) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(ThemeColorGroupLine, 1));
    draw();
    painter->restore();
  }
};

QPalette MakePalette(bool dark) {
  struct TRoleColors { QPalette::ColorRole role; QRgb light; QRgb dark; };
  static const TRoleColors kColors[] = {
      {QPalette::Window, 0xEFEFEF, 0x353535},        {QPalette::WindowText, 0x000000, 0xEEEEEE},
      {QPalette::Base, 0xFFFFFF, 0x252525},          {QPalette::AlternateBase, 0xF5F5F5, 0x2D2D2D},
      {QPalette::ToolTipBase, 0xFFFFDC, 0x404040},   {QPalette::ToolTipText, 0x000000, 0xEEEEEE},
      {QPalette::PlaceholderText, 0x808080, 0x8C8C8C},
      {QPalette::Text, 0x000000, 0xEEEEEE},          {QPalette::Button, 0xEFEFEF, 0x3C3C3C},
      {QPalette::ButtonText, 0x000000, 0xEEEEEE},    {QPalette::BrightText, 0xFFFFFF, 0xFF5555},
      {QPalette::Light, 0xFFFFFF, 0x5A5A5A},         {QPalette::Midlight, 0xCACACA, 0x474747},
      {QPalette::Mid, 0xB8B8B8, 0x2F2F2F},           {QPalette::Dark, 0x9F9F9F, 0x232323},
      {QPalette::Shadow, 0x767676, 0x141414},        {QPalette::Highlight, 0x308CC6, 0x2F6EA8},
      {QPalette::HighlightedText, 0xFFFFFF, 0xFFFFFF}, {QPalette::Link, 0x0000FF, 0x6CB4FF},
      {QPalette::LinkVisited, 0xFF00FF, 0xC58CFF},
  };
  QPalette palette;
  for (const auto& c : kColors) palette.setColor(c.role, QColor::fromRgb(dark ? c.dark : c.light));
  const QColor disabledText = dark ? QColor(0x7F, 0x7F, 0x7F) : QColor(0xA0, 0xA0, 0xA0);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, disabledText);
  palette.setColor(QPalette::Disabled, QPalette::Base, dark ? QColor(0x2D, 0x2D, 0x2D) : QColor(0xEF, 0xEF, 0xEF));
  palette.setColor(QPalette::Disabled, QPalette::Highlight, dark ? QColor(0x50, 0x50, 0x50) : QColor(0x91, 0x91, 0x91));
  return palette;
}

// ---- Desktop appearance ----

// Unwraps the variants a D-Bus reply nests around a value (ReadOne gives one, Read two).
QVariant UnwrapDBusVariant(QVariant value) {
  for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
    value = value.value<QDBusVariant>().variant();
  return value;
}

// A session bus address is known; without one the D-Bus library may try to start a bus of its
// own, which a settings probe must never do.
bool SessionBusConfigured() {
  if (!platform::GetEnv("DBUS_SESSION_BUS_ADDRESS").empty()) return true;
  const std::string runtime = platform::GetEnv("XDG_RUNTIME_DIR");
  return !runtime.empty() && platform::PathExists(platform::IncludeTrailingSlash(runtime) + "bus");
}

std::optional<int> ColorSchemeFromDesktop() {
  if (gColorSchemeReader) return gColorSchemeReader();
  return ReadPortalColorScheme();
}

// ---- Form placement ----

bool IsSizeable(const QWidget* form) {
  if (form->windowFlags() & Qt::MSWindowsFixedSizeDialogHint) return false;
  return form->minimumSize() != form->maximumSize();
}

bool HasMaximizeIcon(const QWidget* form) {
  const Qt::WindowFlags flags = form->windowFlags();
  if (flags & Qt::WindowMaximizeButtonHint) return true;
  // A plain top-level window without explicit hints gets the full set of title-bar buttons.
  const Qt::WindowFlags hints = flags & ~Qt::WindowFlags(Qt::WindowType_Mask);
  return (flags & Qt::WindowType_Mask) == Qt::Window && hints == Qt::WindowFlags();
}

bool MaximizeAllowed(const QWidget* form) { return IsSizeable(form) && HasMaximizeIcon(form); }

QScreen* ScreenContaining(const QPoint& point) {
  for (QScreen* screen : QGuiApplication::screens())
    if (screen->availableGeometry().contains(point)) return screen;
  return QGuiApplication::primaryScreen();
}

// The window's frame; before the first show it is the bare window with the title bar it will get.
QRect EstimatedFrame(const QWidget* form) {
  QRect frame = form->frameGeometry();
  if (!form->isVisible() || frame == form->geometry())
    frame.setTop(frame.top() - form->style()->pixelMetric(QStyle::PM_TitleBarHeight));
  return frame;
}

// Places the inside of a window (frame excluded). QWidget::move means the frame once the window
// manager has told its size and the inside before, so a place given to a window not yet shown
// would be read one way and stored the other, and the window would creep at every start; the
// inside is the one rectangle both sides know exactly.
void MoveInsideTo(QWidget* form, const QPoint& topLeft) { form->setGeometry(QRect(topLeft, form->size())); }

// Moves a window so that its (estimated) frame begins at topLeft.
void MoveFrameTo(QWidget* form, const QPoint& topLeft) {
  MoveInsideTo(form, topLeft + (form->geometry().topLeft() - EstimatedFrame(form).topLeft()));
}

QPoint CentredIn(const QRect& area, const QSize& size) {
  return {area.left() + std::max(0, (area.width() - size.width()) / 2),
          area.top() + std::max(0, (area.height() - size.height()) / 2)};
}

// ---- Script editor ----

bool IsDigitKey(int key) {
  const int bare = key & ~static_cast<int>(Qt::KeyboardModifierMask);
  return key != 0 && bare >= Qt::Key_0 && bare <= Qt::Key_9;
}

bool HasCtrl(int key) { return (key & static_cast<int>(Qt::ControlModifier)) != 0; }

// The commands whose Ctrl bindings the script editor gives up: column (rectangular) selection,
// delete word, delete to end of line and delete line.
constexpr QsciCommand::Command kCtrlFreeCommands[] = {
    QsciCommand::LineDownRectExtend, QsciCommand::LineUpRectExtend,   QsciCommand::CharLeftRectExtend,
    QsciCommand::CharRightRectExtend, QsciCommand::HomeRectExtend,    QsciCommand::VCHomeRectExtend,
    QsciCommand::LineEndRectExtend,  QsciCommand::PageUpRectExtend,   QsciCommand::PageDownRectExtend,
    QsciCommand::DeleteWordRight,    QsciCommand::DeleteWordRightEnd, QsciCommand::DeleteLineRight,
    QsciCommand::LineDelete,
};

void RemoveKeyBindings(QsciScintilla* editor) {
  QsciCommandSet* commands = editor->standardCommands();
  for (QsciCommand* command : commands->commands()) {
    if (IsDigitKey(command->key())) command->setKey(0);
    if (IsDigitKey(command->alternateKey())) command->setAlternateKey(0);
  }
  for (const auto id : kCtrlFreeCommands) {
    QsciCommand* command = commands->find(id);
    if (!command) continue;
    if (HasCtrl(command->key())) command->setKey(0);
    if (HasCtrl(command->alternateKey())) command->setAlternateKey(0);
  }
}

// Blanks at the end of the line the user just finished with Enter are dropped, so scripts carry
// no trailing spaces. Only typing triggers it: loading a text, undo and redo leave lines alone.
void TrimTrailingBlanksOnNewline(QsciScintilla* editor) {
  static const char* const kConnected = "zelvTrimsTrailingBlanks";
  if (editor->property(kConnected).toBool()) return;
  editor->setProperty(kConnected, true);
  QObject::connect(editor, &QsciScintillaBase::SCN_CHARADDED, editor, [editor](int ch) {
    try {
      if (ch != '\n' && ch != '\r') return;
      int line = 0, index = 0;
      editor->getCursorPosition(&line, &index);
      if (line < 1) return;
      const long start = editor->positionFromLineIndex(line - 1, 0);
      const long end = editor->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line - 1);
      long trimmed = end;
      while (trimmed > start) {
        const int c = static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_GETCHARAT, trimmed - 1));
        if (c != ' ' && c != '\t') break;
        --trimmed;
      }
      if (trimmed == end) return;
      editor->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, static_cast<unsigned long>(trimmed), end);
      editor->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, static_cast<uintptr_t>(0), "");
    } catch (...) {
      // Trimming is a nicety; a failure must not reach the event loop.
    }
  });
}

// ---- Combo boxes ----

void AddComboItems(QComboBox* combo, const std::vector<std::pair<std::string, int>>& items) {
  for (const auto& [text, data] : items) combo->addItem(QString::fromStdString(text), data);
}

// ---- Web pages ----

constexpr bool IsUnreservedURLByte(unsigned char c) {
  if (c < 33 || c > 126) return false;
  for (const char reserved : std::string_view("\"#%&+/:;<=>?@[\\]^_`{|}~"))
    if (c == static_cast<unsigned char>(reserved)) return false;
  return true;
}

std::string CampaignVersion() {
  char text[16];
  std::snprintf(text, sizeof text, "%.1d.%.2d", kProgramVersion / 1000000, kProgramVersion / 10000 % 100);
  return text;
}

}  // namespace

TAppearance AppearanceFromColorMode(const std::string& colorMode) {
  if (colorMode == "dark") return TAppearance::ForceDark;
  if (colorMode == "light") return TAppearance::ForceLight;
  return TAppearance::FollowDesktop;
}

std::optional<int> ReadPortalColorScheme(int timeoutMs) {
  if (!SessionBusConfigured()) return std::nullopt;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  // ReadOne is the current method; portals older than version 2 only know Read, which wraps
  // the value in one more variant.
  for (const char* method : {"ReadOne", "Read"}) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                       "org.freedesktop.portal.Settings", method);
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
      // Only a portal that does not know the method deserves the second try; a portal that
      // does not answer in time will not answer the other method either.
      if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) return std::nullopt;
      continue;
    }
    bool ok = false;
    const uint value = UnwrapDBusVariant(reply.arguments().constFirst()).toUInt(&ok);
    if (!ok) return std::nullopt;
    return static_cast<int>(value);
  }
  return std::nullopt;
}

bool IsDarkDesktop(std::optional<int> portalColorScheme, const QColor& desktopWindowColor) {
  if (portalColorScheme == 1) return true;
  if (portalColorScheme == 2) return false;
  return desktopWindowColor.isValid() && desktopWindowColor.lightness() < 128;
}

void SetColorSchemeReaderForTesting(TColorSchemeReader reader) { gColorSchemeReader = std::move(reader); }

bool IsWindowsDarkTheme() {
  const std::optional<int> scheme = ColorSchemeFromDesktop();
  const QPalette palette = gDesktopPalette ? *gDesktopPalette : QGuiApplication::palette();
  return IsDarkDesktop(scheme, palette.color(QPalette::Active, QPalette::Window));
}

std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreservedURLByte(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// ---- Appearance ----

bool TAppGuiHelper::IsDarkMode() { return Config.DarkModeActive; }
void TAppGuiHelper::SetDarkMode(bool value) { Config.DarkModeActive = value; }
void TAppGuiHelper::SetAppearance(TAppearance appearance) { gAppearance = appearance; }
TAppearance TAppGuiHelper::Appearance() { return gAppearance; }

void TAppGuiHelper::InitThemeColors() {
  bool dark = false;
  switch (gAppearance) {
    case TAppearance::ForceDark: dark = true; break;
    case TAppearance::ForceLight: dark = false; break;
    case TAppearance::FollowDesktop: dark = IsWindowsDarkTheme(); break;
  }
  SetDarkMode(dark);
  ThemeColorText = QColor();
  // The side panels' titles are near-white on this grey: in the light appearance it is dark
  // enough for 4.5:1, the contrast text needs to be read.
  ThemeColorTitleBar = dark ? QColor(0x4D, 0x47, 0x49) : QColor(0x76, 0x71, 0x71);
  ThemeColorPanelTitle = dark ? QColor(0xEE, 0xF1, 0xF1) : QColor(0xFE, 0xFE, 0xFE);
  ThemeColorError = dark ? QColor(0xFF, 0x34, 0x44) : QColor(0xFF, 0x1B, 0x25);
  ThemeColorNote = dark ? QColor(0x60, 0xD0, 0xFF) : QColor(0x00, 0x00, 0xFF);
  ThemeColorWarning = QColor(0xFF, 0x80, 0x00);
  ThemeColorDimmed = QColor(0x80, 0x80, 0x80);
  // A line that sets groups apart must be seen as a mark: 3:1 against the window and the lists.
  ThemeColorGroupLine = dark ? QColor(0x8A, 0x8A, 0x8A) : QColor(0x80, 0x80, 0x80);
}

void TAppGuiHelper::ApplyPalette(QApplication& app) {
  if (!gDesktopPalette) gDesktopPalette = app.palette();
  if (!dynamic_cast<TProgramStyle*>(app.style())) app.setStyle(new TProgramStyle);
  const QPalette palette = MakePalette(IsDarkMode());
  app.setPalette(palette);
  // Tooltips keep a palette of their own, which the application's does not reach.
  QToolTip::setPalette(palette);
  ApplyIconTheme(IsDarkMode());
}

void TAppGuiHelper::SetMainForm(QWidget* form) { gMainForm = form; }
QWidget* TAppGuiHelper::MainForm() { return gMainForm.data(); }

// ---- Dialog buttons ----

void TAppGuiHelper::ArrangeDialogButtons(QAbstractButton* ok, QAbstractButton* cancel) {
  if (!cancel) {
    ArrangeDialogButton(ok);
    return;
  }
  QWidget* parent = cancel->parentWidget();
  if (!parent) return;
  const int gap = MulDiv(10, WidgetPPI(parent), kDesignPPI);
  cancel->move(parent->width() - cancel->width() - gap, cancel->y());
  if (ok) ok->move(cancel->x() - ok->width() - gap, ok->y());
}

void TAppGuiHelper::ArrangeDialogButton(QAbstractButton* button) {
  if (!button || !button->parentWidget()) return;
  QWidget* parent = button->parentWidget();
  const int gap = MulDiv(10, WidgetPPI(parent), kDesignPPI);
  button->move(parent->width() - button->width() - gap, button->y());
}

// ---- Form placement ----

void TAppGuiHelper::SaveFormPlacement(QWidget* form) {
  if (!form || form->objectName().isEmpty()) return;
  TWindowSize& size = Config.GetWindowSize(form->objectName().toStdString());
  size.Maximized = MaximizeAllowed(form) && form->isMaximized();
  if (!size.Maximized) {
    if (IsSizeable(form)) {
      const int ppi = WidgetPPI(form);
      size.Width = MulDiv(form->width(), kDesignPPI, ppi);
      size.Height = MulDiv(form->height(), kDesignPPI, ppi);
    } else {
      size.Width = -1;
      size.Height = -1;
    }
    // The inside, as ApplyFormPlacement places it.
    size.Left = form->geometry().x();
    size.Top = form->geometry().y();
  }
  size.Monitors = static_cast<int32_t>(QGuiApplication::screens().size());
}

void TAppGuiHelper::RestoreFormPlacement(QWidget* form) {
  if (!form || form->objectName().isEmpty()) return;
  Config.GetWindowSize(form->objectName().toStdString());
  ApplyFormPlacement(form);
}

void TAppGuiHelper::CentreOnOwner(QWidget* form, QWidget* owner) {
  if (!form) return;
  if (owner) {
    const QRect area = owner->window()->frameGeometry();
    const QSize frame = EstimatedFrame(form).size();
    MoveFrameTo(form, area.center() - QPoint(frame.width() / 2, frame.height() / 2));
  }
  KeepOnScreen(form);
}

void TAppGuiHelper::ApplyFormPlacement(QWidget* form) {
  if (!form || form->objectName().isEmpty()) return;
  // The layout's own minimum may make the window larger than the stored size once it shows;
  // place the size it will really have.
  if (form->layout()) form->layout()->activate();
  form->resize(form->size().expandedTo(form->minimumSizeHint()));
  const TWindowSize* stored = Config.WindowSizes.Find(form->objectName().toStdString());
  const TWindowSize defaults;
  const TWindowSize& size = stored ? *stored : defaults;
  QWidget* mainForm = MainForm();
  const bool isMain = mainForm == form;
  // A dialog belongs over the window that opened it; without one, over the main window.
  QWidget* owner = form->parentWidget() ? form->parentWidget()->window() : mainForm;
  if (owner == form) owner = nullptr;

  QScreen* screen = nullptr;
  if (isMain || !owner) screen = ScreenContaining(QPoint(size.Left, size.Top));
  else screen = owner->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect work = screen->availableGeometry();
  const int ppi = ScreenPPI(screen);

  if (IsSizeable(form) && size.Width >= 100 && size.Height >= 100) {
    const int width = std::min(work.width(), MulDiv(std::min(size.Width, MulDiv(work.width(), kDesignPPI, ppi)), ppi, kDesignPPI));
    const int height = std::min(work.height(), MulDiv(std::min(size.Height, MulDiv(work.height(), kDesignPPI, ppi)), ppi, kDesignPPI));
    form->resize(width, height);
  }

  // The stored place is the inside of the window; the frame around it must fit the screen too.
  const QRect estimated = EstimatedFrame(form);
  const QSize frame = estimated.size();
  const QRect inside = form->geometry();
  const QRect storedFrame = QRect(QPoint(size.Left, size.Top), inside.size())
                                .adjusted(estimated.left() - inside.left(), estimated.top() - inside.top(),
                                          estimated.right() - inside.right(), estimated.bottom() - inside.bottom());
  const bool fits = work.contains(storedFrame);
  if (fits) {
    MoveInsideTo(form, QPoint(size.Left, size.Top));
  } else if (isMain) {
    // Larger than the screen (a first start on a small screen, a stored size of a larger one):
    // it is made to fit, frame and title bar included, with a little room for the borders the
    // window manager adds. The window manager places a window that was never moved.
    const int borders = 2 * form->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 4;
    const QSize room(work.width() - (frame.width() - form->width()) - borders,
                     work.height() - (frame.height() - form->height()) - borders);
    if (frame.width() > work.width() || frame.height() > work.height())
      form->resize(form->size().boundedTo(room).expandedTo(QSize(1, 1)));
    form->setAttribute(Qt::WA_Moved, false);
  } else if (owner) {
    // Over the middle of its owner, also when larger than it; the screen's edges come next.
    const QRect over = EstimatedFrame(owner);
    MoveFrameTo(form, {over.left() + (over.width() - frame.width()) / 2, over.top() + (over.height() - frame.height()) / 2});
  } else {
    MoveFrameTo(form, CentredIn(work, frame));
  }

  // The main window the system places is the system's to keep on the screen.
  if (fits || !isMain) KeepOnScreen(form);
  if (MaximizeAllowed(form) && size.Maximized) form->setWindowState(form->windowState() | Qt::WindowMaximized);
}

QRect TAppGuiHelper::ClampedInto(const QRect& frame, const QRect& area) {
  const int width = std::min(frame.width(), area.width());
  const int height = std::min(frame.height(), area.height());
  const int left = std::clamp(frame.left(), area.left(), area.left() + area.width() - width);
  const int top = std::clamp(frame.top(), area.top(), area.top() + area.height() - height);
  return {left, top, width, height};
}

void TAppGuiHelper::KeepOnScreen(QWidget* form) {
  if (!form || !form->isWindow()) return;
  // A window that is not shown yet has no frame; its title bar will still take room above it.
  const QRect frame = EstimatedFrame(form);
  QScreen* screen = form->isVisible() ? form->screen() : ScreenContaining(frame.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QRect wanted = ClampedInto(frame, area);
  if (wanted.size() != frame.size()) {
    // The frame keeps its own thickness; only the window's inside can give way.
    const QSize inside = form->size() - (frame.size() - wanted.size());
    form->resize(inside.expandedTo(QSize(1, 1)));
  }
  const QPoint offset = form->geometry().topLeft() - frame.topLeft();
  if (wanted.topLeft() != frame.topLeft()) MoveInsideTo(form, wanted.topLeft() + offset);
}

int TAppGuiHelper::ScaleToMainMonitor(int value, int designPPI) {
  QWidget* mainForm = MainForm();
  return MulDiv(value, ScreenPPI(mainForm ? mainForm->screen() : nullptr), designPPI);
}

// ---- Script editor ----

QFont TAppGuiHelper::CodeFont(QFont font) {
  if (Config.ScriptEditorFontSize > 0) font.setPointSize(Config.ScriptEditorFontSize);
  const QStringList families = QFontDatabase::families();
  for (const char* name : {"Menlo", "Andale Mono", "Consolas"}) {
    if (families.contains(QLatin1String(name), Qt::CaseInsensitive)) {
      font.setFamily(QLatin1String(name));
      return font;
    }
  }
  // Code needs a fixed-pitch font; where none of the preferred ones exists, the desktop's own
  // fixed font stands in for the editor's monospaced default.
  font.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
  return font;
}

QWidget* TAppGuiHelper::CreateFindRow(QWidget* parent, QLineEdit*& edit, QPushButton*& findButton) {
  auto* row = new QWidget(parent);
  row->setObjectName("pnlFind");
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 0, 8, 0);
  edit = new QLineEdit(row);
  edit->setObjectName("edtFind");
  findButton = new QPushButton(QString::fromStdString(TLang::Translate("Find")), row);
  findButton->setObjectName("btnFindNext");
  findButton->setAutoDefault(false);
  layout->addWidget(edit, 1);
  layout->addWidget(findButton);
  row->hide();
  return row;
}

void TAppGuiHelper::SetupCodeEditor(QsciScintilla* editor) {
  if (!editor) return;
  // The editor defines no bookmark markers, margins or keys, so there are no bookmarks to draw.
  RemoveKeyBindings(editor);

  QFont font = CodeFont(editor->font());
  font.setStyleStrategy(QFont::PreferDefault);
  editor->setFont(font);
  editor->setMarginsFont(font);
  if (QsciLexer* lexer = editor->lexer()) {
    lexer->setDefaultFont(font);
    lexer->setFont(font, -1);
  }

  editor->setTabIndents(true);
  editor->setBackspaceUnindents(false);
  TrimTrailingBlanksOnNewline(editor);
  editor->setEdgeMode(QsciScintilla::EdgeNone);
  editor->setEdgeColumn(0);
  // An editable QScintilla editor keeps the Tab key for itself; nothing to set for it.
  editor->SendScintilla(QsciScintillaBase::SCI_SETVIRTUALSPACEOPTIONS,
                        static_cast<unsigned long>(Config.ScriptEditorScrollPastEol ? QsciScintillaBase::SCVS_USERACCESSIBLE
                                                                                    : QsciScintillaBase::SCVS_NONE));
  editor->setTabWidth(std::clamp(Config.ScriptEditorTabSize, 1, 256));
  // The horizontal scroll bar follows the longest line instead of a fixed width of 2000 pixels.
  editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1UL);
  editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1UL);
  ApplyCodeEditorColors(editor);
}

void TAppGuiHelper::ApplyCodeEditorColors(QsciScintilla* editor) {
  if (!editor) return;
  const QPalette palette = MakePalette(IsDarkMode());
  const QColor background = palette.color(QPalette::Base);
  const QColor text = palette.color(QPalette::Text);
  editor->setPaper(background);
  editor->setColor(text);
  editor->setCaretForegroundColor(text);
  editor->setMarginsBackgroundColor(background);
  editor->setMarginsForegroundColor(text);
  editor->setFoldMarginColors(background, background);
  if (auto* lexer = qobject_cast<QsciLexerJavaScript*>(editor->lexer())) ApplyJScriptHighlighterColors(lexer);
}

void TAppGuiHelper::ApplyJScriptHighlighterColors(QsciLexerJavaScript* lexer) {
  if (!lexer) return;
  const bool dark = IsDarkMode();
  const QPalette palette = MakePalette(dark);
  // Styles without a colour of their own show the edit box's colours, as in the plain editor.
  lexer->setDefaultPaper(palette.color(QPalette::Base));
  lexer->setPaper(palette.color(QPalette::Base), -1);
  lexer->setDefaultColor(palette.color(QPalette::Text));
  lexer->setColor(palette.color(QPalette::Text), -1);

  const QColor comment = dark ? QColor(0xC6, 0xF0, 0xBF) : QColor(0x00, 0x80, 0x00);
  const QColor keyword = dark ? QColor(0x96, 0xB7, 0xDB) : QColor(0x00, 0x00, 0xFF);
  const QColor string = dark ? QColor(0xF0, 0xC2, 0xC1) : QColor(0x80, 0x00, 0x00);
  for (const int style : {QsciLexerCPP::Comment, QsciLexerCPP::CommentLine, QsciLexerCPP::CommentDoc,
                          QsciLexerCPP::CommentLineDoc, QsciLexerCPP::CommentDocKeyword,
                          QsciLexerCPP::CommentDocKeywordError})
    lexer->setColor(comment, style);
  lexer->setColor(keyword, QsciLexerCPP::Keyword);
  for (const int style : {QsciLexerCPP::DoubleQuotedString, QsciLexerCPP::SingleQuotedString,
                          QsciLexerCPP::UnclosedString, QsciLexerCPP::VerbatimString, QsciLexerCPP::RawString,
                          QsciLexerCPP::TripleQuotedVerbatimString})
    lexer->setColor(string, style);
  // Keywords and brackets (operators) in the plain face of the rest of the text.
  for (const int style : {QsciLexerCPP::Keyword, QsciLexerCPP::Operator}) {
    QFont font = lexer->font(style);
    font.setBold(false);
    lexer->setFont(font, style);
  }
}

// ---- Combo boxes ----

void TAppGuiHelper::FillApplyToCombo(QComboBox* combo) {
  if (!combo || combo->count() > 0) return;
  const QSignalBlocker blocker(combo);
  AddComboItems(combo, {{Lang(TLangId::txtname), 0}, {Lang(TLangId::txtextension), 1},
                        {Lang(TLangId::txtnameandextension), 2}});
  combo->setCurrentIndex(0);
}

void TAppGuiHelper::FillBatchModeCombo(QComboBox* combo) {
  if (!combo) return;
  const int mode = combo->currentIndex() >= 0 ? combo->currentData().toInt() : 0;
  const QSignalBlocker blocker(combo);
  combo->clear();
  AddComboItems(combo, {{BatchModeCaption(0), 0}, {BatchModeCaption(1), 1}, {BatchModeCaption(2), 2}});
  const int index = combo->findData(mode);
  combo->setCurrentIndex(index >= 0 ? index : 0);
}

void TAppGuiHelper::FillEncodingCombo(QComboBox* combo, const std::string& name) {
  if (!combo) return;
  const QSignalBlocker blocker(combo);
  combo->clear();
  AddComboItems(combo, {{"UTF-8", 65001}, {"UTF-16", 1200}, {"US-ASCII", 20127}});
  const int index = combo->findText(QString::fromStdString(name), Qt::MatchExactly | Qt::MatchCaseSensitive);
  combo->setCurrentIndex(index >= 0 ? index : 0);
}

// ---- Column widths ----

namespace {

std::string SaveHeaderWidths(const QWidget* view, const QHeaderView* header) {
  const int ppi = WidgetPPI(view);
  std::string text;
  for (int column = 0; column < header->count(); ++column) {
    if (column > 0) text += ',';
    text += std::to_string(MulDiv(header->sectionSize(column), kDesignPPI, ppi));
  }
  return text;
}

void RestoreHeaderWidths(const QWidget* view, QHeaderView* header, const std::string& text) {
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  for (;;) {
    const size_t comma = rest.find(',');
    parts.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (static_cast<int>(parts.size()) != header->count()) return;
  const int ppi = WidgetPPI(view);
  for (int column = 0; column < header->count(); ++column) {
    int32_t width = 0;
    if (!TryStrToInt32(parts[column], width) || width <= 0) continue;
    width = MulDiv(width, ppi, kDesignPPI);
    if (width < view->width()) header->resizeSection(column, width);
  }
}

}  // namespace

std::string TAppGuiHelper::SaveColumnWidths(QTreeView* view) {
  return view ? SaveHeaderWidths(view, view->header()) : std::string();
}

std::string TAppGuiHelper::SaveColumnWidths(QTableView* view) {
  return view ? SaveHeaderWidths(view, view->horizontalHeader()) : std::string();
}

void TAppGuiHelper::RestoreColumnWidths(QTreeView* view, const std::string& text) {
  if (view) RestoreHeaderWidths(view, view->header(), text);
}

void TAppGuiHelper::RestoreColumnWidths(QTableView* view, const std::string& text) {
  if (view) RestoreHeaderWidths(view, view->horizontalHeader(), text);
}

// ---- Button images ----

void TAppGuiHelper::SetButtonImage(QAbstractButton* button, int index) {
  if (!button) return;
  button->setIcon(SharedImage(index));
  button->setIconSize(QSize(kSharedImageSize, kSharedImageSize));
  button->setProperty("imageIndex", index);
}

void TAppGuiHelper::SwapThemeImageIndex(QAbstractButton* button) {
  if (!button) return;
  bool ok = false;
  const int index = button->property("imageIndex").toInt(&ok);
  if (!ok) return;
  const int swapped = IsDarkMode() ? DarkImageOf(index) : LightImageOf(index);
  if (swapped != index) SetButtonImage(button, swapped);
}

// ---- Web pages and help ----

std::string TAppGuiHelper::WebPageURL(const std::string& path, const std::string& contentWord) {
  std::string page = path;
  if (page.empty() || page.front() != '/') page.insert(0, "/");
  if (!TLang::IsDefaultLanguage()) page.insert(0, "/lang/" + TLang::CurrentLanguage());
  if (page.find('?') == std::string::npos)
    page += "?utm_source=app-linux&utm_medium=software&utm_campaign=zelv_" + CampaignVersion();
  if (!contentWord.empty()) page += "&utm_content=" + PercentEncode(contentWord);
  return ServiceBaseURL() + page;
}

void TAppGuiHelper::OpenWebPage(const std::string& path, const std::string& contentWord) {
  const std::string url = WebPageURL(path, contentWord);
  if (gURLOpener) {
    gURLOpener(url);
    return;
  }
  const bool opened = gBrowser ? gBrowser(url) : QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
  // Without a browser the click would do nothing at all: give the address, selectable, so it
  // can be copied into a browser elsewhere.
  if (!opened) ShowInfoBox(MainForm(), "The page could not be opened in a web browser. Its address is:\n\n" + url);
}

void TAppGuiHelper::OpenUserGuide(const std::string& page, const std::string& contentWord) {
  OpenWebPage("/user_guide/v4/" + page, contentWord);
}

void TAppGuiHelper::ShowHelpFor(QWidget* form, QWidget* control) {
  if (!control) return;
  const auto keywordOf = [](const QWidget* widget) { return widget->property("helpKeyword").toString(); };
  QString keyword;
  for (QWidget* widget = control; widget; widget = widget->parentWidget()) {
    keyword = keywordOf(widget);
    if (!keyword.isEmpty() || widget == form) break;
  }
  if (keyword.isEmpty() && form) keyword = keywordOf(form);
  OpenUserGuide(keyword.toStdString(), "");
}

bool TAppGuiHelper::HelpKeyPressed(QWidget* form, QKeyEvent* event) {
  if (event->key() != Qt::Key_F1 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  RunShowingErrors(form, [form] {
    QWidget* focused = form->focusWidget();
    ShowHelpFor(form, focused ? focused : form);
  });
  event->accept();
  return true;
}

void TAppGuiHelper::SetURLOpenerForTesting(TURLOpener opener) { gURLOpener = std::move(opener); }
void TAppGuiHelper::SetBrowserForTesting(TBrowser browser) { gBrowser = std::move(browser); }

TDialogButtons CreateDialogButtons(QWidget* dialog, int designWidth, const QString& okText,
                                   const QString& cancelText) {
  constexpr int kMinButtonWidth = 80;
  constexpr int kButtonGap = 10;
  TDialogButtons buttons;
  buttons.Panel = new QWidget(dialog);
  buttons.Panel->setObjectName("pnlButtons");
  buttons.OK = new QPushButton(okText, buttons.Panel);
  buttons.OK->setObjectName("btnOK");
  buttons.OK->setDefault(true);
  buttons.Cancel = new QPushButton(cancelText, buttons.Panel);
  buttons.Cancel->setObjectName("btnCancel");
  int height = 0;
  for (QPushButton* button : {buttons.OK, buttons.Cancel}) {
    const QSize hint = button->sizeHint();
    button->resize(std::max(kMinButtonWidth, hint.width()), hint.height());
    height = std::max(height, hint.height());
  }
  buttons.Cancel->move(designWidth - buttons.Cancel->width() - kButtonGap, 0);
  buttons.OK->move(buttons.Cancel->x() - buttons.OK->width() - kButtonGap, 0);
  buttons.Panel->setMinimumSize(designWidth, height);
  buttons.Panel->setMaximumHeight(height);
  return buttons;
}

void FitReportColumns(QTreeWidget* list, int stretchColumn) {
  if (!list) return;
  const int count = list->columnCount();
  if (stretchColumn < 0 || stretchColumn >= count) stretchColumn = count - 1;
  list->setTextElideMode(Qt::ElideMiddle);
  QHeaderView* header = list->header();
  header->setStretchLastSection(false);
  for (int column = 0; column < count; ++column)
    header->setSectionResizeMode(column, column == stretchColumn ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
}

void ShowWholeTexts(QTreeWidgetItem* row) {
  if (!row) return;
  for (int column = 0; column < row->columnCount(); ++column) row->setToolTip(column, row->text(column));
}

namespace {

// The application-wide filter behind InstallWholeTextTips: tooltip events of item views' viewports.
class TWholeTextTips : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    auto* viewport = qobject_cast<QWidget*>(watched);
    auto* view = viewport ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
    if (!view || view->viewport() != viewport) return false;
    try {
      auto* help = static_cast<QHelpEvent*>(event);
      const QModelIndex index = view->indexAt(help->pos());
      // A cell with a tooltip of its own keeps it.
      if (!index.isValid() || !index.data(Qt::ToolTipRole).toString().isEmpty()) return false;
      if (!IsCellTextCut(view, index)) return false;
      QToolTip::showText(help->globalPos(), index.data(Qt::DisplayRole).toString(), viewport, view->visualRect(index));
      return true;
    } catch (...) {
      return false;
    }
  }
};

}  // namespace

bool IsCellTextCut(const QAbstractItemView* view, const QModelIndex& index) {
  if (!view || !index.isValid()) return false;
  const QString text = index.data(Qt::DisplayRole).toString();
  if (text.isEmpty()) return false;
  QAbstractItemDelegate* delegate = view->itemDelegateForIndex(index);
  if (!delegate) return false;
  QStyleOptionViewItem option;
  option.initFrom(view->viewport());
  option.font = view->font();
  option.fontMetrics = view->fontMetrics();
  option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
  option.textElideMode = Qt::ElideNone;
  option.widget = view;
  option.rect = view->visualRect(index);
  // The delegate measures the unelided content: text, icon, check box and margins.
  const int wanted = delegate->sizeHint(option, index).width();
  return wanted > option.rect.width() || text.contains(QLatin1Char('\n'));
}

void InstallWholeTextTips() {
  static QPointer<TWholeTextTips> installed;
  if (installed || !QCoreApplication::instance()) return;
  installed = new TWholeTextTips(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(installed);
}

bool IsActKey(const QKeyEvent* key) {
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
}

namespace {

class TLinkLabel : public QLabel {
public:
  using QLabel::QLabel;

protected:
  bool event(QEvent* event) override {
    // Taken before any shortcut of the window (a dialog's default button, a command on Enter).
    if (event->type() == QEvent::ShortcutOverride && IsActKey(static_cast<QKeyEvent*>(event)) &&
        !Address().isNull()) {
      event->accept();
      return true;
    }
    return QLabel::event(event);
  }
  void keyPressEvent(QKeyEvent* event) override {
    const QString address = Address();
    if (!IsActKey(event) || address.isNull()) {
      QLabel::keyPressEvent(event);
      return;
    }
    event->accept();
    // A key held down acts once, as a click does.
    if (!event->isAutoRepeat()) emit linkActivated(address);
  }

private:
  // The address of the link the label shows now; null when it shows plain text.
  QString Address() const {
    static const QRegularExpression anchor(QStringLiteral("<a\\s[^>]*href=\"([^\"]*)\""),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = anchor.match(text());
    return match.hasMatch() ? match.captured(1) : QString();
  }
};

}  // namespace

bool IsLinkLabel(const QWidget* widget) { return dynamic_cast<const TLinkLabel*>(widget) != nullptr; }

QLabel* CreateLinkLabel(const QString& text, const char* name, QWidget* parent) {
  auto* link = new TLinkLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped()), parent);
  link->setObjectName(name);
  link->setTextFormat(Qt::RichText);
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  link->setCursor(Qt::PointingHandCursor);
  return link;
}

void PaintLinkWhite(QLabel* link) {
  QPalette palette = link->palette();
  palette.setColor(QPalette::Link, Qt::white);
  palette.setColor(QPalette::LinkVisited, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::white);
  link->setPalette(palette);
}

bool ExecDialog(QDialog& dialog, const std::function<void()>& hook) {
  if (!hook) return dialog.exec() == QDialog::Accepted;
  dialog.setResult(QDialog::Rejected);
  dialog.show();
  hook();
  const bool accepted = dialog.result() == QDialog::Accepted;
  dialog.hide();
  return accepted;
}

namespace {
TStartupDialogHook& StartupDialogHook() {
  static TStartupDialogHook hook;
  return hook;
}
}  // namespace

void SetStartupDialogHookForTesting(TStartupDialogHook hook) { StartupDialogHook() = std::move(hook); }
const TStartupDialogHook& StartupDialogHookForTesting() { return StartupDialogHook(); }

QToolButton* AddBarButton(QWidget* bar, const char* name, const QString& text, const QString& hint) {
  auto* button = new QToolButton(bar);
  button->setObjectName(name);
  button->setText(text);
  button->setToolTip(hint);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bar->layout()->addWidget(button);
  return button;
}

}  // namespace zelv
