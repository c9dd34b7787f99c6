/*
 * Two editor frames for batch methods: a text editor that holds one new name a line, and a
 * two-column grid of search texts with their replacements. Each frame points at the method given
 * to Load and writes the user's edits straight into it, then reports through OnChange; the text
 * goes in at every change, the grid 300 ms after the last one. While loading_ is set, changes to
 * the controls come from the code and are not written back. List files are read and written aside
 * from the window's thread, and large grids are filled in pieces between events. The larger window
 * works on a copy of the method, which replaces the settings of the original on OK.
 */
#include "ui/methods/method_frames_list.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/flag_scope.h"
#include "core/lang.h"
#include "core/text_utils.h"
#include "core/work_aside.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "methods/list_method.h"
#include "methods/list_replace_method.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/test_hook.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/base/ordered_writes.h"
#include "ui/base/path_look_up.h"
#include "ui/dialogs/csv_import_data_dialog.h"
#include "ui/methods/method_condition_dialog.h"
#include "ui/methods/method_frame_host.h"
#include "ui/methods/method_panel_window.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

constexpr int kImageWindow = 66;
// A list file larger than this is not a list of names.
constexpr uint64_t kMaxListFileBytes = 256ull << 20;

QToolButton* MakeWindowButton(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName("btnWindow");
  button->setAutoRaise(true);
  button->setToolTip(Tr("Show in window"));
  TAppGuiHelper::SetButtonImage(button, kImageWindow);
  return button;
}

// The find row of the larger window: an edit and its button, hidden at start.
QWidget* MakeFindPanel(QWidget* parent, QLineEdit** edit, QPushButton** button) {
  auto* panel = new QWidget(parent);
  panel->setObjectName("pnlFind");
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  *edit = new QLineEdit(panel);
  (*edit)->setObjectName("edtFind");
  *button = new QPushButton(Tr("Find"), panel);
  (*button)->setObjectName("btnFindNext");
  layout->addWidget(*edit, 1);
  layout->addWidget(*button);
  panel->hide();
  return panel;
}

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again. The searched text must not be empty: it would be found at every
// position and the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The editor's text as the UTF-8 bytes it keeps, and back: a list of 100,000 names is not
// converted to UTF-16 and back at every keystroke.
std::string EditorBytes(QsciScintilla* editor) {
  const long length = editor->SendScintilla(QsciScintillaBase::SCI_GETTEXTLENGTH);
  // One byte more than the text, as room for the closing zero that Scintilla writes: "abc" takes 4
  // bytes here and is cut back to 3 at the end.
  std::string bytes(static_cast<size_t>(std::max(0L, length)) + 1, '\0');
  editor->SendScintilla(QsciScintillaBase::SCI_GETTEXT, static_cast<unsigned long>(bytes.size()), bytes.data());
  bytes.resize(static_cast<size_t>(std::max(0L, length)));
  return bytes;
}

// A whole new text (a loaded method, a list file, the items' names) starts a fresh undo history.
void SetEditorBytes(QsciScintilla* editor, const std::string& bytes) {
  // Collection is off while the old text goes and the new one comes, so neither step can be undone
  // into a half-changed editor. The clearing and the setting both report a text change; the
  // callers hold loading_ so that WriteList lets these reports pass.
  editor->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, static_cast<unsigned long>(0));
  editor->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
  // Room for the whole text at once, so that the buffer does not grow (and move) step by step.
  editor->SendScintilla(QsciScintillaBase::SCI_ALLOCATE, static_cast<unsigned long>(bytes.size() + 1));
  editor->SendScintilla(QsciScintillaBase::SCI_SETTEXT, static_cast<uintptr_t>(0), bytes.c_str());
  editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
  editor->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, static_cast<unsigned long>(1));
}

// Edits a copy of the frame's method in the larger window; OK takes the copy's settings over.
template <class TFrame, class TMethod>
void EditInWindow(TFrame& owner, TBatchMethod& method) {
  // A cell still being edited, or a write still waiting for its timer, must reach the method
  // before it is copied, or the larger window would open with older settings.
  owner.CommitPendingEdits();
  // The frame in the window keeps a pointer to this copy. It is declared before the window so that
  // it is destroyed after it, and after the frame, which is the window's child.
  TMethod copy;
  copy.LoadFromJSON(method.SaveToJSON());
  TMethodPanelWnd window(&owner);
  auto* frame = new TFrame(&window);
  frame->Load(copy);
  window.SetFrame(frame);
  frame->SetWindowMode(true);
  frame->UpdateThemeImages();
  window.setWindowTitle(QString::fromStdString(method.GetCaption()));
  const bool accepted = window.ShowModal();
  // Done for OK and Cancel alike: the last edits go into the copy while the frame still points at
  // it, then the frame is taken off. After a Cancel they end with the copy and the method stays as
  // it was.
  frame->CommitPendingEdits();
  frame->DetachMethod();
  if (!accepted) return;
  // The method first, then the owner's controls, then the report. Load runs with loading_ set and
  // so gives no report of its own, which is why OnChange is called here.
  method.LoadFromJSON(copy.SaveToJSON());
  owner.Load(method);
  if (owner.OnChange) owner.OnChange(&owner);
}

}  // namespace

// Makes a text fit one line of a cell. The pair "\r\n" is replaced before the single characters,
// so it gives one space and not two: "a\r\nb\tc" becomes "a b c". A text without breaks or tabs
// comes back as it is.
std::string CleanListCellText(std::string text) {
  if (text.find_first_of("\r\n\t") == std::string::npos) return text;
  text = ReplaceAll(std::move(text), "\r\n", " ");
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\t', ' ');
  return text;
}

