/*
 * Edits one entry, a rule, a custom tag or a named counter, with a shared set of controls of which
 * the mode shows the fitting ones. ExecuteRule and ExecuteNamed load the caller's variables into
 * the edits, run the dialog and copy the entries back only after it was accepted. Text changes go
 * to InputChange, which just decides whether OK is enabled; the stricter checks of Validate wait
 * for the click on OK and keep the dialog open on a failure. So a blank entry is stopped by the
 * button, a wrong one by a message.
 */
#include "ui/dialogs/project_item_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "core/lang.h"
#include "core/regex.h"
#include "core/text_utils.h"
#include "methods/method_condition.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/tags/insert_tag_window.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }
QString LangText(TLangId id) { return QString::fromStdString(Lang(id)); }

TfrmProjectItemEditor::TExecHook gExecHook;

constexpr int kDesignWidth = 400;
constexpr int kTagImage = 54;

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }
std::string Trimmed(const QLineEdit* edit) { return std::string(TrimBlankBytes(Text(edit))); }

// The engine's own words, without the prefix the program puts on every compile error.
std::string RegexErrorText(const std::string& message) {
  static const std::string kPrefix = "TRegExpr compile: ";
  // Searching backwards from position 0 finds the prefix only at the very start: "TRegExpr
  // compile: abc" becomes "abc", while a message without the prefix comes back whole.
  return message.rfind(kPrefix, 0) == 0 ? message.substr(kPrefix.size()) : message;
}

bool ShowDialog(TfrmProjectItemEditor& dialog) {
  if (!gExecHook) return dialog.exec() == QDialog::Accepted;
  return ExecDialog(dialog, [&dialog] { gExecHook(dialog); });
}

}  // namespace

// The controls of all three modes are created and merely hidden where they do not apply, so the
// accessors and handlers find no null pointer in any mode.
TfrmProjectItemEditor::TfrmProjectItemEditor(QWidget* owner, TMode mode) : QDialog(owner), mode_(mode) {
  setObjectName("frmProjectItemEditor");
  setWindowTitle(Tr("Project item"));
  setProperty("helpKeyword", QStringLiteral("project_settings"));

  lblFirst_ = new QLabel((mode == pieRule ? Tr("Rule") : Tr("Name")) + ":", this);
  lblFirst_->setObjectName("lblFirst");
  const QString valueCaption = mode == pieRule ? Tr("Pattern") : mode == pieCustomTag ? Tr("Value") : Tr("Next value");
  lblValue_ = new QLabel(valueCaption + ":", this);
  lblValue_->setObjectName("lblValue");
  cbRule_ = new QComboBox(this);
  cbRule_->setObjectName("cbRule");
  // The position in this list is the match type itself: ExecuteRule stores the current index as
  // match, and Validate compares it with cmRegex and the length types. The regular expression, for
  // example, must stay at index 4.
  for (TLangId id : {TLangId::txtcontains, TLangId::txtstartswith, TLangId::txtendswith, TLangId::txtequals,
                     TLangId::txtregularexpression, TLangId::txtlengthshorter, TLangId::txtlengthlonger})
    cbRule_->addItem(LangText(id));
  cbRule_->setCurrentIndex(0);
  edtName_ = new QLineEdit(this);
  edtName_->setObjectName("edtName");
  edtValue_ = new QLineEdit(this);
  edtValue_->setObjectName("edtValue");
  lblValue_->setBuddy(edtValue_);
  btnPatterns_ = new QToolButton(this);
  btnPatterns_->setObjectName("btnPatterns");
  btnPatterns_->setText(QStringLiteral("<>"));
  btnPatterns_->setToolTip(Tr("Tag"));
  TAppGuiHelper::SetButtonImage(btnPatterns_, kTagImage);
  chkAsk_ = new QCheckBox(Tr("Ask for a value when the project is opened"), this);
  chkAsk_->setObjectName("chkAsk");

  const bool rule = mode == pieRule;
  cbRule_->setVisible(rule);
  edtName_->setVisible(!rule);
  chkAsk_->setVisible(!rule);
  btnPatterns_->setVisible(mode == pieCustomTag);
  lblFirst_->setBuddy(rule ? static_cast<QWidget*>(cbRule_) : static_cast<QWidget*>(edtName_));

  const TDialogButtons buttons = CreateDialogButtons(this, kDesignWidth, LangText(TLangId::txtok), Tr("Cancel"));
  btnOK_ = buttons.OK;
  btnCancel_ = buttons.Cancel;

  auto* valueRow = new QHBoxLayout;
  valueRow->setContentsMargins(0, 0, 0, 0);
  valueRow->addWidget(edtValue_, 1);
  valueRow->addWidget(btnPatterns_);
  auto* grid = new QGridLayout;
  grid->addWidget(lblFirst_, 0, 0);
  grid->addWidget(rule ? static_cast<QWidget*>(cbRule_) : static_cast<QWidget*>(edtName_), 0, 1);
  grid->addWidget(lblValue_, 1, 0);
  grid->addLayout(valueRow, 1, 1);
  if (!rule) grid->addWidget(chkAsk_, 2, 1);
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addSpacing(6);
  layout->addWidget(buttons.Panel);
  resize(kDesignWidth + 20, sizeHint().height());

  TAppGuiHelper::RestoreFormPlacement(this);

  // The handler pointer is captured by value because the returned lambda lives on in the
  // connection after the constructor has ended; the inner lambda may use references since it runs
  // within the call.
  const auto guarded = [this](void (TfrmProjectItemEditor::*handler)()) {
    return [this, handler] { RunShowingErrors(this, [&] { (this->*handler)(); }); };
  };
  connect(edtName_, &QLineEdit::textChanged, this, guarded(&TfrmProjectItemEditor::InputChange));
  connect(edtValue_, &QLineEdit::textChanged, this, guarded(&TfrmProjectItemEditor::InputChange));
  connect(btnOK_, &QPushButton::clicked, this, guarded(&TfrmProjectItemEditor::btnOKClick));
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnPatterns_, &QToolButton::clicked, this, guarded(&TfrmProjectItemEditor::btnPatternsClick));
  // Sets the first state of OK. Loading an empty text into an empty edit raises no textChanged, so
  // without this call OK would stay enabled for a new, blank entry.
  InputChange();
}

