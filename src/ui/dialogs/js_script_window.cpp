/*
 * Runs a modal editor for one script and gives the edited text back as a string. SetScript fills
 * the editor and keeps the same text in opened_, which reject() later compares with the editor's
 * content. Descriptions and labels are set before Execute, and Script() holds the result once
 * Execute has returned true. Accepting and rejecting both end in done(), which saves the window
 * placement that the constructor restores. Editor commands that run from signals go through
 * RunShowingErrors.
 */
#include "ui/dialogs/js_script_window.h"

#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <memory>

#include "core/lang.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

TfrmJSScript::TExecHook gExecHook;

constexpr int kMinSize = 625;

}  // namespace

TfrmJSScript::TfrmJSScript(QWidget* owner) : QDialog(owner) {
  setObjectName("frmJSScript");
  setWindowTitle(Tr("Script"));
  setProperty("helpKeyword", QString("scriptwindow"));
  setSizeGripEnabled(true);
  setMinimumSize(kMinSize, kMinSize);

  pnlTop = new QWidget(this);
  pnlTop->setObjectName("pnlTop");
  auto* topLayout = new QVBoxLayout(pnlTop);
  topLayout->setContentsMargins(8, 8, 8, 0);
  lblDescriptionScript = new QLabel(Tr("This script will be executed one time for every item in the list."), pnlTop);
  lblDescriptionScript->setObjectName("lblDescriptionScript");
  lblDescriptionPreScript = new QLabel(
      Tr("This script will be executed only once and prior to iterating and processing all the items in the list. "
         "Use it to set up any initial values."),
      pnlTop);
  lblDescriptionPreScript->setObjectName("lblDescriptionPreScript");
  // Both texts start hidden; ShowItemScriptDescription or ShowPreScriptDescription brings up the
  // one that fits the script being edited.
  for (QLabel* label : {lblDescriptionScript, lblDescriptionPreScript}) {
    label->setWordWrap(true);
    label->hide();
    topLayout->addWidget(label);
  }

  lblScriptBegin = new QLabel(this);
  lblScriptBegin->setObjectName("lblScriptBegin");
  lblScriptEnd = new QLabel(this);
  lblScriptEnd->setObjectName("lblScriptEnd");
  Editor = new QsciScintilla(this);
  Editor->setObjectName("Editor");
  // setLexer does not take ownership, so the lexer gets the editor as its parent and is destroyed
  // with it.
  JSHighlighter = new QsciLexerJavaScript(Editor);
  Editor->setLexer(JSHighlighter);
  Editor->setMarginType(0, QsciScintilla::NumberMargin);
  Editor->setMarginLineNumbers(0, true);
  // The margin is made as wide as this text, so line numbers up to 9999 fit.
  Editor->setMarginWidth(0, "0000");
  Editor->setContextMenuPolicy(Qt::CustomContextMenu);

  pnlFind = TAppGuiHelper::CreateFindRow(this, edtFind, btnFindNext);
  edtFind->installEventFilter(this);

  auto* bottom = new QWidget(this);
  bottom->setObjectName("pnlBottom");
  auto* bottomLayout = new QHBoxLayout(bottom);
  bottomLayout->setContentsMargins(8, 4, 8, 8);
  btnClose = new QPushButton(Tr("Close and apply script"), bottom);
  btnClose->setObjectName("btnClose");
  // Keeps Return from pressing this button by way of the dialog's default button handling, which
  // would end the editing.
  btnClose->setAutoDefault(false);
  bottomLayout->addStretch(1);
  bottomLayout->addWidget(btnClose);

  auto* body = new QWidget(this);
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(8, 4, 8, 0);
  bodyLayout->setSpacing(2);
  bodyLayout->addWidget(lblScriptBegin);
  bodyLayout->addWidget(Editor, 1);
  bodyLayout->addWidget(lblScriptEnd);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(pnlTop);
  layout->addWidget(body, 1);
  layout->addWidget(pnlFind);
  layout->addWidget(bottom);

  mniFind = new QAction(Tr("Find"), this);
  mniFind->setObjectName("mniFind");
  mniFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  // Together with addAction this makes Ctrl+F work wherever the focus is in the window, though the
  // action sits in no permanent menu.
  mniFind->setShortcutContext(Qt::WindowShortcut);
  addAction(mniFind);

  connect(btnClose, &QPushButton::clicked, this, [this] { accept(); });
  connect(mniFind, &QAction::triggered, this, [this] { RunShowingErrors(this, [this] { mniFindClick(); }); });
  connect(btnFindNext, &QPushButton::clicked, this, [this] { RunShowingErrors(this, [this] { btnFindNextClick(); }); });
  connect(Editor, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    RunShowingErrors(this, [&] {
      // The editor hands over a new menu for each request, so it is deleted here once exec
      // returns. mniFind is only listed in it: the dialog owns the action, and it outlives the
      // menu.
      std::unique_ptr<QMenu> menu(Editor->createStandardContextMenu());
      if (!menu) return;
      menu->setObjectName("EditorPopup");
      menu->addSeparator();
      menu->addAction(mniFind);
      menu->exec(Editor->mapToGlobal(at));
    });
  });

  TAppGuiHelper::SetupCodeEditor(Editor);
  // The size for a first opening, 725 by 625 before scaling. It has to precede the restoring, or
  // it would override a saved size.
  resize(TAppGuiHelper::ScaleToMainMonitor(kMinSize + 100), TAppGuiHelper::ScaleToMainMonitor(kMinSize));
  TAppGuiHelper::RestoreFormPlacement(this);
}

