/*
 * Turns the user's choices into a command line for the zelvc program, shows it while the controls
 * change, and copies it or saves it as an executable shell script. The path is one way: Choices()
 * takes a snapshot of the controls, CommandLineOptions picks the options that apply and quotes
 * their values, ComposeCommandLine joins them, and ControlChanged puts the result into the
 * read-only command edit. Copy and Save take the text from that edit, so they deliver exactly what
 * the user sees. The composing functions work on plain data and touch no control. The script is
 * written in the background by an object that can outlive the dialog.
 */
#include "ui/dialogs/command_line_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/columns.h"
#include "core/json_file.h"
#include "core/lang.h"
#include "core/shell_quote.h"
#include "core/utf8.h"
#include "metadata/base/meta_data.h"
#include "platform/paths.h"
#include "platform/served_calls.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/file_chooser.h"
#include "ui/base/message_boxes.h"
#include "ui/base/name_list_model.h"
#include "ui/base/path_look_up.h"
#include "ui/dialogs/add_dir_dialog.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

// Stands in for the file chooser of the script when set. The "..." buttons do not use it.
TfrmCommandLine::TFileChooser gSaveFileChooser;

// Every line of the item list followed by ';', the last one too: "a", "b" give "a;b;". A final
// line break ends the last line and adds no empty one.
std::string JoinItemLines(const std::string& text) {
  // "\n", "\r" and "\r\n" each count as one line end. An empty line in the middle stays as an
  // empty entry: "a", "", "b" give "a;;b;". Empty text gives an empty result, which makes
  // CommandLineOptions leave "-f" out.
  std::string out;
  out.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out.push_back(';');
      // The "\n" of a "\r\n" pair is skipped, otherwise the pair would give two separators.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out.push_back(';');
    } else {
      out.push_back(c);
    }
  }
  // Text that ends in a line break has had its last ';' already.
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') out.push_back(';');
  return out;
}

// Cuts bytes up to 32 from both ends; text made of nothing else gives "". The casts to unsigned
// char matter: where char is signed, the bytes of a non-ASCII UTF-8 letter are negative and would
// be cut as well.
std::string TrimBlanksAndControls(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && static_cast<unsigned char>(text[start]) <= 32) ++start;
  while (end > start && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(start, end - start);
}

// Tells Browse which chooser to open. A plain enum, because the kind travels as an int.
enum TBrowseKind { bkMethodList, bkItemsFile, bkLogFile, bkFolder };

}  // namespace

// Returns pairs of option name and value in command order, the values ready for the shell. An
// option without a value has its own name as the value, which ComposeCommandLine recognizes and
// writes once.
std::vector<std::pair<std::string, std::string>> CommandLineOptions(const TCommandLineChoices& c) {
  std::vector<std::pair<std::string, std::string>> options;
  // An empty value drops the whole option, name included. The test looks at the raw value, before
  // quoting.
  auto add = [&](const char* name, const std::string& value, bool quote = true) {
    if (!value.empty()) options.emplace_back(name, quote ? ShellQuote(value) : value);
  };
  add("-e", c.MethodListFile);
  // The numbers are rows of the combo box: 1 is "Folders". Row 0, and -1 for no row, give "files".
  add("-t", c.ItemType == 1 ? "folders" : "files");
  // Only the chosen source contributes. Text left in the fields of another source stays in the
  // dialog but does not reach the command, and with no source chosen no item option is written.
  if (c.Source == TCommandLineChoices::FromPath) {
    add("-p", c.Path);
    if (c.Subfolders) add("-s", "-s", false);
    add("-msk", c.Mask);
    add("-r", c.RegexMask);
  }
  // The joined list goes in as one quoted value: a bare ';' would end the command in the shell.
  if (c.Source == TCommandLineChoices::FromList) add("-f", JoinItemLines(c.Items));
  if (c.Source == TCommandLineChoices::FromFile) add("-i", c.ItemsFile);
  if (!c.Order.empty()) {
    // The entries are lower-case words without blanks, but a metadata key is a name from files.
    add("-o", c.Order);
    // Reversing has no meaning without an order, so a marked "Reverse" alone adds nothing.
    if (c.Reverse) add("-od", "-od", false);
  }
  // The mode is written in every case; a row other than 1 or 2 means rename. The destination
  // follows for move and copy only, so a folder typed earlier is ignored after switching back to
  // rename.
  add("-m", c.BatchMode == 1 ? "move" : c.BatchMode == 2 ? "copy" : "rename");
  if (c.BatchMode == 1 || c.BatchMode == 2) add("-d", c.DestinationFolder);
  add("-l", c.LogFile);
  return options;
}

