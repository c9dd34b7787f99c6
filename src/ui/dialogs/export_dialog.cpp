#include "ui/dialogs/export_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "core/columns.h"
#include "core/config.h"
#include "core/csv.h"
#include "core/flag_scope.h"
#include "core/lang.h"
#include "core/work_turn.h"
#include "core/lang_helpers.h"
#include "core/text_encoding.h"
#include "items/batch_list.h"
#include "platform/file_system.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/file_chooser.h"
#include "ui/base/message_boxes.h"
#include "ui/base/ordered_writes.h"
#include "ui/base/path_look_up.h"
#include "ui/batch/progress_add_window.h"
#include "ui/dialogs/export_list.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

constexpr int kDesignWidth = 560;
constexpr const char* kFormatWords[] = {"txt", "csv", "json", "html"};

int ColumnPointerRole() { return Qt::UserRole + 1; }

QWidget* Panel(QWidget* parent, const char* name) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  return panel;
}

}  // namespace

std::string TfrmExport::JoinFieldNames(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ';';
    const std::string& name = names[i];
    if (name.find_first_of(";'") == std::string::npos) {
      text += name;
      continue;
    }
    text += '\'';
    for (const char c : name) {
      if (c == '\'') text += '\'';
      text += c;
    }
    text += '\'';
  }
  return text;
}

