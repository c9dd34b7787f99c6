#include "ui/dialogs/gps_values_dialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <set>

#include "batch/batch_runner.h"
#include "core/lang.h"
#include "core/utf8.h"
#include "items/ren_info.h"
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
    raised = true;
  }
  for (const TSaved& saved : pending) {
    TRenInfo& item = *saved.Item;
    // A failed lookup is the next batch's to repeat and report; here it only leaves no names.
    const bool failed = raised || item.ErrorCode == stNoGeoResult || item.ErrorCode == stInvalidGeoResult;
    if (failed) item.GPSLookedUp = false;
    item.ErrorCode = saved.ErrorCode;
    item.ErrorMessage = saved.ErrorMessage;
    item.OwnReason = saved.OwnReason;
  }
}

std::vector<std::string> CollectPlaceNames(const std::vector<TRenInfo*>& items) {
  std::set<std::string> exact;
  for (TRenInfo* item : items) {
    if (!item) continue;
    for (std::string name : {std::string(item->GPSCity), std::string(item->GPSCountry), std::string(item->GPSState)})
      if (!name.empty()) exact.insert(std::move(name));
  }
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(exact.size());
  for (const std::string& name : exact) keyed.emplace_back(Utf8LowerCase(name), name);
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string> names;
  names.reserve(keyed.size());
  for (auto& entry : keyed) names.push_back(std::move(entry.second));
  return names;
}

TGPSValuesForm::TGPSValuesForm(QWidget* owner, std::vector<TRenInfo*> items)
    : QDialog(owner), items_(std::move(items)) {
  setObjectName("GPSValuesForm");
  setWindowTitle(Tr("GPS Values"));
  lblInfo = new QLabel(Tr("Use the list below to override GPS values."), this);
  lblInfo->setObjectName("lblInfo");
  ValueListEditor1 = new QTableWidget(0, 2, this);
  ValueListEditor1->setObjectName("ValueListEditor1");
  ValueListEditor1->setHorizontalHeaderLabels({Q(Lang(TLangId::txtoriginalvalue)), Q(Lang(TLangId::txtvalue))});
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
  TAppGuiHelper::RestoreFormPlacement(this);
}

TGPSValuesForm::~TGPSValuesForm() = default;

void TGPSValuesForm::BuildRows() {
  built_ = true;
  LookUpPendingPlaces(items_);
  const std::vector<std::string> names = CollectPlaceNames(items_);
  ValueListEditor1->setRowCount(static_cast<int>(names.size()));
  for (int row = 0; row < static_cast<int>(names.size()); ++row) {
    auto* original = new QTableWidgetItem(Q(names[static_cast<size_t>(row)]));
    original->setFlags(original->flags() & ~Qt::ItemIsEditable);
    ValueListEditor1->setItem(row, 0, original);
    ValueListEditor1->setItem(row, 1, new QTableWidgetItem(Q(names[static_cast<size_t>(row)])));
  }
}

void TGPSValuesForm::ApplyValues() {
  std::map<std::string, std::string> changes;
  for (int row = 0; row < ValueListEditor1->rowCount(); ++row) {
    const QTableWidgetItem* original = ValueListEditor1->item(row, 0);
    const QTableWidgetItem* value = ValueListEditor1->item(row, 1);
    if (!original || original->text().isEmpty()) continue;
    const std::string from = original->text().toStdString();
    const std::string to = value ? value->text().toStdString() : std::string();
    if (to != from) changes.emplace(from, to);
  }
  if (changes.empty()) return;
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
  if (event->spontaneous()) return;
  TAppGuiHelper::ArrangeDialogButtons(btnOK, btnCancel);
  if (!built_) BuildRows();
}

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

}  // namespace zelv
