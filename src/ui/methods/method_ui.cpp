#include "ui/methods/method_ui.h"

#include "methods/method_catalogue.h"

#include <cxxabi.h>

#include <QBoxLayout>
#include <QEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QLayoutItem>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <exception>
#include <typeinfo>
#include <utility>

#include "batch/batch_project.h"
#include "core/free_aside.h"
#include "core/config.h"
#include "core/work_turn.h"
#include "platform/memory.h"
#include "methods/batch_method.h"
#include "methods/method_catalogue.h"
#include "methods/method_condition.h"
#include "platform/exception.h"
#include "ui/base/message_boxes.h"
#include "ui/methods/method_frame.h"
#include "ui/methods/method_header_frame.h"

namespace zelv {

namespace {

TMethodFrameFactory gFrameCreatorForTesting;
std::function<void()> gPanelHook;

// Space between the header and the frame inside an entry.
constexpr int kHeaderSpacing = 2;

const char* const kContainerNotAssigned = "Container is not assigned";

// The container's box layout; a container without a layout gets a vertical one.
QBoxLayout* BoxLayoutOf(QWidget* container) {
  if (container == nullptr) throw Exception(kContainerNotAssigned);
  QLayout* layout = container->layout();
  if (layout == nullptr) {
    auto* box = new QVBoxLayout(container);
    box->setContentsMargins(0, 0, 0, 0);
    return box;
  }
  auto* box = qobject_cast<QBoxLayout*>(layout);
  if (box == nullptr) throw EArgumentException("The method panel needs a box layout");
  return box;
}

// The layout index at which a widget lands as the position-th widget of the layout (spacers
// and stretches are passed over; a trailing stretch stays behind the last widget).
int LayoutIndexOfWidget(QBoxLayout* layout, int position) {
  int widgets = 0;
  int afterLastWidget = 0;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == nullptr) continue;
    if (widgets == position) return i;
    ++widgets;
    afterLastWidget = i + 1;
  }
  return afterLastWidget;
}

void MoveInLayout(QBoxLayout* layout, QWidget* widget, int position) {
  layout->removeWidget(widget);
  layout->insertWidget(LayoutIndexOfWidget(layout, position), widget);
}

// Panels given up are freed a piece at a time. A panel's deferred delete (deleteLater) comes once
// control is back in the event loop below the event that gave its entry up, so never from inside
// the panel's own events. It frees the panel at once while the piece of this turn of the event
// loop has time left (a part of a turn's interval); after that the panel, hidden and cut off from
// its method, waits in line, and the next piece comes after what the event loop already has
// waiting (painting, timers, input): a project's hundreds of panels would hold the window far
// longer at once.
std::deque<QPointer<QWidget>>& WaitingPanels() {
  static std::deque<QPointer<QWidget>> panels;
  return panels;
}

constexpr auto kFreePiece = kWorkTurnInterval / 2;
bool gPieceScheduled = false;
std::chrono::steady_clock::time_point gPieceEnd;
// What the allocator handed out when the panels now being freed began to go: once the last is
// gone, a large fall gives the pages back (a project of hundreds of panels cleared).
bool gFreeing = false;
int64_t gHeapBeforeFreeing = 0;

void BeginFreeing() {
  if (gFreeing) return;
  gFreeing = true;
  gHeapBeforeFreeing = platform::HeapBytesInUse();
}

void FreePiece();

void SchedulePiece() {
  if (gPieceScheduled || QCoreApplication::instance() == nullptr) return;
  gPieceScheduled = true;
  QTimer::singleShot(0, QCoreApplication::instance(), [] { FreePiece(); });
}

void FreePiece() {
  gPieceScheduled = false;
  gPieceEnd = std::chrono::steady_clock::now() + kFreePiece;
  std::deque<QPointer<QWidget>>& panels = WaitingPanels();
  while (!panels.empty() && std::chrono::steady_clock::now() < gPieceEnd) {
    const QPointer<QWidget> panel = panels.front();
    panels.pop_front();
    if (panel.isNull()) continue;  // it went with its container
    if (gPanelHook) gPanelHook();
    delete panel.data();
  }
  if (!panels.empty()) {
    SchedulePiece();
  } else if (gFreeing) {
    gFreeing = false;
    platform::GiveMemoryBackAfter(gHeapBeforeFreeing);
  }
}