TfrmProjectItemEditor::~TfrmProjectItemEditor() = default;

// A custom tag needs only its name, since an empty value is allowed; a counter needs name and
// value, a rule its pattern. Entries of blanks alone count as empty.
void TfrmProjectItemEditor::InputChange() {
  bool enabled = false;
  switch (mode_) {
    case pieRule: enabled = !Trimmed(edtValue_).empty(); break;
    case pieCustomTag: enabled = !Trimmed(edtName_).empty(); break;
    case pieNamedCounter: enabled = !Trimmed(edtName_).empty() && !Trimmed(edtValue_).empty(); break;
  }
  btnOK_->setEnabled(enabled);
}

std::string TfrmProjectItemEditor::Validate() const {
  if (mode_ != pieRule) {
    if (Text(edtName_).find_first_of("<>:|") != std::string::npos)
      return TLang::Translate("Names cannot contain") + " <, >, :, or |.";
  }
  if (mode_ == pieNamedCounter) {
    const std::string name = Trimmed(edtName_);
    // front() on an empty string is undefined, so a blank name is given a zero byte, which then
    // fails the letter test below.
    const char first = name.empty() ? '\0' : name.front();
    // Compared byte by byte with plain ASCII letters, independent of the locale: "Ä" starts with
    // the UTF-8 byte 195 and is refused.
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')))
      return TLang::Translate("Counter names must start with a letter from A to Z.");
    // Any number that parses as a 64-bit integer passes; there is no further range check on the
    // start value.
    int64_t value = 0;
    if (TryStrToInt64(Trimmed(edtValue_), value) != TIntParse::Ok)
      return TLang::Translate("The counter value must be a whole number.");
  }
  if (mode_ == pieRule) {
    const int match = cbRule_->currentIndex();
    if (match == cmRegex) {
      // Compiled as the batch compiles it, so that no rule reaches the list that the batch
      // could not use.
      try {
        // The text is taken untrimmed, as ExecuteRule returns it, because blanks are significant
        // in a regular expression.
        TRegex regex(Text(edtValue_), true);
        regex.Compile();
      } catch (const ERegExpr& e) {
        return TLang::Translate("Invalid regular expression") + ": " + RegexErrorText(e.what());
      }
    } else if (match == cmLengthShorter || match == cmLengthLonger) {
      int32_t length = 0;
      if (!TryStrToInt32(Trimmed(edtValue_), length) || length <= 0)
        return TLang::Translate("The length must be a positive whole number.");
    }
  }
  return {};
}

