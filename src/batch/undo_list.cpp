#include "batch/undo_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/app_paths.h"
#include "core/date_utils.h"
#include "core/file_utils.h"
#include "core/json_file.h"
#include "core/merge_sort.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "core/version.h"
#include "core/work_turn.h"
#include "platform/date_time.h"
#include "platform/file_system.h"
#include "platform/served_calls.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/test_hook.h"

namespace zelv {

namespace {

// How long the records of copies may run ahead of the disk.
constexpr uint64_t kSyncIntervalMs = 50;

std::function<void(int64_t)> gJournalSyncHook;
std::function<bool()> gJournalAheadHook;
std::function<void()> gJournalOpenHook;


// A batch of a million long paths makes an undo file far above the limit of our other JSON
// files; the limit only keeps a foreign giant from being read whole.
constexpr uint64_t kMaxUndoFileBytes = uint64_t{1} << 30;
constexpr int32_t kKeepDays = 30;
// A temporary file of the undo folder that nothing has written for this long was left by a
// killed batch (a running one writes it without a pause and holds its lock).
constexpr int64_t kAbandonedTemporarySeconds = 60;
// What ReadDateTime reads of a file to find its date.
constexpr size_t kUndoHeadBytes = 4096;
// Pairs written between two asks whether the window's turn is due.
constexpr size_t kPairsBetweenTurns = 256;

constexpr const char* kKeyType = "type";
constexpr const char* kKeyDateTime = "datetime";
constexpr const char* kKeyProgram = "program";
constexpr const char* kKeyVersion = "version";
constexpr const char* kKeyUndoType = "undotype";
constexpr const char* kKeyBatchMode = "batchmode";
constexpr const char* kKeyFiles = "files";
constexpr const char* kKeyOldFileName = "oldfilename";
constexpr const char* kKeyNewFileName = "newfilename";
constexpr const char* kKeyUnconfirmed = "unconfirmed";
constexpr const char* kKeyJournal = "journal";
constexpr const char* kKeyRecord = "record";
constexpr const char* kKeyIndex = "n";
constexpr const char* kKeySucceeded = "succeeded";
constexpr const char* kKeyCreatedFolders = "createdfolders";

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string ReadUndoText(const std::string& fileName) {
  std::string text = platform::ReadWholeFile(fileName, kMaxUndoFileBytes);
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return text;
}

bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An undo file read front to back in pieces: a large batch's file is parsed as it is read, never
// held whole beside the pairs it makes.
class TUndoFileStream {
public:
  static constexpr size_t kPieceBytes = size_t{1} << 18;

  // With heldFd, the file that descriptor has open is read from its start, whatever its name
  // stands for now.
  explicit TUndoFileStream(const std::string& fileName, int heldFd = -1) : fileName_(fileName) {
    if (platform::PathHoldsNul(fileName))
      throw EInOutError("Cannot open file " + fileName + ": the name holds a NUL byte", EINVAL);
    int64_t size = 0;
    fd_ = heldFd >= 0 ? platform::ReopenRegularFileForReading(heldFd, &size)
                      : platform::OpenRegularFileForReading(fileName, &size);
    if (fd_ < 0) {
      if (errno == EINVAL || errno == EISDIR) throw EInOutError("Not a regular file: " + fileName, errno);
      throw EInOutError("Cannot open file " + fileName + ": " + platform::SysErrorMessage(errno), errno);
    }
    if (static_cast<uint64_t>(size) > kMaxUndoFileBytes) {
      ::close(fd_);
      throw EInOutError("File too large: " + fileName, EFBIG);
    }
    buffer_.resize(static_cast<size_t>(std::min<int64_t>(size + 1, kPieceBytes)));
    Fill();
    if (std::string_view(buffer_.data(), end_).substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  }
  ~TUndoFileStream() { ::close(fd_); }
  TUndoFileStream(const TUndoFileStream&) = delete;
  TUndoFileStream& operator=(const TUndoFileStream&) = delete;

  bool AtEnd() { return pos_ == end_ && !Fill(); }
  // Where in the file the next byte to be taken stands.
  uint64_t Offset() const { return read_ - end_ + pos_; }
  // The bytes read but not yet taken.
  std::string_view Buffered() const { return std::string_view(buffer_.data() + pos_, end_ - pos_); }
  bool BufferedToTheEnd() const { return ended_; }

  // Takes blanks; true when nothing else follows.
  bool SkipBlanks() {
    while (!AtEnd()) {
      if (!IsBlankByte(buffer_[pos_])) return false;
      ++pos_;
    }
    return true;
  }

  // The next line without its line break; false at the end of the file.
  bool ReadLine(std::string& line) {
    line.clear();
    if (AtEnd()) return false;
    while (!AtEnd()) {
      const std::string_view rest = Buffered();
      const size_t newline = rest.find('\n');
      line.append(rest.substr(0, newline));
      if (newline != std::string_view::npos) {
        pos_ += newline + 1;
        return true;
      }
      pos_ = end_;
    }
    return true;
  }

  // The bytes one by one, as the JSON parser takes them.
  class iterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    iterator() = default;
    explicit iterator(TUndoFileStream* stream) : stream_(stream) {}
    const char& operator*() const { return stream_->buffer_[stream_->pos_]; }
    iterator& operator++() {
      ++stream_->pos_;
      return *this;
    }
    bool operator==(const iterator& other) const { return AtEnd() == other.AtEnd(); }
    bool operator!=(const iterator& other) const { return !(*this == other); }

  private:
    bool AtEnd() const { return !stream_ || stream_->AtEnd(); }
    TUndoFileStream* stream_ = nullptr;
  };
  iterator begin() { return iterator(this); }
  iterator end() { return iterator(); }

private:
  // The next piece in place of the taken one; false at the end.
  bool Fill() {
    if (ended_) return false;
    pos_ = end_ = 0;
    for (;;) {
      const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0)
        throw EInOutError("Cannot read file " + fileName_ + ": " + platform::SysErrorMessage(errno), errno);
      end_ = static_cast<size_t>(got);
      break;
    }
    read_ += end_;
    if (read_ > kMaxUndoFileBytes) throw EInOutError("File too large: " + fileName_, EFBIG);
    // A short read is not the end of a regular file; only a read of nothing is.
    if (end_ == 0) ended_ = true;
    return end_ > 0;
  }