// Untouched choices give, apart from the quoting, the tool path followed by "-t files -m rename".
// The loop leaves a blank after each part, and the trim removes the last one. The tool path is
// quoted by itself, so a program folder with blanks in its name still works.
std::string ComposeCommandLine(const std::string& toolPath, const TCommandLineChoices& choices) {
  std::string arguments;
  for (const auto& [name, value] : CommandLineOptions(choices)) {
    arguments += name;
    arguments += ' ';
    // For the pair "-s", "-s" the name has just been written, so the value is skipped and the
    // command holds a single "-s".
    if (value != name) {
      arguments += value;
      arguments += ' ';
    }
  }
  return ShellQuote(toolPath) + ' ' + TrimBlanksAndControls(arguments);
}

// The first line has the system run the script with /bin/sh, and the closing line break ends the
// command line.
std::string CommandLineScript(const std::string& command) { return "#!/bin/sh\n" + command + "\n"; }

// The edits, check boxes and radio buttons are connected as they are created, while later controls
// are still null; ControlChanged returns early until edtCommand_ exists. The combo boxes are
// connected after they are filled, because filling them changes their current row. The call of
// ControlChanged at the end brings the enabled states and the command into line.
TfrmCommandLine::TfrmCommandLine(QWidget* owner) : QDialog(owner) {
  setObjectName("frmCommandLine");
  setWindowTitle(Tr("Command line configuration"));
  setSizeGripEnabled(true);

  auto lineEdit = [this](const char* name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    connect(edit, &QLineEdit::textChanged, this, &TfrmCommandLine::ControlChanged);
    return edit;
  };
  // The click handler keeps the pointer to the edit, so the edit must be created before its
  // button.
  auto browseButton = [this](const char* name, QLineEdit* edit, int kind) {
    auto* button = new QPushButton("...", this);
    button->setObjectName(name);
    connect(button, &QPushButton::clicked, this,
            [this, edit, kind] { RunShowingErrors(this, [&] { Browse(edit, kind); }); });
    return button;
  };
  auto checkBox = [this](const QString& text, const char* name) {
    auto* box = new QCheckBox(text, this);
    box->setObjectName(name);
    connect(box, &QCheckBox::toggled, this, &TfrmCommandLine::ControlChanged);
    return box;
  };
  // Switching the source emits toggled from the released button and from the chosen one, so
  // ControlChanged runs twice and ends with the same text.
  auto radio = [this](const QString& text, const char* name) {
    auto* button = new QRadioButton(text, this);
    button->setObjectName(name);
    connect(button, &QRadioButton::toggled, this, &TfrmCommandLine::ControlChanged);
    return button;
  };
  auto combo = [this](const char* name) {
    auto* box = new QComboBox(this);
    box->setObjectName(name);
    return box;
  };

  edtMethodListFile_ = lineEdit("edtMethodListFile");
  QPushButton* btnMethodListFile = browseButton("btnMethodListFile", edtMethodListFile_, bkMethodList);
  cbItemTypes_ = combo("cbItemTypes");
  // CommandLineOptions relies on this order: row 1 means folders.
  cbItemTypes_->addItems({Tr("Files"), Tr("Folders")});
  // No source is marked at the start, so the command begins without item options. The three source
  // buttons end up in the same group box, where Qt keeps them exclusive.
  rbItemsFromPath_ = radio(Tr("Items from path"), "rbItemsFromPath");
  edtPath_ = lineEdit("edtPath");
  btnPath_ = browseButton("btnPath", edtPath_, bkFolder);
  chkAlsoAddSubs_ = checkBox(Tr("Also add items from subfolders"), "chkAlsoAddSubs");
  edtItemKask_ = lineEdit("edtItemKask");
  edtRegexItemMask_ = lineEdit("edtRegexItemMask");
  rbListOfItems_ = radio(Tr("List of items"), "rbListOfItems");
  edtItems_ = new QPlainTextEdit(this);
  edtItems_->setObjectName("edtItems");
  edtItems_->setMinimumHeight(60);
  connect(edtItems_, &QPlainTextEdit::textChanged, this, &TfrmCommandLine::ControlChanged);
  lblItemsNote_ = new QLabel(Tr("The paths are joined with \";\": a path that holds \";\" cannot be passed this way."), this);
  lblItemsNote_->setObjectName("lblItemsNote");
  lblItemsNote_->setWordWrap(true);
  rbFileContainingItems_ = radio(Tr("File containing items"), "rbFileContainingItems");
  edtFileContainingItems_ = lineEdit("edtFileContainingItems");
  btnFileContainingItems_ = browseButton("btnFileContainingItems", edtFileContainingItems_, bkItemsFile);
  cbItemOrder_ = combo("cbItemOrder");
  chkItemOrderReverse_ = checkBox(Tr("Reverse"), "chkItemOrderReverse");
  cbBatchMode_ = combo("cbBatchMode");
  // The rows are used as numbers in CommandLineOptions and ControlChanged: 0 rename, 1 move, 2
  // copy. Another order here would change the command written for each entry.
  cbBatchMode_->addItems({Tr("Rename"), Tr("Move"), Tr("Copy")});
  edtDestinationFolder_ = lineEdit("edtDestinationFolder");
  btnDestinationFolder_ = browseButton("btnDestinationFolder", edtDestinationFolder_, bkFolder);
  edtOutputToLog_ = lineEdit("edtOutputToLog");
  QPushButton* btnOutputToLog = browseButton("btnOutputToLog", edtOutputToLog_, bkLogFile);
  edtCommand_ = new QPlainTextEdit(this);
  edtCommand_->setObjectName("edtCommand");
  edtCommand_->setReadOnly(true);
  edtCommand_->setMinimumHeight(70);
  auto* btnCopyCommand = new QPushButton(Tr("Copy command"), this);
  btnCopyCommand->setObjectName("btnCopyCommand");
  auto* btnSave = new QPushButton(Tr("Save to shell script..."), this);
  btnSave->setObjectName("btnSaveToBatFile");
  btnClose_ = new QPushButton(Tr("Close"), this);
  btnClose_->setObjectName("btnClose");
  // Enter pressed in a line edit closes the dialog through this button.
  btnClose_->setDefault(true);

  // Item order: the sortable standard columns, then every metadata key, as lower-case words
  // without blanks.
  {
    // The columns are needed only in this block: their captions are turned into words and copied
    // before the list is freed.
    const std::unique_ptr<TColumnList> columns = TColumnList::CreateStandardColumns(false);
    std::vector<QString> fixed;
    // A caption such as "File Name" becomes "filename". Blanks are removed, other white space is
    // not. The lambda captures nothing, so it can be used after this block has ended.
    auto word = [](const std::string& given) {
      std::string text = Utf8LowerCase(given);
      text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
      return text;
    };
    for (int32_t i = 0; i < columns->Count(); ++i)
      if ((*columns)[i].Sortable) fixed.push_back(QString::fromStdString(word((*columns)[i].Caption)));
    // Every metadata name is a word, made when its row is shown: the list is a model, not a row
    // made per name.
    auto* words = new TNameListModel(cbItemOrder_);
    words->SetShownAs(word);
    words->Set(std::move(fixed), TMetaDataDictionary::GetAllKeyNames());
    ShowNamesInCombo(cbItemOrder_, words, 20);
    // No row is selected until the user picks one; Choices() then gives an empty order, and "-o"
    // and "-od" are left out. This comes after the filling, which may select a row itself.
    cbItemOrder_->setCurrentIndex(-1);
  }

  auto* grid = new QGridLayout;
  int row = 0;
  // Works on the shared row counter, which the wider rows below advance themselves. The order of
  // these calls is the order on screen.
  auto addRow = [&](const QString& caption, QWidget* field, QWidget* button = nullptr) {
    grid->addWidget(new QLabel(caption, this), row, 0);
    grid->addWidget(field, row, 1);
    if (button) grid->addWidget(button, row, 2);
    ++row;
  };
  addRow(Tr("Method list file:"), edtMethodListFile_, btnMethodListFile);
  addRow(Tr("Item types:"), cbItemTypes_);
  auto* items = new QGroupBox(Tr("Items"), this);
  auto* itemGrid = new QGridLayout(items);
  itemGrid->addWidget(rbItemsFromPath_, 0, 0, 1, 3);
  auto* lblPath = new QLabel(Tr("Path:"), items);
  itemGrid->addWidget(lblPath, 1, 0);
  itemGrid->addWidget(edtPath_, 1, 1);
  itemGrid->addWidget(btnPath_, 1, 2);
  itemGrid->addWidget(chkAlsoAddSubs_, 2, 1, 1, 2);
  auto* lblMask = new QLabel(Tr("Item mask:"), items);
  itemGrid->addWidget(lblMask, 3, 0);
  itemGrid->addWidget(edtItemKask_, 3, 1, 1, 2);
  auto* lblRegex = new QLabel(Tr("Regex item mask:"), items);
  itemGrid->addWidget(lblRegex, 4, 0);
  itemGrid->addWidget(edtRegexItemMask_, 4, 1, 1, 2);
  itemGrid->addWidget(rbListOfItems_, 5, 0, 1, 3);
  itemGrid->addWidget(new QLabel(Tr("Item paths (one per line):"), items), 6, 0, Qt::AlignTop);
  itemGrid->addWidget(edtItems_, 6, 1, 1, 2);
  itemGrid->addWidget(lblItemsNote_, 7, 1, 1, 2);
  itemGrid->addWidget(rbFileContainingItems_, 8, 0, 1, 3);
  itemGrid->addWidget(edtFileContainingItems_, 9, 1);
  itemGrid->addWidget(btnFileContainingItems_, 9, 2);
  itemGrid->setColumnStretch(1, 1);
  // What ControlChanged enables together with "Items from path", the labels included. The radio
  // button itself is not in the list: once disabled, it could not be chosen again.
  pathControls_ = {lblPath, edtPath_, btnPath_, chkAlsoAddSubs_, lblMask, edtItemKask_, lblRegex, edtRegexItemMask_};
  grid->addWidget(items, row++, 0, 1, 3);
  auto* orderRow = new QHBoxLayout;
  orderRow->addWidget(cbItemOrder_, 1);
  orderRow->addWidget(chkItemOrderReverse_);
  grid->addWidget(new QLabel(Tr("Item order:"), this), row, 0);
  grid->addLayout(orderRow, row++, 1, 1, 2);
  addRow(Tr("Batch mode:"), cbBatchMode_);
  addRow(Tr("Destination folder:"), edtDestinationFolder_, btnDestinationFolder_);
  addRow(Tr("Output to log file:"), edtOutputToLog_, btnOutputToLog);
  grid->addWidget(new QLabel(Tr("Command:"), this), row, 0, Qt::AlignTop);
  grid->addWidget(edtCommand_, row++, 1, 1, 2);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnCopyCommand);
  buttons->addWidget(btnSave);
  buttons->addStretch(1);
  buttons->addWidget(btnClose_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);

  // These connections must follow the filling above; from here on a new row recomposes the
  // command.
  connect(cbItemTypes_, &QComboBox::currentIndexChanged, this, &TfrmCommandLine::ControlChanged);
  connect(cbItemOrder_, &QComboBox::currentIndexChanged, this, &TfrmCommandLine::ControlChanged);
  connect(cbBatchMode_, &QComboBox::currentIndexChanged, this, &TfrmCommandLine::ControlChanged);
  connect(btnCopyCommand, &QPushButton::clicked, this, &TfrmCommandLine::btnCopyCommandClick);
  connect(btnSave, &QPushButton::clicked, this, [this] { RunShowingErrors(this, [this] { btnSaveToBatFileClick(); }); });
  connect(btnClose_, &QPushButton::clicked, this, &QDialog::accept);
  ControlChanged();
  resize(640, 640);
}

