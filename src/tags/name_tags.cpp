#include "tags/name_tags.h"

#include <cerrno>
#include <cmath>

#include "core/file_utils.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/keep_aside.h"
#include "tags/prepared_tags.h"
#include "tags/text_functions.h"

namespace zelv {

// A whole file-content read must fit in a tag value.
static_assert(kMaxFileContentBytes <= static_cast<int64_t>(kMaxTagValueBytes));

namespace {

// The first parameter as an integer, fallback when it is absent or not a number.
int32_t IntParamOr(const TTagParams& params, int32_t fallback) {
  int32_t value = 0;
  return !params.empty() && TryStrToInt32(params[0], value) ? value : fallback;
}

// The key under which the file tags keep their last result on the item.
std::string ParamsKey(const TTagParams& params) {
  std::string key;
  for (size_t i = 0; i < params.size(); ++i) {
    if (i > 0) key += '\n';
    key += params[i];
  }
  return key;
}


void SizeInUnitTag(std::string& value, const TTagParams& params, const TRenInfo& item, int32_t unit) {
  NeedFileInfo(item);
  value = FormatTagFileSize(item.Size, unit, params);
}

}  // namespace

// ---- Name and path ----

void TagExt(TTagParser&, std::string& value, const TTagParams&, int32_t, TRenInfo& item) {
  value = ExtractExtNoDot(item.FileName);
}

void TagName(TTagParser&, std::string& value, const TTagParams&, int32_t, TRenInfo& item) { value = item.Name; }

void NeedFileInfo(const TRenInfo& item) {
  if (item.FileInfoError() != 0) throw ETagRefusedException(item.FileInfoFailure());
}

int32_t NeedFolderCount(TRenInfo& item, bool files) {
  item.RecountFolder();
  const int32_t count = files ? item.FileCount : item.FolderCount;
  if (std::string why = FolderCountFailure(count, item.CountedFolder()); !why.empty())
    throw ETagRefusedException(why);
  return count;
}

void TagNumFiles(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  value = FormatTagInteger(NeedFolderCount(item, true), params);
}

void TagNumDirs(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  value = FormatTagInteger(NeedFolderCount(item, false), params);
}

std::string FolderNameValue(const TRenInfo& item, int32_t index) {
  std::string part = item.GetPathPart(index);
  const size_t colon = part.find(':');
  if (colon != std::string::npos) part.erase(colon, 1);
  return part;
}

void TagDirName(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  value = FolderNameValue(item, IntParamOr(params, 1));
}

void TagSubfolder(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  const std::vector<std::string>* listed = item.GetSubfolderNames();
  if (!listed)
    throw ETagRefusedException("Cannot list the subfolders of folder \"" + item.CountedFolder() + "\". " +
                               platform::LastErrorMessage());
  const std::vector<std::string>& names = *listed;
  int64_t index = 1;
  if (!params.empty() && !params[0].empty()) {
    if (IsAllDigits(params[0])) {
      int32_t number = 0;
      index = TryStrToInt32(params[0], number) ? number : 0;  // too many digits: past every list
    } else {
      index = IndexOfContaining(names, params[0], false) + 1;
    }
  }
  value = index >= 1 && index <= static_cast<int64_t>(names.size()) ? names[static_cast<size_t>(index - 1)]
                                                                      : std::string();
}

void TagCSV(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  const int32_t column = IntParamOr(params, 1);
  value = item.GetCsvValue(column < 1 ? 1 : column);
}

// ---- File content ----

namespace {

TTagFileReader gTagFileReader = nullptr;

// The reader's text; "" when there is no such file. A refusal fails the item with its reason.
std::string ReadThrough(TTagFileReader reader, const std::string& path, int64_t offset, int64_t count) {
  std::string text;
  try {
    if (!reader(path, offset, count, text)) return {};
  } catch (const std::exception& e) {
    throw ETagRefusedException(e.what());
  }
  return text;
}

}  // namespace

TTagFileReaderScope::TTagFileReaderScope(TTagFileReader reader) : previous_(gTagFileReader) {
  gTagFileReader = reader;
}

TTagFileReaderScope::~TTagFileReaderScope() { gTagFileReader = previous_; }

namespace {

// A read the system failed for a reason that may pass gave part of the text, or none: the item
// fails with the reason instead of taking that for the file's text (nothing is kept for it).
void RefuseFailedRead(const std::string& path, int error) {
  if (error != 0) throw ETagRefusedException("Cannot read file \"" + path + "\". " + platform::SysErrorMessage(error));
}

}  // namespace

std::string ReadTagFileContent(TRenInfo& item, const TTagParams& params) {
  const int64_t pos = params.size() > 0 ? StrToInt32(params[0]) : 0;
  const int64_t count = params.size() > 1 ? StrToInt32(params[1]) : 0;
  if (pos < 0) throw EArgumentException("File content position must not be negative: " + params[0]);
  if (count < 0) throw EArgumentException("File content byte count must not be negative: " + params[1]);
  if (count > kMaxFileContentBytes)
    throw EArgumentException("File content byte count is above " + std::to_string(kMaxFileContentBytes) + ": " +
                             params[1]);

  const std::string& path = params.size() > 2 ? params[2] : item.FileName;
  // Not kept on the item: a value read without the reader must not come back through it, and
  // the reader keeps what it read itself.
  if (gTagFileReader) {
    if (count == 0) return {};
    std::string text = ReadThrough(gTagFileReader, path, pos, count);
    if (static_cast<int64_t>(text.size()) != count) return {};
    DropIncompleteUtf8Tail(text);
    return text;
  }

  std::string key = ParamsKey(params);
  if (item.FileContentKey == key) return item.FileContentCache;

  // The path may come from a shared template: only a regular file is opened at all, so a FIFO,
  // a terminal or a device is never touched (ReadTextFile checks the opened file again).
  std::string text;
  if (count > 0) {
    // A file that could not be looked at for a reason that may pass (a failing disk, no memory)
    // is not known to be too short: the item fails with the reason, and nothing is kept.
    platform::TFileStat info;
    if (!platform::StatPath(path, info)) {
      if (!platform::ReadFailureKeepsAside(info.Error) && info.Error != ENOTDIR) RefuseFailedRead(path, info.Error);
    } else if (!info.IsDir && info.Size >= pos + count && platform::IsRegularFile(path)) {
      int error = 0;
      text = ReadTextFile(path, pos, count, &error);
      RefuseFailedRead(path, error);
    }
  }
  item.FileContentCache = text;
  item.FileContentKey = std::move(key);
  return text;
}

void TagFileContent(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  value = ReadTagFileContent(item, params);
}

std::string ReadTagFileLine(TRenInfo& item, const TTagParams& params) {
  if (params.empty()) return {};
  const int64_t line = int64_t{StrToInt32(params[0])} - 1;
  if (line < 0) return {};

  const std::string& path = params.size() >= 3 ? params[2] : item.FileName;
  if (gTagFileReader) return TextLine(ReadThrough(gTagFileReader, path, 0, 0), static_cast<int32_t>(line));

  std::string key = ParamsKey(params);
  if (item.FileLineKey == key) return item.FileLineCache;

  // ReadTextLine opens regular files only.
  int error = 0;
  std::string text = ReadTextLine(path, static_cast<int32_t>(line), &error);
  RefuseFailedRead(path, error);
  item.FileLineCache = text;
  item.FileLineKey = std::move(key);
  return text;
}

void TagFileLine(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  value = ReadTagFileLine(item, params);
}

// ---- Parts and words of the name ----

void TagSubstr(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  value = SubstrValue(item.GetNewBaseName(), params);
}

void TagRSubstr(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  value = RSubstrValue(item.GetNewBaseName(), params);
}

void TagWord(TTagParser& parser, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  value = WordValue(item.Name, params, parser.WordSeparators());
}

void TagRWord(TTagParser& parser, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  value = RWordValue(item.Name, params, parser.WordSeparators());
}

// ---- Type ----

void TagMediaType(TTagParser&, std::string& value, const TTagParams&, int32_t, TRenInfo& item) {
  value = item.GetMediaType();
}

void TagFileType(TTagParser&, std::string& value, const TTagParams&, int32_t, TRenInfo& item) {
  value = item.GetFileTypeName();
}

// ---- Size and digests ----

std::string FormatTagFileSize(int64_t size, int32_t unit, const TTagParams& params) {
  if (size < 0) return FormatTagInteger(-1, params);
  // Bytes stay exact; a double would round sizes past 2^53.
  const int64_t whole = unit == 0 ? size : static_cast<int64_t>(std::ceil(SizeInUnit(size, unit)));
  return FormatTagInteger(whole, params);
}

void TagFileSize(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  SizeInUnitTag(value, params, item, 0);
}

void TagFileSizeKb(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  SizeInUnitTag(value, params, item, 1);
}

void TagFileSizeMb(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  SizeInUnitTag(value, params, item, 2);
}

void TagFileSizeGb(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  SizeInUnitTag(value, params, item, 3);
}

void TagFileSizeTb(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  SizeInUnitTag(value, params, item, 4);
}

void TagFileSizeText(TTagParser&, std::string& value, const TTagParams&, int32_t, TRenInfo& item) {
  NeedFileInfo(item);
  value = FormatFileSize(item.Size);
}

namespace {

// A file with content whose digest could not be made (unreadable, gone) fails its item: a name
// without the digest would be a wrong one.
void RefuseMissingDigest(const std::string& value, const TRenInfo& item) {
  // Whether the file has content to digest is not known either.
  if (value.empty() && item.IsFile) NeedFileInfo(item);
  if (!value.empty() || item.Size <= 0) return;
  throw ETagRefusedException("Cannot read file " + item.FileName + ": " + platform::LastErrorMessage());
}

}  // namespace

void TagMD5(TTagParser&, std::string& value, const TTagParams&, int32_t, TRenInfo& item) {
  platform::SetLastErrorCode(0);
  value = item.GetMD5();
  RefuseMissingDigest(value, item);
}

void TagSHA1(TTagParser&, std::string& value, const TTagParams&, int32_t, TRenInfo& item) {
  platform::SetLastErrorCode(0);
  value = item.GetSHA1();
  RefuseMissingDigest(value, item);
}

// ---- Registrations ----

std::vector<TTagRegistration> NameTagRegistrations() {
  const std::vector<std::string> none;
  const std::vector<std::string> pad{"pad"};
  const std::vector<std::string> index{"index"};
  const std::vector<std::string> substr{"pos", "count", "start"};
  const std::vector<std::string> word{"index", "count", "wordseparator"};
  // name, handler, blank-free alias, numeric, parameter names, literal count
  return {
      {"ext", TagExt, false, false, none, 0},
      {"name", TagName, false, false, none, 0},
      {"num files", TagNumFiles, true, true, pad, 0},
      {"num dirs", TagNumDirs, true, true, pad, 0},
      {"dir name", TagDirName, true, false, index, 0},
      {"folder name", TagDirName, true, false, index, 0},
      {"csv", TagCSV, false, false, {"column"}, 1},
      {"file content", TagFileContent, true, false, {"pos", "count", "filename"}, 3},
      {"file line", TagFileLine, true, false, {"line"}, 0},
      {"substr", TagSubstr, false, false, substr, 3},
      {"rsubstr", TagRSubstr, false, false, substr, 3},
      {"word", TagWord, false, false, word, 0},
      {"rword", TagRWord, false, false, word, 0},
      {"mediatype", TagMediaType, false, false, none, 0},
      {"filetype", TagFileType, false, false, none, 0},
      {"subfolder", TagSubfolder, false, false, index, 0},
      {"filesize", TagFileSize, false, true, none, 0},
      {"filesize b", TagFileSize, false, true, pad, 0},
      {"filesize kb", TagFileSizeKb, false, true, pad, 0},
      {"filesize mb", TagFileSizeMb, false, true, pad, 0},
      {"filesize gb", TagFileSizeGb, false, true, pad, 0},
      {"filesize tb", TagFileSizeTb, false, true, pad, 0},
      {"filesize text", TagFileSizeText, false, true, none, 0},
      {"md5", TagMD5, false, false, none, 0},
      {"sha1", TagSHA1, false, false, none, 0},
  };
}

}  // namespace zelv