class TMethodPanel : public QFrame {
public:
  using QFrame::QFrame;

protected:
  bool event(QEvent* event) override {
    if (event->type() != QEvent::DeferredDelete) return QFrame::event(event);
    if (WaitingPanels().empty()) {
      // The first panel after a pause opens a piece, which ends with the next turn.
      if (!gPieceScheduled) {
        BeginFreeing();
        gPieceEnd = std::chrono::steady_clock::now() + kFreePiece;
        SchedulePiece();
      }
      if (std::chrono::steady_clock::now() < gPieceEnd) {
        if (gPanelHook) gPanelHook();
        return QFrame::event(event);  // frees this panel
      }
    }
    BeginFreeing();
    WaitingPanels().emplace_back(this);
    SchedulePiece();
    return true;
  }
};

// The main window's handlers must not throw into the event loop.
template <class Handler>
void RunReporting(QWidget* parent, Handler&& handler) {
  RunShowingErrors(parent ? parent->window() : nullptr, std::forward<Handler>(handler));
}

}  // namespace

// ---- TMethodUI

TMethodUI::TMethodUI(QWidget* container, TBatchMethod& method, TMethodUIEvents events)
    : Method(&method), Container(container), events_(std::move(events)) {
  QBoxLayout* containerLayout = BoxLayoutOf(container);
  if (gPanelHook) gPanelHook();

  Panel = new TMethodPanel(container);
  Panel->setFrameShape(QFrame::NoFrame);
  Panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* layout = new QVBoxLayout(Panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kHeaderSpacing);

  try {
    Header = new TMethodHeaderFrame(Panel);
    Header->SetMethod(&method);
    layout->addWidget(Header);

    Frame = CreateMethodFrame();
    Frame->setObjectName(QString());
    Frame->hide();
    layout->addWidget(Frame);
    Frame->UpdateThemeImages();
  } catch (...) {
    delete Panel;
    Panel = nullptr;
    Header = nullptr;
    Frame = nullptr;
    throw;
  }

  Header->Frame = Frame;
  Header->OnTitleClick = [this](TMethodHeaderFrame*) { TitleClick(); };
  Header->OnDeleteClick = [this](TMethodHeaderFrame*) { DeleteClick(); };
  Header->OnContextMenu = [this](TMethodHeaderFrame*, const QPoint& at) {
    const std::function<void(TMethodUI&, const QPoint&)> menu = events_.ContextMenu;
    if (menu) menu(*this, at);
  };
  Header->OnChange = [this](TMethodHeaderFrame*) {
    const std::function<void()> change = events_.Change;
    if (change) change();
  };
  Header->UpdateTitle();

  containerLayout->insertWidget(LayoutIndexOfWidget(containerLayout, containerLayout->count()), Panel);
  Panel->show();
  containerGuard_ = container;
  panelGuard_ = Panel;
}

TMethodUI::~TMethodUI() {
  // The container may have gone first (its children with it) when the window closes.
  QWidget* container = containerGuard_.data();
  if (panelGuard_.isNull() || container == nullptr) return;
  if (Frame != nullptr) {
    Frame->OnChange = nullptr;
    // An edit the frame still holds goes into the method while the method exists.
    RunReporting(container, [this] { Frame->DetachMethod(); });
    // A frame lent to a panel window comes home first, so that it goes with the panel.
    if (Frame->parentWidget() != Panel) Frame->setParent(Panel);
  }
  Header->OnChange = nullptr;
  Header->OnTitleClick = nullptr;
  Header->OnDeleteClick = nullptr;
  Header->OnContextMenu = nullptr;
  Header->Frame = nullptr;
  Header->SetMethod(nullptr);
  Panel->hide();
  Panel->setEnabled(false);
  if (QLayout* layout = container->layout()) layout->removeWidget(Panel);
  Panel->deleteLater();
}

std::string TMethodUI::MethodClassName(const TBatchMethod& method) {
  const char* mangled = typeid(method).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
  std::free(demangled);
  const std::string prefix = "zelv::";
  if (name.rfind(prefix, 0) == 0) name.erase(0, prefix.size());
  return name;
}

