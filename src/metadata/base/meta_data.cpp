#include "metadata/base/meta_data.h"

#include <cxxabi.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>

#include "core/text_utils.h"
#include "core/utf8.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/base/streams.h"
#include "platform/file_system.h"
#include "platform/keep_aside.h"

namespace zelv {

namespace {

// Values and names come from files: cut at a NUL (C APIs and many views stop there anyway)
// and replace bytes that are not UTF-8, so the text is safe in a file name, JSON or a view.
std::string CleanText(const std::string& text) {
  const size_t nul = text.find('\0');
  return DecodeUTF8(nul == std::string::npos ? std::string_view(text) : std::string_view(text).substr(0, nul));
}

// Tells the reading open on this thread that a value was cut when what comes after its first
// limit bytes holds more than blanks (which a stored value would lose anyway).
void NoteValueCut(std::string_view value, size_t limit) {
  if (value.size() <= limit) return;
  const std::string_view rest = value.substr(limit);
  if (std::any_of(rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) > 32; }))
    MarkMetaReadCut();
}

// The bytes of a value up to its first NUL and no more than a value may keep; a value cut here is
// marked cut as one cut after decoding is (CapMetaValue).
std::string_view RawValue(std::string_view value) {
  value = value.substr(0, value.find('\0'));
  NoteValueCut(value, kMaxMetaValueBytes);
  return value.substr(0, kMaxMetaValueBytes);
}

// A value cleaned as CleanText does and cut to kMaxMetaValueBytes; no more than that is decoded.
std::string CleanValue(const std::string& text) {
  std::string clean = DecodeUTF8(RawValue(text));
  CapMetaValue(clean);
  return clean;
}

std::string LowerKey(const std::string& name) { return LowerCaseAscii(name); }

// A total order: case-insensitive (ASCII), ties broken by the bytes, so std::sort is safe.
void SortCaseInsensitive(std::vector<std::string>& list) {
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(list.size());
  for (auto& s : list) keyed.emplace_back(LowerCaseAscii(s), std::move(s));
  std::sort(keyed.begin(), keyed.end());
  list.clear();
  for (auto& k : keyed) list.push_back(std::move(k.second));
}

// Digits only; a field shorter than asked (the text ended) reads what is there.
bool ReadField(const std::u32string& text, size_t start, size_t length, int& value) {
  if (start >= text.size()) return false;
  const size_t end = std::min(text.size(), start + length);
  value = 0;
  for (size_t i = start; i < end; ++i) {
    if (text[i] < U'0' || text[i] > U'9') return false;
    value = value * 10 + static_cast<int>(text[i] - U'0');
  }
  return true;
}

std::u32string ToCodePoints(const std::string& text) {
  std::u32string out;
  size_t pos = 0;
  while (pos < text.size()) out.push_back(NextCodePoint(text, pos));
  return out;
}

}  // namespace

int32_t FloatToInt32(double value) {
  if (!std::isfinite(value)) return 0;
  const double t = std::trunc(value);
  if (t < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      t > static_cast<double>(std::numeric_limits<int32_t>::max()))
    return 0;
  return static_cast<int32_t>(t);
}

int64_t FloatToInt64(double value) {
  if (!std::isfinite(value)) return 0;
  const double t = std::trunc(value);
  // 2^63 itself is not representable as int64; -2^63 is.
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return 0;
  return static_cast<int64_t>(t);
}

// ---- TMetaDataDictionary ----

namespace {

// The heap bytes of a text beyond what its own head holds in place.
int64_t TextHeapBytes(const std::string& text) {
  const std::string empty;
  return text.capacity() > empty.capacity() ? static_cast<int64_t>(text.capacity()) + 1 : 0;
}

// A node of an unordered map of two texts: the link, the cached hash, the pair, rounded up as the
// allocator does; and its bucket's pointer.
constexpr int64_t kTextPairNodeBytes = 96 + 8;

template <class Map>
int64_t TextMapBytes(const Map& map) {
  int64_t bytes = static_cast<int64_t>(map.bucket_count()) * 8;
  for (const auto& [key, value] : map) bytes += kTextPairNodeBytes + TextHeapBytes(key) + TextHeapBytes(value);
  return bytes;
}

}  // namespace

