/*
 * Builds a modal dialog that edits the text of one line edit, either as a number or as a pattern
 * made of tags, with an optional regular-expression switch. ShowModal runs the dialog, and its
 * first show copies the target's text into the matching input. Pattern changes from typing, the
 * tag catalogue, the saved list or the tag configuration all end in edtPattern_, whose textChanged
 * signal starts a delayed check. Releasing a key or mouse button there looks up the tag around the
 * caret and loads it into the configuration frame, which writes its edits back over that stored
 * range. Nothing reaches the target, its check box or Config.Patterns until accept().
 */
#include "ui/tags/insert_tag_window.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "core/config.h"
#include "core/lang.h"
#include "core/regex.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "tags/prepared_tags.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/tags/insert_tag_frame.h"
#include "ui/tags/tag_config_frame.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

constexpr int kValidationDelayMs = 250;
constexpr int kMinNumber = 1;
constexpr int kMaxNumber = 999;
constexpr int32_t kInvalidTagStatus = 116;

// Shared by all instances; while it is set, ShowModal wraps it in the callback given to
// ExecDialog.
TInsertTagWnd::TExecHook gExecHook;

// A text of digits as a number kept within 1..999 (long texts are simply past the top).
int ClampedNumber(const std::string& digits) {
  // Leading zeros are skipped before the length test, so "007" gives 7 and not a number past the
  // top. An empty text or "000" finds no other digit and gives 1. More than three digits left, as
  // in "1000", gives 999 without calling std::stoi, which would throw on a text too long for an
  // int.
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return kMinNumber;
  if (digits.size() - first > 3) return kMaxNumber;
  return std::clamp(std::stoi(digits.substr(first)), kMinNumber, kMaxNumber);
}

// Caret positions of a line edit count UTF-16 units; the tag positions count characters.
int32_t CharsBefore(const QString& text, int utf16Position) {
  // An emoji outside the basic plane takes two UTF-16 units but is one character, so with such an
  // emoji in front, caret position 2 gives 1.
  return static_cast<int32_t>(text.left(utf16Position).toUcs4().size());
}

// The reverse of CharsBefore: it copies the first chars characters and measures them in UTF-16
// units, so one leading emoji gives caret position 2.
int Utf16Position(const std::string& text, int32_t chars) {
  return static_cast<int>(QString::fromStdString(Utf8Copy(text, 1, chars)).size());
}

// The saved-pattern list: an entry dropped on another entry moves to that place; a drop on
// empty space or on itself does nothing. The move is done here and the drop refused, so that
// the view never removes the dragged entry itself.
class TSavedPatternList : public QListWidget {
public:
  using QListWidget::QListWidget;
  // Gets two different, existing rows, both counted before the move. While it is unset a drop
  // changes nothing.
  std::function<void(int from, int to)> OnMove;
  // The keyboard's click and double click on the current entry: Space takes it, Enter (or the
  // keypad's) takes it and closes the window.
  std::function<void(QListWidgetItem* item, bool close)> OnTake;

protected:
  // Takes the activation keys itself and accepts the event, so that Enter does not travel on to
  // the dialog and press its default button as well. With no current entry, or no OnTake, the keys
  // go the list's usual way.
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    QListWidgetItem* item = currentItem();
    if (item && OnTake && IsActKey(event)) {
      if (key == Qt::Key_Space) QListWidget::keyPressEvent(event);  // selects the entry as a click does
      event->accept();
      // A held key is swallowed but takes the entry only once, on the first press.
      if (!event->isAutoRepeat()) OnTake(item, key != Qt::Key_Space);
      return;
    }
    QListWidget::keyPressEvent(event);
  }
  void dropEvent(QDropEvent* event) override {
    // Qt does not support exceptions leaving an event handler, so they end here in a message box.
    // The drop is still refused afterwards.
    try {
      const int from = currentRow();
      // A drag from another widget has no target here and so falls through as a drop on empty
      // space.
      const QListWidgetItem* target = event->source() == this ? itemAt(event->position().toPoint()) : nullptr;
      const int to = target ? row(target) : -1;
      if (from >= 0 && to >= 0 && to != from && OnMove) OnMove(from, to);
    } catch (const std::exception& e) {
      ShowErrorBox(this, e.what());
    }
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
  }
};

}  // namespace