  std::string fileName_;
  int fd_ = -1;
  std::vector<char> buffer_;
  size_t pos_ = 0, end_ = 0;
  uint64_t read_ = 0;
  bool ended_ = false;
};

// A JSON line, or a discarded value when it does not parse.
TJSONObject ParseLine(std::string_view line) {
  try {
    return ParseJSONValue(line);
  } catch (const EJSONError&) {
    return TJSONObject(TJSONObject::value_t::discarded);
  }
}

// The journal header when the first line of text is one.
bool ReadJournalHeader(std::string_view text, TJSONObject& header) {
  const size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  // Only a line that can be the header is parsed: a failed parse costs an exception, and the
  // job list asks this of every undo file.
  if (line.find("\"journal\"") == std::string_view::npos) return false;
  const TJSONObject value = ParseLine(line);
  if (value.is_discarded() || !value.is_object() || !value.contains(kKeyJournal)) return false;
  header = value;
  return true;
}

// A member as text: its string, the JSON text of any other value, fallback when missing.
std::string MemberText(const TJSONObject& object, const char* key, const std::string& fallback) {
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// A file name member; anything but a string reads as blank, which the pair refuses.
std::string FileNameMember(const TJSONObject& object, const char* key) {
  if (!object.is_object()) return std::string();
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

TDateTime DateTimeMember(const TJSONObject& object) {
  const auto it = object.find(kKeyDateTime);
  if (it == object.end() || !it->is_string()) return 0;
  try {
    return TextToDateTime(it->get<std::string>());
  } catch (const EConvertError&) {
    return 0;
  }
}

// The header part shared by the JSON form and the journal, in the file's key order.
TJSONObject HeaderObject(const TUndoList& list, TDateTime dateTime) {
  TJSONObject object = TJSONObject::object();
  object[kKeyType] = "undo";
  object[kKeyDateTime] = DateTimeToText(dateTime);
  object[kKeyProgram] = kProgramNameAndVersion;
  object[kKeyVersion] = kProgramVersion;
  object[kKeyUndoType] = TUndoList::UndoTypeToStr(list.UndoType);
  object[kKeyBatchMode] = BatchModeToStr(list.BatchMode);
  return object;
}

// The folders a record or file names as made by the batch: strings only, anything else is passed
// over (undo checks each path again before it acts on it).
void ReadCreatedFolders(const TJSONObject& object, std::vector<std::string>& folders) {
  const auto it = object.find(kKeyCreatedFolders);
  if (it == object.end() || !it->is_array()) return;
  for (const auto& folder : *it)
    if (folder.is_string()) folders.push_back(folder.get<std::string>());
}

void ReadHeader(TUndoList& list, const TJSONObject& object) {
  ReadCreatedFolders(object, list.CreatedFolders);
  list.DateTime = DateTimeMember(object);
  list.UndoType = TUndoList::StrToUndoType(MemberText(object, kKeyUndoType, ""));
  list.BatchMode = static_cast<uint8_t>(StrToBatchMode(MemberText(object, kKeyBatchMode, "Rename")));
}

std::string FormatLine(const TJSONObject& object) {
  try {
    return FormatJSON(object, TJSONFormatOptions{}, -1) + "\n";
  } catch (const EJSONError& e) {
    throw EInOutError(e.Message(), EILSEQ);
  }
}

platform::TTestHook<> gUndoReadHook;

// One record of a journal, as the reading needs it.
struct TJournalRecord {
  std::string Kind;  // "begin", "end" or anything else
  int64_t Index = -2;
  std::string Old, New;
  bool Succeeded = false;
  std::vector<std::string> CreatedFolders;
};

// A journal line exactly as a batch writes it (AppendBeginLine, AppendEndLine without made
// folders), with names that need no escape: read without the JSON parser, which costs more than
// the rest of reading a large journal. False for anything else, which the parser then reads, so
// that every line reads as the parsed value.
bool ReadPlainJournalLine(std::string_view line, TJournalRecord& record) {
  const auto take = [&](std::string_view literal) {
    if (line.substr(0, literal.size()) != literal) return false;
    line.remove_prefix(literal.size());
    return true;
  };
  const auto number = [&](int64_t& value) {
    size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    // No leading zero (not JSON) and far from the end of the range.
    if (digits == 0 || digits > 18 || (digits > 1 && line[0] == '0')) return false;
    value = 0;
    for (size_t i = 0; i < digits; ++i) value = value * 10 + (line[i] - '0');
    line.remove_prefix(digits);
    return true;
  };
  const auto name = [&](std::string& value) {
    if (!take("\"")) return false;
    const size_t end = line.find('"');
    if (end == std::string_view::npos) return false;
    const std::string_view text = line.substr(0, end);
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\\'; }) ||
        !IsValidUtf8(text))
      return false;
    value.assign(text);
    line.remove_prefix(end + 1);
    return true;
  };
  if (take("{\"record\":\"begin\",\"n\":")) {
    record.Kind = "begin";
    return number(record.Index) && take(",\"oldfilename\":") && name(record.Old) && take(",\"newfilename\":") &&
           name(record.New) && line == "}";
  }
  if (take("{\"record\":\"end\",\"n\":")) {
    record.Kind = "end";
    if (!number(record.Index)) return false;
    record.Succeeded = take(",\"succeeded\":true}");
    return (record.Succeeded || take(",\"succeeded\":false}")) && line.empty();
  }
  return false;
}

// Reads the JSON form of an undo file in one pass without building a value per pair: each pair
// becomes an item of the list as soon as it has been read, everything else (the header members,
// with an empty "files") goes into a small value that ReadHeader reads as before. A large batch's
// file therefore costs its pairs and a piece of its text, not a tree of both nor the whole text.
class TUndoFileReader {
public:
  using J = TJSONObject;
  using string_t = J::string_t;

  struct TRawPair {
    std::string Old, New;
    bool Unconfirmed = false;
  };

  TJSONObject Header;
  std::vector<std::unique_ptr<TUndoItem>> Items;
  // Why the first pair without both names cannot be an item; raised once the whole file has
  // parsed, so that damage to the file is reported first, as in a parsed value.
  std::string BlankName;

  // Told of the pairs after each one.
  TUndoList::TPairsArrived Arrived;
  // When set, each pair goes here with the place of its record instead of into Items; Stream
  // tells the places.
  TUndoList::TPairPlaced Placed;
  const TUndoFileStream* Stream = nullptr;

  // The last element of "files" ends with the array.
  void Finish() { FinishPair(); }

  bool null() { return Value([&] { return dom_.null(); }); }
  bool boolean(bool value) {
    if (InPair()) {
      NameValue(nullptr);
      if (pairKey_ == kKeyUnconfirmed) pair_.Unconfirmed = value;
      return true;
    }
    return Value([&] { return dom_.boolean(value); });
  }
  bool number_integer(J::number_integer_t value) { return Value([&] { return dom_.number_integer(value); }); }
  bool number_unsigned(J::number_unsigned_t value) { return Value([&] { return dom_.number_unsigned(value); }); }
  bool number_float(J::number_float_t value, const string_t& text) {
    return Value([&] { return dom_.number_float(value, text); });
  }
  bool string(string_t& value) {
    if (InPair()) {
      NameValue(&value);
      return true;
    }
    return Value([&] { return dom_.string(value); });
  }
  bool binary(J::binary_t& value) { return Value([&] { return dom_.binary(value); }); }
  bool key(string_t& value) {
    if (depth_ == 1 && topIsObject_) {
      topKey_ = value;
      // A repeated "files" replaces the earlier one, as in the parsed value.
      if (topKey_ == kKeyFiles) {
        FinishPair();
        const bool had = !Items.empty() || placedCount_ > 0;
        Items.clear();
        BlankName.clear();
        if (Arrived && had) Arrived(Items);
        if (Placed && had) Placed(nullptr, TUndoRecordPlace{});
        placedCount_ = 0;
      }
    }
    if (InPair()) {
      pairKey_ = value;
      return true;
    }
    if (Skipped()) return true;
    return dom_.key(value);
  }
  bool start_object(std::size_t elements) { return Open(true, elements); }
  bool end_object() { return Close(true); }
  bool start_array(std::size_t elements) { return Open(false, elements); }
  bool end_array() { return Close(false); }
  template <class E>
  bool parse_error(std::size_t position, const std::string& token, const E& error) {
    return dom_.parse_error(position, token, error);
  }

private:
  // Inside the "files" array, directly in one of its objects.
  bool InPair() const { return filesDepth_ > 0 && depth_ == filesDepth_ + 1 && pairIsObject_; }
  // Inside the "files" array at any depth: nothing there goes into the header.
  bool Skipped() const { return filesDepth_ > 0 && depth_ >= filesDepth_; }

  // A value that is not a string or a flag of a pair.
  template <class F>
  bool Value(F&& toHeader) {
    if (filesDepth_ > 0 && depth_ == filesDepth_) {
      StartPair();  // an element that is no object names nothing
      return true;
    }
    if (InPair()) {
      NameValue(nullptr);
      return true;
    }
    if (Skipped()) return true;
    return toHeader();
  }

  // The value of the current key of a pair; anything but a string reads as blank (the last of
  // repeated keys counts, as in the parsed value).
  // The name is copied, not taken: the parser's buffer has grown by doubling and would keep up to
  // twice the name's room in every pair of a large job; copied, the name takes its own length and
  // the buffer serves the next value.
  void NameValue(string_t* value) {
    TRawPair& pair = pair_;
    if (pairKey_ == kKeyOldFileName) pair.Old = value ? std::string(*value) : std::string();
    if (pairKey_ == kKeyNewFileName) pair.New = value ? std::string(*value) : std::string();
    if (pairKey_ == kKeyUnconfirmed) pair.Unconfirmed = false;
  }

  bool Open(bool object, std::size_t elements) {
    if (depth_ + 1 > kMaxJSONDepth) throw EJSONError("JSON nested too deeply");
    const int depth = depth_++;
    if (depth == 0) topIsObject_ = object;
    if (filesDepth_ > 0 && depth == filesDepth_) {
      // An element of "files". The parser has just taken its "{".
      StartPair();
      if (Stream) pairStart_ = Stream->Offset() - 1;
      pairIsObject_ = object;
      pairKey_.clear();
      return true;
    }
    if (filesDepth_ > 0 && depth == filesDepth_ + 1 && pairIsObject_) NameValue(nullptr);
    if (Skipped()) return true;
    if (!object && depth == 1 && topIsObject_ && topKey_ == kKeyFiles) filesDepth_ = depth_;
    return object ? dom_.start_object(elements) : dom_.start_array(elements);
  }

  bool Close(bool object) {
    --depth_;
    // The end of an element of "files": the parser has just taken its "}".
    if (filesDepth_ > 0 && depth_ == filesDepth_ && object && pairIsObject_ && Stream) pairEnd_ = Stream->Offset();
    if (filesDepth_ > 0 && depth_ == filesDepth_ - 1) {
      filesDepth_ = 0;
      FinishPair();
      return dom_.end_array();
    }
    if (Skipped()) return true;
    return object ? dom_.end_object() : dom_.end_array();
  }

  void StartPair() {
    FinishPair();
    pair_ = TRawPair();
    pairOpen_ = true;
  }

  // The pair read so far becomes an item; the names move, so the list holds no second copy.
  void FinishPair() {
    if (!pairOpen_) return;
    pairOpen_ = false;
    if (pair_.Old.empty() || pair_.New.empty()) {
      if (BlankName.empty()) BlankName = pair_.Old.empty() ? "Old filename cannot be blank" : "New filename cannot be blank";
      return;
    }
    gUndoReadHook();
    if (Placed) {
      TUndoItem item(std::move(pair_.Old), std::move(pair_.New));
      item.Unconfirmed = pair_.Unconfirmed;
      ++placedCount_;
      Placed(&item, TUndoRecordPlace{pairStart_, pairEnd_ > pairStart_ ? pairEnd_ - pairStart_ : 0});
      return;
    }
    Items.push_back(std::make_unique<TUndoItem>(std::move(pair_.Old), std::move(pair_.New)));
    Items.back()->Unconfirmed = pair_.Unconfirmed;
    if (Arrived) Arrived(Items);
  }

  nlohmann::detail::json_sax_dom_parser<J> dom_{Header, true};
  TRawPair pair_;
  bool pairOpen_ = false;
  uint64_t pairStart_ = 0, pairEnd_ = 0;
  size_t placedCount_ = 0;
  int depth_ = 0;
  bool topIsObject_ = false;
  std::string topKey_;
  int filesDepth_ = 0;  // the depth inside the "files" array, 0 outside it
  bool pairIsObject_ = false;
  std::string pairKey_;
};

// Reads n bytes unless the file ends first; the count read, -1 on an error.
ssize_t ReadFully(int fd, char* buffer, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd, buffer + done, n - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// Whether the regular file copy holds the first bytes of the regular file original (all of
// them or fewer): what a copy of it interrupted at any point leaves behind.
bool IsPrefixOf(const std::string& copy, const std::string& original) {
  int64_t copySize = 0, originalSize = 0;
  const int a = platform::OpenRegularFileForReading(copy, &copySize);
  if (a < 0) return false;
  const int b = platform::OpenRegularFileForReading(original, &originalSize);
  if (b < 0) {
    ::close(a);
    return false;
  }
  bool same = copySize <= originalSize;
  std::vector<char> bufferA(1 << 16), bufferB(1 << 16);
  while (same) {
    const ssize_t n = ReadFully(a, bufferA.data(), bufferA.size());
    if (n <= 0) {
      same = n == 0;
      break;
    }
    const ssize_t m = ReadFully(b, bufferB.data(), static_cast<size_t>(n));
    same = m == n && std::memcmp(bufferA.data(), bufferB.data(), static_cast<size_t>(n)) == 0;
  }
  ::close(a);
  ::close(b);
  return same;
}

// Nothing of the pair's operation is on disk, so there is nothing to revert.
bool NothingToUndo() {
  platform::SetLastErrorCode(0);
  return true;
}

// Undoes a pair whose operation may or may not have happened. True when nothing of it is left
// on disk afterwards; otherwise the last error holds the cause.
// Whether the file came into being before the batch (its status-change time, which no one can
// set back, is older than the batch's start): then it is not a copy the batch made.
bool PredatesBatch(const std::string& path, TDateTime batchTime) {
  if (batchTime <= 0) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  constexpr double kTwoSeconds = 2.0 / 86400.0;
  return UnixToLocalDateTime(st.st_ctim.tv_sec, st.st_ctim.tv_nsec) < batchTime - kTwoSeconds;
}

bool UndoUnconfirmed(int32_t mode, const TUndoItem& item, TDateTime batchTime) {
  const std::string& current = item.NewFileName;
  const std::string& old = item.OldFileName;
  if (mode == 2) {
    if (!platform::PathExists(current)) return NothingToUndo();
    if (!platform::FileExists(old)) {
      platform::SetLastErrorCode(ENOENT);
      return false;
    }
    // Only what a copy of the original can have left is ours to delete.
    if (platform::IsSymlink(current) || !platform::IsRegularFile(current) || platform::SameFile(current, old) ||
        PredatesBatch(current, batchTime) || !IsPrefixOf(current, old))
      return NothingToUndo();
    return platform::DeleteFile(current);
  }
  // The move happened exactly when the new name is there and the old one is free.
  if (!platform::PathExists(current) || platform::PathExists(old)) return NothingToUndo();
  return UndoFileOperation(mode, current, old);
}

}  // namespace

// ---- TUndoItem

TUndoItem::TUndoItem(std::string oldFileName, std::string newFileName) {
  if (oldFileName.empty()) throw EArgumentException("Old filename cannot be blank");
  if (newFileName.empty()) throw EArgumentException("New filename cannot be blank");
  NewFileName = std::move(newFileName);
  OldFileName = std::move(oldFileName);
}

// ---- TUndoList

TUndoList::TUndoList() = default;
TUndoList::~TUndoList() = default;

void TUndoList::Add(std::string oldFileName, std::string newFileName) {
  Items.push_back(std::make_unique<TUndoItem>(std::move(oldFileName), std::move(newFileName)));
}

void TUndoList::Delete(int32_t index) {
  if (index < 0 || index >= GetCount())
    throw EArgumentException("List index out of bounds (" + std::to_string(index) + ")");
  Items.erase(Items.begin() + index);
}

void TUndoList::Clear() {
  FileName.clear();
  Items.clear();
  CreatedFolders.clear();
}

void TUndoList::SaveToFile(const std::string& fileName) {
  const TDateTime dateTime = DateTime != 0 ? DateTime : Now();
  // The pairs are written as text, in the layout the JSON library gives the header (two blanks
  // a level): a value per pair would cost more than the renames of a large batch.
  std::string text = FormatJSON(HeaderObject(*this, dateTime), TJSONFormatOptions{}, 2);
  text.resize(text.size() - 2);  // the closing "\n}"
  text += ",\n  \"";
  text += kKeyFiles;
  text += "\": [";
  for (size_t i = 0; i < Items.size(); ++i) {
    // A list of a large batch takes a while to write: the window keeps its turns meanwhile.
    if (i % kPairsBetweenTurns == 0) ServeWorkTurn();
    const TUndoItem& item = *Items[i];
    text += i == 0 ? "\n    {\n      \"" : ",\n    {\n      \"";
    text += kKeyOldFileName;
    text += "\": ";
    AppendJSONString(text, item.OldFileName);
    text += ",\n      \"";
    text += kKeyNewFileName;
    text += "\": ";
    AppendJSONString(text, item.NewFileName);
    if (item.Unconfirmed) {
      text += ",\n      \"";
      text += kKeyUnconfirmed;
      text += "\": true";
    }
    text += "\n    }";
  }
  text += Items.empty() ? "]" : "\n  ]";
  // After the pairs, so that the head of the file still holds the date within a few lines.
  if (!CreatedFolders.empty()) {
    text += ",\n  \"";
    text += kKeyCreatedFolders;
    text += "\": [";
    for (size_t i = 0; i < CreatedFolders.size(); ++i) {
      text += i == 0 ? "\n    " : ",\n    ";
      AppendJSONString(text, CreatedFolders[i]);
    }
    text += "\n  ]";
  }
  text += "\n}";
  WriteTextFile(fileName, text);
  DateTime = dateTime;
  FileName = fileName;
}

void SetUndoReadHookForTesting(std::function<void()> hook) { gUndoReadHook.Set(std::move(hook)); }

void TUndoList::LoadFromFile(const std::string& fileName) { LoadFromFile(fileName, nullptr); }

void TUndoList::LoadFromFile(const std::string& fileName, const TPairsArrived& arrived) {
  Read(fileName, -1, arrived, nullptr);
}

void TUndoList::IndexFromFile(int heldFd, const std::string& fileName, const TPairPlaced& placed) {
  if (heldFd < 0 || !placed) throw EArgumentException("No undo file to index");
  Read(fileName, heldFd, nullptr, placed);
}

bool TUndoList::ReadRecord(int fd, const TUndoRecordPlace& place, uint64_t maxBytes, std::string& oldFileName,
                           std::string& newFileName) {
  oldFileName.clear();
  newFileName.clear();
  if (place.Length < 2 || place.Length > maxBytes) return false;
  std::string bytes(static_cast<size_t>(place.Length), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(place.Offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  // The record's own bytes: one object ("files" element or journal line), parsed as the reading
  // parsed it (a journal line may hold a NUL after its object, where that parse ends).
  if (bytes.front() != '{') return false;
  const TJSONObject record = ParseLine(bytes);
  if (record.is_discarded() || !record.is_object()) return false;
  oldFileName = FileNameMember(record, kKeyOldFileName);
  newFileName = FileNameMember(record, kKeyNewFileName);
  return !oldFileName.empty() && !newFileName.empty();
}

void TUndoList::Read(const std::string& fileName, int heldFd, const TPairsArrived& arrived, const TPairPlaced& placed) {
  Clear();
  DateTime = 0;
  TUndoFileStream in(fileName, heldFd);
  TJSONObject header;
  // A journal header is one short line; a first piece without a line break holds none.
  if (ReadJournalHeader(in.Buffered(), header)) {
    FileName = fileName;
    ReadHeader(*this, header);
    std::string line;
    in.ReadLine(line);
    // Replays the records: an operation counts once its "end" says it succeeded; one whose end
    // is missing (the batch was killed, or the end could not be written) is unconfirmed. Several
    // operations may await their ends at once (a block), so they are kept by number in the
    // order they were begun.
    std::vector<std::unique_ptr<TUndoItem>> begun;
    std::vector<TUndoRecordPlace> begunPlaces;  // where each "begin" line stands (when placing)
    std::vector<int> outcome;  // per begun operation: 0 awaiting, 1 succeeded, -1 failed
    std::unordered_map<int64_t, size_t> awaiting;  // number -> position in begun
    // The pairs whose outcome is known, in the order they were begun: every one before the
    // first that still awaits its end.
    std::vector<std::unique_ptr<TUndoItem>> ready;
    size_t decided = 0;
    const auto takeDecided = [&] {
      const size_t before = ready.size();
      for (; decided < begun.size() && outcome[decided] != 0; ++decided) {
        if (outcome[decided] > 0 && placed)
          placed(begun[decided].get(), begunPlaces[decided]);
        else if (outcome[decided] > 0)
          ready.push_back(std::move(begun[decided]));
        begun[decided].reset();
      }
      if (arrived && ready.size() != before) arrived(ready);
    };
    for (;;) {
      const uint64_t lineStart = in.Offset();
      if (!in.ReadLine(line)) break;
      if (IsBlank(line)) continue;
      TJournalRecord record;
      if (!ReadPlainJournalLine(line, record)) {
        record = TJournalRecord{};
        const TJSONObject value = ParseLine(line);
        if (value.is_discarded()) {
          // A record is torn only at the end of the file; damage elsewhere makes the pairs unsure.
          if (in.SkipBlanks()) break;
          ParseJSONObject(line);
        }
        if (!value.is_object()) continue;
        record.Kind = MemberText(value, kKeyRecord, "");
        const auto indexIt = value.find(kKeyIndex);
        if (indexIt != value.end() && indexIt->is_number_integer()) record.Index = indexIt->get<int64_t>();
        record.Old = FileNameMember(value, kKeyOldFileName);
        record.New = FileNameMember(value, kKeyNewFileName);
        const auto ok = value.find(kKeySucceeded);
        record.Succeeded = ok != value.end() && ok->is_boolean() && ok->get<bool>();
        if (record.Kind == "end" && record.Succeeded) ReadCreatedFolders(value, record.CreatedFolders);
      }
      const std::string& kind = record.Kind;
      const int64_t index = record.Index;
      if (kind == "begin") {
        gUndoReadHook();
        begun.push_back(std::make_unique<TUndoItem>(std::move(record.Old), std::move(record.New)));
        if (placed) {
          // The record without the blanks around it on its line.
          const size_t first = line.find_first_not_of(" \t\r");
          const size_t last = line.find_last_not_of(" \t\r");
          begunPlaces.push_back(TUndoRecordPlace{lineStart + first, last + 1 - first});
        }
        outcome.push_back(0);
        awaiting[index] = begun.size() - 1;
      } else if (kind == "end") {
        const auto it = awaiting.find(index);
        if (it == awaiting.end()) continue;
        outcome[it->second] = record.Succeeded ? 1 : -1;
        if (record.Succeeded)
          CreatedFolders.insert(CreatedFolders.end(), record.CreatedFolders.begin(), record.CreatedFolders.end());
        awaiting.erase(it);
        takeDecided();
      }
    }
    for (size_t i = decided; i < begun.size(); ++i) {
      if (outcome[i] < 0) continue;
      begun[i]->Unconfirmed = outcome[i] == 0;
      if (placed)
        placed(begun[i].get(), begunPlaces[i]);
      else
        ready.push_back(std::move(begun[i]));
    }
    if (arrived && !ready.empty()) arrived(ready);
    Items = std::move(ready);
    return;
  }
  if (in.SkipBlanks()) {
    // The program stopped between creating the journal and writing its header: the header goes
    // out before the first operation starts, so nothing was done and there is nothing to undo.
    FileName = fileName;
    return;
  }
  TUndoFileReader reader;
  reader.Arrived = arrived;
  reader.Placed = placed;
  reader.Stream = &in;
  try {
    TJSONObject::sax_parse(in.begin(), in.end(), &reader);
  } catch (const nlohmann::json::exception& e) {
    throw EJSONError(e.what());
  }
  if (!reader.Header.is_object())
    throw EJSONError(std::string("JSON top level must be an object, but is ") + reader.Header.type_name());
  FileName = fileName;
  ReadHeader(*this, reader.Header);
  const auto files = reader.Header.find(kKeyFiles);
  if (files == reader.Header.end() || !files->is_array()) return;
  if (!reader.BlankName.empty()) throw EArgumentException(reader.BlankName);
  Items = std::move(reader.Items);
}

TDateTime TUndoList::ReadDateTime(const std::string& fileName) {
  // The date stands in the file's head (the journal's first line, or the member before "files"
  // that SaveToFile writes), so a job list of large undo files reads a few KiB of each.
  std::string head;
  {
    // A link is not followed and only a regular file is read (never blocking on a FIFO).
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      const int code = fd < 0 ? errno : EINVAL;
      if (fd >= 0) ::close(fd);
      throw EInOutError("Cannot open file " + fileName + ": " + platform::SysErrorMessage(code), code);
    }
    head.resize(kUndoHeadBytes);
    const ssize_t got = ReadFully(fd, head.data(), head.size());
    ::close(fd);
    if (got < 0) throw EInOutError("Cannot read file " + fileName, EIO);
    head.resize(static_cast<size_t>(got));
  }
  if (head.compare(0, 3, "\xEF\xBB\xBF") == 0) head.erase(0, 3);
  TJSONObject header;
  if (ReadJournalHeader(head, header)) return DateTimeMember(header);
  if (IsBlank(head)) return 0;
  // The JSON form: the header members, up to the start of "files", parse as an object of their own.
  // (the key, not the "undotype" value of the same text)
  size_t files = head.find("\"files\"");
  while (files != std::string::npos) {
    const size_t next = head.find_first_not_of(" \t\r\n", files + 7);
    if (next != std::string::npos && head[next] == ':') break;
    files = head.find("\"files\"", files + 7);
  }
  if (head.find_first_not_of(" \t\r\n") == head.find('{') && files != std::string::npos) {
    std::string members = head.substr(0, files);
    const size_t comma = members.find_last_not_of(" \t\r\n");
    if (comma != std::string::npos && members[comma] == ',') {
      members.resize(comma);
      const TJSONObject value = ParseLine(members + "}");
      if (value.is_object() && value.contains(kKeyDateTime)) return DateTimeMember(value);
    }
  }
  // Anything else (written by hand or by another program) is read whole.
  const std::string text = ReadUndoText(fileName);
  if (ReadJournalHeader(text, header)) return DateTimeMember(header);
  if (IsBlank(text)) return 0;
  const TJSONObject value = ParseJSONValue(text);
  return value.is_object() ? DateTimeMember(value) : 0;
}

std::string TUndoList::UndoTypeToStr(uint8_t type) {
  switch (type) {
    case 0: return "files";
    case 1: return "folders";
  }
  throw EArgumentException("Unknown undotype");
}

uint8_t TUndoList::StrToUndoType(const std::string& text) {
  if (text == "files") return 0;
  if (text == "folders") return 1;
  throw EArgumentException("Unkown undotype: " + text);
}

// Nothing to limit: the 30-day rule of the job list is the only removal anyone relies on.
void TUndoList::PruneFolder(const std::string& folder) { (void)folder; }

// ---- TUndoJournal

TUndoJournal::TUndoJournal() = default;

TUndoJournal::~TUndoJournal() { Close(); }

namespace {

// What names a journal's file and heads it, taken from the list when the journal is asked for.
struct TJournalStart {
  std::string Folder;
  std::string Seconds;
  std::string HeaderLine;
};

TJournalStart JournalStart(const std::string& folder, const TUndoList& list) {
  TJournalStart start;
  start.Folder = platform::IncludeTrailingSlash(folder);
  const TDateTime dateTime = list.DateTime != 0 ? list.DateTime : Now();
  // The local date-time counted as if it were UTC: the seconds of the wall clock.
  start.Seconds = std::to_string(UTCDateTimeToUnix(dateTime));
  // The header is formatted first: a list that cannot be described leaves no file behind.
  TJSONObject header = HeaderObject(list, dateTime);
  header[kKeyJournal] = 1;
  start.HeaderLine = FormatLine(header);
  return start;
}

// Runs work on a thread of its own, returned to be joined, or here when no thread is to be had;
// what it throws is kept in error, to be read once it has ended.
std::thread OnItsOwnThread(std::function<void()> work, std::exception_ptr& error) {
  auto run = [work = std::move(work), &error] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
  };
  try {
    return std::thread(run);
  } catch (const std::system_error&) {
    run();
    return std::thread();
  }
}

}  // namespace

struct TUndoJournal::TOpening {
  std::thread Thread;
  std::exception_ptr Error;
};

void TUndoJournal::Open(const std::string& folder, const TUndoList& list) {
  Close();
  const TJournalStart start = JournalStart(folder, list);
  Create(start.Folder, start.Seconds, start.HeaderLine, TSync::Now);
}

void TUndoJournal::OpenAhead(const std::string& folder, const TUndoList& list) {
  Close();
  auto opening = std::make_unique<TOpening>();
  opening->Thread = OnItsOwnThread(
      [this, start = JournalStart(folder, list)] {
        Create(start.Folder, start.Seconds, start.HeaderLine, TSync::NowUnreported);
      },
      opening->Error);
  opening_ = std::move(opening);
}

void TUndoJournal::JoinOpening() {
  if (opening_ && opening_->Thread.joinable()) opening_->Thread.join();
}

void TUndoJournal::WaitOpen() {
  if (!opening_) return;
  JoinOpening();
  const std::exception_ptr error = opening_->Error;
  opening_.reset();
  if (error) std::rethrow_exception(error);
  Synced(0);
}

void TUndoJournal::Discard() {
  JoinOpening();
  opening_.reset();
  if (fd_ < 0 || nextIndex_ > 0) {
    Close();
    return;
  }
  // The header alone: nothing for an undo to find there.
  ::close(fd_);
  fd_ = -1;
  ::unlink(fileName_.c_str());
  fileName_.clear();
}

void TUndoJournal::Create(const std::string& folder, const std::string& seconds, const std::string& headerLine,
                          TSync sync) {
  if (gJournalOpenHook) gJournalOpenHook();
  if (!platform::ForceDirectories(folder)) {
    const int code = platform::LastErrorCode();
    throw EInOutError("Cannot create folder " + folder + ": " + platform::SysErrorMessage(code), code);
  }
  std::string name;
  for (int n = 1;; ++n) {
    name = folder + seconds + (n == 1 ? std::string() : std::to_string(n)) + ".json";
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    const int code = errno;
    if ((code != EEXIST && code != EINTR) || n >= 100000)
      throw EInOutError("Cannot create file " + name + ": " + platform::SysErrorMessage(code), code);
  }
  fileName_ = name;
  size_ = 0;
  nextIndex_ = 0;
  nextEnd_ = 0;
  broken_ = false;
  lostRecord_ = false;
  try {
    WriteRecord(headerLine, sync, 0);
  } catch (...) {
    // A file without its header holds nothing; it must not stay behind as an unreadable job.
    ::close(fd_);
    fd_ = -1;
    ::unlink(fileName_.c_str());
    fileName_.clear();
    throw;
  }
  // The new name must survive a crash as well as the records in it.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

void TUndoJournal::Synced(int64_t begun) {
  lastSync_ = platform::GetTickCount();
  if (gJournalSyncHook) gJournalSyncHook(begun);
}

void TUndoJournal::WriteRecord(const std::string& line, TSync sync, int64_t begunAfter) {
  auto fail = [&](int code) {
    // Cut a partly written line away so the journal keeps only whole records; when that fails
    // too, a later record would follow the torn one, so none may be written any more.
    if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) broken_ = true;
    platform::SetLastErrorCode(code);
    throw EInOutError("Cannot write file " + fileName_ + ": " + platform::SysErrorMessage(code), code);
  };
  if (fd_ < 0) {
    platform::SetLastErrorCode(EBADF);
    throw EInOutError("Cannot write file " + fileName_ + ": " + platform::SysErrorMessage(EBADF), EBADF);
  }
  if (broken_) {
    platform::SetLastErrorCode(EIO);
    throw EInOutError("Cannot write file " + fileName_ + ": " + platform::SysErrorMessage(EIO), EIO);
  }
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) fail(ENOSPC);
    done += static_cast<size_t>(n);
  }
  // Every record reaches the kernel before the operation it announces, which is what survives a
  // killed program. What survives a crash of the system is what reached the disk: a block of
  // renames waits for its records there (one wait for the whole block), while the record of a
  // copy, whose original stays whatever happens, is brought there at most every few milliseconds.
  if (sync == TSync::Now || sync == TSync::NowUnreported ||
      (sync == TSync::Due && platform::GetTickCount() - lastSync_ >= kSyncIntervalMs)) {
    if (::fdatasync(fd_) != 0) fail(errno);
    // A block announced ahead is reported where it is waited for.
    if (sync != TSync::NowUnreported) Synced(begunAfter);
  }
  size_ += static_cast<int64_t>(line.size());
}