namespace {

// The result points into the item and holds only while the item lives and its strings stay
// unchanged. The name and extension cases are for files; a folder, or a file with another applyTo,
// gives the last part of its path: "/a/b.txt" gives "b.txt", and a path without "/" is taken
// whole.
std::string_view PopulateNameView(const TRenInfo& item, uint8_t applyTo) {
  if (item.IsFile && applyTo == atName) return item.Name;
  if (item.IsFile && applyTo == atExtension) return item.Ext;
  const std::string_view path = item.FileName;
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string PopulateName(const TRenInfo& item, uint8_t applyTo) { return std::string(PopulateNameView(item, applyTo)); }

// A line that ends in "/" gives an empty name and is not dropped, so the names keep the line
// positions of the file: "/docs/a.txt" gives "a.txt", "docs/" gives an empty line.
std::string ListFileLineName(const std::string& line) {
  // On this system only "/" separates folders: ":" and "\" are ordinary characters of names.
  const size_t slash = line.rfind('/');
  return slash == std::string::npos ? line : line.substr(slash + 1);
}

// ---- List ----

TMethodFrameList::TMethodFrameList(QWidget* parent) : TMethodFrameOf(parent) {
  SetHelpKeyword(HelpKeyword());
  NewNames = new QsciScintilla(this);
  NewNames->setObjectName("NewNames");
  NewNames->setMarginType(0, QsciScintilla::NumberMargin);
  NewNames->setMarginLineNumbers(0, true);
  // The margin is as wide as this text, which leaves room for line numbers of five digits.
  NewNames->setMarginWidth(0, "00000");
  NewNames->setMinimumWidth(120);
  NewNames->setMinimumHeight(160);
  NewNames->setContextMenuPolicy(Qt::CustomContextMenu);
  TAppGuiHelper::SetupCodeEditor(NewNames);
  TMethodFrame::Grid()->addWidget(NewNames, 0, 0, 1, 3);

  pnlFind = MakeFindPanel(this, &edtFind, &btnFindNext);
  TMethodFrame::Grid()->addWidget(pnlFind, 1, 0, 1, 3);
  // The keys of the find edit pass through eventFilter, which handles Escape and Enter.
  edtFind->installEventFilter(this);

  auto* buttons = new QWidget(this);
  auto* buttonsLayout = new QHBoxLayout(buttons);
  buttonsLayout->setContentsMargins(0, 0, 0, 0);
  btnLoad = new QPushButton(Tr("Load list"), buttons);
  btnLoad->setObjectName("btnLoad");
  btnSave = new QPushButton(Tr("Save list"), buttons);
  btnSave->setObjectName("btnSave");
  btnPopulate = new QPushButton(Tr("Populate list"), buttons);
  btnPopulate->setObjectName("btnPopulate");
  btnWindow = MakeWindowButton(buttons);
  for (QWidget* button : {static_cast<QWidget*>(btnLoad), static_cast<QWidget*>(btnSave),
                          static_cast<QWidget*>(btnPopulate)})
    buttonsLayout->addWidget(button);
  buttonsLayout->addStretch(1);
  buttonsLayout->addWidget(btnWindow);
  TMethodFrame::Grid()->addWidget(buttons, 2, 0, 1, 3);

  pnlMsg = new QLabel(this);
  pnlMsg->setObjectName("pnlMsg");
  pnlMsg->setWordWrap(true);
  pnlMsg->hide();
  TMethodFrame::Grid()->addWidget(pnlMsg, 3, 0, 1, 3);
  cbApplyTo = AddBottomRow(4, true, false);
  TMethodFrame::Grid()->setRowStretch(5, 0);
  // The editor's row takes the spare height when the frame grows; the rows below keep theirs.
  TMethodFrame::Grid()->setRowStretch(0, 1);
  themedButtons_.push_back(btnWindow);

  mniFind = new QAction(Tr("Find"), this);
  mniFind->setObjectName("mniFind");
  mniFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  // The shortcut works while the focus is in this frame or in a child of it. For that the action
  // must belong to the frame, hence addAction below; being an entry of a popup menu would not be
  // enough.
  mniFind->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  mniFind->setVisible(false);
  addAction(mniFind);

  // Every change of the text or of the combo rewrites the whole list in the method. There is no
  // timer in this frame, so nothing waits to be committed.
  connect(NewNames, &QsciScintilla::textChanged, this, [this] { WriteList(); });
  connect(cbApplyTo, &QComboBox::currentIndexChanged, this, [this] { WriteList(); });
  // Wraps a click handler so that an exception from it ends in RunShowingErrors and does not
  // travel into Qt's event dispatch, which cannot carry it.
  const auto guarded = [this](void (TMethodFrameList::*handler)()) {
    return [this, handler] { RunShowingErrors(this, [&] { (this->*handler)(); }); };
  };
  connect(btnLoad, &QPushButton::clicked, this, guarded(&TMethodFrameList::btnLoadClick));
  connect(btnSave, &QPushButton::clicked, this, guarded(&TMethodFrameList::btnSaveClick));
  connect(btnPopulate, &QPushButton::clicked, this, guarded(&TMethodFrameList::btnPopulateClick));
  connect(btnWindow, &QToolButton::clicked, this, guarded(&TMethodFrameList::btnWindowClick));
  connect(btnFindNext, &QPushButton::clicked, this, guarded(&TMethodFrameList::btnFindNextClick));
  connect(mniFind, &QAction::triggered, this, guarded(&TMethodFrameList::mniFindClick));
  connect(NewNames, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    RunShowingErrors(this, [&] {
      // The caller owns the menu the editor makes, so it is freed once exec has returned. mniFind
      // belongs to the frame and is merely shown in it, so it outlives each menu.
      std::unique_ptr<QMenu> menu(NewNames->createStandardContextMenu());
      if (!menu) return;
      menu->setObjectName("EditorPopup");
      if (windowMode_) {
        menu->addSeparator();
        menu->addAction(mniFind);
      }
      menu->exec(NewNames->mapToGlobal(at));
    });
  });
}

// The cast is not checked at run time. It holds because Load refuses a method with another id
// before it sets method_; a null method_ stays null.
TBatchMethodList* TMethodFrameList::ListMethod() const { return static_cast<TBatchMethodList*>(method_); }

// With untranslated words this reads "Text list (*.txt);;All (*)"; ";;" separates the entries of
// the filter box.
std::string TMethodFrameList::GetListFilter() { return TLang::Translate("Text list") + " (*.txt);;" + TLang::Translate("All") + " (*)"; }

// Throws before anything is changed when the method is of another kind, so the frame keeps the
// method it had. The frame stores the address, not a copy: the method must live until DetachMethod
// or the next Load.
void TMethodFrameList::Load(TBatchMethod& method) {
  if (method.GetId() != MethodId())
    throw EArgumentException("The " + MethodId() + " editor cannot edit a " + method.GetId() + " method");
  TFlagScope guard(loading_);
  method_ = &method;
  // The entries come before the index, because the clamp below takes its upper limit from their
  // number. With 3 entries a stored ApplyTo of 7 shows entry 2; the method itself keeps 7 until
  // the next WriteList.
  TAppGuiHelper::FillApplyToCombo(cbApplyTo);
  TAppGuiHelper::SetupCodeEditor(NewNames);
  const TBatchMethodList& list = *ListMethod();
  cbApplyTo->setCurrentIndex(std::clamp<int>(list.ApplyTo, 0, cbApplyTo->count() - 1));
  std::string text;
  size_t size = 0;
  // Each line is counted with a break, one more than is needed: "a" and "bc" reserve 5 bytes for
  // the 4 of "a\nbc".
  for (const std::string& line : list.NewNames) size += line.size() + 1;
  text.reserve(size);
  for (size_t i = 0; i < list.NewNames.size(); ++i) {
    // Breaks stand between the lines and not after the last, so two names give two editor lines
    // and no empty third.
    if (i > 0) text += '\n';
    text += list.NewNames[i];
  }
  SetEditorBytes(NewNames, text);
}

// Copies the editor and the combo into the method. Signals that come before the first Load, or
// from a fill under loading_, end at the first test. OnChange is called outside the guarded part
// and only when the write went through.
void TMethodFrameList::WriteList() {
  if (loading_ || !method_) return;
  const bool written = RunShowingErrors(this, [&] {
    TBatchMethodList& list = *ListMethod();
    // A combo without a selection has index -1 and is stored as 0.
    list.ApplyTo = static_cast<uint8_t>(std::max(0, cbApplyTo->currentIndex()));
    // The editor's own buffer, made contiguous, is read in place.
    const long length = NewNames->SendScintilla(QsciScintillaBase::SCI_GETTEXTLENGTH);
    // The pointer is good only until the editor is next changed, so the lines are taken out of it
    // at once. A null pointer leaves the list empty.
    const auto* bytes = reinterpret_cast<const char*>(NewNames->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    list.NewNames = bytes ? ListTextToLines(std::string_view(bytes, static_cast<size_t>(std::max(0L, length))))
                          : TStringList();
  });
  if (written && OnChange) OnChange(this);
}

// The larger window has the find row and no button for a further window; the frame in the panel
// has it the other way round.
void TMethodFrameList::SetWindowMode(bool on) {
  windowMode_ = on;
  btnWindow->setVisible(!on);
  mniFind->setVisible(on);
}

void TMethodFrameList::RefreshState() {
  const bool pairs = MethodFrameHost().PairRenaming && MethodFrameHost().PairRenaming();
  // The text decides whether the label shows: without pair renaming it is empty and the label is
  // hidden.
  pnlMsg->setText(pairs ? Tr("It is recommended to turn off pair renaming when using this method.") : QString());
  pnlMsg->setVisible(!pnlMsg->text().isEmpty());
}

void TMethodFrameList::UpdateThemeImages() {
  TMethodFrame::UpdateThemeImages();
  TAppGuiHelper::ApplyCodeEditorColors(NewNames);
}

namespace {

// The names a list file gives, one a line: what a line holds after its last "/".
std::string ReadListFileNames(const std::string& file) {
  std::string text = platform::ReadWholeFile(file, kMaxListFileBytes);
  TextSplitHook(file);
  // The UTF-8 byte order mark is three bytes long. Left in place it would become part of the first
  // name.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::string joined;
  joined.reserve(text.size());
  // A flag and not a test for an empty result, because the first name may itself be empty: an
  // empty line followed by "b" must give "\nb", not "b".
  bool first = true;
  for (const std::string& line : ListTextToLines(text)) {
    if (!first) joined += '\n';
    first = false;
    joined += ListFileLineName(line);
  }
  return joined;
}

// What reading a list file gave: its names, or why it could not be read.
struct TListRead {
  // Stays empty when Failure is set, since a throw leaves the assignment undone.
  std::string Names;
  std::exception_ptr Failure;
};

}  // namespace

// The file is read and taken apart on a thread of its own: a disk that holds the read, or a list
// of millions of lines, leaves the window turning with its gate open, and what the read held is
// given back there. The names come once it has ended. A second load before then, or the method
// leaving the frame, drops the answer.
void TMethodFrameList::btnLoadClick() {
  if (!method_) return;
  const auto& choose = MethodFrameHost().ChooseOpenFile;
  const std::string file = choose ? choose(this, TLang::Translate("Load list"), GetListFilter()) : std::string();
  if (file.empty()) return;
  if (!loadRead_) loadRead_ = new TPathLookUp(this);
  auto read = std::make_shared<TListRead>();
  // Kept for comparison and not followed: the method may be gone by the time the names arrive. If
  // the frame holds another one by then, the names are dropped.
  const TBatchMethod* method = method_;
  loadRead_->RunOrHere(
      [read, file] {
        // An exception cannot cross from one thread to another by itself. It is caught here,
        // carried in Failure and thrown again in the answer, where RunShowingErrors takes it.
        try {
          read->Names = ReadListFileNames(file);
        } catch (...) {
          read->Failure = std::current_exception();
        }
      },
      [this, read, method] {
        if (method_ != method) return;
        RunShowingErrors(this, [&] {
          if (read->Failure) std::rethrow_exception(read->Failure);
          {
            // The inner block ends before WriteList is called, because WriteList returns at once
            // while loading_ is set. So the method gets one write for the whole list, not one for
            // each step of the setting.
            TFlagScope guard(loading_);
            SetEditorBytes(NewNames, read->Names);
          }
          // Gives the memory back now; the shared block itself may live a little longer with the
          // two functions that hold it.
          std::string().swap(read->Names);
          WriteList();
        });
      });
}

// False before the first load as well, when no look-up has been made yet.
bool TMethodFrameList::LoadingList() const { return loadRead_ && loadRead_->Running(); }

void TMethodFrameList::DetachMethod() {
  // A list still being read has no method to go to.
  if (loadRead_) loadRead_->Cancel();
  TMethodFrame::DetachMethod();
}

// Whether the file is there is asked off the window's thread, and the list is saved (after the
// question, if it is) once the disk has answered: the window stays free meanwhile. The lines saved
// are those of the click; a second click before the answer asks again, and only its answer counts.
// The write itself is made aside too, after any save asked for before it; it is made even when the
// frame goes meanwhile, and a failure is shown once the disk has answered.
void TMethodFrameList::btnSaveClick() {
  const auto& choose = MethodFrameHost().ChooseSaveFile;
  const std::string file = choose ? choose(this, TLang::Translate("Save list"), GetListFilter()) : std::string();
  if (file.empty()) return;
  std::string bytes;
  // The lines are joined anew, each with one "\n" behind it, the last one too: the names a and b
  // are saved as "a\nb\n". They come from the editor and not from the method.
  for (const std::string& line : ListTextToLines(EditorBytes(NewNames))) bytes += line + "\n";
  // Made at the first save and kept, so that a later click meets the look-up of the earlier one.
  if (!saveLookUp_) saveLookUp_ = new TPathLookUp(this);
  saveLookUp_->Start({file}, [this, file, bytes](const std::vector<TPathLookUp::TKind>& kinds) {
    RunShowingErrors(this, [&] {
      // Only an existing file brings the question. For any other answer the write is tried
      // directly, and a path that cannot be written shows up as its failure.
      if (kinds[0] == TPathLookUp::kFile) {
        const std::string question = ReplaceAll(
            TLang::Translate("Overwrite file?\n\nYou are about to overwrite the file \"%s\". Do you want to continue?"),
            "%s", file);
        if (!AskYesNo(this, question)) return;
      }
      // The write's answer is bound to the application object, so it comes even after this frame
      // is gone. The guarded pointer is null by then, and the error is shown with no parent
      // instead of a dead one.
      const QPointer<QWidget> frame(this);
      WriteInOrder([file, bytes] { platform::WriteFileAtomic(file, bytes); }, QCoreApplication::instance(),
                   [frame](std::exception_ptr failure) {
                     if (!failure) return;
                     RunShowingErrors(frame, [&] { std::rethrow_exception(failure); });
                   });
    });
  });
}

void TMethodFrameList::btnPopulateClick() {
  if (!method_) return;
  const std::string current = EditorBytes(NewNames);
  // Bytes up to the space count as blank, which takes in tabs and line breaks. The parameter is
  // unsigned so that the bytes of non-ASCII letters, all 0x80 or more, count as text; as negative
  // numbers they would pass for blank.
  const bool blank = std::all_of(current.begin(), current.end(), [](unsigned char c) { return c <= ' '; });
  if (!blank &&
      !AskYesNo(this, TLang::Translate("Populate the text box with the original names of the items in the list?")))
    return;
  // With no list to ask, the names stay empty and the steps below clear the editor and the
  // method's list alike.
  TBatchList* items = MethodFrameHost().CurrentList ? MethodFrameHost().CurrentList() : nullptr;
  const auto applyTo = static_cast<uint8_t>(std::max(0, cbApplyTo->currentIndex()));
  // The names go into the method as they are made; the editor shows the same lines.
  TStringList names;
  std::string text;
  if (items) {
    names.reserve(static_cast<size_t>(items->Count()));
    // 16 bytes a name is a first estimate that saves regrowing; longer names simply make the text
    // grow.
    text.reserve(static_cast<size_t>(items->Count()) * 16);
    for (int32_t i = 0; i < items->Count(); ++i) {
      const std::string_view name = PopulateNameView(*items->GetItem(i), applyTo);
      if (i > 0) text += '\n';
      text += name;
      names.emplace_back(name);
    }
  }
  {
    // Keeps the editor's change reports from parsing the text back into the method, which gets the
    // finished names below.
    TFlagScope guard(loading_);
    SetEditorBytes(NewNames, text);
  }
  TBatchMethodList& list = *ListMethod();
  list.ApplyTo = applyTo;
  // A name with a line break of its own would read back as two lines: the editor's lines rule.
  if (std::any_of(names.begin(), names.end(),
                  [](const std::string& name) { return name.find_first_of("\r\n") != std::string::npos; }))
    names = ListTextToLines(text);
  list.NewNames = std::move(names);
  if (OnChange) OnChange(this);
}

void TMethodFrameList::btnWindowClick() {
  if (method_) EditInWindow<TMethodFrameList, TBatchMethodList>(*this, *method_);
}

void TMethodFrameList::mniFindClick() {
  if (!windowMode_) return;
  // Each call turns the row on or off. isHidden tells the panel's own state, while isVisible would
  // also be false when a parent is not on screen.
  pnlFind->setVisible(pnlFind->isHidden());
  if (!pnlFind->isHidden()) edtFind->setFocus();
}

void TMethodFrameList::btnFindNextClick() {
  const QString text = edtFind->text();
  if (text.isEmpty()) return;
  // Plain text, case ignored, not limited to whole words, forward from the caret and without
  // wrapping at the end. A hit is selected with the caret behind it, so the next call goes on from
  // there.
  NewNames->findFirst(text, false, false, false, false, true);
}

// Escape closes the find row and Enter searches on. True ends the key here, so that neither the
// edit nor the window around it acts on it as well; all other events go to the base class.
bool TMethodFrameList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtFind && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      pnlFind->hide();
      NewNames->setFocus();
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      RunShowingErrors(this, [this] { btnFindNextClick(); });
      return true;
    }
  }
  return TMethodFrame::eventFilter(watched, event);
}

