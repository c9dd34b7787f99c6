/*
 * Answers every question about a file from its extension: reader, file types, class name and type
 * description. The extension table is unfolded once, on first use, into maps that do not change
 * afterwards, while the reader creators and the description provider are separate state that can
 * be replaced at run time. Creating a reader joins the two by class name: the extension leads to
 * an entry, the entry's class name to a creator, and the new reader then gets the entry's file
 * types. A class has to be registered before the first lookup that needs it, or that lookup gives
 * nullptr.
 */
#include "metadata/base/meta_file_factory.h"

#include "platform/mime_types.h"
#include "platform/paths.h"

#include <sstream>
#include <unordered_map>

#include "core/utf8.h"

namespace zelv {

namespace {

struct TTables {
  // Entries live as long as the program; extensions of one group point to the same entry.
  std::vector<std::unique_ptr<TMetaFileFactoryEntry>> entries;
  // Plain pointers into entries, which owns them; keys are lower case with their dot.
  std::unordered_map<std::string, const TMetaFileFactoryEntry*> extensions;
  // Kept beside the map because an unordered_map does not remember insertion order.
  std::vector<std::string> order;
  std::unordered_map<std::string, std::string> typeNames;
};

void RegisterExtensions(TTables& t, const TMetaFileGroup& group) {
  auto entry = std::make_unique<TMetaFileFactoryEntry>();
  entry->ReaderClass = group.ReaderClass;
  entry->FileTypes = group.FileTypes;
  std::istringstream words(group.Extensions);
  std::string ext;
  while (words >> ext) {
    // The first group to list an extension keeps it: a repeat changes neither the map nor the
    // order. ".png .apng" gives two keys that share one entry.
    if (t.extensions.emplace(ext, entry.get()).second) t.order.push_back(ext);
  }
  // Moving the unique_ptr leaves the entry where it is on the heap, so the pointers stored above
  // stay valid.
  t.entries.push_back(std::move(entry));
}

const TTables& Tables() {
  // Never destroyed, as the creators below.
  static const TTables* tables = new TTables([] {
    TTables t;
    t.extensions.reserve(128);
    for (const auto& group : MetaFileGroups()) RegisterExtensions(t, group);
    for (const auto& name : MetaTypeNames()) t.typeNames.emplace(name.Extension, name.Description);
    return t;
  }());
  return *tables;
}

// Never destroyed: a read that was dropped may still be going on a worker as the program ends.
std::unordered_map<std::string, TMetaFileFactory::TReaderCreator>& Creators() {
  static auto* creators = new std::unordered_map<std::string, TMetaFileFactory::TReaderCreator>{
      {"TExifToolMeta", [] { return std::make_unique<TExifToolMeta>(); }},
  };
  return *creators;
}

TMetaFileFactory::TTypeDescriptionProvider& DescriptionProvider() {
  static TMetaFileFactory::TTypeDescriptionProvider provider;
  return provider;
}

const TMetaFileFactoryEntry* FindEntry(const std::string& ext) {
  const auto& map = Tables().extensions;
  // Only the case is adjusted: ".JPG" finds the entry of ".jpg", but "jpg" without its dot finds
  // nothing.
  auto it = map.find(LowerCaseAscii(ext));
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

std::string TMetaFileFactory::ExtractExt(const std::string& fileName) { return platform::ExtractFileExt(fileName); }

std::unique_ptr<TMetaData> TMetaFileFactory::CreateReader(const std::string& fileName) {
  return CreateReaderForExtension(ExtractExt(fileName));
}

std::unique_ptr<TMetaData> TMetaFileFactory::CreateReaderForExtension(const std::string& ext) {
  const TMetaFileFactoryEntry* entry = FindEntry(ext);
  if (!entry || entry->ReaderClass.empty()) return nullptr;
  const auto& creators = Creators();
  auto it = creators.find(entry->ReaderClass);
  if (it == creators.end()) return nullptr;
  std::unique_ptr<TMetaData> reader = it->second();
  // The types come from the entry because one class serves several groups: TRiffMeta is video for
  // ".avi" and audio for ".wav".
  if (reader) reader->SetFileTypes(entry->FileTypes);
  return reader;
}

TMetaFileTypes TMetaFileFactory::GetFileTypes(const std::string& ext) {
  const TMetaFileFactoryEntry* entry = FindEntry(ext);
  return entry ? entry->FileTypes : MetaFileTypeBit(mftUnknown);
}

std::string TMetaFileFactory::GetReaderClassName(const std::string& ext) {
  const TMetaFileFactoryEntry* entry = FindEntry(ext);
  return entry ? entry->ReaderClass : std::string();
}

std::vector<std::string> TMetaFileFactory::GetKnownExtensions() { return Tables().order; }

std::string TMetaFileFactory::GetTypeName(const std::string& fileName) {
  const auto& provider = DescriptionProvider();
  if (provider) {
    // An empty description counts as no answer and falls through to the table.
    std::string description = Utf8Copy(provider(fileName), 1, kMaxTypeDescriptionLength);
    if (!description.empty()) return description;
  }
  const std::string ext = LowerCaseAscii(ExtractExt(fileName));
  const auto& names = Tables().typeNames;
  auto it = names.find(ext);
  if (it != names.end() && !it->second.empty()) return it->second;
  return UpperCaseAscii(ext);
}

void TMetaFileFactory::RegisterReaderClass(const std::string& className, TReaderCreator creator) {
  // Registering a name again replaces its creator.
  if (creator)
    Creators()[className] = std::move(creator);
  else
    Creators().erase(className);
}

void TMetaFileFactory::UseDesktopTypeDescriptions() { SetTypeDescriptionProvider(platform::MimeTypeDescription); }

void TMetaFileFactory::SetTypeDescriptionProvider(TTypeDescriptionProvider provider) {
  DescriptionProvider() = std::move(provider);
}

}  // namespace zelv
