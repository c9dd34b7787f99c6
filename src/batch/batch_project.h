// The renaming job: the ordered methods, the name-collision rule, the output folder and batch
// mode, file or folder mode, pair renaming, title and notes, per-project overrides of five
// renaming settings, filename validation rules, custom tags, named counters, list columns and a
// default source folder. Knows whether it has unsaved changes by comparing its JSON text with a
// snapshot; the tag language reads its settings through TTagProject.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/columns.h"
#include "core/json_file.h"
#include "methods/batch_method.h"
#include "methods/output_folder_method.h"
#include "batch/method_list_file.h"
#include "batch/name_collision_rules.h"
#include "tags/tag_project.h"

namespace zelv {

enum : uint8_t {
  bmRename = 0,
  bmMove = 1,
  bmCopy = 2,
};

struct TProjectSettingsOverrides {
  TProjectSettingsOverrides();  // the values copied from the configuration, every flag off

  bool ReplaceCharOverride = false;
  bool WordSeparatorsOverride = false;
  bool TitleCaseExceptionsOverride = false;
  bool IncNrZeroPaddingOverride = false;
  bool IncNrSkipUncheckedOverride = false;
  std::string ReplaceChar;
  std::string WordSeparators;
  std::string TitleCaseExceptions;  // words separated by ";"
  bool ReplaceCharDisabled = false;
  bool IncNrZeroPadding = false;
  bool IncNrSkipUnchecked = false;
};

struct TFilenameValidationRule {
  uint8_t Match = 0;  // a condition match type
  std::string Pattern;
};

// The project's custom tag, with the flag that asks the user for its value when the project is
// opened.
struct TBatchProjectCustomTag : TProjectCustomTag {
  bool Ask = false;
};

// A named counter, with the same flag: its next value is asked when the project is opened.
struct TBatchProjectNamedCounter : TProjectNamedCounter {
  bool Ask = false;
};

class TBatchProject : public TTagProject {
public:
  TBatchProject();
  ~TBatchProject() override;
  TBatchProject(const TBatchProject&) = delete;
  TBatchProject& operator=(const TBatchProject&) = delete;

  std::vector<std::unique_ptr<TBatchMethod>> Methods;
  // Stored methods of kinds this program does not know, written back at their positions.
  std::vector<TKeptMethod> KeptMethods;
  std::unique_ptr<TNameCollisionRuleManager> RuleManager;
  std::unique_ptr<TBatchMethodOutputFolder> OutputFolderMethod;
  std::string FileName;
  std::string Title;
  std::string Notes;
  std::string Snapshot;
  bool AutoSave = false;
  bool FileMode = true;
  bool PairRename = true;
  bool SessionDirty = false;
  uint8_t BatchMode = bmRename;
  TJSONObject ExtraJSON = TJSONObject::object();
  TProjectSettingsOverrides Overrides;
  std::string DefaultSourcePath;
  std::vector<TFilenameValidationRule> ValidationRules;
  // Entries are heap objects so that pointers the tag language holds stay valid while lists grow.
  std::vector<std::unique_ptr<TBatchProjectCustomTag>> CustomTags;
  std::vector<std::unique_ptr<TBatchProjectNamedCounter>> NamedCounters;
  TColumnList Columns;
  bool HasColumns = false;

  TNameCollisionRule& NameCollisionRule() const { return *nameCollisionRule_; }
  // Throws EArgumentException "A project must have a name collision rule" for nullptr; the
  // project's own current rule is kept as it is.
  void SetNameCollisionRule(std::unique_ptr<TNameCollisionRule> rule);
  void SetNameCollisionRule(TNameCollisionRule* rule);  // takes ownership unless it is the current one
  TNameCollisionRuleManager& RecreateRuleManager();

  void ClearMethods();
  void DeleteMethod(int32_t index);
  std::unique_ptr<TBatchMethod> ExtractMethod(int32_t index);
  // What a load the user asked for does with Script methods, by the load-script answer: 1 keeps
  // them as they are, 2 leaves every Script method out, 0 (also any other value) switches the
  // active ones off. A script from a file runs only once the user has agreed to it; the session
  // list is the user's own and is loaded as it was. Returns whether an active one was there.
  bool ApplyLoadScriptAnswer(int32_t answer);
  void ClearValidationRules();
  void ClearCustomTags();
  void ClearNamedCounters();

  // ---- Effective settings: the project's value while its override is on, else the configuration's.
  std::string GetReplaceChar() const override;
  bool GetReplaceCharDisabled() const override;
  std::string GetWordSeparators() const override;
  bool GetIncNrZeroPadding() const override;
  bool GetIncNrSkipUnchecked() const override;
  std::vector<std::string> GetTitleCaseExceptions() const override;
  // The effective list as ";"-separated text.
  std::string GetTitleCaseExceptionsText() const;
  bool IsTitleCaseException(const std::string& word) const;

  // ---- Lookups (case-insensitive for A..Z).
  const TProjectCustomTag* FindCustomTag(const std::string& name) const override;
  TProjectNamedCounter* FindNamedCounter(const std::string& name) override;
  TBatchProjectCustomTag* FindProjectCustomTag(const std::string& name) const;
  TBatchProjectNamedCounter* FindProjectNamedCounter(const std::string& name) const;
  // The trimmed title, else the file name without folder and extension.
  std::string GetDisplayName() const;

  // ---- Batch hooks.
  // Every named counter's running value := its stored value.
  void BeginBatch() override;
  // After a real batch: commits changed counters and writes them into the project file.
  void EndBatch();

  // ---- Dirty state and saving.
  std::string GetJSONText() const;
  bool IsDirty() const;
  void MarkClean();
  void Save();
  void SaveAs(const std::string& name);
  void SaveSession(const std::string& name);
  void SaveAutomatically();  // Save when AutoSave is on, the project has a file and is dirty

  // ---- The file (batch_project_file.cpp).
  TJSONObject ToJSON() const;
  void SaveToFile(const std::string& fileName, bool session);
  static std::unique_ptr<TBatchProject> LoadFromFile(const std::string& fileName, bool defaultFileMode,
                                                     bool defaultPairRename, bool session);
  // Writes the object with two-space indentation through a temporary file that replaces the
  // target in one durable step; a symlinked target is written through and keeps its permissions.
  // Throws EInOutError "Could not replace project file: <name>" when it fails; never leaves a
  // temporary file behind.
  static void WriteFileSafely(const TJSONObject& object, const std::string& fileName);
  // The same for a project's text as GetJSONText gives it (what Save would write).
  static void WriteTextSafely(const std::string& text, const std::string& fileName);

private:
  void WriteBackNamedCounters();
  // Hands GetJSONText's text to take in pieces, in order, until take returns false.
  void WriteJSONText(const std::function<bool(std::string_view piece)>& take) const;
  std::unique_ptr<TNameCollisionRule> nameCollisionRule_;
};

}  // namespace zelv
