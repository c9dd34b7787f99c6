/*
 * Edits a script method in a frame: the function body sits in a code editor between two labels
 * that show the function's first and last line. Load copies the method into the controls. Text
 * edits stay in the editor until btnApplyClick writes them to the method and calls OnChange, while
 * a new apply-to choice is written at once. A typed dot or Ctrl+Space leads to OpenCompletion, and
 * the chosen entry comes back as a signal and replaces the word at the caret. The handlers that
 * write to the method do nothing until Load has set method_.
 */
#include "ui/methods/method_frames_script.h"

#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qsciscintilla.h>

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <algorithm>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/flag_scope.h"
#include "core/lang.h"
#include "methods/script_method.h"
#include "platform/exception.h"
#include "script/script_engine.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/dialogs/js_console_window.h"
#include "ui/dialogs/js_script_window.h"
#include "ui/methods/method_frame_host.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

constexpr int kImageWindow = 66;
// Passed to showUserList and handed back by userListActivated, so that only choices from this list
// are inserted.
constexpr int kCompletionListId = 1;
// The completion list is about 300 pixels wide.
constexpr int kCompletionWidth = 300;
// Unscaled; both script windows pass it through ScaleToMainMonitor before use.
constexpr int kTopPanelHeight = 40;

// These two lines only frame the editor on screen: what goes into Script is the editor's text
// without them.
const char* const kScriptTop = "function(index, item) {";
const char* const kScriptBottom = "}";

// The completion code scans backwards with this test, so it decides where a word starts.
// JavaScript allows _ and $ in names, hence both count.
bool IsIdentifierChar(QChar c) { return c.isLetterOrNumber() || c == '_' || c == '$'; }

void SetBold(QPushButton* button, bool bold) {
  QFont font = button->font();
  font.setBold(bold);
  button->setFont(font);
}

// Blanks, tabs, line breaks and other control characters do not count: " \n" has no text. Taking
// the characters as unsigned keeps UTF-8 bytes above 127 from turning negative and being missed.
bool HasText(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c > ' '; });
}

}  // namespace

std::string CompletionInsertText(const std::string& entry) {
  const bool function = entry.find('(') != std::string::npos;
  // A metadata entry keeps its quoted argument, which is part of what is looked up. The general
  // cut below would reduce it to "metadata()".
  if (function && entry.rfind("metadata(", 0) == 0) {
    const size_t colon = entry.find(':');
    return colon == std::string::npos ? entry : entry.substr(0, colon);
  }
  QString text = QString::fromStdString(entry);
  // Everything from the first non-word character on goes, line breaks included. "log(str)" shrinks
  // to "log" and gets "()" back because the entry had a parenthesis.
  text.remove(QRegularExpression("\\W.*$", QRegularExpression::DotMatchesEverythingOption));
  return text.toStdString() + (function ? "()" : "");
}

