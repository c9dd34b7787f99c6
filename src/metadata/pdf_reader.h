// The reader of PDF files: version, encryption, the document information, the page count and
// the XMP packets (handed to a TXmp child); and the plain text of every page for scripts.
//
// The reader does not follow cross-reference tables: one pass over the file finds every
// indirect object by its "N G obj" header, remembers where its text lies (nothing is copied),
// and adds the objects packed in object streams. When an object is defined more than once, the
// definition that stands last in the file wins (an incremental save appends the new one); an
// object from an object stream stands where its object stream stands.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "metadata/base/meta_data.h"
#include "platform/exception.h"

namespace zelv {

// The page texts of a file grew past the caller's limit.
class EPdfTextLimit : public Exception {
public:
  EPdfTextLimit() : Exception("File size exceeds limit (100mb)") {}
};

// Reading the page texts of a file would take more work or memory than any ordinary document
// needs: the file is refused rather than read for minutes.
class EPdfTextWork : public Exception {
public:
  EPdfTextWork() : Exception("The PDF file is too complex to read its text") {}
};

// A stream, map or object the page texts need lies past one of the reader's limits (a stream
// too large to unpack, a map with too many mappings): the texts read would not be the file's.
class EPdfTextCut : public Exception {
public:
  EPdfTextCut() : Exception("The PDF file is too large to read its text whole") {}
};

// The caller no longer wants the page texts and said so while they were read.
class EPdfTextStopped : public Exception {
public:
  EPdfTextStopped() : Exception("The PDF text read was stopped") {}
};

// One indirect object: where its text (between "obj" and "endobj", trimmed) lies.
struct TPdfIndirectObject {
  int32_t Num = 0;
  int32_t Gen = 0;
  // Byte range of the text: in the stream for a direct object, in the unpacked data of its
  // object stream otherwise.
  int64_t Start = 0;
  int64_t End = 0;
  // -1 for a direct object; else the index of the object stream's unpacked data.
  int32_t Packed = -1;
  // Where the definition stands in the file (the object stream's place for a packed object).
  int64_t Order = 0;
  // False when a later definition of the same number and generation replaced this one.
  bool Live = false;
};

class TPdfMeta : public TMetaData {
public:
  using TMetaData::GetIntValue;

  // An object's text is read for its dictionary up to this size.
  static constexpr size_t kMaxDictBytes = 1u << 20;
  // Any one stream, as stored and unpacked.
  static constexpr size_t kMaxStreamBytes = 64u << 20;
  // Everything unpacked from one document.
  static constexpr uint64_t kMaxInflatedPerDocument = 256u << 20;
  // The page texts of one document together, unless the caller gives another limit.
  static constexpr uint64_t kMaxPageTextBytes = 104857600;
  // The most mappings one ToUnicode map makes (a range held as a range is one), and all the
  // maps of one document together.
  static constexpr size_t kMaxCMapMappings = 1u << 20;
  static constexpr uint64_t kMaxCMapMappingsPerDocument = 4u << 20;
  // The work one reading of page texts may do, in bytes read, unpacked or scanned (a token or
  // a character code counts as a few, an object as a few dozen): about what a file at the size
  // limit with its streams unpacked to their limit takes, a few seconds. A file reaches it by
  // making the reader go over the same bytes again and again.
  static constexpr uint64_t kMaxTextWork = uint64_t{512} << 20;
  // The most pages one reading gives (a page the tree lists again counts again).
  static constexpr size_t kMaxPages = 1'000'000;

  TPdfMeta();
  ~TPdfMeta() override;

  // Stores "PDFVersion", "Encrypted", the information entries, "Trapped" and "PageCount", and
  // gives the XMP packets to a TXmp child. Data without a PDF header stores nothing. A packet
  // the child cannot read does not stop the reading; its error is raised at the end. Of an
  // encrypted file only the version, "Encrypted", "Trapped" and the page count are stored: its
  // strings are ciphertext.
  void LoadFromStream(TStream& stream) override;

  // The text of every page, in page order (empty for data that is not a PDF, and for an
  // encrypted file). Throws EPdfTextLimit when the texts together pass maxTextBytes,
  // EPdfTextWork when the file needs more than maxWork or has more than kMaxPages pages, and
  // EPdfTextCut when a stream or map the texts need passes one of the reader's limits.
  // Once stop (when given) is set, the reading ends at its next check of the work budget with
  // EPdfTextStopped. Stores no values.
  std::vector<std::string> GetPageTexts(TStream& stream, uint64_t maxTextBytes = kMaxPageTextBytes,
                                        uint64_t maxWork = kMaxTextWork, const std::atomic<bool>* stop = nullptr);