namespace {

// The "begin" and "end" records, formatted by hand: a batch writes one per operation, and
// building a JSON value for each costs more than the rename it announces. The key order and
// text are those of FormatLine.
void AppendBeginLine(std::string& out, int64_t index, const std::string& oldFileName, const std::string& newFileName) {
  try {
    out += "{\"";
    out += kKeyRecord;
    out += "\":\"begin\",\"";
    out += kKeyIndex;
    out += "\":";
    out += std::to_string(index);
    out += ",\"";
    out += kKeyOldFileName;
    out += "\":";
    AppendJSONString(out, oldFileName);
    out += ",\"";
    out += kKeyNewFileName;
    out += "\":";
    AppendJSONString(out, newFileName);
    out += "}\n";
  } catch (const EJSONError& e) {
    throw EInOutError(e.Message(), EILSEQ);
  }
}

void AppendEndLine(std::string& out, int64_t index, bool succeeded, const std::vector<std::string>& createdFolders) {
  out += "{\"";
  out += kKeyRecord;
  out += "\":\"end\",\"";
  out += kKeyIndex;
  out += "\":";
  out += std::to_string(index);
  out += ",\"";
  out += kKeySucceeded;
  out += succeeded ? "\":true" : "\":false";
  if (succeeded && !createdFolders.empty()) {
    std::string folders = ",\"";
    folders += kKeyCreatedFolders;
    folders += "\":[";
    try {
      for (size_t i = 0; i < createdFolders.size(); ++i) {
        if (i > 0) folders += ',';
        AppendJSONString(folders, createdFolders[i]);
      }
      out += folders;
      out += ']';
    } catch (const EJSONError&) {
      // A folder whose name cannot be written is left out: undo then leaves it where it is.
    }
  }
  out += "}\n";
}

}  // namespace

