/*
 * Shows a CSV file as a table and, on Import, copies its rows to the items of a list or leaves
 * them for the opener to read. A change of name or encoding starts the load timer, whose timeout
 * reads the file off the window's thread; a change of separator or header starts the parse timer,
 * which splits the lines already in memory again. Both paths end in ParseFile, which refills the
 * model and alone decides whether Import is enabled after construction. The lines are views into
 * the kept text, so the two must be replaced together.
 */
#include "ui/dialogs/csv_import_data_dialog.h"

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
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <exception>
#include <memory>

#include "core/config.h"
#include "core/csv.h"
#include "core/lang.h"
#include "core/lang_helpers.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "platform/file_system.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/base/path_look_up.h"
#include "ui/dialogs/csv_settings_dialog.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

constexpr int kDesignWidth = 600;
constexpr int kColumnWidth = 170;

// One hook for the whole process: once set, it answers each ExecuteForRows until it is replaced.
TfrmCSVImportData::TExecHook gExecHook;

}  // namespace

// The table: columns made from the first line, a row per line; a line with more fields than
// the first keeps its extra cells (not shown).
class TCsvDataModel : public QAbstractTableModel {
public:
  using QAbstractTableModel::QAbstractTableModel;

  // Captions and rows change between the two reset calls, so that a view never pairs new columns
  // with old rows. The reset also makes the view drop its indexes, which data() relies on, as it
  // does not check the row number.
  void Set(std::vector<std::string> captions, std::vector<std::vector<std::string>> rows) {
    beginResetModel();
    captions_ = std::move(captions);
    rows_ = std::move(rows);
    endResetModel();
  }
  void Clear() { Set({}, {}); }
  const std::vector<std::vector<std::string>>& Rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    // A flat table: a valid parent is a cell, and a cell has no children. Without the 0 the tree
    // view would find the whole table again below each row.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(captions_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const auto& row = rows_[static_cast<size_t>(index.row())];
    const auto column = static_cast<size_t>(index.column());
    // Lines may be shorter than the first one: with three columns and a row of two fields, column
    // index 2 shows an empty cell instead of reading past the row.
    return column < row.size() ? QString::fromStdString(row[column]) : QString();
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        static_cast<size_t>(section) >= captions_.size())
      return {};
    return QString::fromStdString(captions_[static_cast<size_t>(section)]);
  }

private:
  // Its size is the column count, whatever the length of the single rows.
  std::vector<std::string> captions_;
  std::vector<std::vector<std::string>> rows_;
};