// ---- The grid ----

bool TValueGrid::CommitEditor() {
  // Writes an open cell editor back into its cell and closes it; false when there was none. The
  // editor is a line edit directly under the viewport. One that was closed a moment ago may still
  // be there, hidden, until Qt deletes it, so hidden ones are passed over. NoHint keeps Qt from
  // opening a neighbouring cell next.
  if (state() != QAbstractItemView::EditingState) return false;
  for (QWidget* child : viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!qobject_cast<QLineEdit*>(child) || child->isHidden()) continue;
    commitData(child);
    closeEditor(child, QAbstractItemDelegate::NoHint);
    return true;
  }
  return false;
}

void TValueGrid::keyPressEvent(QKeyEvent* event) {
  // Down on the last row adds a row, provided that the last one holds some text; this way repeated
  // presses do not pile up empty rows.
  if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier && rowCount() > 0 &&
      currentRow() == rowCount() - 1 && OnAppendRow) {
    const int row = currentRow();
    bool filled = false;
    for (int column = 0; column < columnCount(); ++column)
      if (QTableWidgetItem* cell = item(row, column); cell && !cell->text().isEmpty()) filled = true;
    if (filled) OnAppendRow();
  }
  // Passed on after the append, so that the same key press moves the current cell into the new
  // row.
  QTableWidget::keyPressEvent(event);
}

