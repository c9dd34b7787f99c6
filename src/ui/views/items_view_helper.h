// TItemsViewHelper: what the main window's list commands (mark, select, remove, move, copy, sort,
// open, override names) ask of the presentation on screen, whichever it is. The operations that
// need only the item list are implemented here once; the detail list and the thumbnail grid give
// the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zelv {

class TBatchList;
class TBatchMethodCondition;
class TColumn;
class TRenInfo;

class TItemsViewHelper {
public:
  TItemsViewHelper() = default;
  virtual ~TItemsViewHelper() = default;
  TItemsViewHelper(const TItemsViewHelper&) = delete;
  TItemsViewHelper& operator=(const TItemsViewHelper&) = delete;

  // The list on screen; not owned. Every item operation does nothing while it is null.
  TBatchList* Items = nullptr;
  // The user toggled one item's mark inside the view (check box or space bar).
  std::function<void()> OnMarksChanged;
  // Refresh ran after the item list changed; the argument is the view that ran it.
  std::function<void(TItemsViewHelper&)> OnChange;

  virtual bool IsItemSelected(const TRenInfo* item) = 0;
  virtual void SetItems(TBatchList* list);
  virtual void Clear();
  // Empties the list as Clear does, but the items go into aside (which must be empty) instead of
  // being freed; PutBack frees whatever the list holds by then and gives it the items again, in
  // their order and with their marks, names and states.
  void SetAside(TBatchList& aside);
  void PutBack(TBatchList& aside);
  virtual void RemoveMarked();
  // Removes the items whose paths are among paths (compared exactly: a.JPG and a.jpg are two
  // files), as RemoveMarked does; nothing changes, and nothing is refreshed, when none is.
  void RemovePaths(const std::vector<std::string>& paths);
  virtual void ClearSelection() = 0;
  virtual void CopyCurrentColumn() = 0;
  virtual void CopySelectedRows() = 0;
  virtual void CopyRows(int32_t firstColumn, int32_t lastColumn, bool selectedOnly) = 0;
  virtual void CopyCurrentCell() = 0;
  virtual void RemoveSelected();
  virtual void InvertMarks();
  virtual void Update() = 0;
  // The four commands by condition or pattern test every item on one allowance for searches
  // (TRegexOperation): the first value an expression is given up on (a limit, the time) ends the
  // command with ERegExprGivenUp, and nothing changes. The window gets its turns (WorkTurn)
  // between items; a command stopped there changes nothing either.
  virtual void MarkByCondition(bool value, TBatchMethodCondition& condition);
  virtual void MarkByPattern(bool unmark, bool invert, const std::string& mask, bool isRegex);
  virtual void SetMarks(bool value, bool selectedOnly);
  virtual void MarkByStatus(bool value);
  virtual void MoveSelectedToBottom() = 0;
  virtual void MoveSelectedDown(int32_t count) = 0;
  virtual void MoveSelectedToTop() = 0;
  virtual void MoveSelectedUp(int32_t count) = 0;
  virtual void Refresh();
  virtual void OpenFocusedItem();
  // Throws Exception with the status text of code 116 when the template does not compile.
  virtual void SetNewNamesFromPattern(const std::string& templateText);
  virtual void UpdateRowCount() = 0;
  virtual void RemoveByCondition(TBatchMethodCondition& condition);
  // An expression that does not compile throws ERegExpr before any item is removed.
  virtual void RemoveByPattern(const std::string& pattern, bool isRegex);
  virtual void RemoveByStatus();
  virtual void RemoveUnchanged();
  virtual void RemoveUnmarked();
  virtual void SelectAll() = 0;
  virtual TRenInfo* GetFocusedItem() = 0;
  virtual void SortByColumn(const TColumn& column) = 0;

  // Whether the item at this list position is selected. Whole-list operations never ask
  // IsItemSelected per item: finding an item's position is itself a pass over the list.
  virtual bool IsIndexSelected(int32_t index);
  // One flag per item of Items, in list order, made in one pass (empty without a list).
  virtual std::vector<bool> SelectedItemFlags();

  // The thumbnail cache and the script file store live in modules above this one; they hook in
  // here. Both are empty until those modules install them.
  // Called for every item this view takes out of the list (Clear and every removal), before the
  // list frees it. The item list's own extraction hook may report the same item as well (not on
  // Clear), so dropping a thumbnail must be harmless when repeated.
  static void SetThumbnailDropHook(std::function<void(TRenInfo&)> hook);
  // Clear calls this so that the next batch reads its script files anew.
  static void SetScriptFilesClearHook(std::function<void()> hook);
  // Opens a path with the desktop's default program; tests replace it.
  using TFileOpener = std::function<void(const std::string& path)>;
  static void SetFileOpener(TFileOpener opener);
  // Opens a path (a file or a folder) through the opener above. The desktop's opener reports a
  // path it cannot open in an error box with the path and the reason.
  static void OpenPath(const std::string& path);
  // The desktop's opener itself (the default of SetFileOpener).
  static void OpenWithDesktop(const std::string& path);

  // Status 0 is "not tested yet": neither an error nor OK.
  static bool IsErrorStatus(int32_t code);

private:
  // Clear's and SetAside's one road: the items are freed, or go into aside when it is given.
  void Empty(TBatchList* aside);

protected:
  // Removes every item the test accepts in one pass over the list, then forgets the folder
  // counts and refreshes (also when nothing matched). The test sees each item with its position.
  void RemoveWhere(const std::function<bool(int32_t index, TRenInfo& item)>& test);
  // The positions (descending) of the items RemoveWhere is about to take out, before it does:
  // where the view's place is to go once they are gone.
  virtual void RowsLeaving(const std::vector<int32_t>& rows) { (void)rows; }
  // Sets the mark of every accepted item to value (nothing changes when a test throws), then
  // refreshes.
  void MarkWhere(bool value, const std::function<bool(int32_t index, TRenInfo& item)>& test);
  // Whether the condition holds, per item; false when the window stopped the test. Throws
  // ERegExprGivenUp as the commands above say.
  bool ConditionHits(TBatchMethodCondition& condition, std::vector<bool>& hits);
};

}  // namespace zelv
