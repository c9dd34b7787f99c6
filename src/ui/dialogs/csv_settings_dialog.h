// "CSV Settings": the options of a CSV file the caller is about to write (encoding, delimiter,
// header row, quotation character, quoting of all cells). The choices live under
// "csvsettings.*" and are stored whenever the dialog closes, by OK or by Cancel.
#pragma once

#include <QDialog>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace zelv {

// The four encodings of the CSV dialogs: "UTF-8", "UTF-16", "ANSI", "ASCII", each carrying its
// code page; the entry at index is selected (the first one for an index outside 0..3).
void FillCsvEncodingCombo(QComboBox* combo, int index);

// The file part that the CSV import dialogs share.
// What reading a CSV file to import gave: its text, or why it could not be read.
struct TCsvImportRead {
  std::string Text;
  std::string Error;
};
// Reads the file name in codePage, on any thread. A name still being typed usually names
// nothing: that reads as empty, not as an error.
void ReadCsvImportFile(const std::string& name, int codePage, TCsvImportRead& read);
// The delimiter typed in edit, ';' when it is empty.
char CsvImportDelimiter(const QLineEdit* edit);
// A single-shot timer that waits for the typing to pause before the file is read again.
QTimer* NewCsvImportDelayTimer(QObject* owner);
// Asks for an existing CSV file, starting at the name in fileName, and puts the choice there.
void BrowseCsvImportFile(QWidget* owner, QLineEdit* fileName);

class TfrmCSVSettings : public QDialog {
  Q_OBJECT

public:
  explicit TfrmCSVSettings(QWidget* owner);

  // The code page of the selected encoding.
  int Encoding() const;
  // The delimiter; ';' when the field is empty.
  char Delimiter() const;
  // The quotation character; 0 (no quoting) when the field is empty.
  char QuoteChar() const;
  bool HeaderRow() const;
  bool QuoteAll() const;

  void btnOKClick();
  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void StoreSettings();

  QComboBox* cbEncoding_ = nullptr;
  QLineEdit* edtDelimiter_ = nullptr;
  QCheckBox* chkHeaderRow_ = nullptr;
  QLineEdit* edtQuote_ = nullptr;
  QCheckBox* chkQuoteAll_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

}  // namespace zelv