int64_t TMetaDataDictionary::HeldBytes() const { return TextMapBytes(items_) + TextMapBytes(ownNames_); }

int64_t TMetaData::HeldBytes() const {
  // The object itself, the members a reader class adds for its parse and the list's slot.
  constexpr int64_t kReaderHeadBytes = static_cast<int64_t>(sizeof(TMetaData)) + 256;
  int64_t bytes = kReaderHeadBytes + Values.HeldBytes() + TextMapBytes(FormatValues);
  for (const auto& child : Children) bytes += child->HeldBytes();
  return bytes;
}

void TMetaDataDictionary::AddValue(const std::string& name, const std::string& value) {
  const std::string cleanName = CleanText(name);
  const std::string key = LowerKey(cleanName);
  if (items_.find(key) != items_.end()) return;
  TMetaFileRead* read = TMetaFileRead::Current();
  // A value that cannot be kept is not cleaned first: cleaning keeps every byte before the NUL
  // (a bad one becomes three) up to the cut, which steps back at most over a split character.
  const size_t least = std::min({value.find('\0'), value.size(), kMaxMetaValueBytes});
  if (read && !read->CanKeep(cleanName.size() + (least > 3 ? least - 3 : 0))) {
    read->MarkCut();
    return;
  }
  std::string clean = CleanValue(value);
  // Within a file's reading, what the item keeps is bounded; a value past the bound is left.
  if (read && !read->Keep(cleanName.size() + clean.size())) return;
  items_.emplace(key, std::move(clean));
  if (!RegisterKey(key, cleanName)) ownNames_.emplace(key, cleanName);
}

void TMetaDataDictionary::SetValue(const std::string& name, const std::string& value) {
  const std::string cleanName = CleanText(name);
  auto it = items_.find(LowerKey(cleanName));
  if (it == items_.end()) {
    AddValue(cleanName, value);
    return;
  }
  std::string clean = CleanValue(value);
  if (TMetaFileRead* read = TMetaFileRead::Current();
      read && clean.size() > it->second.size() && !read->Grow(clean.size() - it->second.size()))
    return;
  it->second = std::move(clean);
}

bool TMetaDataDictionary::RegisterKey(const std::string& key, const std::string& name) const {
  return RegisterMetaKey(key, name, FileTypes);
}

bool TMetaDataDictionary::Contains(const std::string& name) const { return Find(name) != nullptr; }

const std::string* TMetaDataDictionary::Find(const std::string& name) const {
  auto it = items_.find(LowerKey(name));
  return it == items_.end() ? nullptr : &it->second;
}

std::string TMetaDataDictionary::NameOf(const std::string& key) const {
  const auto lock = MetaKeyRegistryLock();
  const auto& registry = MetaKeyRegistry();
  if (const auto it = registry.find(key); it != registry.end()) return it->second.Name;
  if (const auto own = ownNames_.find(key); own != ownNames_.end()) return own->second;
  return key;
}

std::vector<std::string> TMetaDataDictionary::GetNameValueList() const {
  const auto lock = MetaKeyRegistryLock();
  const auto& registry = MetaKeyRegistry();
  std::vector<std::string> list;
  list.reserve(items_.size());
  for (const auto& [key, value] : items_) {
    if (const auto it = registry.find(key); it != registry.end()) {
      list.push_back(it->second.Name + "=" + value);
    } else if (const auto own = ownNames_.find(key); own != ownNames_.end()) {
      list.push_back(own->second + "=" + value);
    } else {
      throw EListError("Item not found");
    }
  }
  SortCaseInsensitive(list);
  return list;
}

// ---- TMetaDataList ----

TMetaDataList::TMetaDataList() = default;
TMetaDataList::~TMetaDataList() = default;