// Finds the tag that encloses the caret and returns it with its brackets. The caret counts the
// characters before it, while start is 1-based and length includes both brackets. In "a<num>b"
// caret 3 gives start 2, length 5 and "<num>". Caret 1, before the "<", and caret 6, after the
// ">", are outside and give an empty text with start and length 0.
std::string TagAtCaret(const std::string& text, int32_t caret, int32_t& start, int32_t& length) {
  start = 0;
  length = 0;
  std::u32string chars;
  // Decoding to whole characters first lets the scans below index by character; NextCodePoint
  // moves pos forward.
  for (size_t pos = 0; pos < text.size();) chars += NextCodePoint(text, pos);
  const int32_t size = static_cast<int32_t>(chars.size());
  caret = std::clamp(caret, 0, size);
  int32_t open = -1;
  for (int32_t i = caret - 1; i >= 0; --i) {
    // Meeting a ">" first on the way left means that the nearest tag has already ended before the
    // caret.
    if (chars[i] == U'>') return "";
    if (chars[i] == U'<') {
      open = i;
      break;
    }
  }
  if (open < 0) return "";
  // The search starts at the caret itself, so a caret right before the ">" still counts as inside
  // the tag.
  const size_t close = chars.find(U'>', static_cast<size_t>(caret));
  if (close == std::u32string::npos) return "";
  // open is a 0-based index and start a 1-based position, hence the added 1. For "a<num>b" open is
  // 1 and close is 5, so the length is 5 - 1 + 1 = 5.
  start = open + 1;
  length = static_cast<int32_t>(close) - open + 1;
  return Utf8Copy(text, start, length);
}

