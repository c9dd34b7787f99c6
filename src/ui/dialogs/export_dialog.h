// "Export": writes the checked items of the current list to a text, CSV, JSON or HTML file. It
// chooses the format, the file, the per-format options and the fields, keeps every choice under
// "export.*" (stored by OK) and hands the work to TExportList, which runs as a job with progress and Cancel;
// the file is written off the window's thread and the dialog closes once it is.
#pragma once

#include <QDialog>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QWidget;

namespace zelv {

class TBatchList;
class TColumn;
class TColumnList;
class TPathLookUp;
class TExportList;
class TExportPipe;

class TfrmExport : public QDialog {
  Q_OBJECT

public:
  // activeColumns: the columns the list view shows; items: the list to export; fileMode: the
  // project works on files (the custom fields then offer Extension and Size). None is owned.
  TfrmExport(QWidget* owner, const TColumnList* activeColumns, const TBatchList* items, bool fileMode);
  ~TfrmExport() override;

  void FormatChange();
  void ControlChange();
  void btnOKClick();

  // The stored name list of the custom fields, and its reading.
  static std::string JoinFieldNames(const std::vector<std::string>& names);
  static std::vector<std::string> SplitFieldNames(const std::string& text);

protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

private:
  void btnFilenameClick();
  void FillTxtField();
  void StoreSettings();
  void ExportAndClose(const std::string& fileName);
  // Makes the export's text and has it written aside; the dialog closes once it is written.
  void Export(const std::string& fileName);
  // The text in the chosen format, handed to pipe a piece at a time.
  int64_t Make(const TExportList& exporter, const TColumnList& columns, TExportPipe& pipe, int& codePage) const;
  void SetWriting(std::shared_ptr<TExportPipe> pipe);
  void WriteAnswered(const std::shared_ptr<TExportPipe>& pipe, std::exception_ptr failure);
  void Written();
  void CollectColumns(TColumnList& columns) const;

  const TColumnList* activeColumns_;
  const TBatchList* items_;
  bool fileMode_;
  int format_ = 0;
  std::string extension_;
  std::string confirmedFileName_;  // the name the save dialog asked about
  TPathLookUp* lookUp_ = nullptr;  // whether a typed name is there
  std::shared_ptr<TExportPipe> writing_;  // the file being written, until its answer comes
  bool making_ = false;                   // its text is being made
  int64_t replaced_ = 0;                  // characters its encoding could not hold
  int codePage_ = 0;
  std::vector<std::unique_ptr<TColumn>> customColumns_;

  QRadioButton* rbFormatTxt_ = nullptr;
  QRadioButton* rbFormatCsv_ = nullptr;
  QRadioButton* rbFormatJson_ = nullptr;
  QRadioButton* rbFormatHtml_ = nullptr;
  QLineEdit* edtFilename_ = nullptr;
  QPushButton* btnFilename_ = nullptr;
  QWidget* pnlTxtFormat_ = nullptr;
  QComboBox* cbTxtEncoding_ = nullptr;
  QComboBox* cbTxtField_ = nullptr;
  QWidget* pnlCsvFormat_ = nullptr;
  QLineEdit* edtCsvColumnSeparator_ = nullptr;
  QCheckBox* chkCsvHeader_ = nullptr;
  QComboBox* cbCsvEncoding_ = nullptr;
  QLineEdit* edtCsvQuote_ = nullptr;
  QCheckBox* chkCsvQuoteAll_ = nullptr;
  QWidget* pnlJsonFormat_ = nullptr;
  QLineEdit* edtJsonIndentation_ = nullptr;
  QCheckBox* chkJsonCompact_ = nullptr;
  QWidget* pnlHtmlFormat_ = nullptr;
  QCheckBox* chkHtmlIncludeImages_ = nullptr;
  QRadioButton* rbHtmlDataLayoutTable_ = nullptr;
  QRadioButton* rbHtmlDataLayoutDetails_ = nullptr;
  QWidget* pnlFields_ = nullptr;
  QRadioButton* rbColumnsActive_ = nullptr;
  QRadioButton* rbColumnsCustom_ = nullptr;
  QListWidget* lstCustomFields_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

}  // namespace zelv
