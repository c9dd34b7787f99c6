/*
 * Offers the CSV options for writing a file, together with the file helpers of the import dialogs.
 * The settings dialog fills its widgets from Config, and its getters read those widgets directly,
 * so they also answer after it has closed. OK passes a check of delimiter and quotation character
 * before accept(); a refused OK leaves the dialog open with nothing stored. Accepting and
 * rejecting both end in done(), which writes the widgets back to Config.
 */
#include "ui/dialogs/csv_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "core/config.h"
#include "core/csv.h"
#include "core/lang.h"
#include "platform/file_system.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/file_chooser.h"
#include "ui/base/message_boxes.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

constexpr int kDesignWidth = 300;
constexpr int kImportDelayMs = 250;

}  // namespace

void FillCsvEncodingCombo(QComboBox* combo, int index) {
  // Clearing and refilling would otherwise signal index changes to slots while the list is
  // incomplete.
  const QSignalBlocker blocker(combo);
  combo->clear();
  const char* const names[] = {"UTF-8", "UTF-16", "ANSI", "ASCII"};
  // The position doubles as the index kept in Config, and the code page travels as item data for
  // Encoding(). Reordering the names would change what a stored index means.
  for (int i = 0; i < 4; ++i) combo->addItem(QString::fromLatin1(names[i]), CsvEncodingCodePage(i));
  combo->setCurrentIndex(index >= 0 && index < 4 ? index : 0);
}

void ReadCsvImportFile(const std::string& name, int codePage, TCsvImportRead& read) {
  // Leaves read as it was, so the caller must pass a fresh one to get an empty result.
  if (name.empty() || !platform::PathExists(name)) return;
  try {
    read.Text = ReadCsvFile(name, codePage);
  } catch (const std::exception& e) {
    // A throw skips the assignment above, so text from before the call is dropped here and Error
    // stands alone.
    read.Text.clear();
    read.Error = e.what();
  }
}

char CsvImportDelimiter(const QLineEdit* edit) {
  const std::string separator = edit->text().toStdString();
  // Only the first byte counts: "|;" gives '|'.
  return separator.empty() ? ';' : separator[0];
}

QTimer* NewCsvImportDelayTimer(QObject* owner) {
  auto* timer = new QTimer(owner);
  // Starting it again restarts the wait: with a start at 0, 100 and 200 ms it fires once, at 450
  // ms.
  timer->setSingleShot(true);
  timer->setInterval(kImportDelayMs);
  return timer;
}

void BrowseCsvImportFile(QWidget* owner, QLineEdit* fileName) {
  const std::string chosen = ChooseFileToOpen(
      owner, {.Filter = "*.csv;;*", .FileName = fileName->text().toStdString(), .Suffix = "csv"});
  // A cancelled choice comes back empty and keeps the typed name.
  if (!chosen.empty()) fileName->setText(QString::fromStdString(chosen));
}

