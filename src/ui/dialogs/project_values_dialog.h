// The "Project values" dialog: when a method list or project is opened, it asks for the values
// of the custom tags and named counters the project marks "Ask". The values go into the project
// in memory; the dialog never saves it.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;

namespace zelv {

class TBatchProject;

// One asked value: a custom tag (kind 0, its template text) or a named counter (kind 1, its next
// value as decimal text).
struct TProjectValueEntry {
  std::string Name;
  std::string Value;
  int32_t Kind = 0;
};
enum : int32_t { pvkCustomTag = 0, pvkNamedCounter = 1 };

class TfrmProjectValues : public QDialog {
  Q_OBJECT

public:
  explicit TfrmProjectValues(QWidget* owner);
  ~TfrmProjectValues() override;

  // Asks the project's asked tags and counters; true when there was nothing to ask or the user
  // confirmed valid values, which are then in the project. A counter value that is not a whole
  // number is reported and the dialog comes back with every text as typed. False after Cancel,
  // with the project untouched.
  static bool Execute(QWidget* owner, TBatchProject& project);
  // The asked entries of a project: its asked tags, then its asked counters, each in project order.
  static std::vector<TProjectValueEntry> CollectEntries(const TBatchProject& project);
  // True at once for no entries; otherwise shows the dialog and, on OK, copies each edit's text
  // into its entry.
  static bool ShowValues(QWidget* owner, const std::string& displayName, std::vector<TProjectValueEntry>& entries);

  // Tests take the place of the user: the hook gets each shown dialog and presses OK or Cancel
  // (leaving it open counts as Cancel).
  using TExecHook = std::function<void(TfrmProjectValues& dialog)>;
  static void SetExecHookForTesting(TExecHook hook);

  // A heading wherever the kind changes, then a label and an edit per entry.
  void BuildRows(const std::string& displayName, const std::vector<TProjectValueEntry>& entries);

  const std::vector<QLineEdit*>& Edits() const { return edits_; }
  const std::vector<QLabel*>& Labels() const { return labels_; }
  const std::vector<QLabel*>& Headings() const { return headings_; }
  QScrollArea* ScrollBox() const { return scrollBox_; }
  QPushButton* OKButton() const { return btnOK_; }
  QPushButton* CancelButton() const { return btnCancel_; }
  // The width of the label column (unscaled: 80..160 pixels at 96 dpi).
  int LabelColumnWidth() const { return labelWidth_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  QLabel* lblDescription_ = nullptr;
  QScrollArea* scrollBox_ = nullptr;
  QWidget* rowsPanel_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  std::vector<QLineEdit*> edits_;
  std::vector<QLabel*> labels_;
  std::vector<QLabel*> headings_;
  int labelWidth_ = 0;
};

}  // namespace zelv
