// TZelvMain: the command palette and the window's one key dispatcher. Every command of the menus,
// bars and buttons is collected once; a key press of the window runs the enabled command whose
// shortcut it is, and the palette finds a command by a few letters of its path.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include "core/config.h"
#include "core/lang.h"
#include "core/utf8.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/base/command_palette.h"
#include "ui/base/focus_order.h"
#include "ui/main/main_window.h"

namespace zelv {

namespace {

constexpr int kCollapsedWidth = 100;
constexpr int kExpandedWidth = 500;
constexpr int kListRows = 20;
constexpr int kSeparatorHeight = 7;
// The gap between the groups of the batch bar (its flow layout's spacing).
constexpr int kBatchBarSpacing = 8;
constexpr int kExitDelayMs = 100;
constexpr TShortCut kStartBatchShortcut = 0x78;  // F9
constexpr int kSearchImage = 38;

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

}  // namespace

// Sees every key of the application before its controls, and keeps those of the main window.
class TKeyDispatcher : public QObject {
public:
  explicit TKeyDispatcher(TZelvMain* window) : QObject(window), window_(window) { qApp->installEventFilter(this); }
  ~TKeyDispatcher() override { qApp->removeEventFilter(this); }

protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    // The dispatcher's own question to the focused control (ControlUsesKey) goes to the control.
    if (IsAskingControlForKey()) return false;
    auto* widget = qobject_cast<QWidget*>(target);
    // Keys of other windows (the progress window of a real batch, dialogs) are theirs.
    if (!widget || widget->window() != window_) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
      // Taking the override makes the key arrive as a key press here, so that no shortcut of
      // Qt's own fires as well.
      if (window_->FormKeyDown(key->key(), key->modifiers(), true)) event->accept();
      return false;
    }
    if (window_->FormKeyDown(key->key(), key->modifiers(), false)) return true;
    return TabKey(QApplication::focusWidget(), key->key(), key->modifiers());
  }

private:
  // Tab and Shift+Tab go through the window in reading order. Where plain Tab is the control's
  // own (a grid moving between cells, a script editor), Ctrl+Tab moves on.
  bool TabKey(QWidget* focus, int key, Qt::KeyboardModifiers modifiers) {
    if (key != Qt::Key_Tab && key != Qt::Key_Backtab) return false;
    if (!window_->isEnabled() || QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
    return HandleTabKey(window_, focus, key, modifiers);
  }

  TZelvMain* window_;
};

// Focus changes of the palette's field.
class TPaletteFocusHook : public QObject {
public:
  explicit TPaletteFocusHook(TZelvMain* window) : QObject(window), window_(window) {}

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusIn)
      RunShowingErrors(window_, [this] { window_->edtCommandPaletteEnter(); });
    else if (event->type() == QEvent::FocusOut)
      RunShowingErrors(window_, [this] { window_->edtCommandPaletteExit(); });
    else if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
      // The list goes with its field (a new width, a bar laid out again, a resized window), once
      // the layouts are through.
      QTimer::singleShot(0, window_, [window = window_] {
        RunShowingErrors(window, [window] { window->PlaceCommandPaletteList(); });
      });
    return false;
  }

private:
  TZelvMain* window_;
};

