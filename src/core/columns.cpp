/*
 * Builds display columns, converts them to and from JSON, and keeps them in an ordered list that
 * owns them. A column's caption and sortable flag are derived from its type and field by the two
 * setters, which loading also goes through, so neither is written to JSON. List edits throw on a
 * bad index, while lookups answer a missing column with -1 or null.
 */
#include "core/columns.h"

#include <algorithm>

#include "core/lang.h"
#include "core/utf8.h"
#include "platform/exception.h"

namespace zelv {
namespace {

// Bit n set: a column of type n cannot be sorted by (its cells are empty or depend on the
// batch result).
constexpr uint32_t kUnsortableTypes = 0x2956;

struct TColumnCaptionEntry {
  uint8_t Type;
  const char* Text;
};

// The English captions; types 0 to 2 have none and type 3 shows its field.
constexpr TColumnCaptionEntry kColumnCaptions[] = {
    {ctError, "Error"},
    {ctFileName, "Filename"},
    {ctNewFileName, "New Filename"},
    {ctPath, "Path"},
    {ctNewPath, "New Path"},
    {ctSize, "Size"},
    {ctCreatedDate, "Created Date"},
    {ctNewCreatedDate, "New Created Date"},
    {ctModifiedDate, "Modified Date"},
    {ctNewModifiedDate, "New Modified Date"},
    {ctExtension, "Extension"},
    {ctIndex, "Index"},
};

[[noreturn]] void RaiseInvalidType(int64_t columnType) {
  throw EArgumentException("Invalid column type: " + std::to_string(columnType));
}

}  // namespace

// A metadata column shows its field untranslated. Other captions are translated at the time of the
// call, so the text stored in a column stays until SetColumnType or SetField runs again.
std::string ColumnCaption(int columnType, const std::string& field) {
  if (columnType == ctMetadata) return field;
  for (const TColumnCaptionEntry& e : kColumnCaptions)
    if (e.Type == columnType) return TLang::Translate(e.Text);
  return "";
}

bool IsColumnTypeSortable(int columnType) {
  if (columnType < 0 || columnType > kMaxColumnType) return false;
  // Type 4 gives 0x2956 >> 4 = 0x295, low bit 1, so it cannot be sorted; type 3 gives 0x52A, low
  // bit 0, so it can. The range check also rules out a negative shift, which is undefined.
  return ((kUnsortableTypes >> columnType) & 1u) == 0;
}

std::unique_ptr<TColumn> TColumn::Create() { return std::make_unique<TColumn>(); }

std::unique_ptr<TColumn> TColumn::CreateTyped(int columnType, const std::string& field) {
  auto column = Create();
  column->SetColumnType(columnType);
  column->SetField(field);
  return column;
}

std::unique_ptr<TColumn> TColumn::CreateCopy(const TColumn& other) { return std::make_unique<TColumn>(other); }

void TColumn::SetColumnType(int columnType) {
  // Checked before anything is assigned, so a refused type leaves the column as it was.
  if (columnType < 0 || columnType > kMaxColumnType) RaiseInvalidType(columnType);
  ColumnType = static_cast<uint8_t>(columnType);
  Caption = ColumnCaption(ColumnType, Field);
  Sortable = IsColumnTypeSortable(ColumnType);
}

void TColumn::SetField(const std::string& field) {
  Field = field;
  Caption = ColumnCaption(ColumnType, Field);
}

void TColumn::SetWidth(int32_t width) { Width = std::clamp(width, kMinColumnWidth, kMaxColumnWidth); }

bool TColumn::IsDateColumn() const { return LowerCaseAscii(Field).find("date") != std::string::npos; }

void TColumn::LoadFromJSON(const TJSONObject& object) {
  if (!object.is_object())
    throw EJSONError(std::string("A column must be a JSON object, but is ") + object.type_name());
  // Stays -1 when the key is missing or not an integer, and is then refused. The 64-bit value is
  // checked before it is narrowed: 4294967299 would otherwise turn into 3.
  int64_t type = -1;
  if (auto it = object.find("type"); it != object.end() && it->is_number_integer()) type = it->get<int64_t>();
  if (type < 0 || type > kMaxColumnType) RaiseInvalidType(type);
  SetColumnType(static_cast<int>(type));

  std::string field;
  if (auto it = object.find("field"); it != object.end() && it->is_string()) field = it->get<std::string>();
  SetField(field);

  // Unlike the type, a missing or non-integer width is no error: 100 is taken. Clamping in 64 bits
  // keeps a huge number from wrapping in the cast.
  int64_t width = 100;
  if (auto it = object.find("width"); it != object.end() && it->is_number_integer()) width = it->get<int64_t>();
  Width = static_cast<int32_t>(std::clamp<int64_t>(width, kMinColumnWidth, kMaxColumnWidth));

  Align = 0;
  if (auto it = object.find("align"); it != object.end() && it->is_string() && it->get<std::string>() == "right")
    Align = 1;
}

TJSONObject TColumn::ToJSON() const {
  TJSONObject object = TJSONObject::object();
  object["type"] = ColumnType;
  if (!Field.empty()) object["field"] = Field;
  object["width"] = Width;
  if (Align == 1) object["align"] = "right";
  return object;
}

void TColumnList::Insert(int32_t index, std::unique_ptr<TColumn> column) {
  if (index < 0 || index > Count()) throw EArgumentException("Column index out of range: " + std::to_string(index));
  items_.insert(items_.begin() + index, std::move(column));
}

void TColumnList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) throw EArgumentException("Column index out of range: " + std::to_string(index));
  items_.erase(items_.begin() + index);
}

