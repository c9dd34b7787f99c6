#include "core/config.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <mutex>


#include "core/config_keys.h"
#include "core/config_writes.h"
#include "core/ini_file.h"
#include "core/utf8.h"
#include "core/version.h"
#include "platform/exception.h"
#include "platform/file_association.h"
#include "platform/file_system.h"
#include "platform/keep_aside.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/served_calls.h"


namespace zelv {

TConfig Config;

namespace {

constexpr const char* kContextMenuKey = "*\\shellex\\ContextMenuHandlers\\ZelvGUID_ContextMenuEntry64";

const char* const kDateFieldNames[] = {"datetaken", "datedigitized", "datetimeoriginal", "gpsdatetime",
                                       "modifydate", "datecreated", "createdate"};
const char* const kMethodDescriptionNames[] = {"auto", "always", "never"};

// The structured members in file order.
const char* const kStructuredKeys[] = {"columns.files", "columns.folders", "windowsizes", "methods.defaults",
                                       "methods.recent", "patterns", "fav_tags", "fav_folders",
                                       "commandpalette.recent"};


// Where Save's writes go; the wait may be asked for from any thread.
std::mutex gWritesLock;
TConfigWrites gWrites;

std::function<void()> CurrentWait() {
  const std::lock_guard<std::mutex> lock(gWritesLock);
  return gWrites.Wait;
}

// What the settings file at path holds; an empty object when there is none or it holds nothing
// but blanks. Throws EJSONError when it does not parse or is not an object.
TJSONObject ReadConfigText(const std::string& path) {
  if (!platform::PathExists(path)) return TJSONObject::object();
  const std::string text = platform::ReadWholeFile(path, kMaxJSONFileBytes);
  // A file of nothing but blanks holds no settings yet: it is not broken.
  std::string_view rest = text;
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  if (rest.find_first_not_of(" \t\r\n") == std::string_view::npos) return TJSONObject::object();
  return ParseJSONObject(text);
}

// Puts the settings' fields into what the file holds (json), in their order; a member named in
// keep stays as the file has it, where it has it.
void PutFields(TJSONObject& json, const TJSONObject& fields, const std::vector<std::string>& keep) {
  for (const auto& field : fields.items()) {
    const std::string& key = field.key();
    if (json.contains(key) && std::find(keep.begin(), keep.end(), key) != keep.end()) continue;
    json[key] = field.value();
  }
}

}  // namespace

TConfigWrites SetConfigWrites(TConfigWrites writes) {
  const std::lock_guard<std::mutex> lock(gWritesLock);
  return std::exchange(gWrites, std::move(writes));
}

void ClearConfigWrites(const void* owner) {
  TConfigWrites cleared;
  {
    const std::lock_guard<std::mutex> lock(gWritesLock);
    if (gWrites.Owner != owner) return;
    cleared = std::exchange(gWrites, {});
  }
}

void WaitForConfigWrites() {
  if (const std::function<void()> wait = CurrentWait()) platform::MakeServedCall(wait);
}

namespace {

std::string JoinWordList(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) text += ';';
    text += words[i];
  }
  return text;
}

// A JSON member of the wanted type, or nullptr when it is missing or of another type.
const TJSONObject* Member(const TJSONObject& json, const char* key, TJSONObject::value_t type) {
  auto it = json.find(key);
  if (it == json.end()) return nullptr;
  if (type == TJSONObject::value_t::number_integer) return it->is_number_integer() ? &*it : nullptr;
  return it->type() == type ? &*it : nullptr;
}

// Integers outside 32 bits cannot be one of our values and count as a member of another type.
bool ReadInt32(const TJSONObject& json, const char* key, int32_t& value) {
  const TJSONObject* m = Member(json, key, TJSONObject::value_t::number_integer);
  if (!m) return false;
  if (m->is_number_unsigned()) {
    const auto v = m->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
    value = static_cast<int32_t>(v);
    return true;
  }
  const auto v = m->get<int64_t>();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  value = static_cast<int32_t>(v);
  return true;
}

TConfig::TProgramStarter& ProgramStarter() {
  static TConfig::TProgramStarter starter;
  return starter;
}

