// Which reader reads a file, which file types it counts as and how its type is described,
// decided from the extension alone (the content is never looked at).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "metadata/base/meta_data.h"
#include "metadata/base/meta_types.h"

namespace zelv {

// One group of extensions: the reader class by name ("" = file types but no reader) and the
// group's file types. All extensions of a group share one entry.
struct TMetaFileFactoryEntry {
  std::string ReaderClass;
  TMetaFileTypes FileTypes = 0;
};

// One row of the extension table (meta_file_table.cpp).
struct TMetaFileGroup {
  const char* Extensions;  // separated by blanks, each with its dot, lower case
  const char* ReaderClass;  // "" for none
  TMetaFileTypes FileTypes;
};

// The extension table in registration order, and the type-name table.
const std::vector<TMetaFileGroup>& MetaFileGroups();
struct TMetaTypeName {
  const char* Extension;
  const char* Description;
};
const std::vector<TMetaTypeName>& MetaTypeNames();

class TMetaFileFactory {
public:
  using TReaderCreator = std::function<std::unique_ptr<TMetaData>()>;
  using TTypeDescriptionProvider = std::function<std::string(const std::string& fileName)>;

  TMetaFileFactory() = delete;

  // The reader for the extension of fileName (from the last '.' of the name part), or nullptr.
  static std::unique_ptr<TMetaData> CreateReader(const std::string& fileName);
  // A reader of the extension's group with the group's file types, or nullptr when the
  // extension is unknown, its group has no reader, or the group's class is not registered.
  static std::unique_ptr<TMetaData> CreateReaderForExtension(const std::string& ext);
  // The group's file types; mftUnknown alone for an unknown extension.
  static TMetaFileTypes GetFileTypes(const std::string& ext);
  // The shell's description of the type, else the type-name table's, else the extension in
  // upper case (".XYZ"; "" without extension).
  static std::string GetTypeName(const std::string& fileName);
  // The reader class name of the extension's group ("" when none or unknown).
  static std::string GetReaderClassName(const std::string& ext);
  // Every extension of the table, in registration order.
  static std::vector<std::string> GetKnownExtensions();

  // Makes the readers of a class name available; an empty creator removes the class again.
  // The format readers live in their own files and are registered here at start, so this
  // library does not depend on them. TExifToolMeta is registered from the start.
  static void RegisterReaderClass(const std::string& className, TReaderCreator creator);
  // The platform's description of a file type by file name, which must not touch the file.
  // Unset, the description comes from the later steps of GetTypeName.
  static void SetTypeDescriptionProvider(TTypeDescriptionProvider provider);
  // Installs the desktop's descriptions (shared-mime-info) as the provider; the program does this
  // at start.
  static void UseDesktopTypeDescriptions();

  // The file name's extension with its dot, as platform::ExtensionDot splits names.
  static std::string ExtractExt(const std::string& fileName);
};

// The longest type description taken from the platform, in characters.
constexpr int32_t kMaxTypeDescriptionLength = 79;

}  // namespace zelv