// No separator is added here, so the program folder has to come with its trailing one.
std::string TfrmCommandLine::ToolPath() { return platform::ProgramFolder() + "zelvc"; }

void TfrmCommandLine::SetSaveFileChooserForTesting(TFileChooser chooser) { gSaveFileChooser = std::move(chooser); }

void TfrmCommandLine::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Arranges the button when the program shows the dialog, not when the window system shows it
  // again.
  if (!event->spontaneous()) TAppGuiHelper::ArrangeDialogButton(btnClose_);
}

// Reads the disabled controls too; leaving out what does not apply is the work of
// CommandLineOptions.
TCommandLineChoices TfrmCommandLine::Choices() const {
  TCommandLineChoices c;
  c.MethodListFile = edtMethodListFile_->text().toStdString();
  c.ItemType = cbItemTypes_->currentIndex();
  // At most one of the three is checked; with none of them the source is None.
  c.Source = rbItemsFromPath_->isChecked()         ? TCommandLineChoices::FromPath
             : rbListOfItems_->isChecked()         ? TCommandLineChoices::FromList
             : rbFileContainingItems_->isChecked() ? TCommandLineChoices::FromFile
                                                   : TCommandLineChoices::None;
  c.Path = edtPath_->text().toStdString();
  c.Subfolders = chkAlsoAddSubs_->isChecked();
  c.Mask = edtItemKask_->text().toStdString();
  c.RegexMask = edtRegexItemMask_->text().toStdString();
  c.Items = edtItems_->toPlainText().toStdString();
  c.ItemsFile = edtFileContainingItems_->text().toStdString();
  // The text is the word shown in the row. Without a selected row it is "", which stands for no
  // order.
  c.Order = cbItemOrder_->currentIndex() >= 0 ? cbItemOrder_->currentText().toStdString() : std::string();
  c.Reverse = chkItemOrderReverse_->isChecked();
  c.BatchMode = cbBatchMode_->currentIndex();
  c.DestinationFolder = edtDestinationFolder_->text().toStdString();
  c.LogFile = edtOutputToLog_->text().toStdString();
  return c;
}

