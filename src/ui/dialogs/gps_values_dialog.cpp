/*
 * Lists the distinct place names of some items in a two-column table, each original beside an
 * editable value, and writes the corrections back into the items. On the first show the geocoder
 * runs for items without a lookup, and the table is then filled from the items' fields, so the
 * lookup must come before the collecting. Edits stay in the model, keyed by row, until OK turns
 * them into a map from old name to new. Cancel drops the edits but keeps what the lookup found.
 * The dialog holds plain item pointers, so the items must outlive it.
 */
#include "ui/dialogs/gps_values_dialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QAbstractTableModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "batch/batch_runner.h"
#include "core/lang.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "platform/test_hook.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

TGPSValuesForm::TExecHook gExecHook;

constexpr int kDesignWidth = 440;

}  // namespace

void LookUpPendingPlaces(const std::vector<TRenInfo*>& items) {
  struct TSaved {
    TRenInfo* Item;
    int32_t ErrorCode;
    std::string ErrorMessage;
    bool OwnReason;
  };
  // Copies of each item's status from before the run. The run reports through the same fields on
  // the item, so they have to be read for the outcome first and put back afterwards.
  std::vector<TSaved> pending;
  std::vector<TRenInfo*> asked;
  for (TRenInfo* item : items) {
    if (!item || !item->GPSExists || item->GPSLookedUp) continue;
    pending.push_back({item, item->ErrorCode, item->ErrorMessage.str(), item->OwnReason});
    asked.push_back(item);
  }
  if (asked.empty()) return;
  bool raised = false;
  try {
    RunInstalledGPSCacher(asked);
  } catch (...) {
    // When the run throws, every item asked about counts as failed, also one that had been
    // answered before the exception. The exception goes no further, so the dialog still opens.
    raised = true;
  }
  for (const TSaved& saved : pending) {
    TRenInfo& item = *saved.Item;
    // A failed lookup is the next batch's to repeat and report; here it only leaves no names.
    const bool failed = raised || item.ErrorCode == stNoGeoResult || item.ErrorCode == stInvalidGeoResult;
    // This must stay above the restoring lines: once ErrorCode holds its saved value again, the
    // outcome of the lookup can no longer be told.
    if (failed) item.GPSLookedUp = false;
    item.ErrorCode = saved.ErrorCode;
    item.ErrorMessage = saved.ErrorMessage;
    item.OwnReason = saved.OwnReason;
  }
}

std::vector<std::string> CollectPlaceNames(const std::vector<TRenInfo*>& items) {
  // Sorted in a flat list rather than a tree of names: a list of 100,000 items has up to three
  // times as many, and the dialog opens on them within one turn of the window.
  std::vector<std::string> exact;
  exact.reserve(items.size());
  for (TRenInfo* item : items) {
    if (!item) continue;
    // The loop variable is a copy because the elements of an initializer list are const; moving
    // from it leaves the item's own fields alone.
    for (std::string name : {std::string(item->GPSCity), std::string(item->GPSCountry), std::string(item->GPSState)})
      if (!name.empty()) exact.push_back(std::move(name));
  }
  // std::unique drops equal neighbours and nothing else, so the sort must come first: Paris,
  // Berlin, Paris becomes Berlin, Paris, Paris and then Berlin, Paris.
  std::sort(exact.begin(), exact.end());
  exact.erase(std::unique(exact.begin(), exact.end()), exact.end());
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(exact.size());
  for (std::string& name : exact) {
    std::string lower = Utf8LowerCase(name);
    keyed.emplace_back(std::move(lower), std::move(name));
  }
  // Pairs compare by the lower-case key first and by the exact name on a tie. Berlin, Paris,
  // berlin from the exact sort thus becomes Berlin, berlin, Paris, with both spellings kept side
  // by side.
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string> names;
  names.reserve(keyed.size());
  for (auto& entry : keyed) names.push_back(std::move(entry.second));
  return names;
}

namespace {

platform::TTestHook<>& CellReadHook() {
  static platform::TTestHook<> hook;
  return hook;
}

}  // namespace

// The names as found, each beside its value; only the values the user changed are held apart.
class TGPSValuesForm::TPlaceTable : public QAbstractTableModel {
public:
  using QAbstractTableModel::QAbstractTableModel;

  void SetNames(std::vector<std::string> names) {
    beginResetModel();
    names_ = std::move(names);
    // Edits are keyed by row number, so after a change of names they would belong to other names,
    // or to rows that no longer exist.
    values_.clear();
    endResetModel();
  }
  // The names whose value differs from them, with their values.
  std::map<std::string, std::string> Changes() const {
    std::map<std::string, std::string> changes;
    for (const auto& [row, value] : values_) {
      const std::string& from = names_[static_cast<size_t>(row)];
      // A row edited and then typed back to its original still has an entry in values_, and is
      // dropped here. A value cleared to empty does count as a change.
      if (!from.empty() && value != from) changes.emplace(from, value);
    }
    return changes;
  }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(names_.size());
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }
  QVariant data(const QModelIndex& index, int role) const override {
    CellReadHook()();
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    const auto row = static_cast<size_t>(index.row());
    if (row >= names_.size()) return {};
    // An unedited value cell falls through to the name itself, so both columns start out with the
    // same text.
    if (index.column() == 1)
      if (const auto edited = values_.find(index.row()); edited != values_.end()) return Q(edited->second);
    return Q(names_[row]);
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || index.column() != 1 || role != Qt::EditRole) return false;
    // The text is stored without comparing it to the original; Changes() sorts out the edits that
    // alter nothing.
    values_[index.row()] = value.toString().toStdString();
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 1) flags |= Qt::ItemIsEditable;
    return flags;
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    return Q(Lang(section == 0 ? TLangId::txtoriginalvalue : TLangId::txtvalue));
  }