void TUndoJournal::Begin(const std::string& oldFileName, const std::string& newFileName) {
  std::string line;
  AppendBeginLine(line, nextIndex_, oldFileName, newFileName);
  // On failure the confirmation stays pending, for the next record that fits.
  WriteRecord(pendingEnd_ + line, TSync::Due, nextIndex_ + 1);
  pendingEnd_.clear();
  ++nextIndex_;
}

void TUndoJournal::WriteBlock(const std::string& ends, int64_t first, const TOperations& operations, TSync sync) {
  std::string lines = ends;
  int64_t index = first;
  for (const auto& [oldFileName, newFileName] : operations) AppendBeginLine(lines, index++, *oldFileName, newFileName);
  WriteRecord(lines, sync, index);
}

void TUndoJournal::BeginBlock(const TOperations& operations) {
  if (operations.empty()) return;
  WriteBlock(pendingEnd_, nextIndex_, operations, TSync::Now);
  pendingEnd_.clear();
  nextIndex_ += static_cast<int64_t>(operations.size());
}

struct TUndoJournal::TAhead {
  std::thread Thread;
  TOperations Operations;
  int64_t First = 0;     // the number of the block's first "begin" record
  int64_t Begun = 0;     // the number after its last
  std::string Ends;      // the confirmations that went out with it
  std::exception_ptr Error;
};

