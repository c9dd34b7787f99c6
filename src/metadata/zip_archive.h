// Read-only access to the entries of a ZIP archive (Office, OpenDocument and EPUB files)
// through one of our streams, so the archive is never opened by path: a FIFO carrying a
// document's name cannot block, and tests and fuzzing read from memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "metadata/base/streams.h"
#include "platform/exception.h"

struct zip;

namespace zelv {

// The archive or one of its entries cannot be read; the message is libzip's.
class EZipError : public Exception {
public:
  using Exception::Exception;
};

class TZipArchive {
public:
  // The largest entry read into memory; a larger one is passed over.
  static constexpr uint64_t kMaxEntryBytes = 64ull << 20;

  // Opens the archive over stream, which must outlive this object. Throws EZipError when the
  // data is not a ZIP archive.
  explicit TZipArchive(TStream& stream);
  ~TZipArchive();
  TZipArchive(const TZipArchive&) = delete;
  TZipArchive& operator=(const TZipArchive&) = delete;

  // Of the exact names given, those present, in the order they stand in the archive.
  std::vector<std::string> PresentInArchiveOrder(const std::vector<std::string>& names) const;
  // The uncompressed bytes of the entry; nothing when it is missing or larger than maxBytes
  // (by its declared size or by what it really inflates to). Throws EZipError for a damaged
  // entry.
  std::optional<std::string> ReadEntry(const std::string& name, uint64_t maxBytes = kMaxEntryBytes) const;

  // The state of the callbacks libzip reads the stream through.
  struct TSource;

private:
  TSource* source_ = nullptr;
  zip* archive_ = nullptr;
};

}  // namespace zelv