// ---- List Replace ----

TMethodFrameListReplace::TMethodFrameListReplace(QWidget* parent) : TMethodFrameOf(parent) {
  SetHelpKeyword(HelpKeyword());
  auto* buttons = new QWidget(this);
  auto* buttonsLayout = new QHBoxLayout(buttons);
  buttonsLayout->setContentsMargins(0, 0, 0, 0);
  buttonsLayout->setSpacing(8);
  btnAdd = new QPushButton(Tr("Add"), buttons);
  btnAdd->setObjectName("btnAdd");
  btnRemove = new QPushButton(Tr("Remove"), buttons);
  btnRemove->setObjectName("btnRemove");
  pnlMoveControls = new QWidget(buttons);
  pnlMoveControls->setObjectName("pnlMoveControls");
  auto* moveLayout = new QHBoxLayout(pnlMoveControls);
  moveLayout->setContentsMargins(0, 0, 0, 0);
  moveLayout->setSpacing(1);
  struct TMove {
    const char* name;
    const char* glyph;
    const char* hint;
    void (TMethodFrameListReplace::*handler)();
  };
  // The order here is the order of the buttons from left to right.
  const TMove kMoves[] = {{"mniListTop", "\u2912", "Top", &TMethodFrameListReplace::mniListTopClick},
                          {"mniListUp", "\u2191", "Up", &TMethodFrameListReplace::mniListUpClick},
                          {"mniListDown", "\u2193", "Down", &TMethodFrameListReplace::mniListDownClick},
                          {"mniListBottom", "\u2913", "Bottom", &TMethodFrameListReplace::mniListBottomClick}};
  for (const TMove& move : kMoves) {
    auto* button = new QToolButton(pnlMoveControls);
    button->setObjectName(move.name);
    button->setText(QString::fromUtf8(move.glyph));
    button->setToolTip(Tr(move.hint));
    button->setAutoRaise(true);
    moveLayout->addWidget(button);
    connect(button, &QToolButton::clicked, this,
            [this, handler = move.handler] { RunShowingErrors(this, [&] { (this->*handler)(); }); });
  }
  pnlMoveControls->hide();
  btnWindow = MakeWindowButton(buttons);
  buttonsLayout->addWidget(btnAdd);
  buttonsLayout->addWidget(btnRemove);
  buttonsLayout->addWidget(pnlMoveControls);
  buttonsLayout->addStretch(1);
  buttonsLayout->addWidget(btnWindow);
  TMethodFrame::Grid()->addWidget(buttons, 0, 0, 1, 3);

  edtReplaceValues = new TValueGrid(0, 2, this);
  edtReplaceValues->setObjectName("edtReplaceValues");
  edtReplaceValues->setHorizontalHeaderLabels({Tr("Replace"), Tr("Replace with")});
  edtReplaceValues->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  edtReplaceValues->horizontalHeader()->setStretchLastSection(true);
  edtReplaceValues->horizontalHeader()->setDefaultSectionSize(180);
  edtReplaceValues->verticalHeader()->hide();
  edtReplaceValues->verticalHeader()->setDefaultSectionSize(edtReplaceValues->fontMetrics().height() + 8);
  // A cell opens for editing as soon as it becomes current, so an editor is open much of the time.
  // That is why the handlers below call CommitEditor before they touch rows.
  edtReplaceValues->setEditTriggers(QAbstractItemView::AllEditTriggers);
  edtReplaceValues->setSelectionMode(QAbstractItemView::SingleSelection);
  edtReplaceValues->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  edtReplaceValues->setTabKeyNavigation(true);
  edtReplaceValues->setMinimumHeight(150);
  edtReplaceValues->setContextMenuPolicy(Qt::CustomContextMenu);
  edtReplaceValues->OnAppendRow = [this] {
    FinishFill();
    edtReplaceValues->insertRow(edtReplaceValues->rowCount());
  };
  TMethodFrame::Grid()->addWidget(edtReplaceValues, 1, 0, 1, 3);

  pnlFind = MakeFindPanel(this, &edtFind, &btnFindNext);
  TMethodFrame::Grid()->addWidget(pnlFind, 2, 0, 1, 3);
  edtFind->installEventFilter(this);
  chkRegularExpressions = AddCheck("chkRegularExpressions", "Use regular expressions", 3);
  chkCaseSensitive = AddCheck("chkCaseSensitive", "Case sensitive", 4);
  // The check boxes take the whole row: there is no label column in this frame.
  for (QCheckBox* box : {chkRegularExpressions, chkCaseSensitive}) {
    TMethodFrame::Grid()->removeWidget(box);
    TMethodFrame::Grid()->addWidget(box, box == chkRegularExpressions ? 3 : 4, 0, 1, 3);
  }
  cbApplyTo = AddBottomRow(5, true, true);
  TMethodFrame::Grid()->setRowStretch(6, 0);
  TMethodFrame::Grid()->setRowStretch(1, 1);
  themedButtons_.push_back(btnWindow);

  pmReplaceValues = new QMenu(this);
  pmReplaceValues->setObjectName("pmReplaceValues");
  QAction* remove = pmReplaceValues->addAction(Tr("Remove row"));
  remove->setObjectName("mniRemoveRow");
  QAction* clear = pmReplaceValues->addAction(Tr("Clear"));
  clear->setObjectName("mniClear");
  pmReplaceValues->addSeparator();
  mniAddCSV = pmReplaceValues->addAction(Tr("Add from CSV file..."));
  mniAddCSV->setObjectName("mniAddCSV");
  pmReplaceValues->addSeparator();
  mniFind = new QAction(Tr("Find"), this);
  mniFind->setObjectName("mniFind");
  mniFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  mniFind->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  mniFind->setVisible(false);
  pmReplaceValues->addAction(mniFind);
  addAction(mniFind);

  valuesTimer_ = new QTimer(this);
  valuesTimer_->setObjectName("ValuesTimer");
  valuesTimer_->setSingleShot(true);
  // Single shot and restarted by each edit, so that fast typing in a large table ends in one
  // write.
  valuesTimer_->setInterval(300);
  connect(valuesTimer_, &QTimer::timeout, this, [this] { WriteTable(); });
  fillTimer_ = new QTimer(this);
  fillTimer_->setSingleShot(true);
  // An interval of 0 fires once the waiting events are handled, so the window takes input between
  // two pieces of the fill.
  fillTimer_->setInterval(0);
  connect(fillTimer_, &QTimer::timeout, this, [this] { RunShowingErrors(this, [this] { FillPiece(); }); });

  const auto guarded = [this](void (TMethodFrameListReplace::*handler)()) {
    return [this, handler] { RunShowingErrors(this, [&] { (this->*handler)(); }); };
  };
  connect(edtReplaceValues, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    RunShowingErrors(this, [&] {
      const std::string text = item->text().toStdString();
      const std::string clean = CleanListCellText(text);
      if (clean != text) {
        // "a\tb" is set to "a b", which calls this handler again from inside; that inner call
        // updates mirror_ and starts the timer, so the outer one returns without doing either.
        item->setText(QString::fromStdString(clean));  // reports again, with the clean text
        return;
      }
      const auto row = static_cast<size_t>(item->row());
      // One changed cell changes one entry of mirror_, and the write need not read the whole
      // table. A cell that has no entry marks the copy as stale instead.
      if (mirrorValid_ && item->column() >= 0 && item->column() < 2 && row < mirror_[0].size())
        mirror_[item->column()][row] = clean;
      else
        mirrorValid_ = false;
      edtReplaceValuesStringsChange();
    });
  });
  // Rows that come, go or move make the copy of the table stale; it is read again at the write.
  connect(edtReplaceValues->model(), &QAbstractItemModel::rowsInserted, this, [this] {
    mirrorValid_ = false;
    edtReplaceValuesStringsChange();
  });
  connect(edtReplaceValues->model(), &QAbstractItemModel::rowsRemoved, this, [this] {
    mirrorValid_ = false;
    edtReplaceValuesStringsChange();
  });
  connect(edtReplaceValues, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    pmReplaceValues->popup(edtReplaceValues->viewport()->mapToGlobal(at));
  });
  // The boxes and the combo write at once. WriteTable takes the cells along, so an edit that was
  // waiting for the timer goes with them.
  connect(chkRegularExpressions, &QCheckBox::toggled, this, [this] { WriteTable(); });
  connect(chkCaseSensitive, &QCheckBox::toggled, this, [this] { WriteTable(); });
  connect(cbApplyTo, &QComboBox::currentIndexChanged, this, [this] { WriteTable(); });
  connect(btnAdd, &QPushButton::clicked, this, guarded(&TMethodFrameListReplace::btnAddClick));
  connect(btnRemove, &QPushButton::clicked, this, guarded(&TMethodFrameListReplace::mniRemoveRowClick));
  connect(remove, &QAction::triggered, this, guarded(&TMethodFrameListReplace::mniRemoveRowClick));
  connect(clear, &QAction::triggered, this, guarded(&TMethodFrameListReplace::mniClearClick));
  connect(mniAddCSV, &QAction::triggered, this, guarded(&TMethodFrameListReplace::mniAddCSVClick));
  connect(mniFind, &QAction::triggered, this, guarded(&TMethodFrameListReplace::mniFindClick));
  connect(btnFindNext, &QPushButton::clicked, this, guarded(&TMethodFrameListReplace::btnFindNextClick));
  connect(btnWindow, &QToolButton::clicked, this, guarded(&TMethodFrameListReplace::btnWindowClick));
}

