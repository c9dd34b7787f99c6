#include "services/exiftool_bridge.h"

#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "platform/paths.h"

namespace zelv {

bool IsExifToolReadable(const TRenInfo& item) {
  if (!item.IsFile || (item.Size <= 0 && item.Size != -1)) return false;
  const std::string& ext = item.ExtLower;
  if (ext.empty() || !TExifToolUtil::IsReadableExtension(ext)) return false;
  const std::string name = platform::ExtractFileName(item.FileName);
  return !name.empty() && name[0] != '-' && name[0] != '.';
}

void TExifToolBridge::ReadMetadata(const std::vector<TRenInfo*>& items) {
  if (!util_.ExeExists()) throw EExifToolError("ExifTool not found (" + util_.ExePath + ")");
  std::vector<std::string> paths;
  std::vector<TRenInfo*> run;
  for (TRenInfo* item : items) {
    if (!item || item->ExifToolLoaded) continue;
    if (IsExifToolReadable(*item)) {
      paths.push_back(item->ShortFileName());
      run.push_back(item);
    } else {
      item->ExifToolLoaded = true;  // never offered to ExifTool
    }
  }
  if (run.empty()) return;
  std::vector<TExifToolFileResult> results;
  try {
    results = util_.ReadFiles(paths, [&](size_t i, TExifToolValues&& values) {
      TRenInfo& item = *run[i];
      item.ExifToolLoaded = true;
      item.ExifToolFailure.clear();
      TMetaDataDictionary& dict = item.ExifToolValues();
      const TMetaFileTypes types = dict.FileTypes;
      dict = TMetaDataDictionary();
      dict.FileTypes = types;
      TMetaData* reader = item.HasExifToolOnlyReader() ? item.MetaReader.get() : nullptr;
      for (auto& [name, value] : values) {
        dict.AddValue(name, value);
        if (reader) reader->AddValue(name, value);
      }
    });
  } catch (const EExifToolNotFound& e) {
    throw EExifToolError(e.what());
  }
  for (size_t i = 0; i < run.size(); ++i) {
    if (results[i].Read) continue;
    TRenInfo& item = *run[i];
    item.ExifToolLoaded = true;
    item.ExifToolFailure = results[i].Detail;
    if (item.ErrorCode < 101) {
      item.SetError(stExifToolError);
      item.ErrorMessage = results[i].Detail;
    }
  }
}

bool TExifToolBridge::IsReadable(const TRenInfo& item) const { return IsExifToolReadable(item); }

bool TExifToolBridge::IsWritableExtension(const std::string& extensionWithDot) const {
  return TExifToolUtil::IsWritableExtension(extensionWithDot);
}

std::vector<std::string> TExifToolBridge::GetWritableTags() const { return TExifToolUtil::GetWritableTags(); }

TExifToolWriteResult TExifToolBridge::WriteTag(const std::string& path, const std::string& tag,
                                               const std::string& value) {
  try {
    const TExifToolWriteOutcome outcome = util_.WriteTag(path, tag, value);
    TExifToolWriteResult result;
    result.Ran = outcome.Ran;
    result.ExitCode = outcome.ExitCode;
    result.Message = outcome.Message;
    return result;
  } catch (const EExifToolNotFound& e) {
    throw EExifToolError(e.what());
  }
}

}  // namespace zelv