void TMethodUI::SetFrameCreatorForTesting(TMethodFrameFactory creator) { gFrameCreatorForTesting = std::move(creator); }

void TMethodUI::SetPanelHookForTesting(std::function<void()> hook) { gPanelHook = std::move(hook); }

TMethodFrame* TMethodUI::CreateMethodFrame() {
  TMethodFrame* frame = nullptr;
  if (gFrameCreatorForTesting) {
    frame = gFrameCreatorForTesting(*Method, Panel);
  } else if (TMethodFrameCreator creator = FindMethodFrameCreator(Method->GetId())) {
    frame = creator(Panel);
  } else if (FindMethodKind(Method->GetId()) != nullptr) {
    frame = CreateKeptSettingsFrame(Panel);
  }
  if (frame == nullptr) throw Exception("Unknown batch method: " + MethodClassName(*Method));
  frame->Load(*Method);
  frame->OnChange = [this](TMethodFrame*) {
    RunReporting(Panel, [this] {
      const std::function<void()> change = events_.Change;
      if (change) change();
    });
  };
  return frame;
}

void TMethodUI::ReloadFrame() {
  if (Frame == nullptr) throw Exception("Unknown batch method: " + MethodClassName(*Method));
  Frame->Load(*Method);
}

void TMethodUI::AssignMethodSettings(const TJSONObject& settings) {
  const TJSONObject before = Method->SaveToJSON();
  Method->Condition->SetActive(false);
  try {
    Method->LoadFromJSON(settings);
  } catch (...) {
    // A half-read object must not leave the method partly replaced while the editor shows the
    // old values: the method gets its settings back (the saved object holds the condition only
    // while it was active, so it is switched off first).
    try {
      Method->Condition->SetActive(false);
      Method->LoadFromJSON(before);
    } catch (...) {
    }
    ReloadFrame();
    Header->UpdateTitle();
    throw;
  }
  ReloadFrame();
  Header->UpdateTitle();
}

void TMethodUI::SetExpanded(bool value) {
  Expanded = value;
  Header->SetExpanded(value);
  if (Frame != nullptr && Frame->parentWidget() == Panel) Frame->setVisible(value);
}

void TMethodUI::SetIndex(int index) {
  Index = index;
  Header->SetIndex(index);
}

void TMethodUI::UpdateTheme() {
  Header->Repaint();
  if (Frame != nullptr) Frame->UpdateThemeImages();
}

void TMethodUI::TitleClick() {
  // The handler may free this entry: nothing of it is used after the call.
  const std::function<void(TMethodUI&)> handler = events_.TitleClick;
  if (handler) handler(*this);
}

void TMethodUI::DeleteClick() {
  const std::function<void(TMethodUI&)> handler = events_.DeleteClick;
  if (handler) handler(*this);
}

void TMethodUI::ReclaimFrame() {
  if (Frame == nullptr || Panel == nullptr || Frame->parentWidget() == Panel) return;
  Frame->setParent(Panel);
  if (auto* layout = qobject_cast<QBoxLayout*>(Panel->layout())) layout->insertWidget(1, Frame);
  Frame->setVisible(Expanded);
}

// ---- TMethodList

TMethodList::~TMethodList() { Clear(); }

QBoxLayout* TMethodList::ContainerLayout() const { return BoxLayoutOf(Container); }

void TMethodList::CheckIndex(int index, int limit) const {
  if (index < 0 || index > limit) throw EArgumentException("List index out of bounds (" + std::to_string(index) + ")");
}

TMethodUI& TMethodList::Items(int index) const {
  CheckIndex(index, Count() - 1);
  return *items_[static_cast<size_t>(index)];
}

TMethodUI* TMethodList::AddMethod(std::unique_ptr<TBatchMethod> method, int index) {
  if (!method) throw EArgumentException("No method to add");
  TBatchMethod& ref = *method;
  return Insert(ref, index, std::move(method));
}

TMethodUI* TMethodList::AddMethod(TBatchMethod& projectMethod, int index) {
  return Insert(projectMethod, index, nullptr);
}