TMethodFrameListReplace::~TMethodFrameListReplace() {
  // Whoever frees the method first takes the pending write-back (DetachMethod); a timer left
  // running here would write into a method that may be gone.
  valuesTimer_->stop();
}

TBatchMethodListReplace* TMethodFrameListReplace::ListReplaceMethod() const {
  return static_cast<TBatchMethodListReplace*>(method_);
}

// Throws on a method of another kind before anything is changed. A write still waiting for the
// former method is dropped, so a caller that wants it kept calls CommitPendingEdits first. The
// frame keeps the address, so the method must outlive its stay here.
void TMethodFrameListReplace::Load(TBatchMethod& method) {
  if (method.GetId() != MethodId())
    throw EArgumentException("The " + MethodId() + " editor cannot edit a " + method.GetId() + " method");
  TFlagScope guard(loading_);
  valuesTimer_->stop();
  method_ = &method;
  TAppGuiHelper::FillApplyToCombo(cbApplyTo);
  LoadGrid();
  TfrmBatchMethodCondition::UpdateConditionButton(btnCondition, method);
}

void TMethodFrameListReplace::LoadGrid() {
  TFlagScope guard(loading_);
  const TBatchMethodListReplace& method = *ListReplaceMethod();
  chkCaseSensitive->setChecked(method.CaseSensitive);
  chkRegularExpressions->setChecked(method.RegularExpressions);
  cbApplyTo->setCurrentIndex(std::clamp<int>(method.ApplyTo, 0, cbApplyTo->count() - 1));
  // A row needs both halves, so the shorter list decides: 5 search texts and 3 replacements give 3
  // rows, and the next write stores 3 of each.
  const size_t rows = std::min(method.SearchList.size(), method.ReplaceList.size());
  fillTimer_->stop();
  // mirror_ is complete at once, while the cells follow in pieces. So WriteTable can store the
  // right lists even before the grid is full.
  mirror_[0].assign(method.SearchList.begin(), method.SearchList.begin() + static_cast<std::ptrdiff_t>(rows));
  mirror_[1].assign(method.ReplaceList.begin(), method.ReplaceList.begin() + static_cast<std::ptrdiff_t>(rows));
  for (TStringList& column : mirror_)
    for (std::string& cell : column) cell = CleanListCellText(std::move(cell));
  // A second copy feeds the fill and is given back when it ends; mirror_ stays and follows the
  // edits.
  fill_[0] = mirror_[0];
  fill_[1] = mirror_[1];
  filled_ = 0;
  edtReplaceValues->setUpdatesEnabled(false);
  // Going through 0 rows drops all old cells. FillPiece passes over a cell that already has an
  // item, so old ones left here would keep showing their former texts.
  edtReplaceValues->setRowCount(0);
  // All rows exist from the start, still without items, so the scroll bar has its full length
  // while the texts come in.
  edtReplaceValues->setRowCount(static_cast<int>(rows));
  edtReplaceValues->setUpdatesEnabled(true);
  // Set after the row counts, because changing them runs the row handlers, which mark the copy as
  // stale.
  mirrorValid_ = true;
  // The first piece comes before the grid is next drawn; fillTimer_ brings the rest.
  FillPiece();
}