void TZelvMain::BuildCommandPalette() {
  // The palette field and its button at the right end of the list bar; the list drops down over
  // everything below it.
  // The field sits in the list's bar with the mode buttons, between them and the start button.
  QWidget* bar = btnStartBatch_->parentWidget();
  btnCommandPalette_ = new QToolButton(bar);
  btnCommandPalette_->setObjectName("btnCommandPalette");
  btnCommandPalette_->setAutoRaise(true);
  btnCommandPalette_->setText(Tr("Commands"));
  btnCommandPalette_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  TAppGuiHelper::SetButtonImage(btnCommandPalette_, kSearchImage);
  btnCommandPalette_->setToolTip(Tr("Commands") + " (" +
                                 QString::fromStdString(ShortcutToTextOrEmpty(kPaletteShortcut)) + ")");
  edtCommandPalette_ = new QLineEdit(bar);
  edtCommandPalette_->setObjectName("edtCommandPalette");
  edtCommandPalette_->setFixedWidth(kCollapsedWidth);
  edtCommandPalette_->setPlaceholderText(QString::fromStdString(ShortcutToTextOrEmpty(kPaletteShortcut)));
  edtCommandPalette_->setClearButtonEnabled(false);
  if (auto* layout = qobject_cast<QHBoxLayout*>(bar->layout())) {
    const int at = std::max(0, layout->indexOf(autoRefresh_));
    layout->insertWidget(at, btnCommandPalette_);
    layout->insertWidget(at + 1, edtCommandPalette_);
  }
  lstCommandPalette_ = new QListWidget(this);
  lstCommandPalette_->setObjectName("lstCommandPalette");
  lstCommandPalette_->setFocusPolicy(Qt::NoFocus);
  lstCommandPalette_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lstCommandPalette_->setTextElideMode(Qt::ElideRight);
  lstCommandPalette_->hide();
  commandPaletteExitTimer_ = new QTimer(this);
  commandPaletteExitTimer_->setSingleShot(true);
  commandPaletteExitTimer_->setInterval(kExitDelayMs);
  paletteFocusHook_ = new TPaletteFocusHook(this);
  edtCommandPalette_->installEventFilter(paletteFocusHook_);
  bar->installEventFilter(paletteFocusHook_);
  connect(btnCommandPalette_, &QToolButton::clicked, this, [this] { Guard([this] { btnCommandPaletteClick(); }); });
  connect(edtCommandPalette_, &QLineEdit::textChanged, this, [this] { Guard([this] { edtCommandPaletteChange(); }); });
  connect(lstCommandPalette_, &QListWidget::itemDoubleClicked, this,
          [this] { Guard([this] { lstCommandPaletteDblClick(); }); });
  connect(commandPaletteExitTimer_, &QTimer::timeout, this, [this] { Guard([this] { CommandPaletteExitTimerTimer(); }); });

  BuildMirroredMenus();
  commandPalette_ = std::make_unique<TCommandPalette>();
  TCommandPalette& palette = *commandPalette_;
  const std::string pairCaption = TCommandPalette::CleanCaption(mniPairRenaming_->text().toStdString());
  const std::string autoCaption = TCommandPalette::CleanCaption(autoRefresh_->text().toStdString());
  const std::vector<std::string> leaveOut = {"mniMoveSelected", "mniListAdd", "ListLoad",  "ListSave",
                                             "ListClear",       pairCaption,  autoCaption};
  // 1. The compact menu bar's buttons with their drop-down menus.
  for (size_t i = 0; i < smallMenuButtons_.size(); ++i) {
    QToolButton* button = smallMenuButtons_[i];
    if (!button || !button->menu()) continue;
    palette.AddMenu(TCommandPalette::CleanCaption(button->text().toStdString()), button->menu(),
                    i == 1 ? lstItems_ : nullptr, leaveOut);
  }
  // 2. The item list's context menu, whose commands act on the list grid.
  const std::string listCaption = TCommandPalette::CleanCaption(smallMenuButtons_[1]->text().toStdString());
  palette.AddMenu(listCaption, popupList_, lstItems_, leaveOut);
  // 3. The side panels.
  for (QToolButton* button : leftButtons_)
    if (button && !button->isHidden()) palette.AddButton(TLang::Translate("Show"), button);
  // 4. The start button.
  palette.AddButton("", btnStartBatch_, kStartBatchShortcut);
  // 5. The method bar.
  palette.AddButton("", mniAddBatchMethod_);
  for (QAbstractButton* button : {mniDeleteBatchMethod_, mniClearBatchMethods_, mniBatchMethodsTop_,
                                  mniBatchMethodsUp_, mniBatchMethodsDown_, mniBatchMethodsBottom_})
    palette.AddButton(TLang::Translate("Methods"), button);
  // 6. Opening and saving the project: the buttons' own clicks.
  for (QToolButton* button : {btnProjectOpen_, btnProjectSave_}) {
    if (!button) continue;
    auto command = std::make_unique<TControlCommand>();
    command->Button = button;
    std::string caption = button->text().toStdString();
    if (caption.empty()) caption = button->toolTip().toStdString();
    palette.AddCommand(std::move(command), "", caption);
  }
  // 7. The recent method lists by position.
  std::string openCaption = btnProjectOpen_ ? btnProjectOpen_->text().toStdString() : std::string();
  if (openCaption.empty() && btnProjectOpen_) openCaption = btnProjectOpen_->toolTip().toStdString();
  const std::string recentPrefix = TCommandPalette::CleanCaption(openCaption) + " > " + TLang::Translate("Recent");
  for (int32_t i = 0; i < 10; ++i) {
    auto command = std::make_unique<TRecentMethodListCommand>();
    command->Index = i;
    command->Prefix = recentPrefix;
    command->OnExecute = [this](int32_t index) {
      if (index >= 0 && static_cast<size_t>(index) < Config.RecentMethods.size())
        OpenRecentMethodList(Config.RecentMethods[static_cast<size_t>(index)]);
    };
    palette.AddCommand(std::move(command), recentPrefix, std::to_string(i));
  }
  // 8. The two toggles of the options.
  const std::string optionsCaption = TCommandPalette::CleanCaption(smallMenuButtons_[2]->text().toStdString());
  for (QAbstractButton* button : {static_cast<QAbstractButton*>(mniPairRenaming_), autoRefresh_}) {
    if (!button) continue;
    auto command = std::make_unique<TControlCommand>();
    command->Button = button;
    command->OnClick = [button] { button->click(); };
    palette.AddCommand(std::move(command), optionsCaption,
                       TLang::Translate("Toggle") + " " +
                           Utf8LowerCase(TCommandPalette::CleanCaption(button->text().toStdString())));
  }
  palette.Finish();
  // One dispatcher: the shortcuts the entries show are run from here, never by Qt as well.
  for (QWidget* widget : {static_cast<QWidget*>(this), static_cast<QWidget*>(lstItems_)})
    for (QAction* action : widget->actions())
      if (!action->shortcut().isEmpty()) widget->removeAction(action);
  palette.LoadShortcuts();
  keyDispatcher_ = new TKeyDispatcher(this);
}

