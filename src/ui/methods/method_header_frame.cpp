/*
 * Builds, paints and drives the clickable bar above one method's editor. The title and button
 * children keep no state of their own: when painting they ask the header for colours, which it
 * works out from the method, the expanded flag and dark mode. Clicks and keys go back to the
 * header, which changes the method's Active flag where needed, rebuilds the title and calls the
 * owner's callback. The title text is stored, so a changed description or summary shows only after
 * UpdateTitle, while colours and italics follow at the next paint. The method is borrowed and must
 * stay alive until SetMethod replaces it.
 */
#include "ui/methods/method_header_frame.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <algorithm>
#include <exception>

#include "core/config.h"
#include "methods/batch_method.h"
#include "methods/method_condition.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/methods/method_frame.h"

namespace zelv {

namespace {

constexpr int kButtonsDesignWidth = 50;
constexpr int kImageSize = 16;

enum class THeaderImage { Checked, Unchecked, Delete };

// The bar's own small images: a ticked box, an empty box and a cross.
QIcon HeaderImage(THeaderImage kind) {
  // The icon holds a 16 and a 32 pixel drawing, so that Qt can pick the sharper one on a dense
  // screen. Shapes are given on a 16-unit grid: at size 32 a unit is 2 pixels and the box runs
  // from 5 to 27.
  QIcon icon;
  for (const int size : {kImageSize, 2 * kImageSize}) {
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal unit = size / 16.0;
    const QRectF box(2.5 * unit, 2.5 * unit, 11 * unit, 11 * unit);
    switch (kind) {
      case THeaderImage::Checked:
        painter.setPen(QPen(QColor(40, 110, 190), 1.2 * unit));
        painter.setBrush(QColor(230, 242, 255));
        painter.drawRoundedRect(box, 2 * unit, 2 * unit);
        painter.setPen(QPen(QColor(20, 90, 170), 2 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(5 * unit, 8 * unit), QPointF(7.2 * unit, 10.5 * unit),
                                        QPointF(11.2 * unit, 5.2 * unit)}));
        break;
      case THeaderImage::Unchecked:
        painter.setPen(QPen(QColor(120, 120, 120), 1.2 * unit));
        painter.setBrush(QColor(250, 250, 250));
        painter.drawRoundedRect(box, 2 * unit, 2 * unit);
        break;
      case THeaderImage::Delete:
        painter.setPen(QPen(QColor(200, 50, 50), 2 * unit, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(4.5 * unit, 4.5 * unit), QPointF(11.5 * unit, 11.5 * unit));
        painter.drawLine(QPointF(11.5 * unit, 4.5 * unit), QPointF(4.5 * unit, 11.5 * unit));
        break;
    }
    // The painter lets go of the pixmap before the icon takes it.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QToolButton* MakeImageButton(QWidget* parent, const char* name, THeaderImage kind) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  // Tab stops after the title, so that the keyboard reaches what the mouse does (Space acts).
  button->setFocusPolicy(Qt::TabFocus);
  button->setCursor(Qt::PointingHandCursor);
  button->setIcon(HeaderImage(kind));
  button->setIconSize(QSize(kImageSize, kImageSize));
  button->setFixedSize(kImageSize + 4, kImageSize + 4);
  button->setStyleSheet("QToolButton { border: none; background: transparent; }");
  return button;
}

}  // namespace

// ---- TMethodHeaderTitle

TMethodHeaderTitle::TMethodHeaderTitle(TMethodHeaderFrame* header) : QWidget(header), header_(header) {
  setObjectName("pnlTitle");
  setCursor(Qt::PointingHandCursor);
  // Qt no longer clears the background before a paint, so paintEvent must fill the whole rectangle
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Reached by Tab, so that the keyboard opens any entry as a click does (Space or Enter) and
  // brings up its menu (the menu key); a click leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
}

// The width is only a starting wish: the header's layout stretches this part over the room the
// buttons leave.
QSize TMethodHeaderTitle::sizeHint() const { return QSize(100, TMethodHeaderFrame::kDesignHeight); }

void TMethodHeaderTitle::paintEvent(QPaintEvent*) {
  const TMethodHeaderColors colors = header_->CurrentColors();
  QPainter painter(this);
  painter.fillRect(rect(), colors.Background);

  QFont font = painter.font();
  font.setItalic(header_->TitleItalic());
  painter.setFont(font);
  painter.setPen(colors.Text);
  const QFontMetrics metrics(font);
  // Centres the line of text. In a bar 24 high, a font 16 high gives top 4; drawText wants the
  // baseline, hence the ascent added below.
  const int top = (height() - metrics.height()) / 2;
  const int textX = TAppGuiHelper::ScaleToMainMonitor(18);
  const bool expanded = header_->Expanded();
  const int markerX = TAppGuiHelper::ScaleToMainMonitor(expanded ? 7 : 6);
  painter.drawText(QPoint(markerX, top + metrics.ascent()), expanded ? QStringLiteral("-") : QStringLiteral("+"));
  // Two pixels stay free at the right end. With a width of 200 and textX 18 the title gets 180;
  // the lower limit of 0 covers a bar narrower than its own margin.
  const QString title = metrics.elidedText(QString::fromStdString(header_->Title()), Qt::ElideRight,
                                           std::max(0, width() - textX - 2));
  painter.drawText(QPoint(textX, top + metrics.ascent()), title);

  painter.setPen(colors.Line);
  const int right = width() - 1;
  const int bottom = height() - 1;
  // Left, top and bottom only: the right edge is drawn by the button part, so that the two parts
  // read as one frame.
  painter.drawLine(0, 0, 0, bottom);
  painter.drawLine(0, 0, right, 0);
  painter.drawLine(0, bottom, right, bottom);
  // The focus is shown by the window's focus frame (focus_frame.h), apart from the colours that
  // mark the open method.
}

bool TMethodHeaderTitle::event(QEvent* event) {
  // Space and Enter are this bar's click: no window shortcut takes them while it has the focus.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      // Once the override is accepted, Qt delivers the key as an ordinary press, which
      // keyPressEvent turns into the click. Both tests must therefore name the same keys. Shift is
      // not tested, so Shift+Enter counts as a click too.
      event->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

void TMethodHeaderTitle::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    event->accept();
    header_->TitleClicked();
    return;  // the header may be on its way out now
  }
  QWidget::keyPressEvent(event);
}

void TMethodHeaderTitle::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void TMethodHeaderTitle::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void TMethodHeaderTitle::mouseReleaseEvent(QMouseEvent* event) {
  // A press that is dragged off the bar and released outside does nothing, as with a normal
  // button.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    header_->TitleClicked();
    return;  // the header may be on its way out now
  }
  QWidget::mouseReleaseEvent(event);
}

