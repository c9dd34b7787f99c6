/*
 * Turns the lines of a CSV file into pairs of original path and new name, and lets the opener
 * fetch the checked ones after Import. A change of name or encoding leads through the load timer
 * to a read off the window's thread, while the other options only split the lines in memory again.
 * Both end in ParseFile, which hands new rows to the model together with a function that tells
 * whether an original exists. The model's reset signal then sets the Import button. The kept lines
 * are views into the kept text and are renewed with it.
 */
#include "ui/dialogs/csv_import_dialog.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <exception>
#include <memory>

#include "core/config.h"
#include "core/csv.h"
#include "core/lang.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/base/path_look_up.h"
#include "ui/dialogs/add_dir_dialog.h"
#include "ui/dialogs/csv_import_model.h"
#include "ui/dialogs/csv_settings_dialog.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

constexpr int kDesignWidth = 640;
constexpr int kMaxColumnNumber = 9999;

}  // namespace

TfrmCSVImport::TfrmCSVImport(QWidget* owner) : QDialog(owner) {
  setObjectName("frmCSVImport");
  setWindowTitle(Tr("CSV Import"));
  setProperty("helpKeyword", QStringLiteral("csvimport"));
  setSizeGripEnabled(true);

  edtFilename_ = new QLineEdit(this);
  edtFilename_->setObjectName("edtFilename");
  btnFilename_ = new QPushButton("...", this);
  btnFilename_->setObjectName("btnFilename");
  cbEncoding_ = new QComboBox(this);
  cbEncoding_->setObjectName("cbEncoding");
  edtColumnSeparator_ = new QLineEdit(this);
  edtColumnSeparator_->setObjectName("edtColumnSeparator");
  edtColumnSeparator_->setMaxLength(1);
  edtColumnSeparator_->setMaximumWidth(40);
  udOrginalFilenameColumn_ = new QSpinBox(this);
  udOrginalFilenameColumn_->setObjectName("edtOriginalFilenameColumn");
  // Columns count from 1 for the user. An original column is required, so its range starts at 1;
  // the new name is optional, and 0, the minimum, is displayed as the special text instead of a
  // number.
  udOrginalFilenameColumn_->setRange(1, kMaxColumnNumber);
  udNewFilenameColumn_ = new QSpinBox(this);
  udNewFilenameColumn_->setObjectName("edtNewFilenameColumn");
  udNewFilenameColumn_->setRange(0, kMaxColumnNumber);
  udNewFilenameColumn_->setSpecialValueText(Tr("None"));
  edtBaseFolder_ = new QLineEdit(this);
  edtBaseFolder_->setObjectName("edtBaseFolder");
  btnBaseFolder_ = new QPushButton("...", this);
  btnBaseFolder_->setObjectName("btnBaseFolder");
  chkFirstLineHeader_ = new QCheckBox(Tr("First line is header"), this);
  chkFirstLineHeader_->setObjectName("chkFirstLineHeader");
  lblFileError_ = new QLabel(this);
  lblFileError_->setObjectName("lblFileError");
  lblFileError_->setWordWrap(true);
  lblFileError_->hide();
  model_ = new TCsvImportModel(this);
  fileLookUp_ = new TPathLookUp(this);
  lstCSV_ = new QTreeView(this);
  lstCSV_->setObjectName("lstCSV");
  lstCSV_->setRootIsDecorated(false);
  lstCSV_->setUniformRowHeights(true);
  lstCSV_->setAllColumnsShowFocus(true);
  lstCSV_->setModel(model_);
  lstCSV_->setMinimumHeight(220);
  lstCSV_->header()->setStretchLastSection(true);
  lstCSV_->header()->resizeSection(0, 260);
  lstCSV_->header()->resizeSection(1, 200);
  const TDialogButtons buttons = CreateDialogButtons(this, kDesignWidth, Tr("&Import"), Tr("Cancel"));
  btnOK_ = buttons.OK;
  btnCancel_ = buttons.Cancel;
  LoadFileTimer_ = NewCsvImportDelayTimer(this);
  ParseFileTimer_ = NewCsvImportDelayTimer(this);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(Tr("CSV file:"), this), 0, 0);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(edtFilename_, 1);
  fileRow->addWidget(btnFilename_);
  grid->addLayout(fileRow, 0, 1, 1, 3);
  grid->addWidget(new QLabel(Tr("Encoding:"), this), 1, 0);
  grid->addWidget(cbEncoding_, 1, 1);
  grid->addWidget(new QLabel(Tr("Delimiter:"), this), 1, 2);
  grid->addWidget(edtColumnSeparator_, 1, 3, Qt::AlignLeft);
  grid->addWidget(new QLabel(Tr("Original filename column:"), this), 2, 0);
  grid->addWidget(udOrginalFilenameColumn_, 2, 1);
  grid->addWidget(new QLabel(Tr("New filename column:"), this), 2, 2);
  grid->addWidget(udNewFilenameColumn_, 2, 3);
  grid->addWidget(new QLabel(Tr("Base folder:"), this), 3, 0);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(edtBaseFolder_, 1);
  folderRow->addWidget(btnBaseFolder_);
  grid->addLayout(folderRow, 3, 1, 1, 3);
  grid->addWidget(chkFirstLineHeader_, 4, 1, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(lblFileError_);
  layout->addWidget(lstCSV_, 1);
  layout->addWidget(buttons.Panel);

  FillCsvEncodingCombo(cbEncoding_, Config.CsvImportEncoding);
  // All saved values are set before the signals are connected, so that opening the dialog starts
  // neither timer.
  edtBaseFolder_->setText(QString::fromStdString(Config.CsvImportBaseFolder));
  edtColumnSeparator_->setText(QString::fromStdString(Config.CsvImportSeparator));
  chkFirstLineHeader_->setChecked(Config.CsvImportHeader);
  // QSpinBox pulls a value outside its range to the nearest limit, so a stored 0 becomes column 1
  // here.
  udOrginalFilenameColumn_->setValue(Config.CsvImportColumnOriginal);
  udNewFilenameColumn_->setValue(Config.CsvImportColumnNew);
  btnOK_->setEnabled(false);

  // Each start() on a running timer begins the wait again, so fast typing ends in one load or
  // parse. The encoding needs a new read because the bytes are decoded there.
  auto restartLoad = [this] { LoadFileTimer_->start(); };
  auto restartParse = [this] { ParseFileTimer_->start(); };
  connect(edtFilename_, &QLineEdit::textChanged, this, restartLoad);
  connect(cbEncoding_, &QComboBox::currentIndexChanged, this, restartLoad);
  connect(edtColumnSeparator_, &QLineEdit::textChanged, this, restartParse);
  connect(udOrginalFilenameColumn_, &QSpinBox::valueChanged, this, restartParse);
  connect(udNewFilenameColumn_, &QSpinBox::valueChanged, this, restartParse);
  // The base folder changes no field of the lines, but the existence check carries a copy of it,
  // so new rows with a new check are needed.
  connect(edtBaseFolder_, &QLineEdit::textChanged, this, restartParse);
  connect(chkFirstLineHeader_, &QCheckBox::toggled, this, restartParse);
  connect(LoadFileTimer_, &QTimer::timeout, this, [this] { RunShowingErrors(this, [this] { LoadFileTimerTimer(); }); });
  connect(ParseFileTimer_, &QTimer::timeout, this, [this] { RunShowingErrors(this, [this] { ParseFileTimerTimer(); }); });
  // ParseFile does not touch the button itself; this connection brings it in line with the rows
  // when the model is reset.
  connect(model_, &QAbstractItemModel::modelReset, this, &TfrmCSVImport::UpdateImportButton);
  connect(btnFilename_, &QPushButton::clicked, this, [this] { RunShowingErrors(this, [this] { btnFilenameClick(); }); });
  connect(btnBaseFolder_, &QPushButton::clicked, this,
          [this] { RunShowingErrors(this, [this] { btnBaseFolderClick(); }); });
  // Import only closes the dialog with Accepted. The result is then read through the two getters,
  // so the opener must call them before the dialog is destroyed.
  connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  resize(kDesignWidth, 460);
  TAppGuiHelper::RestoreFormPlacement(this);
}

