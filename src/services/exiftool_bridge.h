// The item side of ExifTool: which items it reads, and storing its values into them. The runs
// themselves are TExifToolUtil's.
#pragma once

#include <string>
#include <vector>

#include "items/exiftool_access.h"
#include "metadata/exiftool_util.h"

namespace zelv {

class TRenInfo;

class TExifToolBridge : public TExifToolAccess {
 public:
  // Reads every item not read yet in one run (a few when names print alike). Items ExifTool is
  // not offered are marked read; items it gave nothing for keep the reason and get status 125
  // while their status is below 101. Raises EExifToolError when ExifTool is missing, marking
  // nothing.
  void ReadMetadata(const std::vector<TRenInfo*>& items) override;
  bool IsReadable(const TRenInfo& item) const override;
  bool IsWritableExtension(const std::string& extensionWithDot) const override;
  std::vector<std::string> GetWritableTags() const override;
  TExifToolWriteResult WriteTag(const std::string& path, const std::string& tag, const std::string& value) override;
  // Runs its own ExifTool (not this object's kept-open one), so it may run beside this object.
  std::unique_ptr<TExifToolItemRead> CreateItemRead(const TRenInfo& item) const override;
  // One run of its own for all the items (a few when names print alike), beside this object.
  std::unique_ptr<TExifToolItemsRead> CreateItemsRead(const std::vector<TRenInfo*>& items) override;
  // Writes through this object's kept-open ExifTool and reads the file back by this object too,
  // both in Run.
  std::unique_ptr<TExifToolItemWrite> CreateItemWrite(const TRenInfo& item, const std::string& tag,
                                                      const std::string& value) override;

  TExifToolUtil& Util() { return util_; }

 private:
  TExifToolUtil util_;
};

// A file of a readable type, not empty, whose name begins neither with "-" nor with ".".
bool IsExifToolReadable(const TRenInfo& item);

}  // namespace zelv
