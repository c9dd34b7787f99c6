// A layout that puts its items side by side and starts a new row where the next one would not
// fit, so that a bar of controls wraps instead of widening the window or scrolling. Within a row
// the width left over goes to the items that expand horizontally; an item added with
// alignRight, and the ones after it, sit at the row's right end.
#pragma once

#include <QLayout>
#include <QList>
#include <QWidget>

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

// A bar of controls that wraps onto more rows when it is narrower than one row. It tells its
// height for the width it has, also to containers that do not ask a widget's height for a width
// (a tool bar), so that no container widens the window for it or cuts it off.
class TWrapBar : public QWidget {
public:
  explicit TWrapBar(QWidget* parent = nullptr, int spacing = 6);
  TFlowLayout* Flow() const { return flow_; }

  // One row's width; the height the rows take at the present width.
  QSize sizeHint() const override;
  // The widest control; the height the rows take at the present width.
  QSize minimumSizeHint() const override;

protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  int RowsHeight() const;

  TFlowLayout* flow_;
  int shownHeight_ = -1;
};

}  // namespace zelv