void TUndoJournal::BeginBlockAhead(TOperations operations) {
  if (operations.empty()) return;
  if (ahead_) WaitBlockAhead();
  auto ahead = std::make_unique<TAhead>();
  ahead->Operations = std::move(operations);
  ahead->First = nextIndex_;
  ahead->Begun = nextIndex_ + static_cast<int64_t>(ahead->Operations.size());
  ahead->Ends.swap(pendingEnd_);
  nextIndex_ = ahead->Begun;
  // The thread writes the file alone until joined.
  TAhead* state = ahead.get();
  ahead->Thread = OnItsOwnThread(
      [this, state] {
        if (gJournalAheadHook && !gJournalAheadHook()) {
          platform::SetLastErrorCode(ENOSPC);
          throw EInOutError("Cannot write file " + fileName_ + ": " + platform::SysErrorMessage(ENOSPC), ENOSPC);
        }
        WriteBlock(state->Ends, state->First, state->Operations, TSync::NowUnreported);
      },
      ahead->Error);
  ahead_ = std::move(ahead);
}

void TUndoJournal::JoinAhead() {
  if (ahead_ && ahead_->Thread.joinable()) ahead_->Thread.join();
}

TUndoJournal::TOperations TUndoJournal::WaitBlockAhead() {
  if (!ahead_) return {};
  JoinAhead();
  const std::unique_ptr<TAhead> ahead = std::move(ahead_);
  if (!ahead->Error) {
    Synced(ahead->Begun);
    return std::move(ahead->Operations);
  }
  // Nothing of it stands in the file: its operations will not run, and the confirmations that
  // went with it wait for the next record, before any that came since.
  nextIndex_ = ahead->First;
  nextEnd_ = std::min(nextEnd_, nextIndex_);
  pendingEnd_ = ahead->Ends + pendingEnd_;
  std::rethrow_exception(ahead->Error);
}