std::vector<std::string> TfrmExport::SplitFieldNames(const std::string& text) {
  std::vector<std::string> names;
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    std::string name;
    if (text[pos] == '\'') {
      ++pos;
      while (pos < n) {
        if (text[pos] == '\'') {
          if (pos + 1 < n && text[pos + 1] == '\'') {
            name += '\'';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        name += text[pos++];
      }
      const size_t semicolon = text.find(';', pos);
      pos = semicolon == std::string::npos ? n : semicolon + 1;
    } else {
      const size_t semicolon = text.find(';', pos);
      name = text.substr(pos, semicolon == std::string::npos ? std::string::npos : semicolon - pos);
      pos = semicolon == std::string::npos ? n : semicolon + 1;
    }
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

// An export's pieces on their way from the window's thread, which makes them, to the thread
// that writes them. The writer waits for the next piece; the window never waits for the writer.
class TExportPipe {
public:
  TExportPipe() : maker_(std::this_thread::get_id()) {}

  // On the window's thread: one more piece; the last one given; the export given up.
  void Put(std::string_view piece) {
    const std::lock_guard<std::mutex> lock(lock_);
    // A writer that failed or was given up takes nothing more: its pieces are not kept.
    if (failed_ || abandoned_) return;
    pieces_.emplace_back(piece);
    changed_.notify_all();
  }
  void Close() {
    const std::lock_guard<std::mutex> lock(lock_);
    closed_ = true;
    changed_.notify_all();
  }
  void Abandon() {
    const std::lock_guard<std::mutex> lock(lock_);
    abandoned_ = true;
    pieces_.clear();
    changed_.notify_all();
  }

  // On the writer's thread: the pieces into a temporary file that then replaces fileName. A pipe
  // given up raises EWorkStopped before the file is replaced, the temporary removed. When no
  // thread could be had the writer runs on the window's thread before any piece is made: it
  // writes nothing then and leaves the file to the window (WrittenHere).
  void WriteTo(const std::string& fileName) {
    if (std::this_thread::get_id() == maker_) {
      here_ = true;
      return;
    }
    try {
      WaitToStart();
      platform::TAtomicFileWriter file(fileName);
      std::string piece;
      while (Take(piece)) file.Write(piece);
      {
        const std::lock_guard<std::mutex> lock(lock_);
        if (abandoned_) throw EWorkStopped();
      }
      file.Commit();
    } catch (...) {
      const std::lock_guard<std::mutex> lock(lock_);
      failed_ = true;
      pieces_.clear();
      throw;
    }
  }
  // The window's own write when no thread could be had, once every piece is there.
  void WriteHere(const std::string& fileName) {
    platform::TAtomicFileWriter file(fileName);
    for (const std::string& piece : pieces_) file.Write(piece);
    file.Commit();
  }
  bool WrittenHere() const { return here_; }

  // Taken on the window's thread: the writer's answer, kept while the pieces are still made.
  bool Answered = false;
  std::exception_ptr Failure;

private:
  // A short export touches the disk only once it is made whole (and the window's gate is open
  // again); a long one starts writing after its first pieces, while the rest is made.
  void WaitToStart() {
    constexpr size_t kPiecesToStart = 4;
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [this] { return pieces_.size() >= kPiecesToStart || closed_ || abandoned_; });
    if (abandoned_) throw EWorkStopped();
  }
  bool Take(std::string& piece) {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [this] { return !pieces_.empty() || closed_ || abandoned_; });
    if (abandoned_) throw EWorkStopped();
    if (pieces_.empty()) return false;
    piece = std::move(pieces_.front());
    pieces_.pop_front();
    return true;
  }

  const std::thread::id maker_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::string> pieces_;
  bool closed_ = false;
  bool abandoned_ = false;
  bool failed_ = false;
  bool here_ = false;  // the window's thread writes the file (no thread could be had)
};

TfrmExport::TfrmExport(QWidget* owner, const TColumnList* activeColumns, const TBatchList* items, bool fileMode)
    : QDialog(owner), activeColumns_(activeColumns), items_(items), fileMode_(fileMode) {
  setObjectName("frmExport");
  setWindowTitle(Tr("Export"));
  setProperty("helpKeyword", QStringLiteral("export"));
  setSizeGripEnabled(true);

  auto radio = [this](const QString& text, const char* name, QWidget* parent) {
    auto* button = new QRadioButton(text, parent);
    button->setObjectName(name);
    return button;
  };
  auto check = [](const QString& text, const char* name, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
  };

  auto* grpFormat = new QGroupBox(Tr("Format"), this);
  rbFormatTxt_ = radio(Tr("Text"), "rbFormatTxt", grpFormat);
  rbFormatCsv_ = radio(Tr("CSV"), "rbFormatCsv", grpFormat);
  rbFormatJson_ = radio(Tr("JSON"), "rbFormatJson", grpFormat);
  rbFormatHtml_ = radio(Tr("HTML"), "rbFormatHtml", grpFormat);
  auto* formatRow = new QHBoxLayout(grpFormat);
  for (QRadioButton* b : {rbFormatTxt_, rbFormatCsv_, rbFormatJson_, rbFormatHtml_}) formatRow->addWidget(b);
  formatRow->addStretch(1);

  edtFilename_ = new QLineEdit(this);
  edtFilename_->setObjectName("edtFilename");
  btnFilename_ = new QPushButton("...", this);
  btnFilename_->setObjectName("btnFilename");

  auto* grpOptions = new QGroupBox(Tr("Options"), this);
  pnlTxtFormat_ = Panel(grpOptions, "pnlTxtFormat");
  cbTxtEncoding_ = new QComboBox(pnlTxtFormat_);
  cbTxtEncoding_->setObjectName("cbTxtEncoding");
  cbTxtField_ = new QComboBox(pnlTxtFormat_);
  cbTxtField_->setObjectName("cbTxtField");
  auto* txtForm = new QFormLayout(pnlTxtFormat_);
  txtForm->setContentsMargins(0, 0, 0, 0);
  txtForm->addRow(Tr("Encoding:"), cbTxtEncoding_);
  txtForm->addRow(Tr("Field:"), cbTxtField_);

  pnlCsvFormat_ = Panel(grpOptions, "pnlCsvFormat");
  edtCsvColumnSeparator_ = new QLineEdit(pnlCsvFormat_);
  edtCsvColumnSeparator_->setObjectName("edtCsvColumnSeparator");
  edtCsvColumnSeparator_->setMaxLength(1);
  edtCsvColumnSeparator_->setMaximumWidth(40);
  chkCsvHeader_ = check(Tr("Add header row"), "chkCsvHeader", pnlCsvFormat_);
  cbCsvEncoding_ = new QComboBox(pnlCsvFormat_);
  cbCsvEncoding_->setObjectName("cbCsvEncoding");
  edtCsvQuote_ = new QLineEdit(pnlCsvFormat_);
  edtCsvQuote_->setObjectName("edtCsvQuote");
  edtCsvQuote_->setMaxLength(1);
  edtCsvQuote_->setMaximumWidth(40);
  chkCsvQuoteAll_ = check(Tr("Quote all cells"), "chkCsvQuoteAll", pnlCsvFormat_);
  auto* csvForm = new QFormLayout(pnlCsvFormat_);
  csvForm->setContentsMargins(0, 0, 0, 0);
  csvForm->addRow(Tr("Delimiter:"), edtCsvColumnSeparator_);
  csvForm->addRow(Tr("Quotation character:"), edtCsvQuote_);
  csvForm->addRow(Tr("Encoding:"), cbCsvEncoding_);
  csvForm->addRow(QString(), chkCsvHeader_);
  csvForm->addRow(QString(), chkCsvQuoteAll_);

  pnlJsonFormat_ = Panel(grpOptions, "pnlJsonFormat");
  edtJsonIndentation_ = new QLineEdit(pnlJsonFormat_);
  edtJsonIndentation_->setObjectName("edtJsonIndentation");
  edtJsonIndentation_->setMaxLength(2);
  edtJsonIndentation_->setMaximumWidth(40);
  edtJsonIndentation_->setValidator(new QIntValidator(0, 99, edtJsonIndentation_));
  chkJsonCompact_ = check(Tr("Compact"), "chkJsonCompact", pnlJsonFormat_);
  auto* jsonForm = new QFormLayout(pnlJsonFormat_);
  jsonForm->setContentsMargins(0, 0, 0, 0);
  jsonForm->addRow(Tr("Indentation:"), edtJsonIndentation_);
  jsonForm->addRow(QString(), chkJsonCompact_);

  pnlHtmlFormat_ = Panel(grpOptions, "pnlHtmlFormat");
  chkHtmlIncludeImages_ = check(Tr("Include image preview (if available)"), "chkHtmlIncludeImages", pnlHtmlFormat_);
  rbHtmlDataLayoutTable_ = radio(Tr("Table"), "rbHtmlDataLayoutTable", pnlHtmlFormat_);
  rbHtmlDataLayoutDetails_ = radio(Tr("Details"), "rbHtmlDataLayoutDetails", pnlHtmlFormat_);
  auto* htmlLayout = new QVBoxLayout(pnlHtmlFormat_);
  htmlLayout->setContentsMargins(0, 0, 0, 0);
  htmlLayout->addWidget(new QLabel(Tr("Data layout:"), pnlHtmlFormat_));
  htmlLayout->addWidget(rbHtmlDataLayoutTable_);
  htmlLayout->addWidget(rbHtmlDataLayoutDetails_);
  htmlLayout->addWidget(chkHtmlIncludeImages_);
  auto* optionsLayout = new QVBoxLayout(grpOptions);
  for (QWidget* p : {pnlTxtFormat_, pnlCsvFormat_, pnlJsonFormat_, pnlHtmlFormat_}) optionsLayout->addWidget(p);
  optionsLayout->addStretch(1);

  pnlFields_ = new QGroupBox(Tr("Fields"), this);
  pnlFields_->setObjectName("pnlFields");
  rbColumnsActive_ = radio(Tr("Active columns"), "rbColumnsActive", pnlFields_);
  rbColumnsCustom_ = radio(Tr("Custom"), "rbColumnsCustom", pnlFields_);
  lstCustomFields_ = new QListWidget(pnlFields_);
  lstCustomFields_->setObjectName("lstCustomFields");
  lstCustomFields_->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* miSelectAll = new QAction(Tr("Select all"), lstCustomFields_);
  miSelectAll->setObjectName("miCustomFieldsSelectAll");
  auto* miSelectNone = new QAction(Tr("Select none"), lstCustomFields_);
  miSelectNone->setObjectName("miCustomFieldsSelectNone");
  lstCustomFields_->addAction(miSelectAll);
  lstCustomFields_->addAction(miSelectNone);
  auto* fieldsLayout = new QVBoxLayout(pnlFields_);
  fieldsLayout->addWidget(rbColumnsActive_);
  fieldsLayout->addWidget(rbColumnsCustom_);
  fieldsLayout->addWidget(lstCustomFields_, 1);
  // While the list is hidden the room below the two choices stays empty, instead of pushing
  // them apart.
  fieldsLayout->addStretch(0);

  const TDialogButtons buttons = CreateDialogButtons(this, kDesignWidth, Tr("OK"), Tr("Cancel"));
  btnOK_ = buttons.OK;
  btnCancel_ = buttons.Cancel;

  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(new QLabel(Tr("File:"), this));
  fileRow->addWidget(edtFilename_, 1);
  fileRow->addWidget(btnFilename_);
  auto* middle = new QHBoxLayout;
  middle->addWidget(grpOptions, 1);
  middle->addWidget(pnlFields_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grpFormat);
  layout->addLayout(fileRow);
  layout->addLayout(middle, 1);
  layout->addWidget(buttons.Panel);

  // The custom fields: the standard columns of the list's kind (no Index, none without a
  // caption), then one row for all metadata values.
  {
    const std::unique_ptr<TColumnList> standard = TColumnList::CreateStandardColumns(!fileMode_);
    for (int32_t i = 0; i < standard->Count(); ++i) {
      const TColumn& column = (*standard)[i];
      if (column.ColumnType == ctIndex || column.ColumnType == ctNone1 || column.ColumnType == ctNone2) continue;
      customColumns_.push_back(TColumn::CreateCopy(column));
    }
    auto metadata = TColumn::CreateTyped(ctMetadata);
    metadata->Caption = "Metadata";
    customColumns_.push_back(std::move(metadata));
    const std::vector<std::string> stored = SplitFieldNames(Config.ExportFieldsNames);
    for (const auto& column : customColumns_) {
      auto* row = new QListWidgetItem(QString::fromStdString(TLang::Translate(column->Caption)), lstCustomFields_);
      row->setData(ColumnPointerRole(), QVariant::fromValue<void*>(column.get()));
      row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
      const bool checked =
          stored.empty() || std::find(stored.begin(), stored.end(), column->Caption) != stored.end();
      row->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
  }

  TAppGuiHelper::FillEncodingCombo(cbTxtEncoding_, Config.ExportTxtEncoding);
  TAppGuiHelper::FillEncodingCombo(cbCsvEncoding_, Config.ExportCsvEncoding);
  const std::string& format = Config.ExportFormat;
  rbFormatCsv_->setChecked(format == "csv");
  rbFormatJson_->setChecked(format == "json");
  rbFormatHtml_->setChecked(format == "html");
  rbFormatTxt_->setChecked(format != "csv" && format != "json" && format != "html");
  rbColumnsCustom_->setChecked(Config.ExportFields == "custom");
  rbColumnsActive_->setChecked(Config.ExportFields != "custom");
  edtCsvColumnSeparator_->setText(QString::fromStdString(Config.ExportCsvSeparator));
  chkCsvHeader_->setChecked(Config.ExportCsvHeader);
  edtCsvQuote_->setText(QString::fromStdString(Config.ExportCsvQuote));
  chkCsvQuoteAll_->setChecked(Config.ExportCsvQuoteAll);
  edtJsonIndentation_->setText(QString::number(Config.ExportJsonIndentation));
  chkJsonCompact_->setChecked(Config.ExportJsonCompact);
  rbHtmlDataLayoutDetails_->setChecked(Config.ExportHtmlDataLayout == "details");
  rbHtmlDataLayoutTable_->setChecked(Config.ExportHtmlDataLayout != "details");
  chkHtmlIncludeImages_->setChecked(Config.ExportHtmlIncludeImages);

  for (QRadioButton* b : {rbFormatTxt_, rbFormatCsv_, rbFormatJson_, rbFormatHtml_})
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      if (on) FormatChange();
    });
  connect(edtFilename_, &QLineEdit::textChanged, this, &TfrmExport::ControlChange);
  connect(rbColumnsActive_, &QRadioButton::toggled, this, &TfrmExport::ControlChange);
  connect(rbColumnsCustom_, &QRadioButton::toggled, this, &TfrmExport::ControlChange);
  connect(miSelectAll, &QAction::triggered, this, [this] {
    for (int i = 0; i < lstCustomFields_->count(); ++i) lstCustomFields_->item(i)->setCheckState(Qt::Checked);
  });
  connect(miSelectNone, &QAction::triggered, this, [this] {
    for (int i = 0; i < lstCustomFields_->count(); ++i) lstCustomFields_->item(i)->setCheckState(Qt::Unchecked);
  });
  connect(btnFilename_, &QPushButton::clicked, this, [this] { RunShowingErrors(this, [this] { btnFilenameClick(); }); });
  connect(btnOK_, &QPushButton::clicked, this, [this] { RunShowingErrors(this, [this] { btnOKClick(); }); });
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  FormatChange();
  FillTxtField();
  resize(kDesignWidth, 440);
  TAppGuiHelper::RestoreFormPlacement(this);
}