  // ---- Text-level operations on PDF syntax ----
  // The first "<<" ... ">>" of text with nested dictionaries, strings and comments skipped;
  // empty when there is none or it is not closed.
  static std::string_view FirstDict(std::string_view text);
  // The position of the first "/key" followed by a delimiter or the end; npos when none.
  static size_t FindKey(std::string_view dict, std::string_view key);
  // The raw text of key's value; empty when the key is missing.
  static std::string_view GetValueText(std::string_view dict, std::string_view key);
  // The value as a decimal integer; 0 when it is not one (a reference gives 0).
  static int64_t GetIntValue(std::string_view dict, std::string_view key);
  // The reference "num gen R" after key; nullopt when there is none.
  struct TRef {
    int32_t Num = 0;
    int32_t Gen = 0;
    bool operator==(const TRef&) const = default;
  };
  static std::optional<TRef> FindRef(std::string_view text, std::string_view key);
  // A PDF text string's bytes as UTF-8 (UTF-16 with or without mark, else Windows-1252).
  static std::string DecodeTextString(std::string_view bytes);
  // A raw value as text: strings decoded, names without slash and # escapes, the rest as is.
  static std::string DecodeValue(std::string_view raw);
  // "D:YYYYMMDDHHmmSS+HH'mm'" as "YYYY-MM-DDTHH:mm:SS+HH:mm".
  static std::string ConvertDate(const std::string& value);
  // The bytes of a literal string token "(...)" with its escapes resolved.
  static std::string LiteralBytes(std::string_view token);
  // The bytes of a hex string token "<...>": digit pairs, other bytes ignored.
  static std::string HexBytes(std::string_view token);
  // UTF-16 big-endian to UTF-8; lone surrogates become U+FFFD, an odd last byte is ignored.
  static void AppendUTF16BE(std::string& out, std::string_view bytes);
  // One Windows-1252 byte; 0 and the undefined positions give '?'.
  static void AppendWin1252(std::string& out, uint8_t byte);

  // ---- The object index (valid during a load) ----
  // Indexes the stream from its position; false when it holds no PDF header.
  bool Load(TStream& stream);
  const TPdfIndirectObject* FindObject(int32_t num, int32_t gen) const;
  const std::vector<TPdfIndirectObject>& Objects() const { return objects_; }
  // The object's text, at most maxBytes of it.
  std::string ObjectText(const TPdfIndirectObject& object, size_t maxBytes) const;
  // The first dictionary of the object's text.
  std::string ObjectDict(const TPdfIndirectObject& object) const;
  // The data between "stream" and "endstream", unpacked when the dictionary names FlateDecode;
  // empty when it does not unpack or passes the limits.
  std::string GetStreamData(const TPdfIndirectObject& object);
  bool IsEncrypted() const { return encrypted_; }

private:
  class TCMap;
  struct TFontData;
  struct TTextContext;
  friend struct TTextContext;

  void Reset();
  void ScanObjects();
  void AddObjectStreams();
  bool InflateCapped(std::string_view packed, std::string& out);
  std::string PageText(const TPdfIndirectObject& page, TTextContext& context);
  const TFontData* FontOf(const TPdfIndirectObject& fontObject, TTextContext& context);
  void ReadXmp(const std::string& packet);

  TStream* stream_ = nullptr;
  int64_t base_ = 0;  // the stream's position when the load began
  int64_t size_ = 0;  // the stream's size then
  std::string version_;
  bool encrypted_ = false;
  std::optional<TRef> info_;
  std::optional<TRef> root_;
  std::vector<TPdfIndirectObject> objects_;
  std::unordered_map<uint64_t, size_t> index_;
  std::vector<std::string> packed_;  // unpacked object streams
  uint64_t inflated_ = 0;
  std::exception_ptr childError_;
};

// The page texts of a PDF file, read through a TFileStream (regular files only). Returns false,
// with pages empty, when the texts together pass maxTextBytes; read errors, EPdfTextWork,
// EPdfTextCut and EPdfTextStopped (stop was set) raise.
bool ReadPdfPageTextsOfFile(const std::string& fileName, uint64_t maxTextBytes, std::vector<std::string>& pages,
                            const std::atomic<bool>* stop = nullptr);

}  // namespace zelv
