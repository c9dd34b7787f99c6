// The one way the windows reach ExifTool: the details panel and the metadata writer ask for an
// access object, use it for one dialog run and let it go. Tests install doubles; without an
// installed bridge CreateExifToolAccess() gives nothing and the windows leave ExifTool out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace zelv {

class TRenInfo;

// "ExifTool not found (%s)" and the other failures of running ExifTool.
class EExifToolError : public Exception {
 public:
  using Exception::Exception;
};

// A tag was written only when ExifTool ran and ended with exit code 0 in time.
struct TExifToolWriteResult {
  bool Ran = false;
  int ExitCode = -1;
  std::string Message;
  bool Written() const { return Ran && ExitCode == 0; }
};

// One use (one dialog run); may keep one ExifTool process alive until it is destroyed.
class TExifToolAccess {
 public:
  virtual ~TExifToolAccess() = default;
  // Reads the items not read yet and stores their values; raises EExifToolError.
  virtual void ReadMetadata(const std::vector<TRenInfo*>& items) = 0;
  virtual bool IsReadable(const TRenInfo& item) const = 0;
  virtual bool IsWritableExtension(const std::string& extensionWithDot) const = 0;
  virtual std::vector<std::string> GetWritableTags() const = 0;
  virtual TExifToolWriteResult WriteTag(const std::string& path, const std::string& tag,
                                        const std::string& value) = 0;
};

using TExifToolAccessFactory = std::function<std::unique_ptr<TExifToolAccess>()>;
void SetExifToolAccessFactory(TExifToolAccessFactory factory);
// Null while no bridge is installed.
std::unique_ptr<TExifToolAccess> CreateExifToolAccess();
// Whether a bridge is installed, without creating an access.
bool ExifToolAccessInstalled();

}  // namespace zelv
