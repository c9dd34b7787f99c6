/*
 * Shows three runs of texts as one flat list: the fixed texts, the shared names, then the names
 * added later. Row numbers count through them in that order, and finding, reading and counting
 * rows all rely on it. The last part sets up a combo so that opening it does not measure the whole
 * list.
 */
#include "ui/base/name_list_model.h"

#include <QComboBox>
#include <QListView>
#include <QProxyStyle>
#include <memory>
#include <utility>

#include "core/text_utils.h"
#include "platform/test_hook.h"

namespace zelv {

TNameListModel::TNameListModel(QObject* parent) : QAbstractListModel(parent) {}

void TNameListModel::Set(std::vector<QString> leading, TMetaKeyNames names) {
  beginResetModel();
  leading_ = std::move(leading);
  names_ = std::move(names);
  // Names added to the earlier list go with it, while the wording set by SetShownAs stays in
  // force.
  added_.clear();
  endResetModel();
}

void TNameListModel::Set(std::vector<QString> leading, std::vector<std::string> names) {
  Set(std::move(leading), TMetaKeyNames(std::make_shared<const std::vector<std::string>>(std::move(names))));
}

void TNameListModel::SetShownAs(std::function<std::string(const std::string&)> shownAs) {
  beginResetModel();
  shownAs_ = std::move(shownAs);
  endResetModel();
}

int TNameListModel::Append(const std::string& name) {
  const int row = rowCount();
  // Views must hear of the new row before it exists. With 2 fixed texts, 5 names and 1 added, the
  // new row is 8.
  beginInsertRows(QModelIndex(), row, row);
  added_.push_back(name);
  endInsertRows();
  return row;
}

// Searches from the front, so of two equal names the first row is returned; Append does not check
// for duplicates.
int TNameListModel::FindName(const std::string& name) const {
  for (size_t i = 0; i < names_.size(); ++i)
    if (CompareTextIgnoringCase(names_[i], name) == 0) return LeadingCount() + static_cast<int>(i);
  for (size_t i = 0; i < added_.size(); ++i)
    if (CompareTextIgnoringCase(added_[i], name) == 0)
      return LeadingCount() + static_cast<int>(names_.size() + i);
  return -1;
}

std::string TNameListModel::TextAt(int row) const {
  // Checked before the cast, which would turn a negative row into a huge one.
  if (row < 0) return {};
  size_t at = static_cast<size_t>(row);
  if (at < leading_.size()) return leading_[at].toStdString();
  // With 2 fixed texts and 5 names, row 7 becomes 5 here, past the names, and so reads the first
  // added one.
  at -= leading_.size();
  const std::string* name = nullptr;
  if (at < names_.size()) {
    name = &names_[at];
  } else if (at - names_.size() < added_.size()) {
    name = &added_[at - names_.size()];
  } else {
    return {};
  }
  return shownAs_ ? shownAs_(*name) : *name;
}

int TNameListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(leading_.size() + names_.size() + added_.size());
}

namespace {

platform::TTestHook<>& DataHook() {
  static platform::TTestHook<> hook;
  return hook;
}

}  // namespace

void TNameListModel::SetDataHookForTesting(std::function<void()> hook) { DataHook().Set(std::move(hook)); }

QVariant TNameListModel::data(const QModelIndex& index, int role) const {
  DataHook()();
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // Both roles give the same text, as an editable combo reads the edit role.
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const size_t row = static_cast<size_t>(index.row());
  if (row < leading_.size()) return leading_[row];
  return QString::fromStdString(TextAt(index.row()));
}

namespace {

// A list that opens over the combo, as the Fusion style opens one, is measured row by row to
// place the current row; one that drops down below measures only the rows it shows.
class TDropDownListStyle : public QProxyStyle {
public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

void ShowNamesInCombo(QComboBox* combo, TNameListModel* model, int minimumChars) {
  // The style first: the list's container takes its scroll bar or scroll arrows from the style
  // in force when it is made.
  auto* style = new TDropDownListStyle;
  // setStyle does not take ownership, so the combo is made the parent that frees the style.
  style->setParent(combo);
  combo->setStyle(style);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(minimumChars);
  if (auto* list = qobject_cast<QListView*>(combo->view())) list->setUniformItemSizes(true);
  // The combo does not take ownership of the model either; the caller keeps it alive.
  combo->setModel(model);
}

}  // namespace zelv