std::string TfrmCommandLine::CommandText() const { return edtCommand_->toPlainText().toStdString(); }

// Changing the command edit does not call this slot again, since that edit is not connected to it.
void TfrmCommandLine::ControlChanged() {
  if (!edtCommand_) return;  // still being built
  const bool fromPath = rbItemsFromPath_->isChecked();
  for (QWidget* control : pathControls_) control->setEnabled(fromPath);
  edtItems_->setEnabled(rbListOfItems_->isChecked());
  lblItemsNote_->setEnabled(rbListOfItems_->isChecked());
  edtFileContainingItems_->setEnabled(rbFileContainingItems_->isChecked());
  btnFileContainingItems_->setEnabled(rbFileContainingItems_->isChecked());
  // Rows 1 and 2 are move and copy, the same test that decides about "-d" in CommandLineOptions.
  const bool destination = cbBatchMode_->currentIndex() == 1 || cbBatchMode_->currentIndex() == 2;
  edtDestinationFolder_->setEnabled(destination);
  btnDestinationFolder_->setEnabled(destination);
  // The command is composed anew from all choices each time, so no option of an earlier state can
  // linger.
  edtCommand_->setPlainText(QString::fromStdString(ComposeCommandLine(ToolPath(), Choices())));
}

void TfrmCommandLine::btnCopyCommandClick() {
  // The selection shows the user what was copied; the clipboard gets the full text by the next
  // line, independent of it.
  edtCommand_->selectAll();
  QApplication::clipboard()->setText(edtCommand_->toPlainText());
}