TMethodFrameScript::TMethodFrameScript(QWidget* parent) : TMethodFrameOf(parent) {
  SetHelpKeyword(HelpKeyword());
  lblScriptTop = new QLabel(QString::fromUtf8(kScriptTop), this);
  lblScriptTop->setObjectName("lblScriptTop");
  editor_ = new QsciScintilla(this);
  editor_->setObjectName("Editor");
  JSHighlighter = new QsciLexerJavaScript(editor_);
  JSHighlighter->setObjectName("JSHighlighter");
  editor_->setLexer(JSHighlighter);
  editor_->setMarginType(0, QsciScintilla::NumberMargin);
  editor_->setMarginLineNumbers(0, true);
  editor_->setMarginWidth(0, "0000");
  editor_->setMinimumHeight(140);
  editor_->setMinimumWidth(120);
  editor_->SendScintilla(QsciScintillaBase::SCI_AUTOCSETIGNORECASE, 1);
  editor_->SendScintilla(QsciScintillaBase::SCI_AUTOCSETORDER, 1);  // sorted by the editor
  // Scintilla takes this width in characters, not pixels: with an average character of 7 pixels,
  // 300 / 7 gives 42. The inner max avoids a division by zero, the outer one keeps at least 10
  // characters.
  editor_->SendScintilla(QsciScintillaBase::SCI_AUTOCSETMAXWIDTH,
                         static_cast<unsigned long>(std::max(10, kCompletionWidth / std::max(1, fontMetrics().averageCharWidth()))));
  // The filter sees the editor's keys before the editor does, which is what lets eventFilter take
  // Ctrl+Enter and Ctrl+Space.
  editor_->installEventFilter(this);
  TAppGuiHelper::SetupCodeEditor(editor_);
  lblScriptBottom = new QLabel(QString::fromUtf8(kScriptBottom), this);
  lblScriptBottom->setObjectName("lblScriptBottom");

  auto* top = new QWidget(this);
  auto* topLayout = new QHBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  // The label moves from the frame to the top row's widget so that the window button can share its
  // row.
  lblScriptTop->setParent(top);
  topLayout->addWidget(lblScriptTop, 1);
  TMethodFrame::Grid()->addWidget(top, 0, 0, 1, 3);
  TMethodFrame::Grid()->addWidget(editor_, 1, 0, 1, 3);
  TMethodFrame::Grid()->addWidget(lblScriptBottom, 2, 0, 1, 3);

  // Two short rows of buttons, so that the frame fits the narrow method panel.
  auto* buttons = new QWidget(this);
  auto* buttonsLayout = new QGridLayout(buttons);
  buttonsLayout->setContentsMargins(0, 0, 0, 0);
  buttonsLayout->setHorizontalSpacing(6);
  buttonsLayout->setVerticalSpacing(4);
  btnApply = new QPushButton(Tr("Apply script"), buttons);
  btnApply->setObjectName("btnApply");
  btnApply->setToolTip(QString::fromUtf8("Ctrl + \u23CE"));
  btnApply->setEnabled(false);
  btnPreScript = new QPushButton(Tr("Pre batch script..."), buttons);
  btnPreScript->setObjectName("btnPreScript");
  btnLog = new QPushButton(Tr("Log..."), buttons);
  btnLog->setObjectName("btnLog");
  btnWindow = new QToolButton(top);
  btnWindow->setObjectName("btnWindow");
  btnWindow->setAutoRaise(true);
  btnWindow->setToolTip(Tr("Show in window"));
  TAppGuiHelper::SetButtonImage(btnWindow, kImageWindow);
  topLayout->addWidget(btnWindow);
  buttonsLayout->addWidget(btnApply, 0, 0);
  buttonsLayout->addWidget(btnLog, 0, 1);
  buttonsLayout->addWidget(btnPreScript, 1, 0, 1, 2, Qt::AlignLeft);
  buttonsLayout->setColumnStretch(2, 1);
  TMethodFrame::Grid()->addWidget(buttons, 3, 0, 1, 3);
  cbApplyTo = AddBottomRow(4, true, false);
  TMethodFrame::Grid()->setRowStretch(5, 0);
  // Spare height goes to the editor's row and none to the row under the bottom row.
  TMethodFrame::Grid()->setRowStretch(1, 1);
  themedButtons_.push_back(btnWindow);

  // Exceptions must not travel through Qt's signal delivery, so each button handler runs inside
  // RunShowingErrors. The returned slot holds its own copy of the handler pointer and can outlive
  // this helper.
  const auto guarded = [this](void (TMethodFrameScript::*handler)()) {
    return [this, handler] { RunShowingErrors(this, [&] { (this->*handler)(); }); };
  };
  connect(editor_, &QsciScintilla::textChanged, this, [this] { btnApply->setEnabled(true); });
  connect(editor_, &QsciScintillaBase::SCN_CHARADDED, this,
          [this](int ch) { RunShowingErrors(this, [&] { EditorCharAdded(ch); }); });
  connect(editor_, &QsciScintilla::userListActivated, this, [this](int id, const QString& entry) {
    if (id == kCompletionListId) RunShowingErrors(this, [&] { SynCompletion1CodeCompletion(entry); });
  });
  connect(cbApplyTo, &QComboBox::currentIndexChanged, this, [this] {
    // Load refills the list and sets its index, which also fires this signal. Without the loading_
    // test, a half-loaded value would be written back and reported as a change.
    if (loading_ || !method_) return;
    const bool written = RunShowingErrors(this, [this] {
      // An empty list has index -1, which would become 255 as a uint8_t; max turns it into 0.
      ScriptMethod()->ApplyTo = static_cast<uint8_t>(std::max(0, cbApplyTo->currentIndex()));
    });
    // A write that failed is not reported as a change.
    if (written && OnChange) OnChange(this);
  });
  connect(btnApply, &QPushButton::clicked, this, guarded(&TMethodFrameScript::btnApplyClick));
  connect(btnPreScript, &QPushButton::clicked, this, guarded(&TMethodFrameScript::btnPreScriptClick));
  connect(btnWindow, &QToolButton::clicked, this, guarded(&TMethodFrameScript::btnWindowClick));
  connect(btnLog, &QPushButton::clicked, this, guarded(&TMethodFrameScript::btnLogClick));
}