// ---- TMethodHeaderButtons

TMethodHeaderButtons::TMethodHeaderButtons(TMethodHeaderFrame* header) : QWidget(header), header_(header) {
  setObjectName("pnlButtons");
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMethodHeaderButtons::paintEvent(QPaintEvent*) {
  const TMethodHeaderColors colors = header_->CurrentColors();
  QPainter painter(this);
  painter.fillRect(rect(), colors.Background);
  painter.setPen(colors.Line);
  const int right = width() - 1;
  const int bottom = height() - 1;
  // Top, right and bottom only; the missing left edge is where the title part joins on.
  painter.drawLine(0, 0, right, 0);
  painter.drawLine(right, 0, right, bottom);
  painter.drawLine(0, bottom, right, bottom);
}

// ---- TMethodHeaderFrame

TMethodHeaderFrame::TMethodHeaderFrame(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::NoFrame);
  setFixedHeight(kDesignHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  pnlTitle = new TMethodHeaderTitle(this);
  pnlButtons = new TMethodHeaderButtons(this);
  pnlButtons->setFixedWidth(TAppGuiHelper::ScaleToMainMonitor(kButtonsDesignWidth));

  btnChecked = MakeImageButton(pnlButtons, "btnChecked", THeaderImage::Checked);
  btnUnchecked = MakeImageButton(pnlButtons, "btnUnchecked", THeaderImage::Unchecked);
  btnDelete = MakeImageButton(pnlButtons, "btnDelete", THeaderImage::Delete);
  // Until a method is set the bar shows the ticked image, in line with CurrentColors, which treats
  // a missing method as active.
  btnUnchecked->hide();
  btnChecked->setToolTip(tr("The method is on: turn it off (Space)"));
  btnUnchecked->setToolTip(tr("The method is off: turn it on (Space)"));
  btnDelete->setToolTip(tr("Remove the method (Space)"));

  // The two check images share one place; only one of them is visible.
  auto* buttonsLayout = new QHBoxLayout(pnlButtons);
  buttonsLayout->setContentsMargins(3, 2, 4, 2);
  buttonsLayout->setSpacing(2);
  buttonsLayout->addWidget(btnChecked);
  buttonsLayout->addWidget(btnUnchecked);
  // The stretch keeps the check image at the left and the cross at the right edge, whichever check
  // image is visible.
  buttonsLayout->addStretch(1);
  buttonsLayout->addWidget(btnDelete);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(pnlTitle, 1);
  layout->addWidget(pnlButtons);

  connect(btnChecked, &QToolButton::clicked, this, [this] { CheckedClicked(); });
  connect(btnUnchecked, &QToolButton::clicked, this, [this] { UncheckedClicked(); });
  connect(btnDelete, &QToolButton::clicked, this, [this] { DeleteClicked(); });
}

TMethodHeaderFrame::~TMethodHeaderFrame() = default;

TMethodHeaderColors TMethodHeaderFrame::ColorsFor(bool active, bool dark, bool expanded) {
  struct TRow {
    QColor line, text, expanded, collapsed;
  };
  static const TRow rows[2][2] = {
      // inactive: light, dark
      {{QColor(197, 197, 197), QColor(117, 117, 117), QColor(210, 210, 210), QColor(221, 221, 221)},
       {QColor(120, 112, 109), QColor(149, 149, 149), QColor(100, 92, 89), QColor(88, 80, 77)}},
      // active: light, dark
      {{QColor(126, 175, 232), QColor(11, 34, 66), QColor(184, 226, 255), QColor(203, 236, 255)},
       {QColor(65, 88, 115), QColor(238, 239, 239), QColor(46, 72, 99), QColor(33, 56, 83)}},
  };
  // Activity picks the row and appearance the column; the expanded state only chooses the
  // background. Active, light and collapsed gives rows[1][0] with background (203, 236, 255).
  const TRow& row = rows[active ? 1 : 0][dark ? 1 : 0];
  return {row.line, row.text, expanded ? row.expanded : row.collapsed};
}

TMethodHeaderColors TMethodHeaderFrame::CurrentColors() const {
  const bool active = method_ == nullptr || method_->Active;
  return ColorsFor(active, TAppGuiHelper::IsDarkMode(), expanded_);
}

bool TMethodHeaderFrame::TitleItalic() const {
  return method_ != nullptr && method_->Condition != nullptr && method_->Condition->Active;
}

std::string TMethodHeaderFrame::Hint() const { return pnlTitle->toolTip().toStdString(); }

void TMethodHeaderFrame::SetMethod(TBatchMethod* method) {
  // Null is allowed and empties the title. The owner passes it before the method goes away,
  // because painting reads the method through this pointer.
  method_ = method;
  UpdateTitle();
}

void TMethodHeaderFrame::SetIndex(int index) {
  index_ = index;
  UpdateTitle();
}

void TMethodHeaderFrame::SetExpanded(bool value) {
  // The title text does not depend on this flag, so a repaint is enough to change the marker and
  // the background.
  expanded_ = value;
  Repaint();
}

void TMethodHeaderFrame::Repaint() {
  // update() only queues a paint, so several calls in a row cost one painting.
  pnlTitle->update();
  pnlButtons->update();
}

void TMethodHeaderFrame::UpdateTitle() {
  if (method_ == nullptr) {
    title_.clear();
    pnlTitle->setToolTip(QString());
    Repaint();
    return;
  }
  // The two check images share one place: the keyboard's place goes from one to the other.
  QToolButton* const shown = method_->Active ? btnChecked : btnUnchecked;
  QToolButton* const gone = method_->Active ? btnUnchecked : btnChecked;
  // The order matters: a hidden button cannot take the focus at once, and hiding the focused one
  // first would let Qt pass the focus to some other widget.
  shown->setVisible(true);
  if (gone->hasFocus()) shown->setFocus(Qt::OtherFocusReason);
  gone->setVisible(false);

  // The index counts from 0 and the title from 1: index 2 with caption "Replace" and description
  // "Fix dates" gives "3: Replace: Fix dates".
  title_ = std::to_string(index_ + 1) + ": " + method_->GetCaption();
  std::string hint;
  if (!method_->Description.empty()) {
    title_ += ": " + method_->Description;
    hint = method_->Description;
  } else if (Config.MethodDescription != 2) {
    // Without a description the setting decides: 2 adds no summary, 1 adds it in every case, and
    // other values add it only when the frame's instance count is above 1, to tell entries of one
    // kind apart. That count must be up to date before this runs, as in
    // TMethodList::UpdateNumbering.
    const bool always = Config.MethodDescription == 1;
    if (Frame != nullptr && (always || Frame->GetInstanceCount() > 1)) {
      const std::string summary = Frame->GetSummary();
      if (!summary.empty()) {
        title_ += ": " + summary;
        hint = summary;
      }
    }
  }
  // Every path sets the hint, so that a description or summary shown before does not linger.
  pnlTitle->setToolTip(QString::fromStdString(hint));
  Repaint();
}

void TMethodHeaderFrame::ControlChanged() {
  // The title comes first, so that the OnChange handler already finds the new text and hint.
  UpdateTitle();
  Fire(OnChange);
}

void TMethodHeaderFrame::Fire(const std::function<void(TMethodHeaderFrame*)>& event) {
  const std::function<void(TMethodHeaderFrame*)> handler = event;
  if (!handler) return;
  // The handler may destroy this bar, so nothing of it is used after the call.
  RunShowingErrors(window(), [&] { handler(this); });
}

void TMethodHeaderFrame::contextMenuEvent(QContextMenuEvent* event) {
  // Copied for the same reason as in Fire. The children do not handle the event, so a right-click
  // on the title arrives here as well.
  const std::function<void(TMethodHeaderFrame*, const QPoint&)> handler = OnContextMenu;
  if (!handler) {
    QFrame::contextMenuEvent(event);
    return;
  }
  event->accept();
  const QPoint at = event->globalPos();
  RunShowingErrors(window(), [&] { handler(this, at); });
}

void TMethodHeaderFrame::TitleClicked() { Fire(OnTitleClick); }

void TMethodHeaderFrame::DeleteClicked() { Fire(OnDeleteClick); }

void TMethodHeaderFrame::CheckedClicked() {
  if (method_ == nullptr) return;
  // The image shows the present state, so a click on the tick switches the method off. The flag is
  // set before ControlChanged, since UpdateTitle picks the visible image from it.
  method_->Active = false;
  Repaint();
  ControlChanged();
}

void TMethodHeaderFrame::UncheckedClicked() {
  // With no method there is nothing to switch, and OnChange is not called either.
  if (method_ == nullptr) return;
  method_->Active = true;
  Repaint();
  ControlChanged();
}

}  // namespace zelv