// Starts the program's own executable with one word and does not wait for it. A thread reaps the
// child when it ends, so no zombie stays behind.
void StartOwnExecutable(const std::string& word) {
  const std::string executable = platform::ExecutablePath();
  if (ProgramStarter()) {
    ProgramStarter()(executable, word);
    return;
  }
  // Like the shell call this stands for, the outcome is not examined: the started program
  // reports its own failures. It runs in the root folder: a word counts only when no file or
  // folder of that name is where the program runs, and no user file can sit there.
  platform::StartDetached(executable, {word}, "/");
}

}  // namespace

std::vector<std::string> SplitWordList(const std::string& text, const char* defaultText) {
  std::vector<std::string> words;
  const std::string lower = Utf8LowerCase(text);
  size_t start = 0;
  while (start <= lower.size()) {
    size_t end = lower.find(';', start);
    if (end == std::string::npos) end = lower.size();
    // Only ";" splits: blanks belong to the words. Empty pieces name nothing and are dropped.
    if (end > start) words.push_back(lower.substr(start, end - start));
    start = end + 1;
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  if (words.empty() && defaultText) return SplitWordList(defaultText, nullptr);
  return words;
}

std::string TriStateToStr(uint8_t value) {
  if (value == tsFalse) return "false";
  if (value == tsTrue) return "true";
  return "unknown";
}

uint8_t StrToTriState(const std::string& text) {
  const std::string lower = LowerCaseAscii(text);
  if (lower == "false") return tsFalse;
  if (lower == "true") return tsTrue;
  return tsUnknown;
}

std::string TConfig::DateFieldToStr(uint8_t value) {
  return value < std::size(kDateFieldNames) ? kDateFieldNames[value] : kDateFieldNames[0];
}

uint8_t TConfig::StrToDateField(const std::string& text) {
  for (uint8_t i = 0; i < std::size(kDateFieldNames); ++i)
    if (text == kDateFieldNames[i]) return i;
  if (text == "timedigitized") return 1;
  if (text == "dateoriginal" || text == "exiftool_datetimeoriginal") return 2;
  if (text == "exiftool_gpsdatetime") return 3;
  return 0;
}

std::string TConfig::MethodDescriptionToStr(uint8_t value) {
  return value < std::size(kMethodDescriptionNames) ? kMethodDescriptionNames[value] : kMethodDescriptionNames[0];
}

uint8_t TConfig::StrToMethodDescription(const std::string& text) {
  for (uint8_t i = 0; i < std::size(kMethodDescriptionNames); ++i)
    if (text == kMethodDescriptionNames[i]) return i;
  return 0;
}

std::string TConfig::MethodDefaultConfigToStr(uint8_t value) { return value == 1 ? "blank" : "lastused"; }

uint8_t TConfig::StrToMethodDefaultConfig(const std::string& text) { return text == "blank" ? 1 : 0; }

TConfig::TConfig() { SetDefaults(); }

void TConfig::SetDefaults() {
  for (const TConfigKey& key : ConfigKeys()) {
    if (std::holds_alternative<std::monostate>(key.Default)) continue;
    switch (key.Kind) {
      case TConfigKind::Text: this->*std::get<std::string TConfig::*>(key.Field) = std::get<const char*>(key.Default); break;
      case TConfigKind::Integer: this->*std::get<int32_t TConfig::*>(key.Field) = std::get<int32_t>(key.Default); break;
      case TConfigKind::Boolean: this->*std::get<bool TConfig::*>(key.Field) = std::get<bool>(key.Default); break;
      case TConfigKind::TriState:
        this->*std::get<uint8_t TConfig::*>(key.Field) = StrToTriState(std::get<const char*>(key.Default));
        break;
      case TConfigKind::DateField:
        this->*std::get<uint8_t TConfig::*>(key.Field) = StrToDateField(std::get<const char*>(key.Default));
        break;
      case TConfigKind::MethodDescription:
        this->*std::get<uint8_t TConfig::*>(key.Field) = StrToMethodDescription(std::get<const char*>(key.Default));
        break;
      case TConfigKind::MethodDefaultConfig:
        this->*std::get<uint8_t TConfig::*>(key.Field) = StrToMethodDefaultConfig(std::get<const char*>(key.Default));
        break;
      case TConfigKind::WordSeparators: SetWordSeparators(std::get<const char*>(key.Default)); break;
      case TConfigKind::MenuSizing: SetMenuSizing(std::get<const char*>(key.Default)); break;
      case TConfigKind::TitleCaseList:
      case TConfigKind::ExtensionList:
        this->*std::get<std::vector<std::string> TConfig::*>(key.Field) =
            SplitWordList(std::get<const char*>(key.Default), nullptr);
        break;
    }
  }
  FileColumns.Reset();
  FolderColumns.Reset();
  WindowSizes.ClearItems();
  MethodDefaults.ClearItems();
  RecentMethods.clear();
  FavTags.clear();
  FavFolders.clear();
  RecentCommands.clear();
  // A reset is a deliberate choice: it is written over whatever the file held.
  unreadMembers_.clear();
}

void TConfig::SetMenuSizing(const std::string& sizing) {
  if (MenuSizing == "compact" || MenuSizing == "normal") MenuSizing2 = MenuSizing;
  MenuSizing = sizing;
}

void TConfig::SetWordSeparators(const std::string& separators) {
  WordSeparator = separators;
  WordSeparatorSet.reset();
  for (unsigned char c : separators) WordSeparatorSet.set(c);
}

void TConfig::SetTitleCaseExceptions(const std::string& text) {
  TitleCaseExceptions = SplitWordList(text, kDefaultTitleCaseExceptions);
}

void TConfig::SetReadFileExtensions(const std::string& text) {
  ReadFileExtensions = SplitWordList(text, kDefaultReadFileExtensions);
}

std::string TConfig::TitleCaseExceptionsText() const { return JoinWordList(TitleCaseExceptions); }

std::string TConfig::ReadFileExtensionsText() const { return Utf8LowerCase(JoinWordList(ReadFileExtensions)); }

// ---- Loading ----

void TConfig::Load() {
  try {
    DoLoad();
  } catch (...) {
    // The program starts with what could be read; the defaults cover the rest.
  }
}

void TConfig::DoLoad() {
  GlobalSettings.EnsureLoaded();
  platform::ForceDirectories(GetAppPath(apDataFolder));
  platform::ForceDirectories(GetAppPath(apUndoFolder));
  TJSONObject json;
  try {
    json = ReadConfigFile();
  } catch (const EJSONError& e) {
    // Left in place, a broken file would make every later save fail; moved aside, the user keeps
    // it for repair and the next save starts a clean one.
    MoveBadConfigAside(e.Message());
    throw;
  } catch (const EInOutError& e) {
    // What can never be read as a settings file would make every save fail where it stands; a
    // passing trouble (no memory, too many open files, a failing disk) leaves it where it is, and
    // nothing is written over it until it has been read: the fields hold defaults, not the user's
    // settings.
    if (!platform::ReadFailureKeepsAside(e.Code)) {
      HoldSaving(e.Message());
      throw;
    }
    MoveBadConfigAside(e.Message());
    throw;
  } catch (const std::bad_alloc&) {
    HoldSaving(platform::SysErrorMessage(ENOMEM));
    throw;
  }
  if (!unreadReason_.empty() && resetNotice_ == HoldNotice(unreadReason_)) resetNotice_.clear();  // no longer so
  unreadReason_.clear();
  inTheWay_.clear();
  loadWarnings_.clear();
  unreadMembers_.clear();
  ReadScalars(json);
  ReadStructured(json);
}

void TConfig::MoveBadConfigAside(const std::string& reason) {
  const std::string path = GetAppPath(apConfigFile);
  // A folder or a FIFO is renamed like a file: nothing of what stands there is ever deleted.
  const std::string kept = platform::KeepAside(path);
  if (!kept.empty()) {
    inTheWay_.clear();
    resetNotice_ = "The settings could not be read and have been reset to their defaults.\n\nThe unreadable "
                   "settings file was kept as " + kept + "\n\n" + reason;
  } else {
    const std::string why = platform::LastErrorMessage();
    // Said once: reading it again (the settings window does) finds the same thing in the way.
    if (!inTheWay_.empty()) return;
    inTheWay_ = reason;
    resetNotice_ = "The settings could not be read and the defaults are in use; they cannot be saved while " + path +
                   " stays in the way (it could not be moved aside: " + why + "). Move it elsewhere to keep settings "
                   "again.\n\n" + reason;
  }
}

std::string TConfig::HoldNotice(const std::string& reason) {
  std::string shown = reason;
  while (!shown.empty() && (shown.back() == '.' || shown.back() == ' ' || shown.back() == '\n')) shown.pop_back();
  return "The settings could not be read: " + shown + ". Changes are not saved until they can be read.";
}

void TConfig::HoldSaving(const std::string& reason) {
  // Said once: a second failed read while the first is still unread adds nothing new.
  if (unreadReason_.empty()) {
    resetNotice_ = HoldNotice(reason);
    unreadReason_ = reason;
  }
}

void TConfig::SaveOverUnread() {
  // Written once the file has been read again, after the writes handed over: never overtaken by
  // one of them. With a writer, read and written on its thread in its order.
  unreadReason_.clear();
  std::function<void(std::function<void()>)> hand;
  {
    const std::lock_guard<std::mutex> lock(gWritesLock);
    hand = gWrites.Hand;
  }
  if (hand) {
    auto keep = std::make_shared<std::vector<std::string>>();
    auto fields = std::make_shared<TJSONObject>(FieldsToWrite(*keep));
    hand([fields, keep, path = GetAppPath(apConfigFile)] {
      TJSONObject json;
      try {
        json = ReadConfigText(path);
      } catch (const EInOutError& e) {
        if (platform::ReadFailureKeepsAside(e.Code)) throw;
        json = TJSONObject::object();
      }
      PutFields(json, *fields, *keep);
      const std::string text = FormatJSON(json, TJSONFormatOptions{}, 2);
      if (!text.empty()) platform::WriteFileAtomic(path, text);
    });
    return;
  }
  TJSONObject json;
  try {
    json = ReadConfigFile();
  } catch (const EInOutError& e) {
    // Still unreadable for the same kind of reason: the user chose the settings in force over it,
    // so its members that this program does not know cannot be kept. What can never be read is
    // not replaced here: the next load keeps it aside first.
    if (platform::ReadFailureKeepsAside(e.Code)) throw;
    json = TJSONObject::object();
  }
  WriteOver(std::move(json));
}

std::string TConfig::TakeResetNotice() {
  std::string notice;
  notice.swap(resetNotice_);
  return notice;
}

void TConfig::ReadScalars(const TJSONObject& json) {
  using V = TJSONObject::value_t;
  for (const TConfigKey& key : ConfigKeys()) {
    switch (key.Kind) {
      case TConfigKind::Integer: {
        int32_t& field = this->*std::get<int32_t TConfig::*>(key.Field);
        ReadInt32(json, key.Key, field);
        break;
      }
      case TConfigKind::Boolean: {
        bool& field = this->*std::get<bool TConfig::*>(key.Field);
        if (const TJSONObject* m = Member(json, key.Key, V::boolean))
          field = m->get<bool>();
        else if (key.Rule == TConfigRule::CheckForUpdates)
          field = GetCheckForUpdates();
        break;
      }
      default: {
        // Every other kind is a text in the file. The default of the read is the fixed text of
        // the table, else the field's current value in its text form.
        std::string text;
        if (const TJSONObject* m = Member(json, key.Key, V::string)) {
          text = m->get<std::string>();
        } else if (key.Missing) {
          text = key.Missing;
        } else {
          switch (key.Kind) {
            case TConfigKind::TriState: text = TriStateToStr(this->*std::get<uint8_t TConfig::*>(key.Field)); break;
            case TConfigKind::DateField: text = DateFieldToStr(this->*std::get<uint8_t TConfig::*>(key.Field)); break;
            case TConfigKind::MethodDescription:
              text = MethodDescriptionToStr(this->*std::get<uint8_t TConfig::*>(key.Field));
              break;
            case TConfigKind::MethodDefaultConfig:
              text = MethodDefaultConfigToStr(this->*std::get<uint8_t TConfig::*>(key.Field));
              break;
            case TConfigKind::TitleCaseList:
            case TConfigKind::ExtensionList:
              text = JoinWordList(this->*std::get<std::vector<std::string> TConfig::*>(key.Field));
              break;
            default: text = this->*std::get<std::string TConfig::*>(key.Field); break;
          }
        }
        switch (key.Kind) {
          case TConfigKind::TriState: this->*std::get<uint8_t TConfig::*>(key.Field) = StrToTriState(text); break;
          case TConfigKind::DateField:
            this->*std::get<uint8_t TConfig::*>(key.Field) = StrToDateField(LowerCaseAscii(text));
            break;
          case TConfigKind::MethodDescription:
            this->*std::get<uint8_t TConfig::*>(key.Field) = StrToMethodDescription(LowerCaseAscii(text));
            break;
          case TConfigKind::MethodDefaultConfig:
            this->*std::get<uint8_t TConfig::*>(key.Field) = StrToMethodDefaultConfig(LowerCaseAscii(text));
            break;
          case TConfigKind::WordSeparators: SetWordSeparators(text.empty() ? kDefaultWordSeparators : text); break;
          case TConfigKind::MenuSizing:
            SetMenuSizing(LowerCaseAscii(text));
            if (MenuSizing != "normal" && MenuSizing != "supercompact") SetMenuSizing("compact");
            break;
          case TConfigKind::TitleCaseList: SetTitleCaseExceptions(text); break;
          case TConfigKind::ExtensionList: SetReadFileExtensions(text); break;
          default: this->*std::get<std::string TConfig::*>(key.Field) = text; break;
        }
        break;
      }
    }

    switch (key.Rule) {
      case TConfigRule::ReplaceChar: {
        const std::string forbidden = kForbiddenFileNameChars;
        if (!ReplaceChar.empty() && forbidden.find(ReplaceChar) != std::string::npos) ReplaceChar = "_";
        break;
      }
      case TConfigRule::ListLimit:
        if (ListLimit < 5000) ListLimit = 30000;
        break;
      case TConfigRule::PopulationMin: GpsPopulationMin = std::clamp(GpsPopulationMin, 1000, 1000000); break;
      case TConfigRule::ListCacheMB: MetadataListCacheMB = std::clamp(MetadataListCacheMB, 16, 1048576); break;
      case TConfigRule::MenuPosition:
        MenuPosition = LowerCaseAscii(MenuPosition);
        if (MenuPosition != "top") MenuPosition = "list";
        break;
      case TConfigRule::MenuSizing2:
        MenuSizing2 = LowerCaseAscii(MenuSizing2);
        if (MenuSizing2 != "normal") MenuSizing2 = "compact";
        break;
      case TConfigRule::CheckForUpdates:
      case TConfigRule::None: break;
    }
  }
}

void TConfig::ReadStructured(const TJSONObject& json) {
  using V = TJSONObject::value_t;
  // Each member is read on its own: a bad element costs that element, never the rest of the
  // file. A member that was not read whole is remembered with what the program then held.
  auto read = [&](const char* key, V type, const std::function<void(const TJSONObject*, std::vector<std::string>*)>& load) {
    std::vector<std::string> skipped;
    auto it = json.find(key);
    const bool present = it != json.end();
    const TJSONObject* member = present && it->type() == type ? &*it : nullptr;
    if (present && !member)
      skipped.push_back(std::string(key) + " must be a JSON " + (type == V::array ? "array" : "object") +
                        ", but is " + it->type_name());
    try {
      load(member, &skipped);
    } catch (const Exception& e) {
      skipped.push_back(e.Message());
    }
    if (!skipped.empty()) {
      for (std::string& message : skipped) loadWarnings_.push_back(std::string(key) + ": " + message);
      unreadMembers_[key] = StructuredToJSON(key);
    }
  };
  read("columns.files", V::array, [&](const TJSONObject* m, auto* s) { FileColumns.LoadFromJSON(m, s); });
  read("columns.folders", V::array, [&](const TJSONObject* m, auto* s) { FolderColumns.LoadFromJSON(m, s); });
  read("windowsizes", V::object, [&](const TJSONObject* m, auto* s) { WindowSizes.LoadFromJSON(m, s); });
  read("methods.defaults", V::object, [&](const TJSONObject* m, auto* s) { MethodDefaults.LoadFromJSON(m, s); });
  read("methods.recent", V::array, [&](const TJSONObject* m, auto* s) { LoadStringList(m, RecentMethods, s); });
  read("patterns", V::array, [&](const TJSONObject* m, auto* s) { LoadStringList(m, Patterns, s); });
  read("fav_tags", V::array, [&](const TJSONObject* m, auto* s) { LoadStringList(m, FavTags, s); });
  read("fav_folders", V::array, [&](const TJSONObject* m, auto* s) { LoadFavFolders(m, FavFolders, s); });
  read("commandpalette.recent", V::array, [&](const TJSONObject* m, auto* s) { LoadStringList(m, RecentCommands, s); });

  const TJSONObject* shortcuts = Member(json, "keyboard.shortcuts", V::object);
  SetKeyboardShortcuts(shortcuts);
}

TJSONObject TConfig::ReadConfigFile() const {
  // The file is read as the writes handed over left it.
  WaitForConfigWrites();
  return ReadConfigText(GetAppPath(apConfigFile));
}

// ---- Saving ----

void TConfig::WriteConfigFile(const std::string& text) const {
  if (text.empty()) return;
  platform::WriteFileAtomic(GetAppPath(apConfigFile), text);
}

void TConfig::Save() {
  if (!unreadReason_.empty()) return;
  if (!inTheWay_.empty()) {
    // The user was told at the start; once the thing has gone, the settings are written again.
    if (platform::PathExists(GetAppPath(apConfigFile))) return;
    inTheWay_.clear();
  }
  std::function<void(std::function<void()>)> hand;
  {
    const std::lock_guard<std::mutex> lock(gWritesLock);
    hand = gWrites.Hand;
  }
  if (!hand) {
    WriteOver(ReadConfigFile());
    return;
  }
  // The settings as they are now; the file itself is read and written where the write is made.
  auto keep = std::make_shared<std::vector<std::string>>();
  auto fields = std::make_shared<TJSONObject>(FieldsToWrite(*keep));
  hand([fields, keep, path = GetAppPath(apConfigFile)] {
    TJSONObject json = ReadConfigText(path);
    PutFields(json, *fields, *keep);
    const std::string text = FormatJSON(json, TJSONFormatOptions{}, 2);
    if (!text.empty()) platform::WriteFileAtomic(path, text);
  });
}

void TConfig::WriteOver(TJSONObject json) {
  const auto unreadBefore = unreadMembers_;
  std::vector<std::string> keep;
  PutFields(json, FieldsToWrite(keep), keep);
  try {
    WriteConfigFile(FormatJSON(json, TJSONFormatOptions{}, 2));
  } catch (...) {
    // Nothing was written: members kept from the file must still be kept next time.
    unreadMembers_ = unreadBefore;
    throw;
  }
}

void TConfig::WriteScalars(TJSONObject& json) const {
  for (const TConfigKey& key : ConfigKeys()) {
    TJSONObject& member = json[key.Key];
    switch (key.Kind) {
      case TConfigKind::Integer: member = this->*std::get<int32_t TConfig::*>(key.Field); break;
      case TConfigKind::Boolean: member = this->*std::get<bool TConfig::*>(key.Field); break;
      case TConfigKind::TriState: member = TriStateToStr(this->*std::get<uint8_t TConfig::*>(key.Field)); break;
      case TConfigKind::DateField: member = DateFieldToStr(this->*std::get<uint8_t TConfig::*>(key.Field)); break;
      case TConfigKind::MethodDescription:
        member = MethodDescriptionToStr(this->*std::get<uint8_t TConfig::*>(key.Field));
        break;
      case TConfigKind::MethodDefaultConfig:
        member = MethodDefaultConfigToStr(this->*std::get<uint8_t TConfig::*>(key.Field));
        break;
      case TConfigKind::TitleCaseList: member = TitleCaseExceptionsText(); break;
      case TConfigKind::ExtensionList: member = ReadFileExtensionsText(); break;
      default: member = this->*std::get<std::string TConfig::*>(key.Field); break;
    }
  }
}

TJSONObject TConfig::StructuredToJSON(const std::string& key) const {
  if (key == "columns.files") return FileColumns.ToJSON();
  if (key == "columns.folders") return FolderColumns.ToJSON();
  if (key == "windowsizes") return WindowSizes.SaveToJSON();
  if (key == "methods.defaults") return MethodDefaults.SaveToJSON();
  if (key == "methods.recent") return StringListToJSON(RecentMethods);
  if (key == "patterns") return StringListToJSON(Patterns);
  if (key == "fav_tags") return StringListToJSON(FavTags);
  if (key == "fav_folders") return FavFoldersToJSON(FavFolders);
  if (key == "commandpalette.recent") return StringListToJSON(RecentCommands);
  throw EArgumentException("Unknown configuration member " + key);
}

TJSONObject TConfig::FieldsToWrite(std::vector<std::string>& keep) {
  TJSONObject fields = TJSONObject::object();
  fields["program"] = kProgramNameAndVersion;
  fields["version"] = kProgramVersion;
  WriteScalars(fields);
  for (const char* key : kStructuredKeys) {
    TJSONObject value = StructuredToJSON(key);
    if (auto unread = unreadMembers_.find(key); unread != unreadMembers_.end()) {
      if (unread->second == value)
        keep.push_back(key);
      else
        unreadMembers_.erase(unread);
    }
    fields[key] = std::move(value);
  }
  if (KeyboardShortcuts) fields["keyboard.shortcuts"] = *KeyboardShortcuts;
  return fields;
}

// ---- Global settings ----

bool TConfig::GetCheckForUpdates() const {
  if (GlobalSettings.CheckForUpdates == tsFalse) return false;
  if (GlobalSettings.CheckForUpdates == tsTrue) return true;
  return CheckForUpdates;
}

uint8_t TConfig::GetProgramAnalytics() const {
  if (GlobalSettings.ProgramAnalytics == tsFalse || GlobalSettings.ProgramAnalytics == tsTrue)
    return GlobalSettings.ProgramAnalytics;
  return ProgramAnalytics;
}

int32_t TConfig::GetSettingsLocation() {
  GlobalSettings.EnsureLoaded();
  return GlobalSettings.Location;
}

void TConfig::SetSettingsLocation(int32_t location) {
  TIniFile ini(GetAppPath(apGlobalSettingsFile));
  ini.WriteInteger("globalsettings", "location", location);
  ini.UpdateFile();
  GlobalSettings.EnsureLoaded();
}

bool TConfig::CanChooseSettingsLocation() const {
  return platform::FileExists(GetAppPath(apGlobalSettingsFile)) && !IsUnderProgramFiles();
}

bool TConfig::IsUnderProgramFiles() const {
  // These variables name the program-files folders on Windows; elsewhere they are normally unset
  // and the answer is false.
  const std::string program = Utf8LowerCase(GetAppPath(apProgramFolder));
  // Where packages install: the settings stay per user there.
  if (program.starts_with("/usr/") || program.starts_with("/opt/")) return true;
  for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
    const std::string value = Utf8LowerCase(platform::GetEnv(name));
    if (!value.empty() && program.starts_with(value)) return true;
  }
  return false;
}