TMethodFrameScript::~TMethodFrameScript() {
  // The completion list goes before the editor, and nothing it reports reaches a half-gone frame.
  disconnect(editor_, nullptr, this, nullptr);
  editor_->cancelList();
  // The editor is a child widget and is deleted only after this destructor, so it must stop
  // sending its events here first.
  editor_->removeEventFilter(this);
}

// The cast is unchecked. It relies on Load having compared the method's id before setting method_.
TBatchMethodScript* TMethodFrameScript::ScriptMethod() const { return static_cast<TBatchMethodScript*>(method_); }

void TMethodFrameScript::Load(TBatchMethod& method) {
  // Checked before anything is changed, so a refused method leaves the frame with the one it had.
  if (method.GetId() != MethodId())
    throw EArgumentException("The " + MethodId() + " editor cannot edit a " + method.GetId() + " method");
  // Stays set until Load returns, covering the signals the combo box fires below.
  TFlagScope guard(loading_);
  method_ = &method;
  TAppGuiHelper::FillApplyToCombo(cbApplyTo);
  TAppGuiHelper::SetupCodeEditor(editor_);
  // Read after SetupCodeEditor, so that the labels match the font of the body between them.
  lblScriptTop->setFont(editor_->font());
  lblScriptBottom->setFont(editor_->font());
  const TBatchMethodScript& script = *ScriptMethod();
  editor_->setText(QString::fromStdString(script.Script));
  // A stored value past the end shows the last entry: 7 in a list of four gives index 3. clamp
  // needs an upper bound of at least 0, so the list has to be filled first.
  cbApplyTo->setCurrentIndex(std::clamp<int>(script.ApplyTo, 0, cbApplyTo->count() - 1));
  SetBold(btnPreScript, HasText(script.PreScript));
  btnApply->setToolTip(QString::fromUtf8("Ctrl + \u23CE"));
}

// Writes the text and the apply-to choice together. The pre-script and window handlers also end
// here, so each of them reports a single change.
void TMethodFrameScript::btnApplyClick() {
  if (!method_) return;
  TBatchMethodScript& script = *ScriptMethod();
  script.Script = editor_->text().toStdString();
  script.ApplyTo = static_cast<uint8_t>(std::max(0, cbApplyTo->currentIndex()));
  btnApply->setEnabled(false);
  if (OnChange) OnChange(this);
}

void TMethodFrameScript::btnPreScriptClick() {
  if (!method_) return;
  TfrmJSScript window(this);
  window.ShowPreScriptDescription();
  window.pnlTop->setMinimumHeight(TAppGuiHelper::ScaleToMainMonitor(kTopPanelHeight));
  window.SetScript(ScriptMethod()->PreScript);
  // A cancelled window leaves the method as it was.
  if (!window.Execute()) return;
  ScriptMethod()->PreScript = window.Script();
  SetBold(btnPreScript, HasText(ScriptMethod()->PreScript));
  // This also applies whatever text is still pending in the editor, not only the pre-batch script.
  btnApplyClick();
}

void TMethodFrameScript::btnWindowClick() {
  if (!method_) return;
  TfrmJSScript window(this);
  window.ShowItemScriptDescription();
  window.pnlTop->setMinimumHeight(TAppGuiHelper::ScaleToMainMonitor(kTopPanelHeight));
  window.SetScriptLabels(lblScriptTop->text().toStdString(), lblScriptBottom->text().toStdString());
  // The window starts from the editor's text, unapplied edits included, and not from the method's
  // stored script.
  window.SetScript(editor_->text().toStdString());
  if (!window.Execute()) return;
  // setText enables the Apply button through textChanged; btnApplyClick then disables it again.
  editor_->setText(QString::fromStdString(window.Script()));
  btnApplyClick();
}

void TMethodFrameScript::btnLogClick() {
  // CurrentList is an optional callback; without it the console gets a null list. No loaded method
  // is needed here.
  TBatchList* items = MethodFrameHost().CurrentList ? MethodFrameHost().CurrentList() : nullptr;
  TfrmJSConsole console(this, items);
  console.Execute();
}