TMetaData* TMetaDataList::Add(std::unique_ptr<TMetaData> child, int32_t priority) {
  TMetaData* raw = child.get();
  raw->Priority = priority;
  raw->SetFileTypes(FileTypes);
  items_.push_back(std::move(child));
  std::stable_sort(items_.begin(), items_.end(),
                   [](const auto& a, const auto& b) { return a->Priority < b->Priority; });
  return raw;
}

std::unique_ptr<TMetaData> TMetaDataList::Extract(TMetaData* child) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->get() != child) continue;
    std::unique_ptr<TMetaData> taken = std::move(*it);
    items_.erase(it);
    return taken;
  }
  return nullptr;
}

TMetaData* TMetaDataList::FindExact(const std::type_info& type) const {
  for (const auto& child : items_)
    if (typeid(*child) == type) return child.get();
  return nullptr;
}

// ---- TMetaData ----

TMetaData::TMetaData() = default;
TMetaData::~TMetaData() = default;

std::string TMetaData::NormalizeKey(const std::string& key) const {
  std::string s = key;
  const size_t colon = s.find(':');
  if (colon != std::string::npos) s.erase(0, colon + 1);
  if (s == "#comment") return {};
  for (size_t i = 0; i < s.size(); ++i) {
    if (i == 0 || s[i - 1] == '-' || s[i - 1] == '_') {
      if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 'a' + 'A');
    }
  }
  std::erase(s, '-');
  std::erase(s, '_');
  return s;
}

void TMetaData::AddValue(const std::string& name, const std::string& value) {
  // Cut at the NUL before trimming, so "abc \0junk" keeps no trailing blank either; nothing
  // beyond what a value may keep is copied.
  std::string_view v = RawValue(value);
  size_t end = v.size();
  while (end > 0 && static_cast<unsigned char>(v[end - 1]) <= 32) --end;
  v = v.substr(0, end);
  if (name.empty() || v.empty()) return;
  Values.AddValue(name, std::string(v));
}

void TMetaData::LoadFromStream(TStream&) {}

void TMetaData::LoadFromFile(const std::string& fileName) {
  ReadCut = false;
  ReadFailure.clear();
  bool cut = false;
  std::exception_ptr error;
  {
    // The file's names, work and values are counted against the budget of one file, whoever
    // reads it.
    const TMetaFileRead read;
    std::unique_ptr<TFileStream> stream;
    try {
      stream = std::make_unique<TFileStream>(fileName);
    } catch (const EInOutError& e) {
      if (!platform::ReadFailureKeepsAside(e.Code)) ReadFailure = e.what();
      error = std::current_exception();
    } catch (...) {
      error = std::current_exception();
    }
    if (stream) {
      try {
        LoadFromStream(*stream);
      } catch (const EMetaReadBudgetError&) {
        // What was read stays; the note below tells that the rest was left.
      } catch (const std::bad_alloc&) {
        ReadFailure = platform::SysErrorMessage(ENOMEM);
        error = std::current_exception();
      } catch (...) {
        error = std::current_exception();
      }
      // Also where the reader took the failed read for the end of a damaged file.
      if (stream->IoError() != 0)
        ReadFailure = "Cannot read file \"" + fileName + "\". " + platform::SysErrorMessage(stream->IoError());
    }
    cut = read.Cut();
  }
  // Outside the reading, so that the note is kept whatever the budget holds.
  if (cut) {
    ReadCut = true;
    Values.SetValue(kMetaReadCutName, kMetaReadCutText);
  }
  if (error) std::rethrow_exception(error);
}

std::string TMetaData::GetValue(const std::string& name) const {
  const std::string key = LowerKey(name);
  if (const std::string* own = Values.Find(key)) return *own;
  for (const auto& child : Children) {
    std::string value = child->GetValue(key);
    if (!value.empty()) return value;
  }
  return {};
}

std::string TMetaData::GetFormatValue(const std::string& id) const {
  if (const auto own = FormatValues.find(id); own != FormatValues.end() && !own->second.empty()) return own->second;
  for (const auto& child : Children) {
    std::string value = child->GetFormatValue(id);
    if (!value.empty()) return value;
  }
  return {};
}

