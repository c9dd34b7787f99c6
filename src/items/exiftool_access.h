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

// A tag was written only when ExifTool ran, ended with exit code 0 in time and counted that one
// file alone.
struct TExifToolWriteResult {
  bool Ran = false;
  int ExitCode = -1;
  std::string Message;
  bool CountMismatch = false;  // ExifTool's count named anything but the one file
  bool ValueDiffers = false;   // written, but read back otherwise than sent; Message says how
  bool Written() const { return Ran && ExitCode == 0 && !CountMismatch; }
};

// The read of one item in two halves, so that ExifTool can run off the main thread: Run works on
// plain data taken when the read was made (any thread, once); Store puts the result into the item
// (main thread only, after Run). Store raises EExifToolError when ExifTool could not be run.
class TExifToolItemRead {
 public:
  virtual ~TExifToolItemRead() = default;
  virtual void Run() = 0;
  virtual void Store(TRenInfo& item) = 0;
};

// A write of one tag and the read back of the file after it, in the same two halves: Run writes
// and reads back through the access that made it (any thread, once; that access stays alive and
// is used by nothing else until Run ends); Result and Store after Run, on the main thread. Store
// puts what was read back into the item as its ExifTool values and raises EExifToolError when
// ExifTool could not be run.
class TExifToolItemWrite {
 public:
  virtual ~TExifToolItemWrite() = default;
  virtual void Run() = 0;
  virtual const TExifToolWriteResult& Result() const = 0;
  virtual void Store(TRenInfo& item) = 0;
};

// The read of several items in the same two halves: Run on any thread, once; Store after it on
// the main thread, given the items in the order they were given when the read was made. An item
// read meanwhile by someone else keeps those newer values. Store raises EExifToolError when
// ExifTool could not be run.
class TExifToolItemsRead {
 public:
  virtual ~TExifToolItemsRead() = default;
  virtual void Run() = 0;
  virtual void Store(const std::vector<TRenInfo*>& items) = 0;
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
  // A read of the item that can run on a worker, independent of this object; null when this
  // access reads items only through ReadMetadata.
  virtual std::unique_ptr<TExifToolItemRead> CreateItemRead(const TRenInfo& item) const;
  // A read of the items not read yet that can run on a worker. This one runs the items' own reads
  // (CreateItemRead) there, and reads those that have none through ReadMetadata in Store: that
  // access must then still be alive.
  virtual std::unique_ptr<TExifToolItemsRead> CreateItemsRead(const std::vector<TRenInfo*>& items);
  // A write of tag into the item's file and its read back. This one writes through WriteTag on
  // the worker and reads back through ReadMetadata in Store, for an access that reads items only
  // that way.
  virtual std::unique_ptr<TExifToolItemWrite> CreateItemWrite(const TRenInfo& item, const std::string& tag,
                                                              const std::string& value);
};

using TExifToolAccessFactory = std::function<std::unique_ptr<TExifToolAccess>()>;
void SetExifToolAccessFactory(TExifToolAccessFactory factory);
// Null while no bridge is installed.
std::unique_ptr<TExifToolAccess> CreateExifToolAccess();
// Whether a bridge is installed, without creating an access.
bool ExifToolAccessInstalled();

}  // namespace zelv