TfrmExport::~TfrmExport() = default;

void TfrmExport::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) TAppGuiHelper::ArrangeDialogButtons(btnOK_, btnCancel_);
}

void TfrmExport::FillTxtField() {
  const QSignalBlocker blocker(cbTxtField_);
  cbTxtField_->clear();
  if (!activeColumns_) return;
  int selected = 0;
  for (int32_t i = 0; i < activeColumns_->Count(); ++i) {
    const TColumn& column = (*activeColumns_)[i];
    if (column.ColumnType == ctIndex || column.ColumnType == ctNone1 || column.ColumnType == ctNone2) continue;
    if (column.Caption == Config.ExportTxtField) selected = cbTxtField_->count();
    cbTxtField_->addItem(QString::fromStdString(column.Caption), QVariant::fromValue<void*>(const_cast<TColumn*>(&column)));
  }
  cbTxtField_->setCurrentIndex(cbTxtField_->count() > 0 ? selected : -1);
}

void TfrmExport::FormatChange() {
  format_ = rbFormatCsv_->isChecked() ? 1 : rbFormatJson_->isChecked() ? 2 : rbFormatHtml_->isChecked() ? 3 : 0;
  extension_ = kFormatWords[format_];
  pnlTxtFormat_->setVisible(format_ == 0);
  pnlCsvFormat_->setVisible(format_ == 1);
  pnlJsonFormat_->setVisible(format_ == 2);
  pnlHtmlFormat_->setVisible(format_ == 3);
  pnlFields_->setVisible(format_ != 0);
  ControlChange();
}

