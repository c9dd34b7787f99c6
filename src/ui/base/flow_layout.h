// A layout that puts its items side by side and starts a new row where the next one would not
// fit, so that a bar of controls wraps instead of widening the window or scrolling. Within a row
// the width left over goes to the items that expand horizontally; an item added with
// alignRight, and the ones after it, sit at the row's right end.
#pragma once

#include <QLayout>
#include <QList>

namespace zelv {

class TFlowLayout : public QLayout {
public:
  explicit TFlowLayout(QWidget* parent = nullptr, int spacing = 6);
  ~TFlowLayout() override;

  void addItem(QLayoutItem* item) override;
  // Adds a widget; with alignRight it and the widgets after it in its row go to the right end.
  void AddWidget(QWidget* widget, bool alignRight = false);
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;

  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

  // The number of rows the items took at the last layout.
  int RowCount() const { return rows_; }

private:
  // Lays the items out in rect (or only measures when apply is false); the height used.
  int DoLayout(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  QList<bool> rightAligned_;
  int spacing_;
  mutable int rows_ = 0;
};

}  // namespace zelv