void TZelvMain::ReleaseCommandPalette() {
  delete keyDispatcher_;
  keyDispatcher_ = nullptr;
  if (edtCommandPalette_ && paletteFocusHook_) edtCommandPalette_->removeEventFilter(paletteFocusHook_);
  delete paletteFocusHook_;
  paletteFocusHook_ = nullptr;
  if (commandPaletteExitTimer_) commandPaletteExitTimer_->stop();
}

bool TZelvMain::FormKeyDown(int key, Qt::KeyboardModifiers modifiers, bool dryRun) {
  if (!commandPalette_ || !isEnabled() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
    return false;
  QWidget* focus = QApplication::focusWidget();
  const Qt::KeyboardModifiers mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (focus == edtCommandPalette_ && mods == Qt::NoModifier &&
      (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Up ||
       key == Qt::Key_Down)) {
    if (!dryRun) edtCommandPaletteKeyDown(key);
    return true;
  }
  if (key == Qt::Key_F1 && mods == Qt::NoModifier) {
    if (!dryRun) TAppGuiHelper::ShowHelpFor(this, focus);
    return true;
  }
  const TShortCut shortcut = ShortcutFromKey(key, mods);
  if (shortcut == 0) return false;
  if (shortcut == kPaletteShortcut) {
    if (!dryRun) edtCommandPalette_->setFocus(Qt::ShortcutFocusReason);
    return true;
  }
  if (!commandPalette_->HasShortcut(shortcut)) return false;
  TCommand* command = commandPalette_->CommandForShortcut(shortcut, focus);
  if (!command) return false;
  // A key the focused control uses (typing in a field, a grid's arrows, the script editor's
  // bindings) stays the control's; any other key is the window's, from every field. A command
  // that belongs to the focused control (the item list's) is the control's own key.
  if (command->FocusControl != focus && ControlUsesKey(focus, key, modifiers)) return false;
  if (!dryRun) Guard([command] { command->Execute(); });
  return true;
}

void TZelvMain::btnCommandPaletteClick() { edtCommandPalette_->setFocus(Qt::OtherFocusReason); }

void TZelvMain::edtCommandPaletteEnter() {
  commandPaletteExitTimer_->stop();
  edtCommandPalette_->blockSignals(true);
  edtCommandPalette_->clear();
  edtCommandPalette_->blockSignals(false);
  // As wide as the room its row of the batch bar leaves free (the button gives its place too),
  // at most 500 pixels: the field never pushes the bar onto another row.
  QWidget* runPanel = edtCommandPalette_->parentWidget();
  int rowStart = 0, rowEnd = runPanel->x() + runPanel->sizeHint().width();
  if (QWidget* batchBar = runPanel->parentWidget()) {
    rowStart = batchBar->contentsRect().left();
    rowEnd = batchBar->contentsRect().right() + 1;
    for (QWidget* other : batchBar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (other == runPanel || other->isHidden()) continue;
      const QRect place = other->geometry();
      // Another control on the same row, before the field's group.
      if (place.top() < runPanel->geometry().bottom() && place.bottom() > runPanel->geometry().top() &&
          place.right() < runPanel->x())
        rowStart = std::max(rowStart, place.right() + 1 + kBatchBarSpacing);
    }
  }
  // The group's own controls at their natural widths; what its row leaves beyond them is free.
  const int spare = rowEnd - rowStart - runPanel->sizeHint().width() +
                    (btnCommandPalette_->isVisible() ? btnCommandPalette_->width() : 0);
  const int width = std::max(kCollapsedWidth, std::min(TAppGuiHelper::ScaleToMainMonitor(kExpandedWidth),
                                                       edtCommandPalette_->width() + spare - 8));
  edtCommandPalette_->setFixedWidth(width);
  btnCommandPalette_->hide();
  edtCommandPalette_->setPlaceholderText(Tr("Search command"));
  // The list waits for a letter or Down: Tab passing through the field opens nothing.
  lstCommandPalette_->hide();
}

void TZelvMain::OpenCommandPaletteList() {
  if (lstCommandPalette_->isVisible()) return;
  lstCommandPalette_->show();
  lstCommandPalette_->raise();
  PlaceCommandPaletteList();
  edtCommandPaletteChange();
}

void TZelvMain::PlaceCommandPaletteList() {
  if (!lstCommandPalette_ || !lstCommandPalette_->isVisible()) return;
  // Directly under the field and twenty rows high; above it when the window ends too soon, with
  // fewer rows when neither side has room for twenty. As wide as the field, and where the bar's
  // other controls left the field narrower than the palette's widest, that wide, growing to the
  // left from the field's right edge so that command paths stay readable.
  const int rowHeight = std::max(lstCommandPalette_->sizeHintForRow(0), fontMetrics().height() + 4);
  const int wanted = rowHeight * kListRows + 4;
  const QRect field(edtCommandPalette_->mapTo(this, QPoint(0, 0)), edtCommandPalette_->size());
  const int below = height() - (field.bottom() + 3);
  const int above = field.top() - 2;
  int top = 0, listHeight = 0;
  if (wanted <= below || below >= above) {
    listHeight = std::min(wanted, below);
    top = field.bottom() + 3;
  } else {
    listHeight = std::min(wanted, above);
    top = field.top() - 2 - listHeight;
  }
  const int width = std::min(std::max(field.width(), TAppGuiHelper::ScaleToMainMonitor(kExpandedWidth)),
                             field.right() + 1);
  lstCommandPalette_->setGeometry(field.right() + 1 - width, top, width, listHeight);
}

void TZelvMain::edtCommandPaletteChange() {
  if (!lstCommandPalette_->isVisible()) {
    // Typing opens the list (which fills it through this handler again).
    if (edtCommandPalette_->hasFocus() && !edtCommandPalette_->text().isEmpty()) OpenCommandPaletteList();
    return;
  }
  lstCommandPalette_->clear();
  for (const std::string& line : commandPalette_->Lines(edtCommandPalette_->text().toStdString())) {
    if (line == TCommandPalette::kRecentSeparator) {
      // A rule between the recent commands and the others, never a line to choose.
      auto* separator = new QListWidgetItem(lstCommandPalette_);
      separator->setFlags(Qt::NoItemFlags);
      separator->setData(Qt::AccessibleTextRole, QString());
      separator->setSizeHint(QSize(0, kSeparatorHeight));
      auto* rule = new QFrame(lstCommandPalette_);
      rule->setFrameShape(QFrame::HLine);
      rule->setFrameShadow(QFrame::Plain);
      QPalette ruleColors = rule->palette();
      ruleColors.setColor(QPalette::WindowText, ThemeColorGroupLine);
      rule->setPalette(ruleColors);
      rule->setAttribute(Qt::WA_TransparentForMouseEvents);
      lstCommandPalette_->setItemWidget(separator, rule);
      continue;
    }
    lstCommandPalette_->addItem(QString::fromStdString(line));
  }
  SelectCommandPaletteLine(0, 1);
}

bool TZelvMain::IsCommandPaletteLine(int row) const {
  const QListWidgetItem* item = lstCommandPalette_->item(row);
  return item && (item->flags() & Qt::ItemIsSelectable);
}

void TZelvMain::SelectCommandPaletteLine(int from, int step) {
  for (int row = from; row >= 0 && row < lstCommandPalette_->count(); row += step)
    if (IsCommandPaletteLine(row)) {
      lstCommandPalette_->setCurrentRow(row);
      return;
    }
  if (step < 0) lstCommandPalette_->setCurrentRow(-1);
}

void TZelvMain::edtCommandPaletteKeyDown(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      RunPaletteLine();
      break;
    case Qt::Key_Escape:
      lstItems_->setFocus(Qt::OtherFocusReason);
      break;
    case Qt::Key_Up:
      // From the first line the selection goes; the rule between the groups is stepped over.
      if (lstCommandPalette_->isVisible()) SelectCommandPaletteLine(lstCommandPalette_->currentRow() - 1, -1);
      break;
    case Qt::Key_Down:
      if (!lstCommandPalette_->isVisible()) {
        OpenCommandPaletteList();
        break;
      }
      {
        const int row = lstCommandPalette_->currentRow();
        for (int next = row + 1; next < lstCommandPalette_->count(); ++next)
          if (IsCommandPaletteLine(next)) {
            lstCommandPalette_->setCurrentRow(next);
            break;
          }
      }
      break;
  }
}

