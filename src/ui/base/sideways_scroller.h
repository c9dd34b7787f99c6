// A bar that gives way sideways: it holds one row of controls and, when its area is narrower
// than the row, scrolls the row instead of widening the window. Its height follows the row, with
// room for the scroll bar only while the bar is needed.
#pragma once

#include <QScrollArea>

namespace zelv {

class TSidewaysScroller : public QScrollArea {
public:
  // Takes content over; the scroller gets content's object name with "Scroller" appended.
  explicit TSidewaysScroller(QWidget* content, QWidget* parent = nullptr);
  // Puts another row in; the previous one is handed back (the caller frees it).
  QWidget* ReplaceContent(QWidget* content);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // Whether the row is wider than the scroller, so that its scroll bar shows.
  bool NeedsScrollBar() const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  bool barShown_ = false;
};

}  // namespace zelv
