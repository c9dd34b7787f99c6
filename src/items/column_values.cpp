// The cells of the list columns, kept with the item record they read.
#include "core/columns.h"
#include "items/ren_info.h"

namespace zelv {

// The new name, path and dates are empty for an unchecked item, so a cell holds a planned value
// only while the item is marked. A folder's name is shown without Ext.
std::string TColumn::GetValue(const TRenInfo& item) const {
  switch (ColumnType) {
    case ctMetadata: return item.GetMetadataValue(Field);
    case ctError: return item.GetErrorText();
    case ctFileName: return item.IsFile ? item.Name + item.Ext : item.Name;
    case ctNewFileName: return item.Checked ? item.NewName : std::string();
    case ctPath: return item.Path;
    case ctNewPath: return item.Checked ? item.NewPath : std::string();
    case ctSize: return item.SizeText();
    case ctCreatedDate: return item.CreatedDateText();
    case ctNewCreatedDate: return item.Checked ? item.NewCreatedDateText() : std::string();
    case ctModifiedDate: return item.ModifiedDateText();
    case ctNewModifiedDate: return item.Checked ? item.NewModifiedDateText() : std::string();
    case ctExtension: return item.Ext;
    // Index counts from 0 and the cell from 1: Index 0 gives "1". Widening comes before the
    // addition, so the largest 32-bit index cannot overflow.
    case ctIndex: return std::to_string(static_cast<int64_t>(item.Index) + 1);
    default: return {};
  }
}

// Must append exactly what GetValue returns: the cases here only save its temporary string, so a
// change to one of them belongs in both.
void TColumn::AppendValue(std::string& out, const TRenInfo& item) const {
  switch (ColumnType) {
    case ctFileName:
      out += item.Name;
      if (item.IsFile) out += item.Ext;
      return;
    case ctNewFileName:
      if (item.Checked) out += item.NewName;
      return;
    case ctPath: out += item.Path; return;
    case ctNewPath:
      if (item.Checked) out += item.NewPath;
      return;
    case ctExtension: out += item.Ext; return;
    default: out += GetValue(item);
  }
}

// Sizes sort by their plain number, not by SizeText. A folder gives "-1", which keeps it apart
// from an empty file's "0".
std::string TColumn::GetSortValue(const TRenInfo& item) const {
  if (ColumnType == ctSize) return std::to_string(item.IsFile ? item.Size : -1);
  return GetValue(item);
}

}  // namespace zelv
