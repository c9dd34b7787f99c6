// TInsertTag: the tag catalogue. Tabs of clickable tag labels; a click inserts the tag into the
// target edit at the caret. It also keeps the favourite tags, remembers the last tab, lists the
// metadata keys met in files under a "More" link, and shows the current project's named
// counters and custom tags.
//
// The keys under "More" may be tens of thousands: they are the rows of a list that draws only
// the rows in sight, not a label each.
#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QListView;
class QMenu;
class QTabWidget;

namespace zelv {

// A clickable label of the catalogue. Tag labels carry the text they insert; the "More" links
// carry none. Like a link, it is a Tab stop and acts on Enter, the keypad's Enter and Space as on
// a click.
class TBLabel : public QLabel {
  Q_OBJECT
public:
  TBLabel(const QString& caption, std::string tagText, QWidget* parent);

  const std::string& TagText() const { return tagText_; }

signals:
  void Clicked(TBLabel* label);

protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  std::string tagText_;
};

class TInsertTag : public QWidget {
  Q_OBJECT
public:
  explicit TInsertTag(QWidget* owner);
  ~TInsertTag() override;

  // The edit that receives inserted tags; nothing is inserted while it is unset. Inserting sets
  // the edit's text, so its textChanged signal tells the owner.
  QLineEdit* TargetEdit = nullptr;

  // Rebuilds the Number and Data tabs of every catalogue inside control (itself included).
  static void UpdateProjectTagLists(QWidget* control);
  // Runs at each row a "More" list is asked for (any role), to count what its view reads (none:
  // removed).
  static void SetMoreRowHookForTesting(std::function<void()> hook);

  // The active tab's index (0 Fav, 1 Filename, 2 Number, ...) and its help keyword. Setting a
  // tab that is hidden (Fav without favourites, Exe) or out of range selects Filename. A tab set
  // without remembering it (the one a method stored for itself) leaves the user's last tab, which
  // the next catalogue opens on, as it was.
  int ActivePageIndex() const;
  void SetActivePageIndex(int index, bool remember = true);
  std::string ActiveHelpKeyword() const;
  // The number of tabs, hidden ones included.
  int PageCount() const;

  // The tag labels of a tab in their order (neither the "More" link nor the keys under it).
  std::vector<TBLabel*> TagLabels(int pageIndex) const;
  // The tags listed under a tab's "More" link while it is expanded, and their list (nullptr on
  // a tab without the link).
  std::vector<std::string> MoreTags(int pageIndex) const;
  QListView* MoreView(int pageIndex) const;
  QTabWidget* PageControl() const;
  QMenu* TagPopup() const;

  // Inserts the label's tag text into TargetEdit at the caret.
  void InsertTagClick(TBLabel* label);
  void InsertTagText(const std::string& tag);
  // Prepares the pop-up menu for a label (nullptr: empty space of the active tab).
  void TagPopupPopup(TBLabel* label);
  // Opens the user guide page of the active tab.
  void Help1Click();
  // Expands or collapses the "More" link of a tab.
  void ToggleMore(int pageIndex);
  // Restores the stored last tab; the frame runs it once, shortly after creation.
  void Timer1Timer();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct TPrivate;
  TPrivate* d_;

  TBLabel* MakeTagLabel(const QString& caption, const std::string& tagText, const QString& hint, QWidget* parent);
  void RebuildPage(int pageIndex);
  void MakeMoreView(int pageIndex);
  void PreparePopup(TBLabel* label);
  void PreparePopupOn(const std::string& tag, int favIndex);
  void RebuildFavourites();
  // The favourite the pop-up was opened on, or -1.
  int PopupFavIndex() const;
  void PageControl1Change(int index);
};

}  // namespace zelv
