/*
 * Fills the dialog from Config, keeps its two groups of options in step with the chosen radio
 * button, and writes the state of the controls back to Config. The constructor creates and lays
 * out the controls, loads the stored values, and then connects the signals, so loading sets off no
 * slot and the first AddRadioOptionClick is called by hand. The getters read the controls
 * directly, so the owner can ask for the choices after the dialog has closed, as long as the
 * object still exists. OK is the one path with a check before closing; Cancel goes straight to
 * reject. Errors from OK and from storing go through ShowError, which hands them to the message
 * hook if one is set.
 */
#include "ui/dialogs/add_folder_choice_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "core/config.h"
#include "core/lang.h"
#include "core/lang_helpers.h"
#include "ui/base/app_gui_helper.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

// One hook for the whole process, shared by the instances of the dialog. While it is empty,
// ShowError opens a real message box.
TfrmAddFolderChoice::TMessageHook gMessageHook;

constexpr int kDesignWidth = 360;
constexpr int kIndent = 20;

}  // namespace

TfrmAddFolderChoice::TfrmAddFolderChoice(QWidget* owner) : QDialog(owner) {
  setObjectName("frmAddFolderChoice");
  setWindowTitle(Tr("Add folder"));

  rbAddFiles_ = new QRadioButton(Tr("Add the &files in the folders"), this);
  rbAddFiles_->setObjectName("rbAddFiles");
  chkIncludeSubfolders_ = new QCheckBox(Tr("&Include subfolders"), this);
  chkIncludeSubfolders_->setObjectName("chkIncludeSubfolders");
  lblMask_ = new QLabel(Tr("Filename mask:"), this);
  lblMask_->setObjectName("lblMask");
  edtMask_ = new QLineEdit(this);
  edtMask_->setObjectName("edtMask");
  lblMask_->setBuddy(edtMask_);
  lblRegEx_ = new QLabel(Tr("Regular expression match:"), this);
  lblRegEx_->setObjectName("lblRegEx");
  edtRegEx_ = new QLineEdit(this);
  edtRegEx_->setObjectName("edtRegEx");
  lblRegEx_->setBuddy(edtRegEx_);
  chkNotMatching_ = new QCheckBox(Tr("Not matching"), this);
  chkNotMatching_->setObjectName("chkNotMatching");
  rbAddFolders_ = new QRadioButton(Tr("Add the f&olders"), this);
  rbAddFolders_->setObjectName("rbAddFolders");
  chkAddRootFolders_ = new QCheckBox(Tr("Add &root folders"), this);
  chkAddRootFolders_->setObjectName("chkAddRootFolders");
  chkAddSubfolders_ = new QCheckBox(Tr("Add &subfolders"), this);
  chkAddSubfolders_->setObjectName("chkAddSubfolders");

  // OK and Cancel sit at designed positions; ArrangeDialogButtons moves them to the right edge
  // when the dialog is shown.
  const TDialogButtons buttons = CreateDialogButtons(this, kDesignWidth, Tr("OK"), Tr("Cancel"));
  QWidget* pnlButtons = buttons.Panel;
  btnOK_ = buttons.OK;
  btnCancel_ = buttons.Cancel;

  auto* fileOptions = new QGridLayout;
  fileOptions->setContentsMargins(kIndent, 0, 0, 0);
  fileOptions->addWidget(chkIncludeSubfolders_, 0, 0, 1, 2);
  fileOptions->addWidget(lblMask_, 1, 0);
  fileOptions->addWidget(edtMask_, 1, 1);
  fileOptions->addWidget(lblRegEx_, 2, 0);
  fileOptions->addWidget(edtRegEx_, 2, 1);
  fileOptions->addWidget(chkNotMatching_, 3, 1);
  auto* folderOptions = new QVBoxLayout;
  folderOptions->setContentsMargins(kIndent, 0, 0, 0);
  folderOptions->addWidget(chkAddRootFolders_);
  folderOptions->addWidget(chkAddSubfolders_);
  auto* layout = new QVBoxLayout(this);
  // The dialog takes the size its layout asks for and cannot be resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(rbAddFiles_);
  layout->addLayout(fileOptions);
  layout->addWidget(rbAddFolders_);
  layout->addLayout(folderOptions);
  layout->addSpacing(10);
  layout->addWidget(pnlButtons);

  // "Folders" in another case is not the folder choice: the stored word is compared exactly.
  const bool folders = Config.AddFolderChoiceFiles == "folders";
  // Any stored word but "folders", an empty one included, selects the files. The two buttons have
  // the same parent, so Qt keeps them exclusive.
  rbAddFolders_->setChecked(folders);
  rbAddFiles_->setChecked(!folders);
  chkIncludeSubfolders_->setChecked(Config.AddFolderChoiceSubfolders);
  edtMask_->setText(QString::fromStdString(Config.AddFolderChoiceMask));
  edtRegEx_->setText(QString::fromStdString(Config.AddFolderChoiceRegex));
  chkNotMatching_->setChecked(Config.AddFolderChoiceNotMatching);
  chkAddRootFolders_->setChecked(Config.AddFolderChoiceAddRootFolders);
  chkAddSubfolders_->setChecked(Config.AddFolderChoiceAddSubfolders);
  // OK refuses the folder choice with both boxes off, so a stored pair of false and false opens
  // with "Add root folders" marked.
  if (!chkAddRootFolders_->isChecked() && !chkAddSubfolders_->isChecked()) chkAddRootFolders_->setChecked(true);

  // Listening to one radio button is enough: choosing the other one releases this one, which also
  // emits toggled. The expression edit is connected too, because "Not matching" depends on whether
  // it holds text.
  connect(rbAddFiles_, &QRadioButton::toggled, this, &TfrmAddFolderChoice::AddRadioOptionClick);
  connect(edtRegEx_, &QLineEdit::textChanged, this, &TfrmAddFolderChoice::AddRadioOptionClick);
  connect(btnOK_, &QPushButton::clicked, this, &TfrmAddFolderChoice::btnOKClick);
  connect(btnCancel_, &QPushButton::clicked, this, &TfrmAddFolderChoice::reject);
  AddRadioOptionClick();

  // The layout is worked out now, so that the form has its size before its placement is restored.
  layout->activate();
  TAppGuiHelper::RestoreFormPlacement(this);
}