// Settings are stored after Cancel as well as after Import. The controls are still alive at this
// point, because QWidget's destructor removes them only after this body.
TfrmCSVImport::~TfrmCSVImport() {
  try {
    StoreSettings();
  } catch (...) {
    // Nothing may leave a destructor.
  }
}

void TfrmCSVImport::StoreSettings() {
  try {
    TAppGuiHelper::SaveFormPlacement(this);
    Config.CsvImportBaseFolder = edtBaseFolder_->text().toStdString();
    // Separator, header and encoding use the same Config fields as the CSV Import Data dialog, so
    // a change in either dialog shows up in the other.
    Config.CsvImportSeparator = edtColumnSeparator_->text().toStdString();
    Config.CsvImportHeader = chkFirstLineHeader_->isChecked();
    // Column numbers are stored as displayed, counted from 1 and with 0 for no new name column;
    // only ParseFile turns them into indexes.
    Config.CsvImportColumnOriginal = udOrginalFilenameColumn_->value();
    Config.CsvImportColumnNew = udNewFilenameColumn_->value();
    Config.CsvImportEncoding = cbEncoding_->currentIndex() >= 0 ? cbEncoding_->currentIndex() : 0;
    Config.Save();
  } catch (const std::exception& e) {
    // This dialog is going away, so the parent owns the message.
    ShowErrorBox(parentWidget(), e.what());
  }
}