TfrmJSScript::~TfrmJSScript() = default;

// Also sets what counts as unchanged: a second call moves that mark to the new text.
void TfrmJSScript::SetScript(const std::string& text) {
  opened_ = text;
  Editor->setText(QString::fromStdString(text));
}

std::string TfrmJSScript::Script() const { return Editor->text().toStdString(); }

void TfrmJSScript::ShowItemScriptDescription() { lblDescriptionScript->show(); }
void TfrmJSScript::ShowPreScriptDescription() { lblDescriptionPreScript->show(); }

void TfrmJSScript::SetScriptLabels(const std::string& begin, const std::string& end) {
  lblScriptBegin->setText(QString::fromStdString(begin));
  lblScriptEnd->setText(QString::fromStdString(end));
}

bool TfrmJSScript::Execute() {
  return ExecDialog(*this, gExecHook ? std::function<void()>([this] { gExecHook(*this); }) : nullptr);
}

void TfrmJSScript::SetExecHookForTesting(TExecHook hook) { gExecHook = std::move(hook); }

void TfrmJSScript::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  TAppGuiHelper::SetupCodeEditor(Editor);
  TAppGuiHelper::ApplyCodeEditorColors(Editor);
  // The labels take the editor's font, so this follows the editor's setup. One without text is
  // hidden and takes up no room.
  for (QLabel* label : {lblScriptBegin, lblScriptEnd}) {
    label->setFont(Editor->font());
    label->setVisible(!label->text().isEmpty());
  }
  if (!event->spontaneous()) TAppGuiHelper::KeepOnScreen(this);
}

void TfrmJSScript::mniFindClick() {
  // isHidden tells whether the row itself was hidden, whatever the state of its window, so the
  // toggle also works before the dialog is shown.
  pnlFind->setVisible(pnlFind->isHidden());
  if (!pnlFind->isHidden()) edtFind->setFocus();
}

void TfrmJSScript::btnFindNextClick() {
  const QString text = edtFind->text();
  // Plain text, any case, parts of words too, forward from the cursor and without wrapping. A
  // match becomes the selection with the cursor behind it, so the next call finds the following
  // one; past the last match nothing moves.
  if (!text.isEmpty()) Editor->findFirst(text, false, false, false, false, true);
}

void TfrmJSScript::keyPressEvent(QKeyEvent* event) {
  // Escape belongs to the find row; it never closes the editor and drops the script.
  if (event->key() == Qt::Key_Escape) {
    // QDialog's own handler would turn Escape into reject().
    event->accept();
    return;
  }
  if (TAppGuiHelper::HelpKeyPressed(this, event)) return;
  QDialog::keyPressEvent(event);
}

bool TfrmJSScript::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtFind && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      pnlFind->hide();
      Editor->setFocus();
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      RunShowingErrors(this, [this] { btnFindNextClick(); });
      // Swallowed, so that Return searches again and does not travel on to the dialog.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmJSScript::reject() {
  // The close box: changed text is not dropped without asking.
  if (Script() != opened_) {
    switch (AskYesNoCancel(this, TLang::Translate("The script was changed. Apply the changes?"))) {
      case TMsgAnswer::Yes:
        // Ends like the Close button: the result is OK, and Execute reports true.
        accept();
        return;
      case TMsgAnswer::No:
        break;
      default:
        // Cancel: without the base call the dialog stays open, with the text as it is.
        return;
    }
  }
  QDialog::reject();
}

void TfrmJSScript::done(int result) {
  // A failed save of the placement is shown but must not keep the window from closing, so the base
  // call stands outside the try.
  try {
    TAppGuiHelper::SaveFormPlacement(this);
  } catch (const std::exception& e) {
    ShowErrorBox(this, e.what());
  }
  QDialog::done(result);
}

}  // namespace zelv