namespace {

platform::TTestHook<>& FillRowHook() {
  static platform::TTestHook<> hook;
  return hook;
}

}  // namespace

// The hook runs after each row that FillPiece fills; the rows FinishFill fills do not call it.
void TMethodFrameListReplace::SetFillRowHookForTesting(std::function<void()> hook) { FillRowHook().Set(std::move(hook)); }

// Fills rows from filled_ on for about 40 ms, then lets the event loop run and goes on by timer.
// Between the pieces fillTimer_ is active, which is how FinishFill knows that rows are still open.
// The limit takes the smaller of the two counts, so no row beyond the table is set.
void TMethodFrameListReplace::FillPiece() {
  constexpr qint64 kPieceMs = 40;
  const size_t rows = std::min(fill_[0].size(), static_cast<size_t>(edtReplaceValues->rowCount()));
  TFlagScope guard(loading_);
  // The cells' own change reports would only write back the texts they were given.
  const QSignalBlocker blocker(edtReplaceValues);
  QElapsedTimer clock;
  clock.start();
  while (filled_ < rows) {
    const int row = static_cast<int>(filled_);
    for (int column = 0; column < 2; ++column)
      // A cell typed into before its turn keeps what was typed.
      if (!edtReplaceValues->item(row, column))
        edtReplaceValues->setItem(row, column, new QTableWidgetItem(QString::fromStdString(fill_[column][filled_])));
    FillRowHook()();
    ++filled_;
    // The clock is asked once every 64 rows, so a piece can run somewhat over its time. If 64 rows
    // take 5 ms, the first piece ends after 512 rows, since 8 x 5 = 40.
    if (filled_ % 64 == 0 && clock.elapsed() >= kPieceMs) break;
  }
  if (filled_ < rows) {
    fillTimer_->start();
    return;
  }
  // Swapping with an empty list frees the memory; clear would empty the list and might keep its
  // storage.
  for (TStringList& column : fill_) TStringList().swap(column);
  filled_ = 0;
}

