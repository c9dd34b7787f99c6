// Tags whose value comes from the item itself: its old name, extension and folders, words and
// parts of its name, imported CSV values, bytes and lines of its file (or of another file), its
// size, type and content digests. None of them depends on the batch position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tags/tag_parser.h"
#include "tags/tag_registry.h"

namespace zelv {

// A template may ask for any byte count; more than this is refused (item status 116) so that a
// shared project cannot make every item pull megabytes into its new name.
constexpr int64_t kMaxFileContentBytes = 64 * 1024;

// The file tags open files themselves, unless a reader is installed: a running script installs
// one that applies its own file rules, so that a template handed to the script cannot read what
// the script may not. The reader gives count bytes from offset (count 0: the whole file) and
// returns false when there is no such file (the empty value); it throws with the reason for a
// file it refuses, which then fails the item with that reason (ETagRefusedException).
using TTagFileReader = bool (*)(const std::string& path, int64_t offset, int64_t count, std::string& text);

// Installs a reader for its own lifetime.
class TTagFileReaderScope {
public:
  explicit TTagFileReaderScope(TTagFileReader reader);
  ~TTagFileReaderScope();
  TTagFileReaderScope(const TTagFileReaderScope&) = delete;
  TTagFileReaderScope& operator=(const TTagFileReaderScope&) = delete;

private:
  TTagFileReader previous_;
};

// ---- Handlers (the item details panel calls some of them directly) ----

void TagExt(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagName(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagNumFiles(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagNumDirs(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
// "dir name" and "folder name".
void TagDirName(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagCSV(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagFileContent(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index,
                    TRenInfo& item);
void TagFileLine(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagSubstr(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagRSubstr(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagWord(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagRWord(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagMediaType(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagFileType(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagSubfolder(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
// "filesize" and "filesize b".
void TagFileSize(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagFileSizeKb(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index,
                   TRenInfo& item);
void TagFileSizeMb(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index,
                   TRenInfo& item);
void TagFileSizeGb(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index,
                   TRenInfo& item);
void TagFileSizeTb(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index,
                   TRenInfo& item);
void TagFileSizeText(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index,
                     TRenInfo& item);
void TagMD5(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);
void TagSHA1(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item);

// ---- Values behind the handlers ----

// Path part index of the item's old folder (1 the folder holding it, 2 its parent, -1 the
// first part; 0 and indexes out of range the last part) without its first ':'.
std::string FolderNameValue(const TRenInfo& item, int32_t index);
// Throws ETagRefusedException with the system's reason (TRenInfo::FileInfoFailure) when the
// item's size and dates could not be looked up.
void NeedFileInfo(const TRenInfo& item);
// The count of files (files) or folders in the item's folder (RecountFolder first); throws
// ETagRefusedException with the system's reason when the folder could not be listed.
int32_t NeedFolderCount(TRenInfo& item, bool files);
// Bytes of the item's file, or of the file named by the third parameter: count (second
// parameter) bytes from offset pos (first parameter). Empty when the file is not a regular file
// or holds fewer bytes. Throws EConvertError for a parameter that is not an integer and
// EArgumentException for a negative offset or count or a count above kMaxFileContentBytes, and
// ETagRefusedException when an installed reader refuses the file. Without a reader the last
// result is kept on the item with the parameters it was read for.
std::string ReadTagFileContent(TRenInfo& item, const TTagParams& params);
// Line number params[0] (from 1) of the item's file, or of the file named by the third
// parameter; empty without a first parameter, for numbers below 1, for files that are not
// regular files and past the last line. Throws EConvertError for a line that is not an integer,
// ETagRefusedException like ReadTagFileContent, and is cached on the item like it.
std::string ReadTagFileLine(TRenInfo& item, const TTagParams& params);
// size in the unit (0 bytes, 1 kb, 2 mb, 3 gb, 4 tb) rounded up, written by FormatTagInteger;
// a negative size (a folder) gives -1 in every unit.
std::string FormatTagFileSize(int64_t size, int32_t unit, const TTagParams& params);

}  // namespace zelv