void TUndoJournal::End(bool succeeded, const std::vector<std::string>& createdFolders) {
  if (nextEnd_ >= nextIndex_) return;
  // A success rides along with the next record (one write instead of two); an end lost in a
  // crash only leaves the operation unconfirmed, which undo checks on disk. A failure is
  // written at once, so that undo never looks at a target the batch did not make.
  AppendEndLine(pendingEnd_, nextEnd_++, succeeded, createdFolders);
  if (succeeded) return;
  WritePendingEnd();
}

void TUndoJournal::WritePendingEnd() {
  if (pendingEnd_.empty()) return;
  // The thread announcing a block writes alone.
  JoinAhead();
  std::string line;
  line.swap(pendingEnd_);
  try {
    WriteRecord(line, TSync::None, nextIndex_);
  } catch (const Exception&) {
    lostRecord_ = true;
  }
}

void TUndoJournal::Close() {
  // Opened ahead and never waited for: whatever was made is closed below.
  JoinOpening();
  opening_.reset();
  if (ahead_) {
    // A block announced ahead and never waited for: its operations did not run.
    JoinAhead();
    if (ahead_->Error) lostRecord_ = true;
    ahead_.reset();
  }
  if (fd_ < 0) return;
  WritePendingEnd();
  // Operations begun without an outcome written (the caller ended early) stay unconfirmed.
  if (nextEnd_ < nextIndex_) lostRecord_ = true;
  if (::fdatasync(fd_) == 0)
    Synced(nextIndex_);
  else
    lostRecord_ = true;
  ::close(fd_);
  fd_ = -1;
  nextEnd_ = nextIndex_;
}