TfrmCSVImportData::TfrmCSVImportData(QWidget* owner, TBatchList* items) : QDialog(owner), items_(items) {
  setObjectName("frmCSVImportData");
  setWindowTitle(Tr("CSV Import Data"));
  setProperty("helpKeyword", QStringLiteral("csvdataimport"));
  setSizeGripEnabled(true);

  edtFilename_ = new QLineEdit(this);
  edtFilename_->setObjectName("edtFilename");
  btnFilename_ = new QPushButton("...", this);
  btnFilename_->setObjectName("btnFilename");
  cbEncoding_ = new QComboBox(this);
  cbEncoding_->setObjectName("cbEncoding");
  edtColumnSeparator_ = new QLineEdit(this);
  edtColumnSeparator_->setObjectName("edtColumnSeparator");
  // The parser splits at a single char, so longer input has no meaning here.
  edtColumnSeparator_->setMaxLength(1);
  edtColumnSeparator_->setMaximumWidth(40);
  chkFirstLineHeader_ = new QCheckBox(Tr("First line is header"), this);
  chkFirstLineHeader_->setObjectName("chkFirstLineHeader");
  lblFileError_ = new QLabel(this);
  lblFileError_->setObjectName("lblFileError");
  lblFileError_->setWordWrap(true);
  lblFileError_->hide();
  model_ = new TCsvDataModel(this);
  fileLookUp_ = new TPathLookUp(this);
  lstCSV_ = new QTreeView(this);
  lstCSV_->setObjectName("lstCSV");
  lstCSV_->setRootIsDecorated(false);
  lstCSV_->setUniformRowHeights(true);
  lstCSV_->setModel(model_);
  lstCSV_->setMinimumHeight(200);
  lstCSV_->header()->setDefaultSectionSize(kColumnWidth);
  lstCSV_->header()->setStretchLastSection(false);
  lblDesc_ = new QLabel(Tr("After import the values will be available through the <Csv:X> tag"), this);
  lblDesc_->setObjectName("lblDesc");
  lblDesc_->setTextFormat(Qt::PlainText);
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
  grid->addLayout(fileRow, 0, 1, 1, 4);
  grid->addWidget(new QLabel(Tr("Encoding:"), this), 1, 0);
  grid->addWidget(cbEncoding_, 1, 1);
  grid->addWidget(new QLabel(Tr("Column separator:"), this), 1, 2);
  grid->addWidget(edtColumnSeparator_, 1, 3);
  grid->addWidget(chkFirstLineHeader_, 1, 4);
  grid->setColumnStretch(4, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(lblFileError_);
  layout->addWidget(lstCSV_, 1);
  layout->addWidget(lblDesc_);
  layout->addWidget(buttons.Panel);

  // The saved settings go in before the signals are connected, so filling the controls starts no
  // timer.
  FillCsvEncodingCombo(cbEncoding_, Config.CsvImportEncoding);
  edtColumnSeparator_->setText(QString::fromStdString(Config.CsvImportSeparator));
  chkFirstLineHeader_->setChecked(Config.CsvImportHeader);
  btnOK_->setEnabled(false);

  // Starting a running QTimer begins its interval anew, so a burst of keystrokes ends in one load.
  // The encoding belongs to this group because the code page is applied while reading; separator
  // and header matter only when the lines are split.
  auto restartLoad = [this] { LoadFileTimer_->start(); };
  auto restartParse = [this] { ParseFileTimer_->start(); };
  connect(edtFilename_, &QLineEdit::textChanged, this, restartLoad);
  connect(cbEncoding_, &QComboBox::currentIndexChanged, this, restartLoad);
  connect(edtColumnSeparator_, &QLineEdit::textChanged, this, restartParse);
  connect(chkFirstLineHeader_, &QCheckBox::toggled, this, restartParse);
  connect(LoadFileTimer_, &QTimer::timeout, this, [this] { RunShowingErrors(this, [this] { LoadFileTimerTimer(); }); });
  connect(ParseFileTimer_, &QTimer::timeout, this, [this] { RunShowingErrors(this, [this] { ParseFileTimerTimer(); }); });
  connect(btnFilename_, &QPushButton::clicked, this, [this] { RunShowingErrors(this, [this] { btnFilenameClick(); }); });
  connect(btnOK_, &QPushButton::clicked, this, [this] { RunShowingErrors(this, [this] { btnOKClick(); }); });
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  resize(kDesignWidth, 420);
  // Comes after resize(), so that a stored placement can replace the default size.
  TAppGuiHelper::RestoreFormPlacement(this);
}

// Runs however the dialog was closed, so the settings are kept after Cancel too. The child widgets
// still exist here, since the QWidget base destroys them later; StoreSettings can therefore read
// them.
TfrmCSVImportData::~TfrmCSVImportData() {
  try {
    StoreSettings();
  } catch (...) {
    // Nothing may leave a destructor.
  }
}

void TfrmCSVImportData::StoreSettings() {
  try {
    TAppGuiHelper::SaveFormPlacement(this);
    Config.CsvImportSeparator = edtColumnSeparator_->text().toStdString();
    Config.CsvImportHeader = chkFirstLineHeader_->isChecked();
    // The position in the combo is stored, not the code page, and FillCsvEncodingCombo gets it
    // back next time. No selection (-1) is stored as 0.
    Config.CsvImportEncoding = cbEncoding_->currentIndex() >= 0 ? cbEncoding_->currentIndex() : 0;
    Config.Save();
  } catch (const std::exception& e) {
    // The box belongs to the parent because this dialog is already being destroyed.
    ShowErrorBox(parentWidget(), e.what());
  }
}

void TfrmCSVImportData::SetDescriptionVisible(bool visible) { lblDesc_->setVisible(visible); }

// Refers into the model: the next parse replaces the contents, so a caller that keeps the rows
// must copy them.
const std::vector<std::vector<std::string>>& TfrmCSVImportData::Rows() const { return model_->Rows(); }
int TfrmCSVImportData::ColumnCount() const { return model_->columnCount(); }

void TfrmCSVImportData::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimized window
  // returns; the buttons need arranging only when the program shows the dialog.
  if (!event->spontaneous()) TAppGuiHelper::ArrangeDialogButtons(btnOK_, btnCancel_);
}

void TfrmCSVImportData::keyPressEvent(QKeyEvent* event) {
  if (TAppGuiHelper::HelpKeyPressed(this, event)) return;
  QDialog::keyPressEvent(event);
}

void TfrmCSVImportData::LoadFileTimerTimer() {
  // Drops a pending timeout, so a direct call is not followed by a second load.
  LoadFileTimer_->stop();
  LoadFile();
}

bool TfrmCSVImportData::Loading() const { return fileLookUp_->Running(); }

