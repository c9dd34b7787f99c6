// The columns of the file list and the folder list: what each cell shows, its caption, width and
// alignment, and the JSON form the configuration stores them in. The cell texts themselves need
// the item record and live with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/json_file.h"

namespace zelv {

// Column types: what a cell shows.
enum : uint8_t {
  ctNone0 = 0,  // the three first types are accepted when read but no list creates them
  ctNone1 = 1,
  ctNone2 = 2,
  ctMetadata = 3,
  ctError = 4,
  ctFileName = 5,
  ctNewFileName = 6,
  ctPath = 7,
  ctNewPath = 8,
  ctSize = 9,
  ctCreatedDate = 10,
  ctNewCreatedDate = 11,
  ctModifiedDate = 12,
  ctNewModifiedDate = 13,
  ctExtension = 14,
  ctIndex = 15,
};
constexpr int kMaxColumnType = 15;
constexpr int kMinColumnWidth = 30;
constexpr int kMaxColumnWidth = 1000;

// The header text of a column: a metadata column's field name, else the English text of its type
// ("" for types 0 to 2 and for values outside the table).
std::string ColumnCaption(int columnType, const std::string& field);
// Whether the list can be sorted by a column of this type.
bool IsColumnTypeSortable(int columnType);

class TRenInfo;

class TColumn {
public:
  std::string Caption;
  uint8_t ColumnType = 0;
  std::string Field;  // metadata field name of a type-3 column
  bool Sortable = false;
  int32_t Width = 150;
  int32_t Align = 0;  // 0 left, 1 right

  static std::unique_ptr<TColumn> Create();
  static std::unique_ptr<TColumn> CreateTyped(int columnType, const std::string& field = "");
  static std::unique_ptr<TColumn> CreateCopy(const TColumn& other);

  // Stores the type and sets caption and sortable flag from it. Throws EArgumentException
  // "Invalid column type: %d" for a value outside 0..15.
  void SetColumnType(int columnType);
  // Stores the field and sets the caption again.
  void SetField(const std::string& field);
  // Stores the width clamped to 30..1000.
  void SetWidth(int32_t width);
  // A metadata column whose field name holds "date" in any case.
  bool IsDateColumn() const;

  // The cell text for an item, and the text the list sorts by (the byte count for Size, -1 for
  // folders). They need the item record, so they are defined with it (src/items/).
  std::string GetValue(const TRenInfo& item) const;
  std::string GetSortValue(const TRenInfo& item) const;
  // GetValue appended to out; the name and path columns without a string of their own, for
  // exports that write hundreds of thousands of cells.
  void AppendValue(std::string& out, const TRenInfo& item) const;

  // Reads one column object. Throws EArgumentException for a missing or invalid "type".
  void LoadFromJSON(const TJSONObject& object);
  TJSONObject ToJSON() const;
};

class TColumnList {
public:
  TColumnList() = default;
  TColumnList(const TColumnList&) = delete;
  TColumnList& operator=(const TColumnList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TColumn& operator[](int32_t index) { return *items_.at(index); }
  const TColumn& operator[](int32_t index) const { return *items_.at(index); }
  void Add(std::unique_ptr<TColumn> column) { items_.push_back(std::move(column)); }
  void Insert(int32_t index, std::unique_ptr<TColumn> column);
  void Delete(int32_t index);
  void Move(int32_t from, int32_t to);

  void Clear() { items_.clear(); }
  // Copies of every column of other (nothing happens when other is this list).
  void Assign(const TColumnList& other);

  // nullptr (no array) leaves the list as it is. Otherwise the list is emptied and one column is
  // read per element. By default a bad element (not an object, invalid type) raises, and the
  // columns read before it stay; with skipped given, a bad element is left out, its message is
  // added to skipped and the rest are read.
  void LoadFromJSON(const TJSONObject* array, std::vector<std::string>* skipped = nullptr);
  TJSONObject ToJSON() const;

  // Clear, then the default set.
  void Reset();
  // Appends a New Path column unless the list has one.
  void AddNewPathColumn();
  // Removes the first New Path column, when there is one.
  void RemoveNewPathColumn();
  // The first column of that type and, for a non-empty field, exactly that field; -1 when none.
  int32_t IndexOfColumn(int columnType, const std::string& field = "") const;
  TColumn* FindColumn(int columnType, const std::string& field = "");

  // The full set; the compact one leaves out Extension and Size.
  static std::unique_ptr<TColumnList> CreateStandardColumns(bool compact);
  // Filename, New Filename, Path, Error.
  static std::unique_ptr<TColumnList> CreateDefaultColumns();

private:
  std::vector<std::unique_ptr<TColumn>> items_;
};

}  // namespace zelv