void TfrmExport::ControlChange() {
  lstCustomFields_->setVisible(rbColumnsCustom_->isChecked());
  const bool formatChosen =
      rbFormatTxt_->isChecked() || rbFormatCsv_->isChecked() || rbFormatJson_->isChecked() || rbFormatHtml_->isChecked();
  btnOK_->setEnabled(formatChosen && !edtFilename_->text().isEmpty() && !writing_);
}

void TfrmExport::btnFilenameClick() {
  // The chooser asks before an existing file is chosen.
  const std::string chosen = ChooseFileToSave(this, {.Filter = "*." + extension_ + ";;*",
                                                     .FileName = edtFilename_->text().toStdString(),
                                                     .Suffix = extension_});
  if (!chosen.empty()) {
    confirmedFileName_ = chosen;
    edtFilename_->setText(QString::fromStdString(confirmedFileName_));
    ControlChange();
  }
}

void TfrmExport::CollectColumns(TColumnList& columns) const {
  if (rbColumnsCustom_->isChecked()) {
    for (int i = 0; i < lstCustomFields_->count(); ++i) {
      const QListWidgetItem* row = lstCustomFields_->item(i);
      if (row->checkState() == Qt::Checked)
        columns.Add(TColumn::CreateCopy(*static_cast<const TColumn*>(row->data(ColumnPointerRole()).value<void*>())));
    }
  } else if (activeColumns_) {
    columns.Assign(*activeColumns_);
  }
}

