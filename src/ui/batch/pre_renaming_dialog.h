// "Start Renaming": the summary shown before a real batch (item type and count, methods, batch
// mode, output folder, name-collision rule, pair renaming and the statuses of the last test),
// whose Start button refuses a batch that cannot run.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace zelv {

class TBatchHost;

class TPreRenaming : public QDialog {
  Q_OBJECT

public:
  // The number of active methods of the method list, asked when the summary is filled.
  using TActiveMethodCount = std::function<int32_t()>;

  // mainWindow owns the summary and supplies the list, the project and the last counts. Without
  // activeMethodCount the project's active methods are counted.
  TPreRenaming(TBatchHost* mainWindow, TActiveMethodCount activeMethodCount);
  ~TPreRenaming() override;

  // Shows the summary modally (the one summary, created when there is none and released when it
  // closes). True when it closed with Start. acceptedFailures (when given) receives the number
  // of failed items of the last test that the user agreed to go on with, -1 when not asked.
  static bool Execute(TBatchHost* mainWindow, TActiveMethodCount activeMethodCount,
                      int32_t* acceptedFailures = nullptr);

  // Fills the list of captions and values.
  void FormShow();
  // Closes with OK unless the list is empty, Rename has no methods, or the user declines to go
  // on with errors of the last test.
  void btnStartClick();

  // The failed items of the last test the user agreed to go on with; -1 when not asked.
  int32_t AcceptedFailures() const { return acceptedFailures_; }

  // The rows of the list as shown: caption and value.
  std::vector<std::pair<std::string, std::string>> Rows() const;

  // Tests take the place of the modal loop: the hook gets the filled summary and returns what
  // exec() would have answered (true for Start accepted). An empty function restores exec().
  using TExecHook = std::function<bool(TPreRenaming& dialog)>;
  static void SetExecHookForTesting(TExecHook hook);

  QLabel* lblMessage = nullptr;
  QTreeWidget* ListView1 = nullptr;
  QPushButton* btnStart = nullptr;
  QPushButton* btnCancel = nullptr;

public slots:
  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void AddRow(const std::string& caption, const std::string& value);

  TBatchHost* mainWindow_;  // the owner, which outlives the summary
  TActiveMethodCount activeMethodCount_;
  int32_t acceptedFailures_ = -1;
};

// The summary while one exists, else nullptr.
extern TPreRenaming* PreRenaming;

}  // namespace zelv