// Fills all remaining rows in one go, without returning to the event loop. fill_ is matched to the
// table by row number, so this must come before rows are inserted, removed or moved. With 500 rows
// filled, removing row 0 first would leave row 499 blank and put the later texts one row too low.
void TMethodFrameListReplace::FinishFill() {
  if (!fillTimer_->isActive()) return;
  fillTimer_->stop();
  const size_t rows = std::min(fill_[0].size(), static_cast<size_t>(edtReplaceValues->rowCount()));
  TFlagScope guard(loading_);
  const QSignalBlocker blocker(edtReplaceValues);
  for (; filled_ < rows; ++filled_)
    for (int column = 0; column < 2; ++column)
      if (!edtReplaceValues->item(static_cast<int>(filled_), column))
        edtReplaceValues->setItem(static_cast<int>(filled_), column,
                                  new QTableWidgetItem(QString::fromStdString(fill_[column][filled_])));
  for (TStringList& column : fill_) TStringList().swap(column);
  filled_ = 0;
}

// Starts the wait anew: edits at 0, 200 and 400 ms give one write at 700 ms. Changes made by
// LoadGrid do not start it.
void TMethodFrameListReplace::edtReplaceValuesStringsChange() {
  if (loading_) return;
  valuesTimer_->stop();
  valuesTimer_->start();
}

bool TMethodFrameListReplace::WriteBackPending() const { return valuesTimer_->isActive(); }

// Stores grid, boxes and combo in the method. The timer is stopped first because this write covers
// what it was waiting for. As in the other frame, OnChange follows only a write that went through.
void TMethodFrameListReplace::WriteTable() {
  valuesTimer_->stop();
  if (loading_ || !method_) return;
  const bool written = RunShowingErrors(this, [&] {
    TBatchMethodListReplace& method = *ListReplaceMethod();
    const auto rows = static_cast<size_t>(edtReplaceValues->rowCount());
    if (!mirrorValid_ || mirror_[0].size() != rows || mirror_[1].size() != rows) {
      // Cells not filled yet have no item and would be read as empty texts, so the fill must end
      // before the table is read.
      FinishFill();
      for (int column = 0; column < 2; ++column) {
        // Each cell starts as an empty text, so a row just added, whose cells have no items, is
        // stored as an empty pair. Both columns get the same length.
        mirror_[column].assign(rows, std::string());
        for (size_t row = 0; row < rows; ++row)
          if (QTableWidgetItem* item = edtReplaceValues->item(static_cast<int>(row), column))
            mirror_[column][row] = CleanListCellText(item->text().toStdString());
      }
      mirrorValid_ = true;
    }
    method.SearchList = mirror_[0];
    method.ReplaceList = mirror_[1];
    method.CaseSensitive = chkCaseSensitive->isChecked();
    method.RegularExpressions = chkRegularExpressions->isChecked();
    method.ApplyTo = static_cast<uint8_t>(std::max(0, cbApplyTo->currentIndex()));
  });
  if (written && OnChange) OnChange(this);
}

void TMethodFrameListReplace::CommitPendingEdits() {
  // The order matters: closing the editor changes the cell, and that change starts the timer the
  // next line asks about. Asked first, the timer could be idle and the text just typed would stay
  // unwritten.
  edtReplaceValues->CommitEditor();
  if (valuesTimer_->isActive()) WriteTable();
}

void TMethodFrameListReplace::SetWindowMode(bool on) {
  windowMode_ = on;
  btnWindow->setVisible(!on);
  mniFind->setVisible(on);
  // Rows can be moved by these buttons in the larger window; the frame in the panel does not show
  // them.
  pnlMoveControls->setVisible(on);
}

void TMethodFrameListReplace::UpdateThemeImages() { TMethodFrame::UpdateThemeImages(); }

void TMethodFrameListReplace::btnAddClick() {
  FinishFill();
  edtReplaceValues->insertRow(edtReplaceValues->rowCount());
  // The grid scrolls by rows, so the value is the number of the top row: with 12 rows it is set to
  // 7. Qt keeps it within the bar's range, and the new last row comes into view.
  edtReplaceValues->verticalScrollBar()->setValue(std::max(0, edtReplaceValues->rowCount() - 5));
}