void TfrmCSVImport::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Skips the show events sent by the window system, such as the return from minimized.
  if (!event->spontaneous()) TAppGuiHelper::ArrangeDialogButtons(btnOK_, btnCancel_);
}

void TfrmCSVImport::keyPressEvent(QKeyEvent* event) {
  // The help key is tried first; other keys reach QDialog, which handles Esc and Enter.
  if (TAppGuiHelper::HelpKeyPressed(this, event)) return;
  QDialog::keyPressEvent(event);
}

void TfrmCSVImport::LoadFileTimerTimer() {
  // A direct call, as from a test, thereby also cancels the timeout still waiting.
  LoadFileTimer_->stop();
  LoadFile();
}

bool TfrmCSVImport::Loading() const { return fileLookUp_->Running(); }

void TfrmCSVImport::ParseFileTimerTimer() {
  ParseFileTimer_->stop();
  ParseFile();
}

// The file is read on a thread of its own, so that a disk that hangs leaves the dialog to the
// user (Esc and Cancel close it); the rows follow once it is read. A change of the name or the
// encoding meanwhile reads again, and only the last read counts.
void TfrmCSVImport::LoadFile() {
  // The controls are read here, on the window's thread. The reading lambda captures only copies
  // and the shared result, never the dialog, so it needs neither the widgets nor the members while
  // it runs.
  const std::string name = edtFilename_->text().toStdString();
  const int codePage = cbEncoding_->currentData().toInt();
  auto read = std::make_shared<TCsvImportRead>();
  fileLookUp_->RunOrHere([read, name, codePage] { ReadCsvImportFile(name, codePage, *read); },
                   [this, read, name, codePage] {
                     RunShowingErrors(this, [&] {
                       // The order matters: old views are dropped before their text is replaced,
                       // and new ones are made from text_ in its final place. Any later change of
                       // text_ must split it again.
                       lines_.clear();
                       text_ = std::move(read->Text);
                       lines_ = SplitTextLineViews(text_);
                       lblFileError_->setText(QString::fromStdString(read->Error));
                       lblFileError_->setVisible(!read->Error.empty());
                       ParseFile();
                     });
                   });
}

namespace {

// An original without a "/" stands in the base folder; with no base folder, at the root.
std::string JoinToBase(std::string folder, const std::string& original) {
  // With base "/data", "a.txt" becomes "/data/a.txt"; "/data/" gives the same without a doubled
  // slash, and an empty base gives "/a.txt". An original with a slash is returned unchanged. A
  // free function, so that the existence check can use it without reading a widget.
  if (original.find('/') != std::string::npos) return original;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + original;
}

}  // namespace

std::string TfrmCSVImport::FullPath(const std::string& original) const {
  return JoinToBase(edtBaseFolder_->text().toStdString(), original);
}