void TMethodFrameScript::RefreshState() {
  const TScriptRunState& state = ScriptRunState();
  if (!state.HasRun) return;
  // The plain caption is kept before the first count is added. Otherwise a second run would give
  // "Log... (3) (5)" instead of "Log... (5)".
  if (logCaption_.isEmpty()) logCaption_ = btnLog->text();
  // An error text counts as one more entry: three log lines and an error show 4.
  const size_t count = state.ScriptConsoleLog.size() + (state.ScriptErrorText.empty() ? 0 : 1);
  btnLog->setText(logCaption_ + " (" + QString::number(count) + ")");
  SetBold(btnLog, count > 0);
}

void TMethodFrameScript::UpdateThemeImages() {
  TMethodFrame::UpdateThemeImages();
  TAppGuiHelper::ApplyCodeEditorColors(editor_);
}

void TMethodFrameScript::EditorCharAdded(int ch) {
  if (ch != '.' || !Config.ScriptEditorSuggestions) return;
  int line = 0, index = 0;
  editor_->getCursorPosition(&line, &index);
  // The caret is already behind the new dot, so one more character is left off. For "item." the
  // caret is at 5, before is "item" and so is the word.
  const QString before = editor_->text(line).left(std::max(0, index - 1));
  int start = before.size();
  while (start > 0 && IsIdentifierChar(before[start - 1])) --start;
  const std::string word = before.mid(start).toStdString();
  // A dot with no name directly before it, as after "foo()", opens nothing.
  if (!word.empty()) OpenCompletion(word);
}

// Unlike a typed dot, this ignores the suggestions setting and opens a list even for an empty
// word.
void TMethodFrameScript::ShowCompletion() {
  int line = 0, index = 0;
  editor_->getCursorPosition(&line, &index);
  const QString before = editor_->text(line).left(index);
  int end = before.size();
  while (end > 0 && IsIdentifierChar(before[end - 1])) --end;
  std::string word;
  // In "item.na" with the caret at 7, end stops at 5, just behind the dot, and the second scan
  // runs back to 0, so the word is "item". With no dot there the word stays empty.
  if (end > 0 && before[end - 1] == '.') {
    int start = end - 1;
    while (start > 0 && IsIdentifierChar(before[start - 1])) --start;
    word = before.mid(start, end - 1 - start).toStdString();
  }
  OpenCompletion(word);
}

void TMethodFrameScript::OpenCompletion(const std::string& word) {
  std::vector<std::string> entries;
  TBatchMethod_Script_QuickJS::GetCompletions(word, entries);
  // Cleared even when no list opens, so that it never holds the entries of an earlier word.
  completion_.clear();
  for (const std::string& entry : entries) completion_.push_back(QString::fromStdString(entry));
  // The list pops up on the editor's screen; an editor not on screen has none to offer.
  if (!completion_.isEmpty() && editor_->isVisible()) editor_->showUserList(kCompletionListId, completion_);
}

void TMethodFrameScript::SynCompletion1CodeCompletion(const QString& entry) {
  const std::string text = CompletionInsertText(entry.toStdString());
  int line = 0, index = 0;
  editor_->getCursorPosition(&line, &index);
  // Only text left of the caret is replaced. In "item.na" with the caret at 7, columns 5 to 7 are
  // selected; right behind the dot the selection is empty and the text is simply inserted.
  const QString before = editor_->text(line).left(index);
  int start = before.size();
  while (start > 0 && IsIdentifierChar(before[start - 1])) --start;
  // What was typed after the dot goes: the entry holds the whole name.
  editor_->setSelection(line, start, line, index);
  editor_->replaceSelectedText(QString::fromStdString(text));
}

bool TMethodFrameScript::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && event->type() == QEvent::ShortcutOverride) {
    // Ctrl+Enter and Ctrl+Space are the editor's own (below): no window shortcut takes them here.
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries the keypad modifier, which would make the exact comparison
    // with Ctrl fail. Ctrl+Shift+Enter still does not match.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier &&
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) {
      // Once the override is accepted, Qt delivers the key as an ordinary KeyPress, which the
      // second half of this filter handles.
      key->accept();
      return true;
    }
  }
  if (watched == editor_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::ControlModifier) {
      // The key is consumed even when there is nothing to apply, so it never reaches the editor.
      if (btnApply->isEnabled()) RunShowingErrors(this, [this] { btnApplyClick(); });
      return true;
    }
    if (key->key() == Qt::Key_Space && modifiers == Qt::ControlModifier) {
      RunShowingErrors(this, [this] { ShowCompletion(); });
      return true;
    }
  }
  return TMethodFrame::eventFilter(watched, event);
}

}  // namespace zelv
