// The project's own file: the method-list keys, then the project's keys, over whatever else the
// loaded file held.
#include <filesystem>

#include "batch/batch_project.h"
#include "batch/method_list_file.h"
#include "batch/method_list_read.h"
#include "core/lang.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "methods/method_condition.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace zelv {
namespace {

// The keys TBatchMethodPersist::SaveToJSON may write; they move to the end of a saved file.
const char* const kMethodListKeys[] = {
    "type", "program", "version", "batchmode", "outputfolder", "pairrename", "namecollision.rule",
    "namecollision.separator", "namecollision.pattern", "namecollision.startvalue", "methods",
};

// The project's lists; an existing value of another type survives while its list is empty.
const char* const kListKeys[] = {"filenamevalidation", "customtags", "namedcounters"};

// Elements that are objects; anything else in a list is skipped.
template <class F>
void ForEachObject(const TJSONObject& all, const char* key, F read) {
  const auto found = all.find(key);
  if (found == all.end() || !found->is_array()) return;
  for (const TJSONObject& element : *found)
    if (element.is_object()) read(element);
}

uint8_t ReadValidationMatch(const TJSONObject& element) {
  const std::string text = LowerCaseAscii(JSONString(element, "match", JSONString(element, "rule", "contains")));
  // The older rules knew only "must match" and "must not match" a regular expression.
  if (text == "mustmatch" || text == "mustnotmatch") return cmRegex;
  return StrToConditionMatch(text);
}

void ReadOverrides(const TJSONObject& all, TProjectSettingsOverrides& o) {
  o.ReplaceCharOverride = JSONBool(all, "settings.rename.replacechar.override", false);
  o.ReplaceChar = JSONString(all, "settings.rename.replacechar", o.ReplaceChar);
  o.ReplaceCharDisabled = JSONBool(all, "settings.rename.replacechar.disabled", o.ReplaceCharDisabled);
  o.WordSeparatorsOverride = JSONBool(all, "settings.rename.wordseparator.override", false);
  o.WordSeparators = JSONString(all, "settings.rename.wordseparator", o.WordSeparators);
  o.TitleCaseExceptionsOverride = JSONBool(all, "settings.rename.titlecaseexceptions.override", false);
  o.TitleCaseExceptions = JSONString(all, "settings.rename.titlecaseexceptions", o.TitleCaseExceptions);
  o.IncNrZeroPaddingOverride = JSONBool(all, "settings.rename.incnr.zeropadding.override", false);
  o.IncNrZeroPadding = JSONBool(all, "settings.rename.incnr.zeropadding", o.IncNrZeroPadding);
  o.IncNrSkipUncheckedOverride = JSONBool(all, "settings.rename.incnr.skipunchecked.override", false);
  o.IncNrSkipUnchecked = JSONBool(all, "settings.rename.incnr.skipunchecked", o.IncNrSkipUnchecked);
}

// The override flag always; its values only while it is on, so a file does not pin values the
// user never chose for this project.
template <class T>
void WriteOverride(TJSONObject& json, const char* flagKey, bool flag, const char* valueKey, const T& value) {
  json[flagKey] = flag;
  if (flag)
    json[valueKey] = value;
  else
    json.erase(valueKey);
}

}  // namespace