private:
  std::vector<std::string> names_;
  std::map<int, std::string> values_;
};

TGPSValuesForm::TGPSValuesForm(QWidget* owner, std::vector<TRenInfo*> items)
    : QDialog(owner), items_(std::move(items)) {
  setObjectName("GPSValuesForm");
  setWindowTitle(Tr("GPS Values"));
  lblInfo = new QLabel(Tr("Use the list below to override GPS values."), this);
  lblInfo->setObjectName("lblInfo");
  places_ = new TPlaceTable(this);
  ValueListEditor1 = new QTableView(this);
  ValueListEditor1->setObjectName("ValueListEditor1");
  ValueListEditor1->setModel(places_);
  ValueListEditor1->setWordWrap(false);
  // Stretched columns take their width from the view rather than from their contents, so sizing
  // them does not read the cells.
  ValueListEditor1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  ValueListEditor1->verticalHeader()->hide();
  ValueListEditor1->setSelectionMode(QAbstractItemView::SingleSelection);
  const TDialogButtons buttons = CreateDialogButtons(this, kDesignWidth, Tr("OK"), Tr("Cancel"));
  btnOK = buttons.OK;
  btnOK->setObjectName("btnOK");
  btnCancel = buttons.Cancel;
  btnCancel->setObjectName("btnCancel");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblInfo);
  layout->addWidget(ValueListEditor1, 1);
  layout->addWidget(buttons.Panel);
  connect(btnOK, &QPushButton::clicked, this, [this] { RunShowingErrors(this, [this] { btnOKClick(); }); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  resize(TAppGuiHelper::ScaleToMainMonitor(kDesignWidth), TAppGuiHelper::ScaleToMainMonitor(360));
  // Comes after resize(), so that a remembered placement can replace the default size.
  TAppGuiHelper::RestoreFormPlacement(this);
}

TGPSValuesForm::~TGPSValuesForm() = default;

void TGPSValuesForm::BuildRows() {
  // Set before the lookup, so that a show event arriving meanwhile, or one after a failure, does
  // not start it all again.
  built_ = true;
  LookUpPendingPlaces(items_);
  places_->SetNames(CollectPlaceNames(items_));
}

void TGPSValuesForm::ApplyValues() {
  const std::map<std::string, std::string> changes = places_->Changes();
  if (changes.empty()) return;
  // Compares a field's present text exactly with the original names. With A changed to B and B to
  // C, a field holding A ends as B, since each field is looked up once per call. A second call
  // would carry it on to C, so this runs once per dialog.
  const auto corrected = [&](const std::string& name, auto&& set) {
    const auto found = changes.find(name);
    if (found != changes.end()) set(found->second);
  };
  for (TRenInfo* item : items_) {
    if (!item) continue;
    corrected(item->GPSCity, [&](const std::string& v) { item->GPSCity = v; });
    corrected(item->GPSCountry, [&](const std::string& v) { item->GPSCountry = v; });
    corrected(item->GPSState, [&](const std::string& v) { item->GPSState = v; });
  }
}

void TGPSValuesForm::btnOKClick() {
  // Leaving the current cell commits the one being edited.
  ValueListEditor1->setCurrentIndex(QModelIndex());
  ApplyValues();
  accept();
}

void TGPSValuesForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for instance when a minimised window is
  // restored, and needs no new layout or rows.
  if (event->spontaneous()) return;
  TAppGuiHelper::ArrangeDialogButtons(btnOK, btnCancel);
  if (!built_) BuildRows();
}

// QDialog sends both accept() and reject() through here, so the placement is saved after OK and
// after Cancel alike.
void TGPSValuesForm::done(int result) {
  TAppGuiHelper::SaveFormPlacement(this);
  QDialog::done(result);
}

bool TGPSValuesForm::Execute(QWidget* owner, std::vector<TRenInfo*> items) {
  TGPSValuesForm dialog(owner, std::move(items));
  if (gExecHook) return ExecDialog(dialog, [&] { gExecHook(dialog); });
  return dialog.exec() == QDialog::Accepted;
}

void TGPSValuesForm::SetExecHookForTesting(TExecHook hook) { gExecHook = std::move(hook); }

void TGPSValuesForm::SetCellReadHookForTesting(std::function<void()> hook) { CellReadHook().Set(std::move(hook)); }

}  // namespace zelv