void TfrmExport::StoreSettings() {
  TAppGuiHelper::SaveFormPlacement(this);
  Config.ExportTxtEncoding = cbTxtEncoding_->currentText().toStdString();
  Config.ExportTxtField = cbTxtField_->currentText().toStdString();
  Config.ExportCsvEncoding = cbCsvEncoding_->currentText().toStdString();
  Config.ExportCsvSeparator = edtCsvColumnSeparator_->text().toStdString();
  Config.ExportCsvHeader = chkCsvHeader_->isChecked();
  Config.ExportCsvQuote = edtCsvQuote_->text().toStdString();
  Config.ExportCsvQuoteAll = chkCsvQuoteAll_->isChecked();
  bool ok = false;
  const int indentation = edtJsonIndentation_->text().toInt(&ok);
  Config.ExportJsonIndentation = ok ? indentation : 2;
  Config.ExportJsonCompact = chkJsonCompact_->isChecked();
  Config.ExportHtmlDataLayout = rbHtmlDataLayoutDetails_->isChecked() ? "details" : "table";
  Config.ExportHtmlIncludeImages = chkHtmlIncludeImages_->isChecked();
  Config.ExportFields = rbColumnsCustom_->isChecked() ? "custom" : "active";
  Config.ExportFormat = kFormatWords[format_];
  std::vector<std::string> names;
  for (int i = 0; i < lstCustomFields_->count(); ++i) {
    const QListWidgetItem* row = lstCustomFields_->item(i);
    if (row->checkState() == Qt::Checked)
      names.push_back(static_cast<const TColumn*>(row->data(ColumnPointerRole()).value<void*>())->Caption);
  }
  Config.ExportFieldsNames = JoinFieldNames(names);
  Config.Save();
}