void SetJournalSyncHookForTesting(std::function<void(int64_t begun)> hook) { gJournalSyncHook = std::move(hook); }

void SetJournalAheadHookForTesting(std::function<bool()> hook) { gJournalAheadHook = std::move(hook); }

void SetJournalOpenHookForTesting(std::function<void()> hook) { gJournalOpenHook = std::move(hook); }

// ---- TUndoJobList

void TUndoJobList::Load() {
  Clear();
  // Every file of the folder is opened and its head read: where the thread may not wait on the
  // disk, that is done where its server makes its calls.
  platform::MakeServedCall([&] { LoadHere(); });
}

void TUndoJobList::LoadHere() {
  const TDateTime cutoff = Now() - kKeepDays;
  const std::string folder = GetAppPath(apUndoFolder);
  // A batch killed while it replaced its journal leaves the temporary of that write, which
  // nothing else would ever list or remove. One that a running batch still writes is locked.
  std::vector<platform::TDirEntry> entries;
  if (platform::ListDirectory(folder, entries))
    for (const platform::TDirEntry& entry : entries)
      if (!entry.IsDir && !entry.IsLink && entry.Name.ends_with(".tmp"))
        platform::RemoveAbandonedTemporary(folder + entry.Name, kAbandonedTemporarySeconds);
  std::vector<std::string> files;
  FindFilesByMask(folder, false, files, "*.json");
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    const std::string& file = *it;
    TDateTime date = 0;
    try {
      date = TUndoList::ReadDateTime(file);
    } catch (const Exception&) {
      // Not ours to judge: a file we cannot read (a link, anything but a regular file) is neither
      // listed nor deleted.
      continue;
    }
    if (date > cutoff) {
      auto job = std::make_unique<TUndoJob>();
      job->FileName = file;
      job->DateTime = date;
      Jobs.push_back(std::move(job));
    } else {
      platform::DeleteFile(file);
    }
  }
  // A name with an appended 2, 3, ... sorts after later seconds, so the names alone do not give
  // newest first.
  MergeSortStable(Jobs, [](const std::unique_ptr<TUndoJob>& a, const std::unique_ptr<TUndoJob>& b) {
    return a->DateTime > b->DateTime ? -1 : 0;
  });
}