void TColumnList::Move(int32_t from, int32_t to) {
  if (from < 0 || from >= Count() || to < 0 || to >= Count())
    throw EArgumentException("Column index out of range");
  // The target index counts after the column is taken out. Move(0, 2) on A B C D leaves B C D,
  // then inserts at 2, giving B C A D.
  auto column = std::move(items_[from]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(column));
}

void TColumnList::Assign(const TColumnList& other) {
  // Without this check Clear would empty the source before it is copied.
  if (&other == this) return;
  Clear();
  for (const auto& column : other.items_) Add(TColumn::CreateCopy(*column));
}

void TColumnList::LoadFromJSON(const TJSONObject* array, std::vector<std::string>* skipped) {
  if (!array) return;
  if (!array->is_array())
    throw EJSONError(std::string("A column list must be a JSON array, but is ") + array->type_name());
  // A null or non-array argument never gets here, so it leaves the old columns alone. A bad
  // element without a skipped list throws later, when the old columns are already gone.
  Clear();
  for (const TJSONObject& element : *array) {
    auto column = TColumn::Create();
    try {
      column->LoadFromJSON(element);
    } catch (const Exception& e) {
      if (!skipped) throw;
      skipped->push_back(e.Message());
      continue;
    }
    Add(std::move(column));
  }
}

TJSONObject TColumnList::ToJSON() const {
  TJSONObject array = TJSONObject::array();
  for (const auto& column : items_) array.push_back(column->ToJSON());
  return array;
}

void TColumnList::Reset() {
  Clear();
  for (int type : {ctFileName, ctNewFileName, ctPath, ctError}) Add(TColumn::CreateTyped(type));
}

void TColumnList::AddNewPathColumn() {
  if (IndexOfColumn(ctNewPath) < 0) Add(TColumn::CreateTyped(ctNewPath));
}

void TColumnList::RemoveNewPathColumn() {
  const int32_t index = IndexOfColumn(ctNewPath);
  if (index >= 0) Delete(index);
}

// An empty field matches any column of the type, and the first match wins.
int32_t TColumnList::IndexOfColumn(int columnType, const std::string& field) const {
  for (int32_t i = 0; i < Count(); ++i) {
    const TColumn& c = *items_[i];
    if (c.ColumnType == columnType && (field.empty() || c.Field == field)) return i;
  }
  return -1;
}

// The list keeps ownership. The pointer survives Insert and Move, which shift the owning pointers
// and not the column itself, but not the column's deletion.
TColumn* TColumnList::FindColumn(int columnType, const std::string& field) {
  const int32_t index = IndexOfColumn(columnType, field);
  return index < 0 ? nullptr : items_[index].get();
}

std::unique_ptr<TColumnList> TColumnList::CreateStandardColumns(bool compact) {
  auto list = std::make_unique<TColumnList>();
  for (int type : {ctFileName, ctNewFileName, ctPath, ctNewPath, ctError}) list->Add(TColumn::CreateTyped(type));
  // The compact list has 10 columns; the full one adds the extension here and the size at the end,
  // making 12.
  if (!compact) list->Add(TColumn::CreateTyped(ctExtension));
  for (int type : {ctCreatedDate, ctNewCreatedDate, ctModifiedDate, ctNewModifiedDate, ctIndex})
    list->Add(TColumn::CreateTyped(type));
  if (!compact) {
    auto size = TColumn::CreateTyped(ctSize);
    size->Align = 1;
    list->Add(std::move(size));
  }
  return list;
}

std::unique_ptr<TColumnList> TColumnList::CreateDefaultColumns() {
  auto list = std::make_unique<TColumnList>();
  list->Reset();
  return list;
}

}  // namespace zelv
