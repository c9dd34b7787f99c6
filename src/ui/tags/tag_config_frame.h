// TTagConfigFrame: one tag of the tag language taken apart into a grid of named rows (its name,
// fallbacks, parameters, modifiers with their parameters). Every edit rebuilds the tag text, so
// the owner can put the new text back in place while the user types.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace zelv {

class TPreparedTags;
struct TTagSegment;

class TTagConfigFrame : public QWidget {
  Q_OBJECT

public:
  explicit TTagConfigFrame(QWidget* owner);
  ~TTagConfigFrame() override;

  // Takes the text apart; only a text that is exactly one tag gets rows, anything else (two tags,
  // text around the tag, brackets that do not balance) shows none.
  void SetTag(const std::string& text);
  // The tag written back from the rows; the last given or built text while there are no rows or
  // the name row is empty.
  std::string BuildTagText() const;
  const std::string& TagText() const { return tagText_; }

  // Called after every rebuild of TagText.
  std::function<void()> OnChange;

  // The grid's rows, keys as shown ("Tag", "Fallback text", "Modifier", a parameter name, ...).
  int RowCount() const;
  std::string RowKey(int row) const;
  std::string RowValue(int row) const;
  // Stores a value as the user would type and commit it (rebuild and change event follow).
  void SetRowValue(int row, const std::string& value);
  void SetCurrentRow(int row);

  // The pop-up commands. AddModifier takes a name of the modifier table.
  void AddModifier(const std::string& name);
  void AddFallbackTag();
  void AddFallbackText();
  void DeleteModifier();
  void DeleteFallback();
  // Enables the grid pop-up's commands for the current row.
  void UpdateGridPopup();

private:
  void FillRows();
  void AppendRow(const std::string& key, const std::string& value);
  void InsertRow(int row, const std::string& key, const std::string& value);
  void InsertFallbackRow(const char* key);
  void FillModifierMenu();
  void ItemChanged(QTableWidgetItem* item);
  void Rebuild();

  QTableWidget* lstTagConfig_ = nullptr;
  QPushButton* btnAddModifier_ = nullptr;
  QPushButton* btnAddFallback_ = nullptr;
  QMenu* pmAddModifier_ = nullptr;
  QMenu* pmAddFallback_ = nullptr;
  QMenu* pmTagConfig_ = nullptr;
  QAction* mniDeleteModifier_ = nullptr;
  QAction* mniDeleteFallback_ = nullptr;

  std::string tagText_;
  std::unique_ptr<TPreparedTags> template_;
  const TTagSegment* segment_ = nullptr;
  bool filling_ = false;
};

}  // namespace zelv