TJSONObject TBatchProject::ToJSON() const {
  TJSONObject json = ExtraJSON.is_object() ? ExtraJSON : TJSONObject::object();
  json.erase("project");
  json.erase("session.projectfile");
  json.erase("session.dirty");

  TMethodListSettings settings;
  settings.BatchMode = BatchMode;
  settings.OutputFolder = OutputFolderMethod->OutputFolder;
  settings.PairRename = PairRename;
  settings.KeptMethods = KeptMethods;
  for (const char* key : kMethodListKeys) json.erase(key);
  TJSONObject methodList = TBatchMethodPersist::SaveToJSON(Methods, NameCollisionRule(), settings);
  // The list of methods goes into its place last: a key added to the object may copy every value
  // the object holds, and a copy of a list of many methods takes long.
  TJSONObject methods = std::move(methodList["methods"]);
  for (auto& [key, value] : methodList.items()) json[key] = std::move(value);
  json["type"] = "project";
  json["outputfolder"] = OutputFolderMethod->OutputFolder;

  json["foldermode"] = !FileMode;
  json["title"] = Title;
  json["notes"] = Notes;
  json["autosave"] = AutoSave;

  const TProjectSettingsOverrides& o = Overrides;
  WriteOverride(json, "settings.rename.replacechar.override", o.ReplaceCharOverride, "settings.rename.replacechar",
                o.ReplaceChar);
  if (o.ReplaceCharOverride)
    json["settings.rename.replacechar.disabled"] = o.ReplaceCharDisabled;
  else
    json.erase("settings.rename.replacechar.disabled");
  WriteOverride(json, "settings.rename.wordseparator.override", o.WordSeparatorsOverride,
                "settings.rename.wordseparator", o.WordSeparators);
  WriteOverride(json, "settings.rename.titlecaseexceptions.override", o.TitleCaseExceptionsOverride,
                "settings.rename.titlecaseexceptions", o.TitleCaseExceptions);
  WriteOverride(json, "settings.rename.incnr.zeropadding.override", o.IncNrZeroPaddingOverride,
                "settings.rename.incnr.zeropadding", o.IncNrZeroPadding);
  WriteOverride(json, "settings.rename.incnr.skipunchecked.override", o.IncNrSkipUncheckedOverride,
                "settings.rename.incnr.skipunchecked", o.IncNrSkipUnchecked);

  json["defaultsourcepath"] = DefaultSourcePath;

  json.erase("columns");
  if (HasColumns) json["columns"] = Columns.ToJSON();

  TJSONObject lists[3] = {TJSONObject::array(), TJSONObject::array(), TJSONObject::array()};
  for (const TFilenameValidationRule& rule : ValidationRules) {
    TJSONObject element = TJSONObject::object();
    element["match"] = ConditionMatchToStr(rule.Match);
    element["pattern"] = rule.Pattern;
    lists[0].push_back(std::move(element));
  }
  for (const auto& tag : CustomTags) {
    TJSONObject element = TJSONObject::object();
    element["name"] = tag->Name;
    element["value"] = tag->Value;
    element["ask"] = tag->Ask;
    lists[1].push_back(std::move(element));
  }
  for (const auto& counter : NamedCounters) {
    TJSONObject element = TJSONObject::object();
    element["name"] = counter->Name;
    element["value"] = counter->Value;
    element["ask"] = counter->Ask;
    lists[2].push_back(std::move(element));
  }
  for (size_t i = 0; i < 3; ++i) {
    const char* key = kListKeys[i];
    const auto existing = json.find(key);
    // Something we cannot read is not ours to throw away while we have nothing to put there.
    if (lists[i].empty() && existing != json.end() && !existing->is_array()) continue;
    json.erase(key);
    json[key] = std::move(lists[i]);
  }
  json["methods"] = std::move(methods);
  return json;
}

void TBatchProject::SaveToFile(const std::string& fileName, bool session) {
  TJSONObject json = ToJSON();
  if (session) {
    json["session.projectfile"] = FileName;
    json["session.dirty"] = IsDirty();
  }
  WriteFileSafely(json, fileName);
}

void TBatchProject::SaveAs(const std::string& name) {
  bool blank = true;
  for (const char c : name)
    if (static_cast<unsigned char>(c) > ' ') blank = false;
  if (blank) throw EInOutError("No filename");
  const std::string fullName = platform::ExpandFileName(name);
  SaveToFile(fullName, false);
  FileName = fullName;
  MarkClean();
}

std::unique_ptr<TBatchProject> TBatchProject::LoadFromFile(const std::string& fileName, bool defaultFileMode,
                                                           bool defaultPairRename, bool session) {
  return LoadProjectFromRead(ReadMethodListFile(fileName), fileName, defaultFileMode, defaultPairRename, session);
}