void TMethodFrameListReplace::mniRemoveRowClick() {
  FinishFill();
  const int row = edtReplaceValues->currentRow();
  // There is no current row, -1, when no cell has been chosen or the table is empty.
  if (row < 0 || row >= edtReplaceValues->rowCount()) return;
  // The editor is closed before its row goes, so that none is left open on a cell that no longer
  // exists. The removal itself starts the write-back.
  edtReplaceValues->CommitEditor();
  edtReplaceValues->removeRow(row);
}

void TMethodFrameListReplace::mniClearClick() {
  FinishFill();
  if (!AskYesNo(this, TLang::Translate("Remove all rows?"))) return;
  edtReplaceValues->CommitEditor();
  edtReplaceValues->setRowCount(0);
}

// Pairs from a CSV file: the first column is the search text, the second its replacement. An empty
// last row is filled first; further pairs are appended. The grid's change starts the write-back.
void TMethodFrameListReplace::mniAddCSVClick() {
  FinishFill();
  const auto rows = TfrmCSVImportData::ExecuteForRows(this);
  if (!rows) return;
  // The dialog may have been opened with a cell still in editing. Its text must be in the table
  // before the last row is tested for being empty.
  edtReplaceValues->CommitEditor();
  const auto cellText = [this](int row, int column) {
    const QTableWidgetItem* item = edtReplaceValues->item(row, column);
    return item ? item->text() : QString();
  };
  for (const std::vector<std::string>& row : *rows) {
    const int count = edtReplaceValues->rowCount();
    // Tested anew for each pair, so an empty pair in the file leaves no gap in the middle. Into an
    // empty grid, the pairs (a, b), (empty, empty) and (c, d) give two rows, as the third fills
    // the row the second left empty.
    if (count == 0 || !cellText(count - 1, 0).isEmpty() || !cellText(count - 1, 1).isEmpty())
      edtReplaceValues->insertRow(count);
    const int last = edtReplaceValues->rowCount() - 1;
    for (int column = 0; column < 2; ++column) {
      // A line with one column gives an empty replacement; columns after the second are not used.
      const std::string text = static_cast<size_t>(column) < row.size() ? row[column] : std::string();
      edtReplaceValues->setItem(last, column, new QTableWidgetItem(QString::fromStdString(CleanListCellText(text))));
    }
  }
}

// Moves the current row so that it ends at row target. Targets outside the table are expected, as
// Up on the first row asks for -1 and Down on the last for the row count; such a call, or one with
// no current row, changes nothing.
void TMethodFrameListReplace::MoveRowTo(int target) {
  FinishFill();
  const int current = edtReplaceValues->currentRow();
  if (current < 0 || target < 0 || target == current || target >= edtReplaceValues->rowCount()) return;
  edtReplaceValues->CommitEditor();
  const int column = std::max(0, edtReplaceValues->currentColumn());
  // Taking the items out makes them the caller's, so removeRow does not delete them; setItem gives
  // them back to the table.
  QTableWidgetItem* search = edtReplaceValues->takeItem(current, 0);
  QTableWidgetItem* replace = edtReplaceValues->takeItem(current, 1);
  edtReplaceValues->removeRow(current);
  // target counts rows after the removal, so it needs no correction when moving down. With rows A
  // B C D, moving A to 2 leaves B C D and then gives B C A D.
  edtReplaceValues->insertRow(target);
  edtReplaceValues->setItem(target, 0, search ? search : new QTableWidgetItem);
  edtReplaceValues->setItem(target, 1, replace ? replace : new QTableWidgetItem);
  // The moved row stays current, in the same column, so that pressing the button again moves the
  // same pair on.
  edtReplaceValues->setCurrentCell(target, column);
}

void TMethodFrameListReplace::mniListTopClick() { MoveRowTo(0); }
void TMethodFrameListReplace::mniListUpClick() { MoveRowTo(edtReplaceValues->currentRow() - 1); }
void TMethodFrameListReplace::mniListDownClick() {
  if (edtReplaceValues->currentRow() >= 0) MoveRowTo(edtReplaceValues->currentRow() + 1);
}
void TMethodFrameListReplace::mniListBottomClick() { MoveRowTo(edtReplaceValues->rowCount() - 1); }

void TMethodFrameListReplace::mniFindClick() {
  if (!windowMode_) return;
  pnlFind->setVisible(pnlFind->isHidden());
  if (!pnlFind->isHidden()) edtFind->setFocus();
}

void TMethodFrameListReplace::btnFindNextClick() {
  const QString text = edtFind->text();
  if (text.isEmpty()) return;
  // Cells not filled yet have no item, and the search would pass over them.
  FinishFill();
  int row = edtReplaceValues->currentRow();
  int column = edtReplaceValues->currentColumn();
  // The search starts at the cell after the current one: column 0, then 1, then the next row.
  if (row < 0 || column < 0) {
    row = 0;
    column = 0;
  } else if (column == 0) {
    column = 1;
  } else {
    ++row;
    column = 0;
  }
  // The column goes back to 0 after the first row, since only that row may start in its middle.
  // The search does not wrap: with no hit up to the last row the current cell stays where it is.
  for (; row < edtReplaceValues->rowCount(); ++row, column = 0) {
    for (; column < 2; ++column) {
      QTableWidgetItem* item = edtReplaceValues->item(row, column);
      // Case is ignored here whatever chkCaseSensitive says; that box belongs to the method, not
      // to this search.
      if (item && item->text().contains(text, Qt::CaseInsensitive)) {
        // The hit becomes the current cell, which is where the next search starts from.
        edtReplaceValues->setCurrentCell(row, column);
        edtReplaceValues->setFocus();
        return;
      }
    }
  }
}

void TMethodFrameListReplace::btnWindowClick() {
  if (method_) EditInWindow<TMethodFrameListReplace, TBatchMethodListReplace>(*this, *method_);
}

// Works as in the list frame, except that Escape gives the focus back to the grid.
bool TMethodFrameListReplace::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtFind && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      pnlFind->hide();
      edtReplaceValues->setFocus();
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      RunShowingErrors(this, [this] { btnFindNextClick(); });
      return true;
    }
  }
  return TMethodFrame::eventFilter(watched, event);
}

}  // namespace zelv
