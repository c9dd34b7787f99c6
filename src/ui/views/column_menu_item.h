// TColumnMenuItem: a menu entry that carries its own copy of a column description (type and
// field), so that the entry stays valid whatever happens to the column set it was made from.
#pragma once

#include <QAction>
#include <memory>

#include "core/columns.h"

namespace zelv {

class TColumnMenuItem : public QAction {
public:
  TColumnMenuItem(const TColumn& column, QObject* parent)
      : QAction(QString::fromStdString(column.Caption), parent), column_(TColumn::CreateCopy(column)) {}
  const TColumn& Column() const { return *column_; }

private:
  std::unique_ptr<TColumn> column_;
};

}  // namespace zelv