// Only builds and connects the widgets. TargetEdit and the option fields are assigned after
// construction, so whatever depends on them waits for FormShow.
TInsertTagWnd::TInsertTagWnd(QWidget* owner) : QDialog(owner) {
  setObjectName("InsertTagWnd");
  setWindowTitle(Tr("Text field value"));
  setProperty("helpKeyword", "tags");

  rbNumericValue_ = new QRadioButton(Tr("Numeric value"), this);
  rbNumericValue_->setObjectName("rbNumericValue");
  pnlNumericValue_ = new QWidget(this);
  pnlNumericValue_->setObjectName("pnlNumericValue");
  edtNumericValue_ = new QSpinBox(pnlNumericValue_);
  edtNumericValue_->setObjectName("edtNumericValue");
  edtNumericValue_->setRange(kMinNumber, kMaxNumber);
  edtNumericValue_->setValue(kMinNumber);
  auto* numericLayout = new QHBoxLayout(pnlNumericValue_);
  numericLayout->setContentsMargins(20, 0, 0, 0);
  numericLayout->addWidget(edtNumericValue_);
  numericLayout->addStretch(1);

  rbPattern_ = new QRadioButton(Tr("Pattern"), this);
  rbPattern_->setObjectName("rbPattern");
  pnlPattern_ = new QWidget(this);
  pnlPattern_->setObjectName("pnlPattern");
  edtPattern_ = new QLineEdit(pnlPattern_);
  edtPattern_->setObjectName("edtPattern");
  edtPattern_->installEventFilter(this);

  pcPatterns_ = new QTabWidget(pnlPattern_);
  pcPatterns_->setObjectName("pcPatterns");
  auto* tsTags = new QWidget;
  pnlTags_ = new QWidget(tsTags);
  pnlTags_->setObjectName("pnlTags");
  tags_ = new TInsertTag(pnlTags_);
  // Catalogue clicks insert into the pattern edit and not into the caller's edit, so Cancel can
  // still drop them.
  tags_->TargetEdit = edtPattern_;
  auto* tagsLayout = new QVBoxLayout(pnlTags_);
  tagsLayout->setContentsMargins(0, 0, 0, 0);
  tagsLayout->addWidget(tags_);
  lblTagConfig_ = new QLabel(Tr("Tag configuration:"), tsTags);
  lblTagConfig_->setObjectName("lblTagConfig");
  pnlTagConfig_ = new QWidget(tsTags);
  pnlTagConfig_->setObjectName("pnlTagConfig");
  tagConfig_ = new TTagConfigFrame(pnlTagConfig_);
  tagConfig_->OnChange = [this] { TagConfigGridChanged(); };
  auto* configLayout = new QVBoxLayout(pnlTagConfig_);
  configLayout->setContentsMargins(0, 0, 0, 0);
  configLayout->addWidget(tagConfig_);
  auto* tsTagsLayout = new QVBoxLayout(tsTags);
  tsTagsLayout->addWidget(pnlTags_, 1);
  tsTagsLayout->addWidget(lblTagConfig_);
  tsTagsLayout->addWidget(pnlTagConfig_);
  // The configuration rows stay hidden until the caret is found inside a tag.
  ShowTagConfig(false);
  pcPatterns_->addTab(tsTags, Tr("Tag builder"));

  auto* tsSaved = new QWidget;
  auto* savedList = new TSavedPatternList(tsSaved);
  lstPatterns_ = savedList;
  lstPatterns_->setObjectName("lstPatterns");
  lstPatterns_->setSelectionMode(QAbstractItemView::SingleSelection);
  lstPatterns_->setDragDropMode(QAbstractItemView::InternalMove);
  lstPatterns_->setContextMenuPolicy(Qt::CustomContextMenu);
  savedList->OnMove = [this](int from, int to) { MoveSavedPattern(from, to); };
  // The keyboard path does the same as the click and double-click handlers below: the entry
  // replaces the whole pattern, and closing goes through accept(), which then reads it from
  // edtPattern_.
  savedList->OnTake = [this](QListWidgetItem* item, bool close) {
    edtPattern_->setText(item->text());
    if (close) accept();
  };
  auto* pmSavedPatterns = new QMenu(lstPatterns_);
  pmSavedPatterns->setObjectName("pmSavedPatterns");
  QAction* remove = pmSavedPatterns->addAction(Tr("Remove"));
  remove->setObjectName("mniSavedPatternsRemove");
  connect(remove, &QAction::triggered, this, [this] { RemoveSavedPattern(); });
  connect(lstPatterns_, &QWidget::customContextMenuRequested, this, [this, pmSavedPatterns](const QPoint& pos) {
    pmSavedPatterns->popup(lstPatterns_->viewport()->mapToGlobal(pos));
  });
  connect(lstPatterns_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { edtPattern_->setText(item->text()); });
  connect(lstPatterns_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    edtPattern_->setText(item->text());
    accept();
  });
  btnAdd_ = new QPushButton(Tr("Add"), tsSaved);
  btnAdd_->setObjectName("btnAdd");
  connect(btnAdd_, &QPushButton::clicked, this, [this] { AddSavedPattern(); });
  auto* savedLayout = new QVBoxLayout(tsSaved);
  savedLayout->addWidget(lstPatterns_, 1);
  savedLayout->addWidget(btnAdd_, 0, Qt::AlignLeft);
  pcPatterns_->addTab(tsSaved, Tr("Saved patterns"));

  auto* patternLayout = new QVBoxLayout(pnlPattern_);
  patternLayout->setContentsMargins(20, 0, 0, 0);
  patternLayout->addWidget(edtPattern_);
  patternLayout->addWidget(pcPatterns_, 1);

  pnlRegex_ = new QWidget(this);
  pnlRegex_->setObjectName("pnlRegex");
  chkUseRegularExpressions_ = new QCheckBox(Tr("Use regular expressions"), pnlRegex_);
  chkUseRegularExpressions_->setObjectName("chkUseRegularExpressions");
  // A link of the program's kind: Tab reaches it, and Enter and Space follow it as a click does.
  lblRegexHelp_ = CreateLinkLabel(Tr("Help with regular expressions"), "lblRegexHelp", pnlRegex_);
  // In dark mode links are drawn in the normal text colour instead of the palette's link colour.
  if (TAppGuiHelper::IsDarkMode()) {
    QPalette palette = lblRegexHelp_->palette();
    palette.setColor(QPalette::Link, palette.color(QPalette::WindowText));
    lblRegexHelp_->setPalette(palette);
  }
  connect(lblRegexHelp_, &QLabel::linkActivated, this, [this] {
    try {
      TAppGuiHelper::OpenUserGuide("regular_expresions", "");
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
  });
  // Switching the option changes what counts as an error, so the pattern is checked again even
  // though its text stayed the same.
  connect(chkUseRegularExpressions_, &QCheckBox::toggled, this, [this](bool checked) {
    lblRegexHelp_->setVisible(checked);
    RestartValidation();
  });
  auto* regexLayout = new QHBoxLayout(pnlRegex_);
  regexLayout->setContentsMargins(0, 0, 0, 0);
  regexLayout->addWidget(chkUseRegularExpressions_);
  regexLayout->addWidget(lblRegexHelp_);
  regexLayout->addStretch(1);

  lblStatus_ = new QLabel(this);
  lblStatus_->setObjectName("lblStatus");
  QPalette statusPalette = lblStatus_->palette();
  statusPalette.setColor(QPalette::WindowText, ThemeColorError);
  lblStatus_->setPalette(statusPalette);

  auto* pnlButtons = new QWidget(this);
  pnlButtons->setObjectName("pnlButtons");
  btnOK_ = new QPushButton(Tr("OK"), pnlButtons);
  btnOK_->setObjectName("btnOK");
  btnOK_->setDefault(true);
  btnCancel_ = new QPushButton(Tr("Cancel"), pnlButtons);
  btnCancel_->setObjectName("btnCancel");
  auto* buttonsLayout = new QHBoxLayout(pnlButtons);
  buttonsLayout->setContentsMargins(0, 0, 0, 0);
  buttonsLayout->addStretch(1);
  buttonsLayout->addWidget(btnOK_);
  buttonsLayout->addWidget(btnCancel_);
  connect(btnOK_, &QPushButton::clicked, this, &TInsertTagWnd::accept);
  connect(btnCancel_, &QPushButton::clicked, this, &TInsertTagWnd::reject);

  // The form is not sizeable: hidden rows (the number, the regex box) take their room with them.
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(rbNumericValue_);
  layout->addWidget(pnlNumericValue_);
  layout->addWidget(rbPattern_);
  layout->addWidget(pnlPattern_, 1);
  layout->addWidget(pnlRegex_);
  layout->addWidget(lblStatus_);
  layout->addWidget(pnlButtons);
  pcPatterns_->setMinimumSize(TAppGuiHelper::ScaleToMainMonitor(520), TAppGuiHelper::ScaleToMainMonitor(360));

  validationTimer_ = new QTimer(this);
  validationTimer_->setObjectName("ValidationTimer");
  validationTimer_->setSingleShot(true);
  validationTimer_->setInterval(kValidationDelayMs);
  connect(validationTimer_, &QTimer::timeout, this, &TInsertTagWnd::ValidationTimerTimer);

  // Both buttons emit toggled when the choice switches, so RadioChange runs twice. That is
  // harmless, as it only reads the current state and restarts the single-shot timer. The timer
  // must exist before these signals can fire.
  connect(rbNumericValue_, &QRadioButton::toggled, this, [this] { RadioChange(); });
  connect(rbPattern_, &QRadioButton::toggled, this, [this] { RadioChange(); });
  connect(edtPattern_, &QLineEdit::textChanged, this, [this] { RestartValidation(); });
  // After a change in the spin box, its own value is returned instead of the text the dialog was
  // opened with.
  connect(edtNumericValue_, &QSpinBox::textChanged, this, [this] { numericPresetActive_ = false; });

  // The list works on a copy: adding, removing and moving entries reach Config.Patterns only in
  // accept(), so Cancel drops them.
  for (const std::string& pattern : Config.Patterns) lstPatterns_->addItem(QString::fromStdString(pattern));

  TAppGuiHelper::RestoreFormPlacement(this);
}