void TfrmCSVImport::ParseFile() {
  const char delimiter = CsvImportDelimiter(edtColumnSeparator_);
  // From column number to index: 1 becomes 0. A new name column of 0 becomes -1, which fails the
  // range test below and leaves NewName empty.
  const int originalColumn = udOrginalFilenameColumn_->value() - 1;
  const int newColumn = udNewFilenameColumn_->value() - 1;
  std::vector<TCsvImportRow> rows;
  rows.reserve(lines_.size());
  std::vector<std::string> fields;
  // With a header, reading starts at the second line; an empty file then simply yields no rows.
  const size_t first = chkFirstLineHeader_->isChecked() ? 1 : 0;
  for (size_t i = first; i < lines_.size(); ++i) {
    SplitCsvLine(lines_[i], delimiter, fields);
    TCsvImportRow row;
    // A line with too few fields is no error: with original column 3 and two fields, Original
    // stays empty and the row is listed unchecked.
    if (originalColumn >= 0 && static_cast<size_t>(originalColumn) < fields.size())
      row.Original = std::move(fields[static_cast<size_t>(originalColumn)]);
    if (newColumn >= 0 && static_cast<size_t>(newColumn) < fields.size()) {
      const std::string& field = fields[static_cast<size_t>(newColumn)];
      // Only the part after the last slash counts as the new name: "/x/b.txt" gives "b.txt", and a
      // field without a slash is taken whole.
      const size_t slash = field.rfind('/');
      row.NewName = slash == std::string::npos ? field : field.substr(slash + 1);
    }
    if (platform::PathHoldsNul(row.Original) || platform::PathHoldsNul(row.NewName)) {
      // The system would take the name for the shorter one before the NUL: another file.
      row.Problem = "The name holds a NUL byte";
      // Shown with the NUL as a visible sign; the row is never handed on.
      for (std::string* name : {&row.Original, &row.NewName}) {
        std::string shown;
        // Works byte by byte, so other characters, including multi-byte ones, pass unchanged; each
        // NUL grows from one byte to three.
        for (char c : *name) shown += c == '\0' ? std::string("\xE2\x90\x80") : std::string(1, c);
        *name = std::move(shown);
      }
    } else if (!row.Original.empty()) {
      // Rows start checked when they have an original name. Whether it exists on disk is not known
      // yet and plays no part here. As each parse builds the rows anew, the flag is set afresh
      // too.
      row.Checked = true;
    }
    // Rows without a usable name are kept too, so the table follows the file line by line, less
    // the header.
    rows.push_back(std::move(row));
  }
  model_->SetStatusTexts(Lang(TLangId::err_100), Lang(TLangId::err_107));
  // The disk is asked about a row when it is shown: a file of many lines would otherwise hold the
  // window for a look-up per line at every change of the options. The rows a paint shows are
  // looked up together off the window's thread. The base folder of this parse goes with the rows.
  model_->SetRows(std::move(rows), [folder = edtBaseFolder_->text().toStdString(),
                                    folders = folderMode_](const std::string& original) {
    const std::string path = JoinToBase(folder, original);
    // In folder mode the path must be a folder, otherwise a file.
    return folders ? platform::DirectoryExists(path) : platform::FileExists(path);
  });
}

// Rows without a check do not count, so a table of nothing but problem rows leaves Import off.
void TfrmCSVImport::UpdateImportButton() { btnOK_->setEnabled(model_->CheckedCount() > 0); }

// Walks the same rows with the same test as GetNewFilenames, so entry i of both lists belongs to
// one row: of three rows with the second unchecked, both return two entries, for the first and
// third. A change of the filter or the order must be made in both.
std::vector<std::string> TfrmCSVImport::GetOriginalFilenames() const {
  std::vector<std::string> result;
  for (const TCsvImportRow& row : model_->Rows())
    if (row.Checked) result.push_back(FullPath(row.Original));
  return result;
}

std::vector<std::string> TfrmCSVImport::GetNewFilenames() const {
  std::vector<std::string> result;
  for (const TCsvImportRow& row : model_->Rows())
    if (row.Checked) result.push_back(row.NewName);
  return result;
}

void TfrmCSVImport::btnFilenameClick() { BrowseCsvImportFile(this, edtFilename_); }

void TfrmCSVImport::btnBaseFolderClick() {
  const std::string folder = TAddDir::SelectExistingFolder(edtBaseFolder_->text().toStdString(), this);
  // An empty result leaves the present folder alone. A different folder starts a parse through
  // textChanged, so none is called here.
  if (!folder.empty()) edtBaseFolder_->setText(QString::fromStdString(folder));
}

}  // namespace zelv
