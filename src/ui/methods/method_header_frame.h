// TMethodHeaderFrame: the title bar of one entry of the method panel. It shows the method's
// position, kind and a one-line summary or description, a "+"/"-" marker for the collapsed or
// expanded editor, a check image that switches the method on and off, and a delete image. The
// bar paints itself in colours that follow the method's active flag, the light or dark
// appearance and the expanded state.
#pragma once

#include <QColor>
#include <QFrame>
#include <QString>
#include <functional>
#include <string>

class QContextMenuEvent;
class QToolButton;

namespace zelv {

class TBatchMethod;
class TMethodFrame;
class TMethodHeaderFrame;

// The painting colours of a header bar.
struct TMethodHeaderColors {
  QColor Line;
  QColor Text;
  QColor Background;
};

// The left part of the bar: paints the marker and the title and reports clicks, and the keys
// that stand for a click while it has the focus.
class TMethodHeaderTitle : public QWidget {
  Q_OBJECT
public:
  explicit TMethodHeaderTitle(TMethodHeaderFrame* header);
  QSize sizeHint() const override;

protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  TMethodHeaderFrame* header_;
};

// The right part of the bar, behind the check and delete images.
class TMethodHeaderButtons : public QWidget {
  Q_OBJECT
public:
  explicit TMethodHeaderButtons(TMethodHeaderFrame* header);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  TMethodHeaderFrame* header_;
};

class TMethodHeaderFrame : public QFrame {
  Q_OBJECT
public:
  explicit TMethodHeaderFrame(QWidget* parent);
  ~TMethodHeaderFrame() override;

  // The bar's colours for a state (the table every header paints with).
  static TMethodHeaderColors ColorsFor(bool active, bool dark, bool expanded);
  // The colours the bar paints with now.
  TMethodHeaderColors CurrentColors() const;

  // Store, then refresh the title.
  void SetMethod(TBatchMethod* method);
  void SetIndex(int index);
  // Store, then repaint.
  void SetExpanded(bool value);
  // Refreshes the check images, the title and the hint of pnlTitle from the method.
  void UpdateTitle();
  // Refreshes the title, then reports the change.
  void ControlChanged();
  // Repaints the title and button parts (after a light/dark switch).
  void Repaint();

  bool Expanded() const { return expanded_; }
  TBatchMethod* Method() const { return method_; }
  int Index() const { return index_; }
  const std::string& Title() const { return title_; }
  // The hint shown over the title part.
  std::string Hint() const;
  // Whether the title is painted in italics (the method's condition is active).
  bool TitleItalic() const;

  // The entry's editor frame, which gives the summary and the count of its kind; not owned.
  TMethodFrame* Frame = nullptr;

  std::function<void(TMethodHeaderFrame*)> OnTitleClick;
  std::function<void(TMethodHeaderFrame*)> OnDeleteClick;
  std::function<void(TMethodHeaderFrame*)> OnChange;
  // A right-click or the menu key on the bar, with the global position for a pop-up menu.
  std::function<void(TMethodHeaderFrame*, const QPoint&)> OnContextMenu;

  TMethodHeaderTitle* pnlTitle = nullptr;
  TMethodHeaderButtons* pnlButtons = nullptr;
  QToolButton* btnChecked = nullptr;
  QToolButton* btnUnchecked = nullptr;
  QToolButton* btnDelete = nullptr;

  // Header height in design pixels.
  static constexpr int kDesignHeight = 24;

protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  friend class TMethodHeaderTitle;
  void TitleClicked();
  void CheckedClicked();
  void UncheckedClicked();
  void DeleteClicked();
  // Runs a copy of the callback, so that the handler may clear or replace the member (an entry
  // destroyed from inside its own click clears its header's events).
  void Fire(const std::function<void(TMethodHeaderFrame*)>& event);

  bool expanded_ = false;
  TBatchMethod* method_ = nullptr;
  int index_ = 0;
  std::string title_;
};

}  // namespace zelv