TInsertTagWnd::~TInsertTagWnd() = default;

// Runs the dialog over the target's window. A null target is allowed: the pattern starts empty and
// no text is written back. The regular-expression option is shown only when a check box is passed,
// which supplies its first state and receives the final one.
bool TInsertTagWnd::Execute(QLineEdit* target, bool numericAllowed, QAbstractButton* regexCheckBox) {
  TInsertTagWnd window(target ? target->window() : nullptr);
  window.TargetEdit = target;
  window.NumericAllowed = numericAllowed;
  window.RegexCheckBox = regexCheckBox;
  window.ShowRegexOption = regexCheckBox != nullptr;
  return window.ShowModal();
}

bool TInsertTagWnd::ShowModal() {
  return ExecDialog(*this, gExecHook ? std::function<void()>([this] { gExecHook(*this); }) : nullptr);
}

// The hook stays in force for later ShowModal calls until it is replaced; an empty one switches it
// off.
void TInsertTagWnd::SetExecHookForTesting(TExecHook hook) { gExecHook = std::move(hook); }

// Fills the form on the first show only. Spontaneous show events come from the window system, for
// example after the window was minimized, and filling again then would overwrite what the user has
// entered.
void TInsertTagWnd::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous() || shown_) return;
  shown_ = true;
  try {
    FormShow();
    // Showing the numeric or regular-expression options may have made the window taller.
    TAppGuiHelper::KeepOnScreen(this);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

// Chooses the input from the target's text: digits alone open the number when that is allowed,
// anything else opens the pattern.
void TInsertTagWnd::FormShow() {
  TAppGuiHelper::ArrangeDialogButtons(btnOK_, btnCancel_);
  const std::string text = TargetEdit ? TargetEdit->text().toStdString() : std::string();
  rbNumericValue_->setVisible(NumericAllowed);
  pnlNumericValue_->setVisible(NumericAllowed);
  if (NumericAllowed && IsAllDigits(text)) {
    rbNumericValue_->setChecked(true);
    edtNumericValue_->setValue(ClampedNumber(text));
    // Keeps the text as it was, since the spin box may show another form of it: "007" shows as 7
    // but goes back as "007" if left alone. The flag must be set after setValue, whose textChanged
    // signal clears it.
    numericPreset_ = text;
    numericPresetActive_ = true;
    edtNumericValue_->setFocus();
  } else {
    rbPattern_->setChecked(true);
    if (!text.empty()) edtPattern_->setText(QString::fromStdString(text));
    edtPattern_->setFocus();
  }
  pnlRegex_->setVisible(ShowRegexOption);
  if (RegexCheckBox) chkUseRegularExpressions_->setChecked(RegexCheckBox->isChecked());
  // setChecked emits toggled only when the state changes, so for a box that stays unchecked the
  // help link has to be hidden here.
  lblRegexHelp_->setVisible(chkUseRegularExpressions_->isChecked());
  RadioChange();
}

// Only the chosen input is enabled; the other keeps its content, so switching back loses nothing.
void TInsertTagWnd::RadioChange() {
  pnlNumericValue_->setEnabled(rbNumericValue_->isChecked());
  pnlPattern_->setEnabled(rbPattern_->isChecked());
  RestartValidation();
}

// Starting a running timer begins its interval anew, so the check runs once, 250 ms after the last
// change, and not at each keystroke.
void TInsertTagWnd::RestartValidation() { validationTimer_->start(); }

// Shows at most one problem: unbalanced tags come first, and the regular expression is compiled
// only when the tags are balanced and the option is both shown and checked. An empty pattern or
// the numeric choice clears the status. The result is only displayed; accept() does not consult
// it.
void TInsertTagWnd::ValidationTimerTimer() {
  try {
    validationTimer_->stop();
    std::string status;
    const std::string pattern = edtPattern_->text().toStdString();
    if (rbPattern_->isChecked() && !pattern.empty()) {
      if (!TagsBalanced(pattern)) {
        status = "* " + GetStatusText(kInvalidTagStatus);
      } else if (ShowRegexOption && chkUseRegularExpressions_->isChecked()) {
        // A compile error is an expected result of half-typed input, so it becomes status text
        // here and does not reach the outer handler, which would open a message box.
        try {
          TRegex regex(pattern);
          regex.Compile();
        } catch (const std::exception& e) {
          std::string message = ReplaceOccurrence(e.what(), "RegEx.Compile - Error in regex at offset", "Error at", true, 0);
          message = ReplaceOccurrence(message, "TRegExpr compile: ParseReg:", "Regular expression error:", true, 0);
          status = " * " + message;
        }
      }
    }
    lblStatus_->setText(QString::fromStdString(status));
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

// Watches releases and not presses, because by then the edit has handled the press and its caret
// and selection are up to date. The event is passed on, so the edit still gets it.
bool TInsertTagWnd::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtPattern_ &&
      (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease)) {
    try {
      UpdateTagUnderCaret();
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Sets currentTag_, tagStart_ and tagLength_ together, since TagConfigGridChanged replaces exactly
// that range. With a selection there is no single caret place, so the tag is cleared and the
// configuration hidden.
void TInsertTagWnd::UpdateTagUnderCaret() {
  if (edtPattern_->hasSelectedText()) {
    currentTag_.clear();
    tagStart_ = 0;
    tagLength_ = 0;
  } else {
    FindTagAt(CharsBefore(edtPattern_->text(), edtPattern_->cursorPosition()));
  }
  ShowTagConfig(!currentTag_.empty());
  tagConfig_->SetTag(currentTag_);
}

// caret is passed by value, so a call with tagStart_ itself is fine although TagAtCaret overwrites
// that field.
void TInsertTagWnd::FindTagAt(int32_t caret) {
  currentTag_ = TagAtCaret(edtPattern_->text().toStdString(), caret, tagStart_, tagLength_);
}

void TInsertTagWnd::ShowTagConfig(bool visible) {
  lblTagConfig_->setVisible(visible);
  pnlTagConfig_->setVisible(visible);
}

// The frame is not reloaded: the user is typing in it.
void TInsertTagWnd::TagConfigGridChanged() {
  const std::string built = tagConfig_->BuildTagText();
  // An empty result would delete the tag from the pattern, and an unchanged one would reset the
  // edit's text and caret for nothing.
  if (edtPattern_->hasSelectedText() || built.empty() || currentTag_.empty() || built == currentTag_) return;
  std::string text = edtPattern_->text().toStdString();
  // The stored range counts characters but std::string::replace needs bytes. In "é<num>" the "<"
  // is character 2, yet two bytes come before it. Both offsets are taken before the text changes.
  const size_t from = Utf8ByteOffset(text, tagStart_);
  const size_t to = Utf8ByteOffset(text, tagStart_ + tagLength_);
  text.replace(from, to - from, built);
  edtPattern_->setText(QString::fromStdString(text));
  // Just inside the new tag, so that the stored range covers it and the caret stays with it.
  FindTagAt(tagStart_);
  // setText has moved the caret to the end. tagStart_ is 1-based, so used as a count it includes
  // the "<": with "a<num>b" it is 2, which puts the caret between "<" and "n".
  edtPattern_->setCursorPosition(Utf16Position(text, tagStart_));
}

// Puts the current pattern at the top of the list. An empty pattern or an exact duplicate is
// ignored; patterns that differ only in case count as different.
void TInsertTagWnd::AddSavedPattern() {
  const QString pattern = edtPattern_->text();
  if (pattern.isEmpty() || !lstPatterns_->findItems(pattern, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
    return;
  lstPatterns_->insertItem(0, pattern);
}

void TInsertTagWnd::RemoveSavedPattern() {
  const QList<QListWidgetItem*> selected = lstPatterns_->selectedItems();
  // takeItem hands the entry over to the caller, so it has to be deleted here.
  if (!selected.isEmpty()) delete lstPatterns_->takeItem(lstPatterns_->row(selected.front()));
}

// to is the target's row before the removal and is used unchanged after it, so the entry ends up
// at exactly that row. In A B C D, moving 0 to 2 gives B C A D, and moving 3 to 1 gives A D B C.
void TInsertTagWnd::MoveSavedPattern(int from, int to) {
  QListWidgetItem* item = lstPatterns_->takeItem(from);
  if (!item) return;
  lstPatterns_->insertItem(to, item);
  lstPatterns_->setCurrentItem(item);
}

// Writes the saved patterns to the configuration and the chosen value to the caller's widgets,
// then closes. An exception on the way is shown, and the dialog closes as accepted all the same.
void TInsertTagWnd::accept() {
  try {
    Config.Patterns.clear();
    for (int row = 0; row < lstPatterns_->count(); ++row)
      Config.Patterns.push_back(lstPatterns_->item(row)->text().toStdString());
    try {
      Config.Save();
    } catch (const std::exception& e) {
      // The edited value still goes back; only the saved-pattern list missed the disk.
      ShowError(e.what());
    }
    QString result;
    if (rbNumericValue_->isChecked())
      result = numericPresetActive_ ? QString::fromStdString(numericPreset_) : QString::number(edtNumericValue_->value());
    else if (rbPattern_->isChecked())
      result = edtPattern_->text();
    // The check box is set before the text, so a handler of the target's textChanged signal
    // already sees the new regular-expression state.
    if (RegexCheckBox) RegexCheckBox->setChecked(chkUseRegularExpressions_->isChecked());
    if (TargetEdit) TargetEdit->setText(result);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  QDialog::accept();
}

// QDialog's accept() and reject() both come through here, so the window's placement is saved after
// OK and Cancel alike. A failure to save it does not keep the dialog open.
void TInsertTagWnd::done(int result) {
  try {
    TAppGuiHelper::SaveFormPlacement(this);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  QDialog::done(result);
}

// Plain F1 opens the guide page of the catalogue's active tab, also when the focus is elsewhere in
// the dialog and the key was not used there. Other keys go to QDialog, which handles Escape and
// Enter.
void TInsertTagWnd::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    try {
      TAppGuiHelper::OpenUserGuide(tags_->ActiveHelpKeyword(), "");
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TInsertTagWnd::ShowError(const std::string& text) { ShowErrorBox(this, text); }

}  // namespace zelv