void TfrmCSVImportData::ParseFileTimerTimer() {
  ParseFileTimer_->stop();
  ParseFile();
}

// The file is read on a thread of its own, so that a disk that hangs leaves the dialog to the
// user (Esc and Cancel close it); the table follows once it is read. A change of the name or the
// encoding meanwhile reads again, and only the last read counts.
void TfrmCSVImportData::LoadFile() {
  // Name and code page are copied here because widgets may be used only on the window's thread.
  // The reading lambda holds these copies and a shared result but not the dialog, so the result
  // stays valid for as long as the read needs it.
  const std::string name = edtFilename_->text().toStdString();
  const int codePage = cbEncoding_->currentData().toInt();
  auto read = std::make_shared<TCsvImportRead>();
  fileLookUp_->RunOrHere([read, name, codePage] { ReadCsvImportFile(name, codePage, *read); },
                         [this, read] {
                           RunShowingErrors(this, [&] {
                             // The views go before the text they point into. The new lines are
                             // split from text_ after the move, not from read->Text, because
                             // moving a short string copies its characters to another address and
                             // would leave such views dangling.
                             lines_.clear();
                             text_ = std::move(read->Text);
                             lines_ = SplitTextLineViews(text_);
                             lblFileError_->setText(QString::fromStdString(read->Error));
                             lblFileError_->setVisible(!read->Error.empty());
                             ParseFile();
                           });
                         });
}

void TfrmCSVImportData::ParseFile() {
  // Emptied first, so that leaving early shows no rows of an earlier parse.
  model_->Clear();
  btnOK_->setEnabled(false);
  const char delimiter = CsvImportDelimiter(edtColumnSeparator_);
  const bool header = chkFirstLineHeader_->isChecked();
  std::vector<std::string> captions;
  std::vector<std::vector<std::string>> rows;
  rows.reserve(lines_.size());
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::vector<std::string> fields = SplitCsvLine(lines_[i], delimiter);
    // A line of 2048 fields still passes; one of 2049 ends the parse.
    if (fields.size() > static_cast<size_t>(kMaxCsvImportColumns)) {
      // The table stays empty and Import off: a half-filled table must not be imported.
      ShowErrorBox(this, FormatText("Too many columns: %d. Maximum is %d", static_cast<int64_t>(fields.size()),
                                    static_cast<int64_t>(kMaxCsvImportColumns)));
      return;
    }
    // The first line fixes the columns. "Name,Size" split at the comma gives "1: Name" and "2:
    // Size" as a header; otherwise the captions are "1" and "2" and the line also becomes the
    // first row.
    if (i == 0) {
      for (size_t c = 0; c < fields.size(); ++c)
        captions.push_back(header ? std::to_string(c + 1) + ": " + fields[c] : std::to_string(c + 1));
      if (header) continue;
    }
    rows.push_back(std::move(fields));
  }
  model_->Set(std::move(captions), std::move(rows));
  // A file with only a header line has columns but no rows, so Import stays off.
  btnOK_->setEnabled(model_->rowCount() > 0 && model_->columnCount() > 0);
}

void TfrmCSVImportData::btnOKClick() {
  if (items_) {
    const auto& rows = model_->Rows();
    // The shorter side decides: with 3 rows and 5 items, items 0 to 2 get values and the last two
    // keep what they had; with 5 rows and 3 items, the last two rows are not used.
    const size_t count = std::min(rows.size(), static_cast<size_t>(items_->Count()));
    for (size_t i = 0; i < count; ++i) {
      TRenInfo* item = items_->GetItem(static_cast<int32_t>(i));
      // The item gets a copy, because the model's rows end with the dialog.
      item->CsvValues = std::make_unique<std::vector<std::string>>(rows[i]);
    }
  }
  accept();
}

void TfrmCSVImportData::btnFilenameClick() { BrowseCsvImportFile(this, edtFilename_); }

// An empty optional means cancelled, which keeps it apart from an accepted table. The rows are
// copied into the result before the local dialog is destroyed.
std::optional<std::vector<std::vector<std::string>>> TfrmCSVImportData::ExecuteForRows(QWidget* owner) {
  TfrmCSVImportData dialog(owner, nullptr);
  dialog.SetDescriptionVisible(false);
  // The comparison with Accepted applies to exec() only; the hook's bool is taken as it is.
  const bool accepted = gExecHook ? gExecHook(dialog) : dialog.exec() == QDialog::Accepted;
  if (!accepted) return std::nullopt;
  return dialog.Rows();
}

void TfrmCSVImportData::SetExecHookForTesting(TExecHook hook) { gExecHook = std::move(hook); }

}  // namespace zelv