// The child controls still exist while this body runs, since Qt deletes them later in the base
// class destructor. StoreSettings can therefore still read them.
TfrmAddFolderChoice::~TfrmAddFolderChoice() {
  try {
    StoreSettings();
  } catch (...) {
    // Nothing may leave a destructor; StoreSettings has reported what it could.
  }
}

bool TfrmAddFolderChoice::AddFilesChosen() const { return rbAddFiles_->isChecked(); }
bool TfrmAddFolderChoice::IncludeSubfolders() const { return chkIncludeSubfolders_->isChecked(); }
std::string TfrmAddFolderChoice::Mask() const { return edtMask_->text().toStdString(); }
std::string TfrmAddFolderChoice::RegEx() const { return edtRegEx_->text().toStdString(); }
bool TfrmAddFolderChoice::NotMatching() const { return chkNotMatching_->isChecked(); }
bool TfrmAddFolderChoice::AddRootFolders() const { return chkAddRootFolders_->isChecked(); }
bool TfrmAddFolderChoice::AddSubfolders() const { return chkAddSubfolders_->isChecked(); }

void TfrmAddFolderChoice::SetMessageHookForTesting(TMessageHook hook) { gMessageHook = std::move(hook); }

void TfrmAddFolderChoice::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimized window
  // returns; the buttons were arranged at the first show and are left alone then.
  if (!event->spontaneous()) TAppGuiHelper::ArrangeDialogButtons(btnOK_, btnCancel_);
}

// Disabled controls keep their values, so switching between files and folders loses nothing, and
// StoreSettings saves both groups whichever is active.
void TfrmAddFolderChoice::AddRadioOptionClick() {
  const bool files = rbAddFiles_->isChecked();
  for (QWidget* control : {static_cast<QWidget*>(chkIncludeSubfolders_), static_cast<QWidget*>(lblMask_),
                           static_cast<QWidget*>(edtMask_), static_cast<QWidget*>(lblRegEx_),
                           static_cast<QWidget*>(edtRegEx_)})
    control->setEnabled(files);
  chkAddRootFolders_->setEnabled(!files);
  chkAddSubfolders_->setEnabled(!files);
  // "Not matching" needs an expression to negate: with the files chosen and an empty edit it is
  // disabled, and the first typed character enables it.
  chkNotMatching_->setEnabled(files && !edtRegEx_->text().isEmpty());
}

void TfrmAddFolderChoice::btnOKClick() {
  try {
    // With the files chosen the two folder boxes do not matter, so their state is not checked. On
    // a refusal the dialog stays open for the user to mark one.
    if (rbAddFolders_->isChecked() && !chkAddRootFolders_->isChecked() && !chkAddSubfolders_->isChecked()) {
      // The captions carry "&" as the keyboard shortcut mark; without it "Add &root folders" reads
      // "Add root folders" in the message.
      const std::string root = chkAddRootFolders_->text().remove('&').toStdString();
      const std::string sub = chkAddSubfolders_->text().remove('&').toStdString();
      ShowError(this, FormatText(Lang(TLangId::msg_error_mustenablebeforeaddfolders), root, sub));
      return;
    }
    accept();
  } catch (const std::exception& e) {
    ShowError(this, e.what());
  }
}

// An exception at one step skips the steps after it, Config.Save() included. Standard exceptions
// end here with a message; others go on to the destructor, which swallows them.
void TfrmAddFolderChoice::StoreSettings() {
  try {
    TAppGuiHelper::SaveFormPlacement(this);
    Config.AddFolderChoiceFiles = rbAddFolders_->isChecked() ? "folders" : "files";
    Config.AddFolderChoiceSubfolders = IncludeSubfolders();
    Config.AddFolderChoiceMask = Mask();
    Config.AddFolderChoiceRegex = RegEx();
    Config.AddFolderChoiceNotMatching = NotMatching();
    Config.AddFolderChoiceAddRootFolders = AddRootFolders();
    Config.AddFolderChoiceAddSubfolders = AddSubfolders();
    Config.Save();
  } catch (const std::exception& e) {
    // The dialog is going away: its owner carries the message.
    ShowError(parentWidget(), e.what());
  }
}

// The message box blocks until the user closes it. A null parent is allowed and gives a box with
// no owner window.
void TfrmAddFolderChoice::ShowError(QWidget* parent, const std::string& text) {
  if (gMessageHook) {
    gMessageHook(text);
    return;
  }
  QMessageBox::critical(parent, QString::fromStdString(Lang(TLangId::msgtitle_error)), QString::fromStdString(text));
}

}  // namespace zelv