std::unique_ptr<TBatchProject> LoadProjectFromRead(const TMethodListRead& read, const std::string& fileName,
                                                   bool defaultFileMode, bool defaultPairRename, bool session) {
  auto project = std::make_unique<TBatchProject>();
  project->FileMode = defaultFileMode;
  project->PairRename = defaultPairRename;

  TMethodListSettings settings;
  settings.BatchMode = project->BatchMode;
  settings.OutputFolder.clear();
  settings.PairRename = defaultPairRename;
  std::unique_ptr<TNameCollisionRule> rule;
  TJSONObject all = TJSONObject::object();
  LoadMethodListRead(read, project->Methods, rule, settings, &all);
  project->SetNameCollisionRule(std::move(rule));
  project->BatchMode = settings.BatchMode;
  project->OutputFolderMethod->OutputFolder = settings.OutputFolder;
  project->PairRename = settings.PairRename;
  project->KeptMethods = std::move(settings.KeptMethods);

  project->FileMode = !JSONBool(all, "foldermode", !defaultFileMode);
  // Folders cannot be copied.
  if (!project->FileMode && project->BatchMode == bmCopy) project->FileMode = true;

  project->ExtraJSON = all;
  project->Title = JSONString(all, "title");
  project->Notes = JSONString(all, "notes");
  project->AutoSave = JSONBool(all, "autosave", false);
  ReadOverrides(all, project->Overrides);
  project->DefaultSourcePath = JSONString(all, "defaultsourcepath");
  RefuseNulInPath(project->DefaultSourcePath, "defaultsourcepath");

  const auto columns = all.find("columns");
  if (columns != all.end() && columns->is_array()) {
    // A column this version cannot show is left out rather than making the project unreadable.
    std::vector<std::string> skipped;
    project->Columns.LoadFromJSON(&*columns, &skipped);
    project->HasColumns = true;
  }

  project->ClearValidationRules();
  ForEachObject(all, "filenamevalidation", [&](const TJSONObject& element) {
    TFilenameValidationRule rule;
    rule.Match = ReadValidationMatch(element);
    rule.Pattern = JSONString(element, "pattern");
    project->ValidationRules.push_back(std::move(rule));
  });
  project->ClearCustomTags();
  ForEachObject(all, "customtags", [&](const TJSONObject& element) {
    auto tag = std::make_unique<TBatchProjectCustomTag>();
    tag->Name = JSONString(element, "name");
    tag->Value = JSONString(element, "value");
    tag->Ask = JSONBool(element, "ask", false);
    project->CustomTags.push_back(std::move(tag));
  });
  project->ClearNamedCounters();
  ForEachObject(all, "namedcounters", [&](const TJSONObject& element) {
    auto counter = std::make_unique<TBatchProjectNamedCounter>();
    counter->Name = JSONString(element, "name");
    counter->Value = JSONInt64(element, "value", 1);
    counter->RunningValue = counter->Value;
    counter->Ask = JSONBool(element, "ask", false);
    project->NamedCounters.push_back(std::move(counter));
  });

  project->FileName = session ? JSONString(all, "session.projectfile") : platform::ExpandFileName(fileName);
  RefuseNulInPath(project->FileName, "session.projectfile");
  project->MarkClean();
  if (session) project->SessionDirty = JSONBool(all, "session.dirty", false);
  return project;
}

void TBatchProject::WriteFileSafely(const TJSONObject& object, const std::string& fileName) {
  // Rendered before anything is written, so a value that cannot be written leaves the file alone.
  WriteTextSafely(FormatJSON(object, TJSONFormatOptions{}, 2), fileName);
}

void TBatchProject::WriteTextSafely(const std::string& text, const std::string& fileName) {
  // The platform write goes through a braced-GUID temporary beside the real file (a symbolic
  // link is written through and stays a link), keeps the file's permissions, flushes file and
  // folder, and removes the temporary when anything fails.
  try {
    platform::WriteFileAtomic(fileName, text);
  } catch (const EInOutError& error) {
    throw EInOutError(Lang(TLangId::msg_error_projectsavefailed) + ": " + fileName, error.Code);
  }
}

}  // namespace zelv
