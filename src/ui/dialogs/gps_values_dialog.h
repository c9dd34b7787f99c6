// TGPSValuesForm: the city, state and country names found for the items' GPS positions, each
// with a value the user may correct before the names go into new names.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;

namespace zelv {

class TRenInfo;

// Looks up the places of the items that have a position and no lookup yet, with one run of the
// installed geocoder. The lookup leaves no trace on the items' statuses, and an item whose
// lookup failed stays not looked up, so that the next batch asks again and reports it there.
void LookUpPendingPlaces(const std::vector<TRenInfo*>& items);

// The distinct place names of the items (city, country and state; empty ones skipped), one per
// exact spelling, sorted without regard to case and then exactly.
std::vector<std::string> CollectPlaceNames(const std::vector<TRenInfo*>& items);

class TGPSValuesForm : public QDialog {
  Q_OBJECT

public:
  TGPSValuesForm(QWidget* owner, std::vector<TRenInfo*> items);
  ~TGPSValuesForm() override;

  // Creates, shows modally and frees the dialog; true after OK.
  static bool Execute(QWidget* owner, std::vector<TRenInfo*> items);
  using TExecHook = std::function<void(TGPSValuesForm& dialog)>;
  static void SetExecHookForTesting(TExecHook hook);
  // Runs at each cell the table is asked for (any role), to count what its view reads (none:
  // removed).
  static void SetCellReadHookForTesting(std::function<void()> hook);

  // Looks the pending places up and lists the names.
  void BuildRows();
  // Every field that equals a row's original takes that row's value; each field is looked up
  // once, so one correction never feeds another.
  void ApplyValues();
  void btnOKClick();

  QLabel* lblInfo = nullptr;
  // Shown through a model: a row is read only when drawn, so 100,000 names open as quickly as ten.
  QTableView* ValueListEditor1 = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

private:
  class TPlaceTable;
  TPlaceTable* places_ = nullptr;
  std::vector<TRenInfo*> items_;
  bool built_ = false;
};

}  // namespace zelv
