// A list of names shown through a model: rows are made only for what a view draws, so a combo or
// a list of every field name the registry holds opens as quickly as one of ten.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "metadata/base/meta_key_registry.h"

class QComboBox;

namespace zelv {

class TNameListModel : public QAbstractListModel {
public:
  explicit TNameListModel(QObject* parent = nullptr);

  // Fixed texts first (the window's own words), then the names: a snapshot shared, not copied.
  void Set(std::vector<QString> leading, TMetaKeyNames names);
  void Set(std::vector<QString> leading, std::vector<std::string> names);
  // How each name reads in the list, worked out only for the rows asked for (none: as it is).
  void SetShownAs(std::function<std::string(const std::string&)> shownAs);
  // Adds a name after all others; returns its row.
  int Append(const std::string& name);
  // The row of a name as given (not as shown), compared case-insensitively, among the names (not
  // the fixed texts); -1 when there is none.
  int FindName(const std::string& name) const;
  int LeadingCount() const { return static_cast<int>(leading_.size()); }
  std::string TextAt(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Runs at each row asked for (any role), to count what a view reads (none: removed).
  static void SetDataHookForTesting(std::function<void()> hook);

private:
  std::vector<QString> leading_;
  TMetaKeyNames names_;
  std::vector<std::string> added_;
  std::function<std::string(const std::string&)> shownAs_;
};

// Puts model into combo as its list. The combo's width stays at minimumChars rather than at the
// longest name (which would take a measure of every row), and its list lays out rows of one height.
void ShowNamesInCombo(QComboBox* combo, TNameListModel* model, int minimumChars = 30);

}  // namespace zelv