void TZelvMain::lstCommandPaletteDblClick() { RunPaletteLine(); }

void TZelvMain::RunPaletteLine() {
  if (!lstCommandPalette_->isVisible()) return;
  const QListWidgetItem* item = lstCommandPalette_->currentItem();
  if (!item || !(item->flags() & Qt::ItemIsSelectable)) return;
  TCommand* command = commandPalette_->FindByCaption(item->text().toStdString());
  // Only a command that may run now: the list can be older than the state of its menus.
  if (!command || !command->IsEnabled()) return;
  commandPalette_->UseCommand(command);
  lstItems_->setFocus(Qt::OtherFocusReason);
  commandPaletteExitTimer_->start();
  Guard([command] { command->Execute(); });
}

void TZelvMain::edtCommandPaletteExit() { commandPaletteExitTimer_->start(); }

void TZelvMain::CommandPaletteExitTimerTimer() {
  commandPaletteExitTimer_->stop();
  if (edtCommandPalette_->hasFocus() || lstCommandPalette_->hasFocus()) return;
  edtCommandPalette_->setFixedWidth(kCollapsedWidth);
  lstCommandPalette_->hide();
  edtCommandPalette_->blockSignals(true);
  edtCommandPalette_->clear();
  edtCommandPalette_->blockSignals(false);
  btnCommandPalette_->show();
  edtCommandPalette_->setPlaceholderText(QString::fromStdString(ShortcutToTextOrEmpty(kPaletteShortcut)));
}

}  // namespace zelv