int32_t TMetaData::GetIntValue(const std::string& name) const {
  std::string text = GetValue(name);
  const size_t dot = text.find('.');
  if (dot != std::string::npos) text.resize(dot);
  int32_t value = 0;
  return TryStrToInt32(text, value) ? value : 0;
}

TDateTime TMetaData::GetDateValue(const std::string& name) const { return ParseMetaDate(GetValue(name)); }

void TMetaData::AddIntValue(const std::string& name, int32_t value) {
  if (value == 0 || name.empty()) return;
  Values.AddValue(name, std::to_string(value));
}

void TMetaData::SetFileTypes(TMetaFileTypes types) {
  FileTypes = types;
  Values.FileTypes = types;
  Children.FileTypes = types;
}

std::string TMetaData::ReaderName() const {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status),
                                                  std::free);
  std::string name = status == 0 && demangled ? demangled.get() : typeid(*this).name();
  const size_t colon = name.rfind("::");
  if (colon != std::string::npos) name.erase(0, colon + 2);
  if (!name.empty() && name[0] == 'T') name.erase(0, 1);
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, "META") == 0) name.erase(name.size() - 4);
  return name;
}

bool TMetaData::HasEmbeddedImage() const { return EmbeddedOffset != 0 && EmbeddedLength != 0; }

std::unique_ptr<TMemoryStream> TMetaData::ExtractEmbeddedImage(const std::string& fileName) const {
  if (!HasEmbeddedImage()) return nullptr;
  // Offset and length come from the file; refuse anything that does not lie inside it.
  if (EmbeddedOffset < 0 || EmbeddedLength < 0) return nullptr;
  TFileStream file(fileName);
  int64_t end = 0;
  if (__builtin_add_overflow(EmbeddedOffset, EmbeddedLength, &end) || file.Size() < end) return nullptr;
  auto image = std::make_unique<TMemoryStream>();
  image->Data().resize(static_cast<size_t>(EmbeddedLength));
  file.Seek(EmbeddedOffset);
  file.ReadBuffer(image->Data().data(), image->Data().size());
  return image;
}

std::string TMetaData::GetFirstValue(const std::vector<std::string>& names) const {
  for (const auto& name : names) {
    std::string value = GetValue(name);
    if (!value.empty()) return value;
  }
  return {};
}

int32_t TMetaData::GetFirstIntValue(const std::vector<std::string>& names) const {
  int32_t value = 0;
  return TryStrToInt32(GetFirstValue(names), value) ? value : 0;
}

TDateTime TMetaData::ParseMetaDate(const std::string& input) {
  // Positions count characters, as a date written with other separators ("2021年03月04")
  // must still find its digits in place.
  std::u32string text = ToCodePoints(input);
  TDateParts p;
  if (text.size() == 10) {
    if (!ReadField(text, 0, 4, p.Year) || !ReadField(text, 5, 2, p.Month) || !ReadField(text, 8, 2, p.Day))
      return 0;
  } else if (text.size() < 19) {
    return 0;
  } else {
    bool utc = false;
    if (text.size() >= 3 && (text[0] | 0x20) == U'u' && (text[1] | 0x20) == U't' && (text[2] | 0x20) == U'c') {
      text.erase(0, 3);
      utc = true;
    }
    size_t first = 0, last = text.size();
    while (first < last && text[first] <= 32) ++first;
    while (last > first && text[last - 1] <= 32) --last;
    text = text.substr(first, last - first);
    if (!ReadField(text, 0, 4, p.Year) || !ReadField(text, 5, 2, p.Month) || !ReadField(text, 8, 2, p.Day) ||
        !ReadField(text, 11, 2, p.Hour) || !ReadField(text, 14, 2, p.Minute) || !ReadField(text, 17, 2, p.Second))
      return 0;
    TDateTime result = 0;
    if (!TryEncodeDateTime(p, result)) return 0;
    return utc ? UTCToLocal(result) : result;
  }
  TDateTime result = 0;
  return TryEncodeDateTime(p, result) ? result : 0;
}

}  // namespace zelv