void TfrmCommandLine::btnSaveToBatFileClick() {
  std::string fileName;
  if (gSaveFileChooser) {
    fileName = gSaveFileChooser();
  } else {
    // The chooser asks before replacing an existing file.
    fileName = ChooseFileToSave(this, {.Title = TLang::Translate("Save shell script"),
                                       .Filter = (Tr("Shell script") + " (*.sh);;" + Tr("All files") + " (*)").toStdString(),
                                       .Suffix = "sh"});
  }
  // An empty name means that no file was chosen: nothing is written and no message appears.
  if (fileName.empty()) return;
  // The script goes to the disk on a thread of its own, so that the window stays free while the
  // disk takes it. A failure is shown once the disk has answered: over this dialog, or over the
  // active window when the dialog has gone meanwhile.
  struct TSave {
    // Shared by the two lambdas below: the first sets Failure, the second reads it after the first
    // is done.
    std::string FileName, Script, Failure;
  };
  // The command is read here, on the window's thread, because controls must not be touched from
  // another one. Later changes in the dialog do not alter the script being saved. Each lambda
  // holds a share of the data, so it lives as long as one of them does.
  auto save = std::make_shared<TSave>(TSave{fileName, CommandLineScript(CommandText()), {}});
  // Owned by the application rather than by the dialog, so closing the dialog does not destroy it
  // in the middle of the write. It is deleted by the closing lambda instead.
  auto* saving = new TPathLookUp(QCoreApplication::instance());
  // Turns null by itself when the dialog is destroyed, which the closing lambda tests before using
  // it as a parent.
  const QPointer<QWidget> owner(this);
  saving->RunOrHere(
      [save] {
        // An exception must not leave the work function, which may run on another thread; its text
        // is kept for the window's side.
        try {
          WriteTextFile(save->FileName, save->Script);
          platform::MakeServedCall([&] {
            QFile file(QString::fromStdString(save->FileName));
            // Adds the execute bits for owner, group and others to the permissions the file has,
            // keeping its read and write bits. The file must exist by now, so this follows the
            // write.
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                QFileDevice::ExeGroup | QFileDevice::ExeOther);
          });
        } catch (const std::exception& e) {
          save->Failure = e.what();
        } catch (...) {
          save->Failure = "Unknown error";
        }
      },
      [saving, owner, save] {
        // This lambda is called on behalf of the object it gets rid of, so the deletion waits for
        // the event loop.
        saving->deleteLater();
        // A successful save shows nothing.
        if (!save->Failure.empty())
          ShowExceptionBox(owner ? owner.data() : QApplication::activeWindow(), save->Failure);
      });
}