TMethodUI* TMethodList::Insert(TBatchMethod& method, int index, std::unique_ptr<TBatchMethod> owned) {
  QBoxLayout* layout = ContainerLayout();
  CheckIndex(index, Count());
  if (owned) {
    if (Project == nullptr) throw EArgumentException("Project is not assigned");
    if (Project->Methods.size() != items_.size())
      throw EArgumentException("The method list does not match the project's methods");
  } else if (Project != nullptr) {
    const auto at = static_cast<size_t>(index);
    if (at >= Project->Methods.size() || Project->Methods[at].get() != &method)
      throw EArgumentException("The method is not the project's method " + std::to_string(index));
  }

  auto entry = std::make_unique<TMethodUI>(Container, method, Events);
  TMethodUI* result = entry.get();
  if (owned) Project->Methods.insert(Project->Methods.begin() + index, std::move(owned));
  items_.insert(items_.begin() + index, std::move(entry));
  MoveInLayout(layout, result->Panel, index);
  Renumber(index);
  return result;
}

void TMethodList::Move(int from, int to) {
  CheckIndex(from, Count() - 1);
  CheckIndex(to, Count() - 1);
  if (from == to) return;
  QBoxLayout* layout = ContainerLayout();
  const bool mirrorProject = Project != nullptr && Project->Methods.size() == items_.size();

  std::unique_ptr<TMethodUI> entry = std::move(items_[static_cast<size_t>(from)]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(entry));
  if (mirrorProject) {
    std::unique_ptr<TBatchMethod> method = std::move(Project->Methods[static_cast<size_t>(from)]);
    Project->Methods.erase(Project->Methods.begin() + from);
    Project->Methods.insert(Project->Methods.begin() + to, std::move(method));
  }
  MoveInLayout(layout, items_[static_cast<size_t>(to)]->Panel, to);
  Renumber(std::min(from, to));
}

void TMethodList::Delete(int index) {
  CheckIndex(index, Count() - 1);
  items_.erase(items_.begin() + index);
  if (Project != nullptr && index < static_cast<int>(Project->Methods.size())) Project->DeleteMethod(index);
  Renumber(index);
}

void TMethodList::Clear() {
  while (!items_.empty()) {
    items_.pop_back();
    ServeWorkTurn();
  }
}

void TMethodList::CommitPendingEdits() {
  for (const auto& entry : items_)
    if (entry->Frame != nullptr) entry->Frame->CommitPendingEdits();
}

void TMethodList::SaveDefaultsAndClear() {
  std::exception_ptr error;
  CommitPendingEdits();
  if (!items_.empty()) {
    try {
      for (const auto& entry : items_) {
        Config.SetMethodDefaults(entry->Method->GetId(), entry->Method->SaveDefaultsToJSON());
        ServeWorkTurn();
      }
      Config.Save();
    } catch (...) {
      error = std::current_exception();
    }
  }
  Clear();
  // The methods (a script of megabytes, hundreds of them) are freed aside; their entries, which
  // showed them, are gone.
  if (Project != nullptr) FreeAside(std::exchange(Project->Methods, {}));
  if (error) std::rethrow_exception(error);
}

int TMethodList::GetActiveCount() const {
  int count = 0;
  for (const auto& entry : items_)
    if (entry->Method->Active) ++count;
  return count;
}

int TMethodList::GetCurrentIndex() const {
  for (int i = 0; i < Count(); ++i)
    if (!items_[static_cast<size_t>(i)]->IsCollapsed()) return i;
  return -1;
}

void TMethodList::RefreshAll() {
  for (const auto& entry : items_) entry->UpdateTheme();
}

void TMethodList::UpdateNumbering() {
  for (const auto& entry : items_)
    if (entry->Frame != nullptr) entry->Frame->SetInstanceCount(0);
  for (const auto& entry : items_)
    if (entry->Frame != nullptr) entry->Frame->SetInstanceCount(entry->Frame->GetInstanceCount() + 1);
  for (const auto& entry : items_) entry->Header->UpdateTitle();
}

void TMethodList::Renumber(int from) {
  for (int i = std::max(0, from); i < Count(); ++i) items_[static_cast<size_t>(i)]->SetIndex(i);
}

}  // namespace zelv