// ---- Undo

namespace {

// A name as it can be shown: a NUL byte would end it early in every message.
std::string ShownName(const std::string& name) {
  std::string shown;
  for (char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return shown;
}

std::string PathProblem(const std::string& path) {
  if (platform::PathHoldsNul(path)) return "The name holds a NUL byte: " + ShownName(path);
  if (path.empty() || path[0] != '/') return "Not an absolute path: " + path;
  if (!platform::IsNormalAbsolutePath(path)) return "The path holds an empty, \".\" or \"..\" part: " + path;
  return std::string();
}

}  // namespace

namespace {

// The folders the batch made go once the undo has left them empty, deepest first (a folder is
// made after the folder it sits in). rmdir removes only an empty folder, so one that anything
// else holds now stays, and is kept in the list for a later undo of the pairs still in it; a
// folder that was there before the batch was never recorded. What is no folder of its own any
// more (gone, or a link now) is forgotten.
void RemoveCreatedFolders(TUndoList& list) {
  std::vector<std::string> kept;
  for (auto it = list.CreatedFolders.rbegin(); it != list.CreatedFolders.rend(); ++it) {
    const std::string& folder = *it;
    if (!PathProblem(folder).empty() || folder == "/") continue;
    if (platform::IsSymlink(folder) || !platform::DirectoryExists(folder)) continue;
    if (!platform::RemoveDir(folder)) kept.push_back(folder);
  }
  std::reverse(kept.begin(), kept.end());
  list.CreatedFolders = std::move(kept);
}

}  // namespace

namespace {
platform::TTestHook<const TUndoItem&> gUndoPairHook;
}

void SetUndoPairHookForTesting(std::function<void(const TUndoItem&)> hook) { gUndoPairHook.Set(std::move(hook)); }

std::string UndoPairProblem(const TUndoItem& item) {
  std::string problem = PathProblem(item.NewFileName);
  if (problem.empty()) problem = PathProblem(item.OldFileName);
  return problem;
}

std::vector<TUndoOutcome> UndoBatch(TUndoList& list) {
  return UndoBatch(list, std::vector<bool>(list.Items.size(), true));
}

std::vector<TUndoOutcome> UndoBatch(TUndoList& list, const std::vector<bool>& chosen) {
  std::vector<TUndoOutcome> outcomes;
  outcomes.reserve(list.Items.size());
  UndoBatch(list, chosen, [&](const TUndoOutcome& outcome) { outcomes.push_back(outcome); }, nullptr);
  return outcomes;
}

void UndoBatch(TUndoList& list, const std::vector<bool>& chosen, const std::function<void(const TUndoOutcome&)>& report,
               std::vector<std::unique_ptr<TUndoItem>>* revertedItems) {
  std::vector<bool> reverted(list.Items.size(), false);
  TUndoOutcome outcome;
  // The folders of the old paths that this run has made or found: most pairs of a batch share a
  // few folders, and making one costs more than the rename itself.
  std::unordered_set<std::string> standing;
  // Last done, first undone: a folder's children were renamed before the folder, and in a chain
  // (b -> c, then a -> b) the later pair frees the name the earlier one needs.
  for (size_t i = list.Items.size(); i-- > 0;) {
    if (i >= chosen.size() || !chosen[i]) continue;
    // Stopped between two pairs: what was undone stays undone, the rest stays in the list.
    if (!WorkTurn()) break;
    const TUndoItem& item = *list.Items[i];
    gUndoPairHook(item);
    outcome.Index = static_cast<int32_t>(i);
    outcome.OldFileName = item.OldFileName;
    outcome.NewFileName = item.NewFileName;
    outcome.Reverted = false;
    outcome.ErrorMessage.clear();
    if (std::string problem = UndoPairProblem(item); !problem.empty()) {
      outcome.ErrorMessage = std::move(problem);
      report(outcome);
      continue;
    }
    std::string error;
    platform::SetLastErrorCode(0);
    const bool ok = item.Unconfirmed ? UndoUnconfirmed(list.BatchMode, item, list.DateTime)
                                     : UndoFileOperation(list.BatchMode, item.NewFileName, item.OldFileName, &error,
                                                         &standing);
    if (ok) {
      outcome.Reverted = true;
      reverted[i] = true;
    } else if (!error.empty()) {
      outcome.ErrorMessage = error;
    } else {
      const int code = platform::LastErrorCode();
      outcome.ErrorMessage = code == 0 ? std::string("Error") : platform::SysErrorMessage(code);
    }
    report(outcome);
  }
  // One pass keeps the remaining pairs in order, however many were reverted.
  std::vector<std::unique_ptr<TUndoItem>> remaining;
  for (size_t i = 0; i < list.Items.size(); ++i) {
    if (!reverted[i])
      remaining.push_back(std::move(list.Items[i]));
    else if (revertedItems)
      revertedItems->push_back(std::move(list.Items[i]));
  }
  list.Items = std::move(remaining);
  RemoveCreatedFolders(list);
  if (!list.FileName.empty()) {
    if (list.GetCount() > 0)
      list.SaveToFile(list.FileName);
    else if (!platform::DeleteFile(list.FileName) && platform::PathExists(list.FileName))
      // A file that cannot go must at least no longer name pairs that were reverted.
      list.SaveToFile(list.FileName);
  }
}

}  // namespace zelv
