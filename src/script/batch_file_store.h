// The only way scripts read files: plain local text files (and PDF page texts) outside the system
// folders, with allowed extensions, not binary, within size limits, kept in a cache so that a
// file read for every item of a list is read from disk once. Every refusal is an exception with
// a short English message, which the script engine turns into a console line.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace zelv {

enum class TPdfTextsStatus : uint8_t {
  Ok,          // pages holds the text of every page (none for a file that is not a PDF)
  OverBudget,  // the texts grew past maxTextBytes; extraction stopped
  Failed,      // error holds the message
  NotRead,     // the system failed the read (an I/O error, no descriptors or memory left): error
               // holds the reason, which says nothing about the file, so it is not remembered
};

// Extracts the text of every page of a PDF file; the texts together may not exceed maxTextBytes.
// Once stop is set nobody wants the texts any more: the reader ends at its next check of its
// work (any status will do).
using TPdfPageTextsReader =
    std::function<TPdfTextsStatus(const std::string& path, int64_t maxTextBytes, const std::atomic<bool>& stop,
                                  std::vector<std::string>& pages, std::string& error)>;

// The refusal of a name that is no regular file (message "File not found").
class EFileStoreNotFound : public Exception {
public:
  using Exception::Exception;
};

// One request to the store, answered in pieces: a read of up to 100 MiB goes a few MiB at a time
// and the text of a PDF is extracted off the calling thread, so the caller can give the window
// its turn between the pieces, or stop. Nothing enters the cache until a read is done; dropping
// an unfinished one leaves the store as it was, tells an extraction to stop and waits for nothing.
class TFileStoreRead {
public:
  virtual ~TFileStoreRead() = default;
  // Works until the request is answered or timeUp() says so; true once answered. A failure
  // raises its message (remembered in the cache where the store remembers failures).
  virtual bool Step(const std::function<bool()>& timeUp) = 0;
  // The answer, once Step said true; valid until the cache next changes.
  virtual const std::string& Text() const = 0;
};

class TBatchFileStore {
public:
  static constexpr int64_t kReadLimit = 104857600;    // one read
  // The whole cache, counted in what its entries hold: keys, kept names and fixed parts as well
  // as texts, so that many tiny reads fill it as surely as a few large ones.
  static constexpr int64_t kCacheLimit = 1073741824;

  // The file's text (count 0: the whole file, offset ignored) or up to count bytes from offset.
  // The reference stays valid until the cache next changes. key receives the cache key.
  static const std::string& ReadText(const std::string& name, int64_t offset, int64_t count,
                                     std::string* key = nullptr);
  // Page 0: every page, joined with CR LF; page n (from 1): that page; past the last: "".
  static std::string ReadPdfPage(const std::string& name, int32_t page);
  // The same two, in pieces. The checks of the name and the file are made at once, and their
  // refusals raised from here.
  static std::unique_ptr<TFileStoreRead> StartReadText(const std::string& name, int64_t offset, int64_t count);
  static std::unique_ptr<TFileStoreRead> StartReadPdfPage(const std::string& name, int32_t page);
  // Throws `Root folder "<root>" is not allowed` for a path inside a system folder.
  static void CheckRootFolder(const std::string& path);

  // A batch reads through these: entries not read from disk during a batch go at its end.
  static void BeginBatch();
  static void EndBatch();
  // Drops everything (after a real batch, when the list is cleared); waits for no read.
  static void Clear();

  // Installed by the document readers; without one, PDF requests fail with a clear message.
  static void SetPdfPageTextsReader(TPdfPageTextsReader reader);

  // ---- For tests ----
  static void SetLimitsForTest(int64_t readLimit, int64_t cacheLimit);  // 0 restores a limit
  // The bytes of one piece of a read (0 restores it) and a call made before each piece (a test
  // makes the pieces slow with it); the same call is made while a PDF's texts are extracted.
  static void SetPiecesForTest(int64_t pieceBytes, std::function<void()> eachPiece);
  static uint64_t DiskReads();       // reads of file content since program start
  static int64_t CachedBytes();  // the bytes of text held
  static int64_t HeldBytes();    // every entry's whole cost, the measure of the cache's limit
  static size_t EntryCount();
};

}  // namespace zelv