void TfrmProjectItemEditor::btnOKClick() {
  // Validate does not report blank entries: an empty pattern with "contains" passes it. This test
  // covers them when the handler is called directly instead of by a click.
  if (!btnOK_->isEnabled()) return;
  const std::string message = Validate();
  if (!message.empty()) {
    ShowErrorBox(this, message);
    return;
  }
  accept();
}

void TfrmProjectItemEditor::btnPatternsClick() {
  if (mode_ != pieCustomTag) return;
  TInsertTagWnd::Execute(edtValue_, false, nullptr);
}

void TfrmProjectItemEditor::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous events come from the window system, for instance when a minimized window is
  // restored; the setup below is not repeated for them.
  if (event->spontaneous()) return;
  RunShowingErrors(this, [this] {
    TAppGuiHelper::ArrangeDialogButtons(btnOK_, btnCancel_);
    TAppGuiHelper::SwapThemeImageIndex(btnPatterns_);
    btnPatterns_->setToolTip(Tr("Tag"));
    InputChange();
    TAppGuiHelper::KeepOnScreen(this);
  });
}

void TfrmProjectItemEditor::keyPressEvent(QKeyEvent* event) {
  if (TAppGuiHelper::HelpKeyPressed(this, event)) return;
  QDialog::keyPressEvent(event);
}

bool TfrmProjectItemEditor::ExecuteRule(QWidget* owner, const std::string& caption, uint8_t& match,
                                        std::string& pattern) {
  TfrmProjectItemEditor dialog(owner, pieRule);
  if (!caption.empty()) dialog.setWindowTitle(QString::fromStdString(caption));
  // A match type beyond the list falls back to "contains": with seven entries, 9 selects
  // cmContains.
  dialog.cbRule_->setCurrentIndex(match < dialog.cbRule_->count() ? int(match) : int(cmContains));
  dialog.edtValue_->setText(QString::fromStdString(pattern));
  const bool ok = ShowDialog(dialog);
  // Saved before the result is looked at, so the placement is kept after Cancel too.
  TAppGuiHelper::SaveFormPlacement(&dialog);
  if (!ok) return false;
  // With no current item the index is -1, which the cast would turn into 255.
  match = static_cast<uint8_t>(std::max(0, dialog.cbRule_->currentIndex()));
  pattern = Text(dialog.edtValue_);
  return true;
}

bool TfrmProjectItemEditor::ExecuteNamed(QWidget* owner, const std::string& caption, bool counterMode,
                                         std::string& name, std::string& value, bool& ask) {
  TfrmProjectItemEditor dialog(owner, counterMode ? pieNamedCounter : pieCustomTag);
  if (!caption.empty()) dialog.setWindowTitle(QString::fromStdString(caption));
  dialog.edtName_->setText(QString::fromStdString(name));
  dialog.edtValue_->setText(QString::fromStdString(value));
  dialog.chkAsk_->setChecked(ask);
  const bool ok = ShowDialog(dialog);
  TAppGuiHelper::SaveFormPlacement(&dialog);
  if (!ok) return false;
  name = Trimmed(dialog.edtName_);
  // A counter's value is a number, so " 5 " comes back as "5"; the blanks around a tag's value are
  // part of it and stay.
  value = counterMode ? Trimmed(dialog.edtValue_) : Text(dialog.edtValue_);
  ask = dialog.chkAsk_->isChecked();
  return true;
}

void TfrmProjectItemEditor::SetExecHookForTesting(TExecHook hook) { gExecHook = std::move(hook); }

}  // namespace zelv