TfrmCSVSettings::TfrmCSVSettings(QWidget* owner) : QDialog(owner) {
  setObjectName("frmCSVSettings");
  setWindowTitle(Tr("CSV Settings"));
  cbEncoding_ = new QComboBox(this);
  cbEncoding_->setObjectName("cbEncoding");
  edtDelimiter_ = new QLineEdit(this);
  edtDelimiter_->setObjectName("edtDelimiter");
  // The limit counts UTF-16 units, not bytes: "é" fits but takes two bytes in UTF-8, so btnOKClick
  // still has to check the character.
  edtDelimiter_->setMaxLength(1);
  chkHeaderRow_ = new QCheckBox(Tr("Header row"), this);
  chkHeaderRow_->setObjectName("chkHeaderRow");
  edtQuote_ = new QLineEdit(this);
  edtQuote_->setObjectName("edtQuote");
  edtQuote_->setMaxLength(1);
  chkQuoteAll_ = new QCheckBox(Tr("Quote all cells"), this);
  chkQuoteAll_->setObjectName("chkQuoteAll");
  const TDialogButtons buttons = CreateDialogButtons(this, kDesignWidth, Tr("OK"), Tr("Cancel"));
  btnOK_ = buttons.OK;
  btnCancel_ = buttons.Cancel;

  auto* form = new QFormLayout;
  form->addRow(Tr("Encoding:"), cbEncoding_);
  form->addRow(Tr("Delimiter:"), edtDelimiter_);
  form->addRow(QString(), chkHeaderRow_);
  form->addRow(Tr("Quotation character:"), edtQuote_);
  form->addRow(QString(), chkQuoteAll_);
  auto* layout = new QVBoxLayout(this);
  // The dialog keeps the size its layout asks for and cannot be resized by hand.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addLayout(form);
  layout->addSpacing(10);
  layout->addWidget(buttons.Panel);

  FillCsvEncodingCombo(cbEncoding_, Config.CsvSettingsEncoding);
  edtDelimiter_->setText(QString::fromStdString(Config.CsvSettingsSeparator));
  chkHeaderRow_->setChecked(Config.CsvSettingsHeader);
  edtQuote_->setText(QString::fromStdString(Config.CsvSettingsQuote));
  chkQuoteAll_->setChecked(Config.CsvSettingsQuoteAll);

  connect(btnOK_, &QPushButton::clicked, this, [this] { RunShowingErrors(this, [this] { btnOKClick(); }); });
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  layout->activate();
}

int TfrmCSVSettings::Encoding() const {
  // Without a selection there is no item data, and toInt() would give 0; the first encoding stands
  // in.
  return cbEncoding_->currentIndex() >= 0 ? cbEncoding_->currentData().toInt() : CsvEncodingCodePage(0);
}

char TfrmCSVSettings::Delimiter() const {
  const std::string text = edtDelimiter_->text().toStdString();
  return text.empty() ? ';' : text[0];
}

char TfrmCSVSettings::QuoteChar() const {
  const std::string text = edtQuote_->text().toStdString();
  return text.empty() ? 0 : text[0];
}

bool TfrmCSVSettings::HeaderRow() const { return chkHeaderRow_->isChecked(); }
bool TfrmCSVSettings::QuoteAll() const { return chkQuoteAll_->isChecked(); }

void TfrmCSVSettings::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, such as on restoring a minimized window,
  // and need no new arrangement.
  if (!event->spontaneous()) TAppGuiHelper::ArrangeDialogButtons(btnOK_, btnCancel_);
}

void TfrmCSVSettings::btnOKClick() {
  // A character that is not ASCII would be half a UTF-8 sequence in a one-byte field, and the
  // same character for both would not read back.
  const std::string delimiter = edtDelimiter_->text().isEmpty() ? ";" : edtDelimiter_->text().toStdString();
  // An empty delimiter is checked as the ';' that Delimiter() will return, so it is compared with
  // the quotation character as well.
  const std::string problem = CheckCsvDelimiterAndQuote(delimiter, edtQuote_->text().toStdString());
  if (!problem.empty()) {
    ShowErrorBox(this, TLang::Translate(problem.c_str()));
    return;
  }
  accept();
}

void TfrmCSVSettings::done(int result) {
  // Stored before QDialog::done emits its signals, so slots reacting to the close already find the
  // new values in Config.
  StoreSettings();
  QDialog::done(result);
}

void TfrmCSVSettings::StoreSettings() {
  // Caught here so that a failed save still lets the dialog close. Config keeps the new values in
  // memory when only Save() throws.
  try {
    Config.CsvSettingsEncoding = cbEncoding_->currentIndex() >= 0 ? cbEncoding_->currentIndex() : 0;
    // Stored as typed, not as Delimiter() returns it: an empty field is empty again next time.
    Config.CsvSettingsSeparator = edtDelimiter_->text().toStdString();
    Config.CsvSettingsHeader = chkHeaderRow_->isChecked();
    Config.CsvSettingsQuote = edtQuote_->text().toStdString();
    Config.CsvSettingsQuoteAll = chkQuoteAll_->isChecked();
    Config.Save();
  } catch (const std::exception& e) {
    ShowErrorBox(this, e.what());
  }
}

}  // namespace zelv
