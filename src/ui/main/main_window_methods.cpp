// The main window's method panel (adding, removing, moving, duplicating, changing, copying and
// pasting methods, one open entry at a time) and the batches it starts: the automatic test 400 ms
// after the last change, the test on request and the real batch behind the start button.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "batch/batch_project.h"
#include "core/config.h"
#include "core/flag_scope.h"
#include "core/lang.h"
#include "core/work_turn.h"
#include "items/batch_list.h"
#include "methods/batch_method.h"
#include "methods/method_catalogue.h"
#include "platform/exception.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/flow_layout.h"
#include "ui/base/focus_order.h"
#include "ui/base/message_boxes.h"
#include "ui/base/window_gate.h"
#include "ui/batch/batch_runner_gui.h"
#include "ui/batch/pre_renaming_dialog.h"
#include "ui/batch/progress_window.h"
#include "ui/main/main_window.h"
#include "ui/methods/method_frame.h"
#include "ui/methods/method_header_frame.h"
#include "ui/methods/method_ui.h"
#include "ui/views/items_list_helper.h"

namespace zelv {

namespace {

// A menu entry or tool button that adds (or changes to) a method of one kind.
class TBatchMethodMenuItem : public QAction {
public:
  TBatchMethodMenuItem(const QString& caption, std::string methodId, QObject* parent)
      : QAction(caption, parent), MethodId(std::move(methodId)) {}
  std::string MethodId;
};

class TBatchMethodToolButton : public QToolButton {
public:
  TBatchMethodToolButton(const QString& caption, std::string methodId, QWidget* parent)
      : QToolButton(parent), MethodId(std::move(methodId)) {
    setText(caption);
    setAutoRaise(true);
  }
  std::string MethodId;
};

std::string MethodIdOf(QObject* sender) {
  if (auto* item = dynamic_cast<TBatchMethodMenuItem*>(sender)) return item->MethodId;
  if (auto* button = dynamic_cast<TBatchMethodToolButton*>(sender)) return button->MethodId;
  throw Exception("Cannot resolve batch method from UI component");
}

void SaveConfigQuietly() {
  try {
    Config.Save();
  } catch (const std::exception&) {
    // A configuration that cannot be written keeps its values in memory.
  }
}


// A method the user has just added is the one to fill in: the keyboard's place goes to its first
// field (its title bar when it shows none), in view, and not back to the button that added it.
void FocusNewMethod(const TMethodUI& entry, QScrollArea* scroller) {
  QWidget* first = entry.Header ? entry.Header->pnlTitle : nullptr;
  if (entry.Frame && entry.Frame->isVisibleTo(entry.Frame->window())) {
    const std::vector<QWidget*> stops = ReadingOrder(entry.Frame);
    if (!stops.empty()) first = stops.front();
  }
  if (!first) return;
  first->setFocus(Qt::OtherFocusReason);
  if (scroller) scroller->ensureWidgetVisible(first);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Building the panel

void TZelvMain::BuildMethodPanel(QWidget* panel, QVBoxLayout* layout) {
  methodBar_ = new QWidget(panel);
  methodBar_->setObjectName("MethodBar");
  // Both bars of the panel wrap rather than scroll: on a narrow panel their buttons take further
  // rows and every one stays in reach.
  new TFlowLayout(methodBar_, 1);  // owned by methodBar_
  addMethodPopup_ = new QMenu(this);
  addMethodPopup_->setObjectName("AddMethodPopup");
  auto* add = AddBarButton(methodBar_, "mniAddBatchMethod", tr("Add method"), tr("Add method"));
  add->setMenu(addMethodPopup_);
  add->setPopupMode(QToolButton::InstantPopup);
  mniAddBatchMethod_ = add;
  mniDeleteBatchMethod_ = AddBarButton(methodBar_, "mniDeleteBatchMethod", tr("Remove"), tr("Remove method"));
  mniClearBatchMethods_ = AddBarButton(methodBar_, "mniClearBatchMethods", tr("Clear"), tr("Clear method list"));
  mniBatchMethodsTop_ = AddBarButton(methodBar_, "mniBatchMethodsTop", QString::fromUtf8("\u2912"), tr("Top"));
  mniBatchMethodsUp_ = AddBarButton(methodBar_, "mniBatchMethodsUp", QString::fromUtf8("\u2191"), tr("Up"));
  mniBatchMethodsDown_ = AddBarButton(methodBar_, "mniBatchMethodsDown", QString::fromUtf8("\u2193"), tr("Down"));
  mniBatchMethodsBottom_ =
      AddBarButton(methodBar_, "mniBatchMethodsBottom", QString::fromUtf8("\u2913"), tr("Bottom"));
  // The arrows are the buttons' faces; the commands they run are named in words (the keyboard
  // shortcuts, the command palette, screen readers).
  mniBatchMethodsTop_->setAccessibleName(tr("Move method to top"));
  mniBatchMethodsUp_->setAccessibleName(tr("Move method up"));
  mniBatchMethodsDown_->setAccessibleName(tr("Move method down"));
  mniBatchMethodsBottom_->setAccessibleName(tr("Move method to bottom"));
  auto guarded = [this](void (TZelvMain::*handler)()) {
    return [this, handler] { Guard([this, handler] { (this->*handler)(); }); };
  };
  connect(mniDeleteBatchMethod_, &QAbstractButton::clicked, this, guarded(&TZelvMain::mniDeleteBatchMethodClick));
  connect(mniClearBatchMethods_, &QAbstractButton::clicked, this, guarded(&TZelvMain::mniClearBatchMethodsClick));
  connect(mniBatchMethodsTop_, &QAbstractButton::clicked, this, guarded(&TZelvMain::mniBatchMethodsTopClick));
  connect(mniBatchMethodsUp_, &QAbstractButton::clicked, this, guarded(&TZelvMain::mniBatchMethodsUpClick));
  connect(mniBatchMethodsDown_, &QAbstractButton::clicked, this, guarded(&TZelvMain::mniBatchMethodsDownClick));
  connect(mniBatchMethodsBottom_, &QAbstractButton::clicked, this,
          guarded(&TZelvMain::mniBatchMethodsBottomClick));

  // The quick-add bar: one button per method kind.
  pnlMethodsAdd_ = new QWidget(panel);
  pnlMethodsAdd_->setObjectName("mnuAddBatchMethod");
  new TFlowLayout(pnlMethodsAdd_, 1);
  splitterMethods_ = new QWidget(panel);
  splitterMethods_->setObjectName("splitterMethods");
  splitterMethods_->setFixedHeight(3);

  // The hint of an empty list.
  pnlNoMethodsFound_ = new QWidget(panel);
  pnlNoMethodsFound_->setObjectName("pnlNoMethodsFound");
  auto* hintLayout = new QVBoxLayout(pnlNoMethodsFound_);
  auto* addItemsLink = CreateLinkLabel(tr("1. Add or drop files/folders"), "lblNoMethodsAddItems", pnlNoMethodsFound_);
  auto* addMethodLink = CreateLinkLabel(tr("2. Add renaming methods"), "lblNoMethodsAddMethod", pnlNoMethodsFound_);
  hintLayout->addWidget(addItemsLink);
  hintLayout->addWidget(addMethodLink);
  hintLayout->addWidget(new QLabel(tr("3. Verify new names"), pnlNoMethodsFound_));
  hintLayout->addWidget(new QLabel(tr("4. Click start batch"), pnlNoMethodsFound_));
  popupNoMethodsAdd_ = new QMenu(this);
  popupNoMethodsAdd_->setObjectName("PopupNoMethodsAdd");
  connect(popupNoMethodsAdd_->addAction(tr("Add files")), &QAction::triggered, this,
          [this] { Guard([this] { mniAddFilesClick(); }); });
  connect(popupNoMethodsAdd_->addAction(tr("Add folders")), &QAction::triggered, this,
          [this] { Guard([this] { mniAddFoldersClick(); }); });
  connect(addItemsLink, &QLabel::linkActivated, this, guarded(&TZelvMain::lblNoMethodsAddItemsClick));
  connect(addMethodLink, &QLabel::linkActivated, this, guarded(&TZelvMain::lblNoMethodsAddMethodClick));

  // The entries, in a column inside the scroll box.
  pnlMethods_ = new QScrollArea(panel);
  pnlMethods_->setObjectName("pnlMethods");
  pnlMethods_->setWidgetResizable(true);
  // Entries wider than a narrow panel scroll sideways rather than widening the window.
  pnlMethods_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  pnlMethodList_ = new QWidget;
  pnlMethodList_->setObjectName("pnlMethodList");
  auto* listLayout = new QVBoxLayout(pnlMethodList_);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(2);
  listLayout->setAlignment(Qt::AlignTop);
  pnlMethods_->setWidget(pnlMethodList_);

  // The entries' pop-up menu.
  popupMethod_ = new QMenu(this);
  popupMethod_->setObjectName("PopupMethod");
  auto addAction = [this](QMenu* menu, const QString& text, void (TZelvMain::*handler)()) {
    QAction* action = menu->addAction(text);
    connect(action, &QAction::triggered, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
    return action;
  };
  addAction(popupMethod_, tr("Change description..."), &TZelvMain::mniChangeDescriptionClick);
  addAction(popupMethod_, tr("Help..."), &TZelvMain::mniMethodHelpClick);
  QMenu* moveMenu = popupMethod_->addMenu(tr("Move"));
  pmTop_ = addAction(moveMenu, tr("Top"), &TZelvMain::mniBatchMethodsTopClick);
  pmUp_ = addAction(moveMenu, tr("Up"), &TZelvMain::mniBatchMethodsUpClick);
  pmDown_ = addAction(moveMenu, tr("Down"), &TZelvMain::mniBatchMethodsDownClick);
  pmBottom_ = addAction(moveMenu, tr("Bottom"), &TZelvMain::mniBatchMethodsBottomClick);
  changeToMenu_ = popupMethod_->addMenu(tr("Change Method to"));
  changeToMenu_->setObjectName("Changeto1");
  addMethodSubmenu_ = popupMethod_->addMenu(tr("Add Method"));
  addMethodSubmenu_->setObjectName("AddMethod1");
  popupMethod_->addSeparator();
  addAction(popupMethod_, tr("Duplicate"), &TZelvMain::mniDuplicateMethodClick);
  pmCopy_ = addAction(popupMethod_, tr("Copy configuration"), &TZelvMain::mniCopyMethodConfigurationClick);
  pmPaste_ = addAction(popupMethod_, tr("Paste configuration"), &TZelvMain::mniPasteMethodConfigurationClick);
  popupMethod_->addSeparator();
  addAction(popupMethod_, tr("Check all"), &TZelvMain::mniMethodCheckAllClick);
  addAction(popupMethod_, tr("Uncheck all"), &TZelvMain::mniMethodUncheckAllClick);
  popupMethod_->addSeparator();
  addAction(popupMethod_, tr("Delete"), &TZelvMain::mniDeleteBatchMethodClick);
  addAction(popupMethod_, tr("Clear"), &TZelvMain::mniClearBatchMethodsClick);
  connect(popupMethod_, &QMenu::aboutToShow, this, guarded(&TZelvMain::PopupMethodOldPopup));
  // A command of the menu runs after the menu has hidden, in the same event: the entry it was
  // opened for is forgotten only once that event is over.
  connect(popupMethod_, &QMenu::aboutToHide, this, [this] {
    QTimer::singleShot(0, this, [this] {
      if (popupMethod_->isVisible()) return;
      methodMenuOpen_ = false;
      methodMenuHeader_ = nullptr;
    });
  });

  layout->addWidget(methodBar_);
  layout->addWidget(pnlMethodsAdd_);
  layout->addWidget(splitterMethods_);
  // The layouts give the entries the scroll box's width and keep the hint centred.
  layout->addWidget(pnlNoMethodsFound_, 0, Qt::AlignHCenter);
  layout->addWidget(pnlMethods_, 1);
  // The bars keep their height; an empty list leaves the room below the hint empty.
  for (QWidget* bar : {splitterMethods_, pnlNoMethodsFound_}) bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The wrapping bars are as high as their rows at the panel's width (the list below takes what
  // is left).
  for (QWidget* bar : {methodBar_, pnlMethodsAdd_}) bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  layout->addStretch(0);

  methodList_ = std::make_unique<TMethodList>();
  methodList_->Container = pnlMethodList_;
  methodList_->Events.TitleClick = [this](TMethodUI& entry) { Guard([&] { MethodTitleClick(entry); }); };
  methodList_->Events.DeleteClick = [this](TMethodUI& entry) { Guard([&] { MethodDeleteClick(entry); }); };
  methodList_->Events.ContextMenu = [this](TMethodUI& entry, const QPoint& at) {
    Guard([&] { ShowMethodMenu(entry, at); });
  };
  methodList_->Events.Change = [this] { MethodChange(); };

  startBatchTimer_ = new QTimer(this);
  startBatchTimer_->setObjectName("StartBatchTimer");
  startBatchTimer_->setSingleShot(true);
  startBatchTimer_->setInterval(400);
  // The automatic test never starts a second batch inside a batch or a wait: it runs after it.
  connect(startBatchTimer_, &QTimer::timeout, this,
          [this] { RunWhenFree(this, "test", [this] { StartBatchTimerTimer(); }); });
}

void TZelvMain::BuildAddMethodMenus() {
  for (const TMethodIndexEntry& row : GetMethodIndex()) {
    // Separators are not shown in these menus; kinds without an editor are not offered.
    if (row.Caption.empty() || !HasMethodFrame(row.Id)) continue;
    const QString caption = QString::fromStdString(row.Caption);
    auto* button = new TBatchMethodToolButton(caption, row.Id, pnlMethodsAdd_);
    pnlMethodsAdd_->layout()->addWidget(button);
    connect(button, &QToolButton::clicked, this, [this, button] { Guard([&] {
              TBItem15Click(button);
            }); });
    for (QMenu* menu : {addMethodPopup_, addMethodSubmenu_}) {
      auto* item = new TBatchMethodMenuItem(caption, row.Id, menu);
      menu->addAction(item);
      connect(item, &QAction::triggered, this, [this, item] { Guard([&] { TBItem15Click(item); }); });
    }
    auto* change = new TBatchMethodMenuItem(caption, row.Id, changeToMenu_);
    changeToMenu_->addAction(change);
    connect(change, &QAction::triggered, this, [this, change] { Guard([&] { Changeto2Click(change); }); });
  }
}

// ---------------------------------------------------------------------------------------------
// Adding, inserting, deleting and moving entries

void TZelvMain::TBItem15Click(QObject* sender) {
  // From a header's menu, the new method goes below that header's entry. Taken first: the window
  // paints while the settings are saved, and the menu forgets its entry at its first turn.
  const int below = methodMenuOpen_ ? MethodCommandIndex() : -1;
  methodList_->CommitPendingEdits();
  const int current = methodList_->GetCurrentIndex();
  if (current >= 0) {
    const TBatchMethod& method = *methodList_->Items(current).Method;
    Config.SetMethodDefaults(method.GetId(), method.SaveDefaultsToJSON());
    SaveConfigQuietly();
  }
  const std::string id = MethodIdOf(sender);
  const int index = AddMethodOfClass(id, true, nullptr);
  if (below >= 0 && index != below + 1) {
    methodList_->Move(index, below + 1);
    RefreshMethodPanel();
    BringMethodIntoView(methodList_->Items(below + 1));
  }
  FocusNewMethod(methodList_->Items(below >= 0 ? below + 1 : index), pnlMethods_);
  RestartTestTimer();
}

int TZelvMain::AddMethodOfClass(const std::string& methodId, bool expand, const TJSONObject* settings) {
  std::unique_ptr<TBatchMethod> method = CreateMethodById(methodId);
  if (!method) throw Exception("Unknown batch method: " + methodId);
  if (!settings && Config.MethodDefaultConfig == 0) settings = Config.GetMethodDefaults(method->GetId());
  if (settings) method->LoadFromJSON(*settings);
  return InsertMethod(std::move(method), expand, -1);
}

int TZelvMain::InsertMethod(std::unique_ptr<TBatchMethod> method, bool expand, int index) {
  pnlMethodList_->setUpdatesEnabled(false);
  struct TResume {
    QWidget* Widget;
    ~TResume() { Widget->setUpdatesEnabled(true); }
  } resume{pnlMethodList_};
  if (index < 0) {
    const int current = methodList_->GetCurrentIndex();
    index = current >= 0 ? current + 1 : methodList_->Count();
  }
  index = std::clamp(index, 0, methodList_->Count());
  TMethodUI* entry = methodList_->AddMethod(std::move(method), index);
  if (expand) {
    for (int i = 0; i < methodList_->Count(); ++i)
      if (&methodList_->Items(i) != entry) methodList_->Items(i).SetExpanded(false);
    entry->Expand();
  }
  RefreshMethodPanel();
  BringMethodIntoView(*entry);
  return index;
}

void TZelvMain::DeleteMethod(int index) {
  if (index < 0 || index >= methodList_->Count()) return;
  methodList_->CommitPendingEdits();
  const TMethodUI& gone = methodList_->Items(index);
  const TBatchMethod& method = *gone.Method;
  Config.SetMethodDefaults(method.GetId(), method.SaveDefaultsToJSON());
  SaveConfigQuietly();
  // Hidden with the keyboard on it, the entry would hand the focus to whatever control the window
  // made after it.
  const QWidget* focus = QApplication::focusWidget();
  const bool hadFocus = focus && ((gone.Panel && gone.Panel->isAncestorOf(focus)) ||
                                  (gone.Frame && (gone.Frame == focus || gone.Frame->isAncestorOf(focus))));
  methodList_->Delete(index);
  // The open entry stays the open one when another entry goes (its header's delete image or its
  // menu); only when none is open does the neighbour open.
  int opened = methodList_->GetCurrentIndex();
  if (opened < 0) {
    opened = std::min(index, methodList_->Count() - 1);
    if (opened >= 0) methodList_->Items(opened).Expand();
  }
  RefreshMethodPanel();
  if (opened >= 0) BringMethodIntoView(methodList_->Items(opened));
  UpdateProjectBar();
  // The keyboard's place goes to the method that takes the removed one's place (the one before
  // it when it was the last), and to Add method when none is left.
  if (hadFocus) {
    const int next = std::min(index, methodList_->Count() - 1);
    QWidget* place = next >= 0 ? static_cast<QWidget*>(methodList_->Items(next).Header->pnlTitle)
                               : static_cast<QWidget*>(mniAddBatchMethod_);
    if (place) {
      place->setFocus(Qt::OtherFocusReason);
      if (next >= 0) pnlMethods_->ensureWidgetVisible(place);
    }
  }
}

void TZelvMain::MoveMethod(int from, int to) {
  const int count = methodList_->Count();
  if (from == to || from < 0 || to < 0 || from > count - 1 || to > count - 1) return;
  methodList_->Move(from, to);
  RefreshMethodPanel();
  BringMethodIntoView(methodList_->Items(to));
  RestartTestTimer();
}

void TZelvMain::BringMethodIntoView(const TMethodUI& entry) {
  QWidget* panel = entry.Panel;
  if (!panel || panel->parentWidget() != pnlMethodList_) return;
  // An entry just added, moved or opened has its place only once the layouts have run (a new
  // one shows only then), and the scroll box sizes the list after that: settle both now.
  for (int round = 0; round < 3; ++round) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QScrollBar* bar = pnlMethods_->verticalScrollBar();
  const int top = panel->mapTo(pnlMethodList_, QPoint(0, 0)).y();
  const int bottom = top + panel->height();
  const int visible = pnlMethods_->viewport()->height();
  const int shownTop = bar->value();
  // The title holds the number, the check box and the close button: it must never be the part
  // that is cut off, or a click meant for it lands in the editor below.
  if (top < shownTop || panel->height() > visible)
    bar->setValue(top);
  else if (bottom > shownTop + visible)
    bar->setValue(bottom - visible);
  QScrollBar* across = pnlMethods_->horizontalScrollBar();
  if (across->value() > 0) across->setValue(0);
}

void TZelvMain::SetAllMethodsActive(bool active) {
  for (int i = 0; i < methodList_->Count(); ++i) {
    methodList_->Items(i).Method->Active = active;
    methodList_->Items(i).Header->UpdateTitle();
  }
}

void TZelvMain::BeginMethodUpdate() { ++methodUpdateCount_; }

void TZelvMain::EndMethodUpdate() {
  if (methodUpdateCount_ <= 0) throw Exception("Update count cannot be decremented.");
  if (--methodUpdateCount_ == 0) RefreshMethodPanel();
}

void TZelvMain::RefreshMethodPanel() {
  if (methodUpdateCount_ > 0) return;
  const int count = methodList_->Count();
  pnlNoMethodsFound_->setVisible(Config.HelpGettingStarted && count == 0);
  pnlMethods_->setVisible(count > 0);
  int lastExpanded = -1;
  if (count > 0) {
    for (int i = 0; i < count; ++i) {
      methodList_->Items(i).SetIndex(i);
      if (!methodList_->Items(i).IsCollapsed()) lastExpanded = i;
      ServeWorkTurn();
    }
  }
  mniDeleteBatchMethod_->setEnabled(lastExpanded != -1);
  mniClearBatchMethods_->setEnabled(count > 0);
  mniBatchMethodsUp_->setEnabled(lastExpanded > 0);
  mniBatchMethodsTop_->setEnabled(lastExpanded > 0);
  mniBatchMethodsDown_->setEnabled(lastExpanded != -1 && lastExpanded < count - 1);
  mniBatchMethodsBottom_->setEnabled(lastExpanded != -1 && lastExpanded < count - 1);
  UpdateProjectBar();
}

// ---------------------------------------------------------------------------------------------
// Commands on the current entry

void TZelvMain::mniDeleteBatchMethodClick() {
  const int current = MethodCommandIndex();
  if (current < 0) return;
  DeleteMethod(current);
  RestartTestTimer();
}

void TZelvMain::MethodDeleteClick(TMethodUI& entry) {
  for (int i = 0; i < methodList_->Count(); ++i)
    if (&methodList_->Items(i) == &entry) {
      DeleteMethod(i);
      RestartTestTimer();
      return;
    }
}

void TZelvMain::mniClearBatchMethodsClick() {
  if (!AskYesNo(this, "Clear method list?")) return;
  ClearMethods();
  RestartTestTimer();
}

void TZelvMain::mniBatchMethodsTopClick() { MoveMethod(MethodCommandIndex(), 0); }

void TZelvMain::mniBatchMethodsUpClick() {
  const int current = MethodCommandIndex();
  MoveMethod(current, current - 1);
}

void TZelvMain::mniBatchMethodsDownClick() {
  const int current = MethodCommandIndex();
  if (current < 0) return;
  MoveMethod(current, current + 1);
}

void TZelvMain::mniBatchMethodsBottomClick() {
  MoveMethod(MethodCommandIndex(), methodList_->Count() - 1);
}

void TZelvMain::mniDuplicateMethodClick() {
  const int current = MethodCommandIndex();
  if (current < 0) return;
  methodList_->CommitPendingEdits();
  const TBatchMethod& method = *methodList_->Items(current).Method;
  const TJSONObject settings = method.SaveToJSON();
  const int index = AddMethodOfClass(method.GetId(), true, &settings);
  if (index != current + 1) {
    methodList_->Move(index, current + 1);
    for (int i = 0; i < methodList_->Count(); ++i) methodList_->Items(i).SetExpanded(i == current + 1);
  }
  RefreshMethodPanel();
  BringMethodIntoView(methodList_->Items(current + 1));
  FocusNewMethod(methodList_->Items(current + 1), pnlMethods_);
  RestartTestTimer();
}

void TZelvMain::Changeto2Click(QObject* sender) {
  const int current = MethodCommandIndex();
  if (current < 0) return;
  const std::string id = MethodIdOf(sender);
  // The entry being replaced is not the current one any more, so the new method lands at the
  // end (or after another open entry) and is moved into its place.
  methodList_->Delete(current);
  const int index = AddMethodOfClass(id, true, nullptr);
  if (index != current) methodList_->Move(index, current);
  RefreshMethodPanel();
  BringMethodIntoView(methodList_->Items(current));
  FocusNewMethod(methodList_->Items(current), pnlMethods_);
  RestartTestTimer();
}

void TZelvMain::mniCopyMethodConfigurationClick() {
  const int current = MethodCommandIndex();
  if (current < 0) return;
  methodList_->CommitPendingEdits();
  const TJSONObject settings = methodList_->Items(current).Method->SaveToJSON();
  QGuiApplication::clipboard()->setText(QString::fromStdString(settings.dump(2)));
}

bool TZelvMain::ReadClipboardMethodJSON(TJSONObject& object) {
  const QString text = QGuiApplication::clipboard()->text();
  if (text.isEmpty()) return false;
  try {
    TJSONObject value = ParseJSONValue(text.toStdString());
    if (!value.is_object()) return false;
    const auto name = value.find("methodname");
    if (name == value.end() || !name->is_string() || name->get<std::string>().empty()) return false;
    object = std::move(value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TZelvMain::mniPasteMethodConfigurationClick() {
  const int current = MethodCommandIndex();
  TJSONObject settings;
  if (current < 0 || !ReadClipboardMethodJSON(settings)) return;
  TMethodUI& entry = methodList_->Items(current);
  if (settings["methodname"].get<std::string>() != entry.Method->GetId()) return;
  entry.AssignMethodSettings(settings);
  RestartTestTimer();
}

void TZelvMain::mniChangeDescriptionClick() {
  const int current = MethodCommandIndex();
  if (current < 0) return;
  TMethodUI& entry = methodList_->Items(current);
  std::string text = entry.Method->Description;
  if (!InputQuery("Description", "Change method description", text)) return;
  entry.Method->Description = text;
  entry.Header->UpdateTitle();
}

void TZelvMain::mniMethodHelpClick() {
  const int current = MethodCommandIndex();
  if (current < 0) return;
  TMethodFrame* frame = methodList_->Items(current).Frame;
  if (frame) TAppGuiHelper::OpenUserGuide(frame->HelpKeyword(), "");
}

void TZelvMain::mniMethodCheckAllClick() { SetAllMethodsActive(true); }

void TZelvMain::mniMethodUncheckAllClick() { SetAllMethodsActive(false); }

void TZelvMain::PopupMethodOldPopup() {
  const int current = MethodCommandIndex();
  const int count = methodList_->Count();
  pmTop_->setEnabled(current > 0);
  pmUp_->setEnabled(current > 0);
  pmDown_->setEnabled(current >= 0 && current < count - 1);
  pmBottom_->setEnabled(current >= 0 && current < count - 1);
  pmCopy_->setEnabled(current != -1);
  TJSONObject settings;
  pmPaste_->setEnabled(current != -1 && ReadClipboardMethodJSON(settings) &&
                       settings["methodname"].get<std::string>() == methodList_->Items(current).Method->GetId());
}

void TZelvMain::ShowMethodMenu(TMethodUI& entry, const QPoint& at) {
  methodMenuHeader_ = entry.Header;
  methodMenuOpen_ = true;
  popupMethod_->popup(at);
}

int TZelvMain::MethodCommandIndex() const {
  if (!methodMenuOpen_) return methodList_->GetCurrentIndex();
  for (int i = 0; i < methodList_->Count(); ++i)
    if (methodMenuHeader_ && methodList_->Items(i).Header == methodMenuHeader_.data()) return i;
  return -1;
}

void TZelvMain::MethodTitleClick(TMethodUI& entry) {
  if (!entry.IsCollapsed()) {
    entry.SetExpanded(false);
  } else {
    for (int i = 0; i < methodList_->Count(); ++i) methodList_->Items(i).SetExpanded(false);
    entry.Expand();
  }
  RefreshMethodPanel();
}

void TZelvMain::lblNoMethodsAddItemsClick() {
  QWidget* link = pnlNoMethodsFound_->findChild<QWidget*>("lblNoMethodsAddItems");
  popupNoMethodsAdd_->popup(link->mapToGlobal(QPoint(0, link->height())));
}

void TZelvMain::lblNoMethodsAddMethodClick() {
  QWidget* link = pnlNoMethodsFound_->findChild<QWidget*>("lblNoMethodsAddMethod");
  addMethodPopup_->popup(link->mapToGlobal(QPoint(0, link->height())));
}

// ---------------------------------------------------------------------------------------------
// Batches

bool TZelvMain::AutoRefresh() const { return autoRefresh_ && autoRefresh_->isChecked(); }

void TZelvMain::RunBatch(bool testMode) {
  if (IsBatchRunning() || updatesSuspended_) {
    // Items added back as a real batch ends are tested once that batch is over (a test asked for
    // during a test is that test's own repaint, and needs none after it).
    if (testMode && realBatchRunning_) testAfterBatch_ = true;
    return;
  }
  // A real batch writes its counters into the project's file: a save of it still being written
  // goes first.
  if (!testMode) WaitForProjectSaves();
  // A batch reads the methods: edits a frame still holds go in first.
  methodList_->CommitPendingEdits();
  methodList_->UpdateNumbering();
  // A batch paints the window while it runs: the view shows every row of the list it works on,
  // also rows added just before it.
  if (listView_ && currentView_ == listView_.get()) listView_->UpdateRowCount();
  TBatchRunnerGUI runner(project_.get(), this);
  runner.AcceptedFailures = testMode ? -1 : std::exchange(acceptedFailures_, -1);
  ++batchRunCount_;
  SetBatchRunning(true);
  // A test of the names gives way to an edit of the methods: the test stops, the edit acts once it
  // is over, and the test runs again on the edited methods. The test before a real batch, whose
  // names the summary shows, does not.
  if (testMode && !testBeforeBatch_) {
    const int64_t run = batchRunCount_;
    TWindowGate::Instance().SetGiveWay(
        [this](const QWidget* widget) { return pnlMethodList_ && pnlMethodList_->isAncestorOf(widget); },
        [this, run] {
          testGaveWay_ = true;
          if (IsBatchRunning() && batchRunCount_ == run) StopWork();
        });
  }
  struct TCleanUp {
    TZelvMain* Window;
    bool TestMode;
    ~TCleanUp() {
      if (!TestMode) {
        try {
          Window->SyncProjectColumnsAndAutoSave();
          Window->UpdateProjectBar();
        } catch (const std::exception&) {
          // The batch's own outcome matters more than a failed autosave.
        }
      }
      Window->batchFolderMoves_.clear();
      Window->SetBatchRunning(false);
      if (!TestMode) Window->realBatchRunning_ = false;
      if (!Window->IsBatchRunning() && std::exchange(Window->testAfterBatch_, false)) Window->RestartTestTimer();
      if (!Window->IsBatchRunning() && std::exchange(Window->testGaveWay_, false)) {
        Window->retestAfterEdit_ = true;
        Window->RestartTestTimer();
      }
    }
  } cleanUp{this, testMode};
  if (!testMode) realBatchRunning_ = true;
  runner.Items = project_->FileMode ? fileList_.get() : folderList_.get();
  // Folders renamed after what they hold: the batch's report and the items that stay in the list
  // follow them before the result is shown and anything is added back.
  batchFolderMoves_.clear();
  runner.OnFoldersMoved = [this](const std::vector<std::pair<int32_t, std::string>>& reports,
                                 const std::vector<TPathChange>& moves) {
    if (Progress) Progress->RelocateReports(reports);
    batchFolderMoves_ = moves;
  };
  runner.Run(testMode);
  // A real batch stopped for a reason of its own (its new names took more memory than a list may)
  // touched no file: the user is told why, beyond the items' statuses.
  if (!testMode && runner.Stopped() && !runner.StopMessage.empty()) ShowErrorBox(this, runner.StopMessage);
  // A stopped test leaves every item stopped: its counts say nothing about the names. A real
  // batch's counts are of the names before it.
  if (!testMode || runner.Stopped()) countsCurrent_ = false;
}

void TZelvMain::RestartTestTimer() {
  NoteListOrMethodsChanged();
  if (updatesSuspended_) return;
  startBatchTimer_->stop();
  startBatchTimer_->start();
}

void TZelvMain::StartBatchTimerTimer() {
  startBatchTimer_->stop();
  if (!isVisible()) return;
  try {
    UpdateProjectBar();
    // A test that gave way to an edit runs again even when testing is not automatic.
    const bool retest = std::exchange(retestAfterEdit_, false);
    if (AutoRefresh() || retest) RunBatch(true);
  } catch (...) {
    // A failing automatic test shows nothing; the next change tries again.
  }
}

void TZelvMain::MethodChange() { RestartTestTimer(); }

void TZelvMain::AutoRefreshClick() {
  mniTestNames_->setVisible(!AutoRefresh());
  if (AutoRefresh())
    RunBatch(true);
  else
    UpdateStatusBar();
}

void TZelvMain::mniTestNamesClick() { RunBatch(true); }

void TZelvMain::btnStartBatchClick() { ConfirmAndRunBatch(); }

void TZelvMain::ConfirmAndRunBatch() {
  if (IsBatchRunning()) return;
  // Names not tested since the list or the methods changed (a change still waiting for its test,
  // or any change while the automatic test is off) are tested now: the summary, its question and
  // the status bar must speak of the names the batch will really use.
  const bool untested = currentList_ && currentList_->Count() > 0 && !LastStatusCountsCurrent();
  if ((startBatchTimer_->isActive() && AutoRefresh()) || (untested && !Config.SkipPreRenaming)) {
    startBatchTimer_->stop();
    const TFlagScope beforeBatch(testBeforeBatch_);
    RunBatch(true);
  }
  int32_t acceptedFailures = -1;
  if (Config.SkipPreRenaming ||
      TPreRenaming::Execute(this, [this] { return methodList_->GetActiveCount(); }, &acceptedFailures)) {
    acceptedFailures_ = acceptedFailures;
    RunBatch(false);
    acceptedFailures_ = -1;
  }
}

void TZelvMain::RefreshMethodStates() {
  for (int i = 0; i < methodList_->Count(); ++i)
    if (TMethodFrame* frame = methodList_->Items(i).Frame) frame->RefreshState();
}

}  // namespace zelv