void TfrmExport::btnOKClick() {
  const std::string fileName = edtFilename_->text().toStdString();
  if (fileName.empty() || writing_) return;
  if (format_ == 1) {
    const std::string separator = edtCsvColumnSeparator_->text().isEmpty() ? ";" : edtCsvColumnSeparator_->text().toStdString();
    const std::string problem = CheckCsvDelimiterAndQuote(separator, edtCsvQuote_->text().toStdString());
    if (!problem.empty()) {
      ShowErrorBox(this, TLang::Translate(problem));
      return;
    }
  }
  if (fileName == confirmedFileName_) {
    ExportAndClose(fileName);
    return;
  }
  // A typed name of an existing file was not asked about by the save dialog. Whether it is there
  // is asked off the window's thread, and the export starts once the disk has answered: the
  // dialog's Cancel and Esc still act meanwhile. A second click asks again; only its answer counts.
  if (!lookUp_) lookUp_ = new TPathLookUp(this);
  lookUp_->Start({fileName}, [this, fileName](const std::vector<TPathLookUp::TKind>& kinds) {
    RunShowingErrors(this, [&] {
      if (kinds[0] != TPathLookUp::kNone &&
          !AskYesNo(this, FormatText("\"%s\" already exists.\n\nDo you want to replace it?", fileName)))
        return;
      ExportAndClose(fileName);
    });
  });
}

void TfrmExport::ExportAndClose(const std::string& fileName) {
  StoreSettings();
  Export(fileName);
}

void TfrmExport::done(int result) {
  // An answer of the disk that comes after the dialog closed starts nothing.
  if (lookUp_) lookUp_->Cancel();
  // Closed while its file is written: the write is given up, and the target stays as it was
  // unless the disk was already replacing it.
  if (writing_ && result != QDialog::Accepted) {
    writing_->Abandon();
    SetWriting(nullptr);
  }
  QDialog::done(result);
}

void TfrmExport::SetWriting(std::shared_ptr<TExportPipe> pipe) {
  writing_ = std::move(pipe);
  if (writing_)
    setCursor(Qt::BusyCursor);
  else
    unsetCursor();
  ControlChange();
}