// The current text of the edit goes to the chooser as its starting point. A folder opens the
// folder picker, the method list and the items file must be opened, and the remaining kind, the
// log file, is a file to be written.
void TfrmCommandLine::Browse(QLineEdit* edit, int kind) {
  std::string chosen;
  if (kind == bkFolder) {
    chosen = TAddDir::BrowseForFolder(edit->text().toStdString(), this);
  } else {
    const std::string allFiles = TLang::Translate("All files") + " (*)";
    const std::string given = edit->text().toStdString();
    if (kind == bkMethodList) {
      chosen = ChooseFileToOpen(this, {.Title = TLang::Translate("Open batch method"),
                                       .Filter = TLang::Translate("Zelvan Studio files") + " (*.zelv);;" + allFiles,
                                       .FileName = given,
                                       .Suffix = "zelv"});
    } else if (kind == bkItemsFile) {
      chosen = ChooseFileToOpen(this, {.Title = TLang::Translate("Open file"), .Filter = allFiles, .FileName = given});
    } else {
      // A save chooser, because the log may not exist yet.
      chosen = ChooseFileToSave(this, {.Title = TLang::Translate("Save file"),
                                       .Filter = TLang::Translate("Log files") + " (*.log);;" + allFiles,
                                       .FileName = given,
                                       .Suffix = "log"});
    }
  }
  // A cancelled chooser leaves the edit as it was. New text emits textChanged, which runs
  // ControlChanged and so updates the command.
  if (!chosen.empty()) edit->setText(QString::fromStdString(chosen));
}

}  // namespace zelv