// ---- Structured values ----

TWindowSize& TConfig::GetWindowSize(const std::string& formName) { return WindowSizes.GetOrAdd(formName); }

const TJSONObject* TConfig::GetMethodDefaults(const std::string& methodId) const {
  return MethodDefaults.Find(methodId);
}

void TConfig::SetMethodDefaults(const std::string& methodId, TJSONObject settings) {
  MethodDefaults.Set(methodId, std::move(settings));
}

void TConfig::SetKeyboardShortcuts(const TJSONObject* shortcuts) {
  if (shortcuts)
    KeyboardShortcuts = *shortcuts;
  else
    KeyboardShortcuts.reset();
}

// ---- Shell registration ----

bool TConfig::IsContextMenuRegistered() const {
  return platform::TRegistry(platform::TRegistryRoot::ClassesRoot).KeyExists(kContextMenuKey);
}

bool TConfig::IsFileAssociated() const { return TFileAssociation().IsAssociated(); }

void TConfig::SetContextMenuRegistered(bool registerMenu, void* /*ownerWindow*/) {
  StartOwnExecutable(registerMenu ? "registercontextmenu" : "unregistercontextmenu");
}

void TConfig::SetFileAssociated(bool associate, void* /*ownerWindow*/) {
  StartOwnExecutable(associate ? "addfileassociation" : "removefileassociation");
}

void TConfig::StartOwnProgram(const std::string& word) { StartOwnExecutable(word); }

void TConfig::SetProgramStarterForTesting(TProgramStarter starter) { ProgramStarter() = std::move(starter); }

}  // namespace zelv