void TfrmExport::Export(const std::string& fileName) {
  if (!items_) {
    accept();
    return;
  }
  const TExportList exporter(*items_);
  TColumnList columns;
  CollectColumns(columns);
  // The rows are made here, a piece at a time; each piece is written on the writers' thread while
  // the next is made, so the window never waits for the disk. A long list takes a while: the
  // window paints and shows how far the export is, and its Cancel (or Esc) stops it between two
  // rows. Once every piece is made the dialog waits for the file with its gate open: its Cancel
  // and Esc give the write up, and it closes once the file is written.
  auto pipe = std::make_shared<TExportPipe>();
  SetWriting(pipe);
  WriteInOrder([pipe, fileName] { pipe->WriteTo(fileName); }, this,
               [this, pipe](std::exception_ptr failure) { WriteAnswered(pipe, failure); });
  int codePage = kCodePageUTF8;
  try {
    const TFlagScope making(making_);
    TServedWork work(this, TLang::Translate("Exporting items..."), exporter.WorkSteps(format_));
    replaced_ = Make(exporter, columns, *pipe, codePage);
  } catch (const EWorkStopped&) {
    // A stopped export leaves the dialog open, the old file as it was.
    pipe->Abandon();
    if (writing_ == pipe) SetWriting(nullptr);
    return;
  } catch (...) {
    pipe->Abandon();
    if (writing_ == pipe) SetWriting(nullptr);
    throw;
  }
  codePage_ = codePage;
  if (writing_ != pipe) return;
  if (pipe->WrittenHere()) {
    SetWriting(nullptr);
    pipe->WriteHere(fileName);
    Written();
    return;
  }
  pipe->Close();
  // A writer that failed while the rows were made answered already.
  if (pipe->Answered) WriteAnswered(pipe, pipe->Failure);
}

void TfrmExport::WriteAnswered(const std::shared_ptr<TExportPipe>& pipe, std::exception_ptr failure) {
  // The answer of a write given up, or of one that the window's thread made itself, is dropped.
  if (pipe != writing_ || pipe->WrittenHere()) return;
  pipe->Answered = true;
  pipe->Failure = failure;
  if (making_) return;
  SetWriting(nullptr);
  RunShowingErrors(this, [&] {
    if (failure) std::rethrow_exception(failure);
    Written();
  });
}

void TfrmExport::Written() {
  if (replaced_ > 0)
    ShowInfoBox(this, FormatText(CountWording(replaced_, "%d character could not be written in %s and was replaced by \"?\".",
                                              "%d characters could not be written in %s and were replaced by \"?\"."),
                                 replaced_,
                                 codePage_ == kCodePageUSASCII ? std::string("US-ASCII") : std::string("this encoding")));
  accept();
}

int64_t TfrmExport::Make(const TExportList& exporter, const TColumnList& columns, TExportPipe& pipe,
                         int& codePage) const {
  const TExportPieces put = [&pipe](std::string_view piece) { pipe.Put(piece); };
  int64_t replaced = 0;
  switch (format_) {
    case 0: {
      TExportListTxtOptions options;
      options.Column = cbTxtField_->currentIndex() >= 0
                           ? static_cast<const TColumn*>(cbTxtField_->currentData().value<void*>())
                           : nullptr;
      options.CodePage = codePage = cbTxtEncoding_->currentData().toInt();
      replaced = exporter.PutText(options, put);
      break;
    }
    case 1: {
      TExportListCsvOptions options;
      options.Columns = &columns;
      const std::string separator = edtCsvColumnSeparator_->text().toStdString();
      const std::string quote = edtCsvQuote_->text().toStdString();
      options.Delimiter = separator.empty() ? ';' : separator[0];
      options.QuoteChar = quote.empty() ? 0 : quote[0];
      options.QuoteAll = chkCsvQuoteAll_->isChecked();
      options.Header = chkCsvHeader_->isChecked();
      options.CodePage = codePage = cbCsvEncoding_->currentData().toInt();
      replaced = exporter.PutCsv(options, put);
      break;
    }
    case 2: {
      TExportListJsonOptions options;
      options.Columns = &columns;
      options.Compact = chkJsonCompact_->isChecked();
      options.Indentation = Config.ExportJsonIndentation;
      exporter.PutJson(options, put);
      break;
    }
    default: {
      TExportListHtmlOptions options;
      options.Columns = &columns;
      options.Layout = rbHtmlDataLayoutDetails_->isChecked() ? 1 : 0;
      options.IncludeImages = chkHtmlIncludeImages_->isChecked();
      exporter.PutHtml(options, put);
      break;
    }
  }
  return replaced;
}

}  // namespace zelv
