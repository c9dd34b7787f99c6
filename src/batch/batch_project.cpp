#include "batch/batch_project.h"

#include <algorithm>

#include "core/config.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "core/work_turn.h"
#include "platform/exception.h"
#include "platform/paths.h"

namespace zelv {
namespace {

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CompareTextIgnoringCase(a, b) == 0;
}

// Blanks and control characters at both ends removed.
std::string TrimBlanks(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

}  // namespace

TProjectSettingsOverrides::TProjectSettingsOverrides()
    : ReplaceChar(Config.ReplaceChar),
      WordSeparators(Config.WordSeparator),
      TitleCaseExceptions(Config.TitleCaseExceptionsText()),
      ReplaceCharDisabled(Config.ReplaceCharDisabled),
      IncNrZeroPadding(Config.IncNrZeroPadding),
      IncNrSkipUnchecked(Config.IncNrSkipUnchecked) {}

// ---- Construction and ownership ----

TBatchProject::TBatchProject()
    : RuleManager(std::make_unique<TNameCollisionRuleManager>()),
      OutputFolderMethod(std::make_unique<TBatchMethodOutputFolder>()) {
  nameCollisionRule_ = RuleManager->CreateRule(0);
  MarkClean();
}

TBatchProject::~TBatchProject() { ClearMethods(); }

void TBatchProject::SetNameCollisionRule(std::unique_ptr<TNameCollisionRule> rule) {
  if (!rule) throw EArgumentException("A project must have a name collision rule");
  if (rule.get() == nameCollisionRule_.get()) {
    // The caller handed back the rule we own: keep ours and do not let theirs free it.
    (void)rule.release();
    return;
  }
  nameCollisionRule_ = std::move(rule);
}

void TBatchProject::SetNameCollisionRule(TNameCollisionRule* rule) {
  if (!rule) throw EArgumentException("A project must have a name collision rule");
  if (rule == nameCollisionRule_.get()) return;
  nameCollisionRule_.reset(rule);
}

TNameCollisionRuleManager& TBatchProject::RecreateRuleManager() {
  RuleManager = std::make_unique<TNameCollisionRuleManager>();
  return *RuleManager;
}

void TBatchProject::ClearMethods() {
  while (!Methods.empty()) Methods.pop_back();
}

void TBatchProject::DeleteMethod(int32_t index) { ExtractMethod(index); }

bool TBatchProject::ApplyLoadScriptAnswer(int32_t answer) {
  bool active = false;
  for (const auto& method : Methods)
    if (method->GetId() == "script" && method->Active) active = true;
  if (!active || answer == 1) return active;
  if (answer == 2) {
    std::erase_if(Methods, [](const std::unique_ptr<TBatchMethod>& method) { return method->GetId() == "script"; });
  } else {
    for (const auto& method : Methods)
      if (method->GetId() == "script") method->Active = false;
  }
  return true;
}

std::unique_ptr<TBatchMethod> TBatchProject::ExtractMethod(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(Methods.size()))
    throw EArgumentException("List index out of bounds (" + std::to_string(index) + ")");
  std::unique_ptr<TBatchMethod> method = std::move(Methods[static_cast<size_t>(index)]);
  Methods.erase(Methods.begin() + index);
  return method;
}

void TBatchProject::ClearValidationRules() {
  while (!ValidationRules.empty()) ValidationRules.pop_back();
}

void TBatchProject::ClearCustomTags() {
  while (!CustomTags.empty()) CustomTags.pop_back();
}

void TBatchProject::ClearNamedCounters() {
  while (!NamedCounters.empty()) NamedCounters.pop_back();
}

// ---- Effective settings ----

std::string TBatchProject::GetReplaceChar() const {
  return Overrides.ReplaceCharOverride ? Overrides.ReplaceChar : Config.ReplaceChar;
}

bool TBatchProject::GetReplaceCharDisabled() const {
  return Overrides.ReplaceCharOverride ? Overrides.ReplaceCharDisabled : Config.ReplaceCharDisabled;
}

std::string TBatchProject::GetWordSeparators() const {
  return Overrides.WordSeparatorsOverride ? Overrides.WordSeparators : Config.WordSeparator;
}

bool TBatchProject::GetIncNrZeroPadding() const {
  return Overrides.IncNrZeroPaddingOverride ? Overrides.IncNrZeroPadding : Config.IncNrZeroPadding;
}

bool TBatchProject::GetIncNrSkipUnchecked() const {
  return Overrides.IncNrSkipUncheckedOverride ? Overrides.IncNrSkipUnchecked : Config.IncNrSkipUnchecked;
}

std::vector<std::string> TBatchProject::GetTitleCaseExceptions() const {
  if (Overrides.TitleCaseExceptionsOverride) return SplitWordList(Overrides.TitleCaseExceptions);
  return Config.TitleCaseExceptions;
}

std::string TBatchProject::GetTitleCaseExceptionsText() const {
  return Overrides.TitleCaseExceptionsOverride ? Overrides.TitleCaseExceptions : Config.TitleCaseExceptionsText();
}

bool TBatchProject::IsTitleCaseException(const std::string& word) const {
  const std::vector<std::string> words = GetTitleCaseExceptions();
  return std::binary_search(words.begin(), words.end(), Utf8LowerCase(word));
}

// ---- Lookups ----

const TProjectCustomTag* TBatchProject::FindCustomTag(const std::string& name) const {
  return FindProjectCustomTag(name);
}

TProjectNamedCounter* TBatchProject::FindNamedCounter(const std::string& name) {
  return FindProjectNamedCounter(name);
}

TBatchProjectCustomTag* TBatchProject::FindProjectCustomTag(const std::string& name) const {
  for (const auto& tag : CustomTags)
    if (SameName(tag->Name, name)) return tag.get();
  return nullptr;
}

TBatchProjectNamedCounter* TBatchProject::FindProjectNamedCounter(const std::string& name) const {
  for (const auto& counter : NamedCounters)
    if (SameName(counter->Name, name)) return counter.get();
  return nullptr;
}

std::string TBatchProject::GetDisplayName() const {
  const std::string title = TrimBlanks(Title);
  if (!title.empty()) return title;
  const std::string name = platform::ExtractFileName(FileName);
  return name.substr(0, name.size() - platform::ExtractFileExt(name).size());
}

// ---- Batch hooks ----

void TBatchProject::BeginBatch() {
  for (auto& counter : NamedCounters) counter->RunningValue = counter->Value;
}

void TBatchProject::EndBatch() {
  bool changed = false;
  for (auto& counter : NamedCounters) {
    if (counter->RunningValue != counter->Value) {
      counter->Value = counter->RunningValue;
      changed = true;
    }
  }
  if (changed && !FileName.empty()) WriteBackNamedCounters();
}

// The batch has renamed files with these numbers already: the file must learn them even when
// the project holds other edits that the user has not decided to keep, so only the counter
// values of the stored file are touched.
void TBatchProject::WriteBackNamedCounters() {
  auto update = [this](TJSONObject& object) {
    bool changed = false;
    auto found = object.find("namedcounters");
    if (found == object.end() || !found->is_array()) return false;
    for (TJSONObject& element : *found) {
      if (!element.is_object()) continue;
      const TBatchProjectNamedCounter* counter = FindProjectNamedCounter(JSONString(element, "name"));
      if (!counter) continue;
      if (JSONInt64(element, "value", 1) != counter->Value) {
        element["value"] = counter->Value;
        changed = true;
      }
    }
    return changed;
  };

  TJSONObject stored = LoadJSONFile(FileName);
  if (update(stored)) WriteFileSafely(stored, FileName);

  // The committed numbers are what the file holds now, so they are no unsaved change. The
  // snapshot follows even when the file already held them (another window may have written
  // them), or the project would look edited by the batch alone.
  TJSONObject snapshot;
  try {
    snapshot = ParseJSONObject(Snapshot);
  } catch (const EJSONError&) {
    return;  // a snapshot we cannot read leaves the project dirty, which is the safe side
  }
  if (update(snapshot)) Snapshot = FormatJSON(snapshot, TJSONFormatOptions{}, 2);
}

// ---- Dirty state and saving ----

void TBatchProject::WriteJSONText(const std::function<bool(std::string_view piece)>& take) const {
  TJSONObject json = ToJSON();
  // A project of many methods (one just read, before the window cuts it to what it shows) takes
  // a while to write out: the methods are written one at a time, with a turn of the window
  // between them when one is open, into the very text the whole would have made.
  const auto methods = json.find("methods");
  if (methods == json.end() || !methods->is_array() || methods->empty()) {
    take(FormatJSON(json, TJSONFormatOptions{}, 2));
    return;
  }
  TJSONObject list = std::move(*methods);
  *methods = TJSONObject::array();
  const std::string text = FormatJSON(json, TJSONFormatOptions{}, 2);
  // The list stands at the first level, two spaces in; deeper levels are further in.
  const std::string empty = "\n  \"methods\": []";
  const size_t at = text.find(empty);
  if (at == std::string::npos) {
    *methods = std::move(list);
    take(FormatJSON(json, TJSONFormatOptions{}, 2));
    return;
  }
  if (!take(std::string_view(text).substr(0, at)) || !take("\n  \"methods\": [")) return;
  bool first = true;
  std::string indented;
  for (TJSONObject& method : list) {
    if (!take(first ? "\n    " : ",\n    ")) return;
    first = false;
    // A text value holds no line break of its own (it is escaped), so each line break starts
    // a line of the method's own, four spaces further in.
    const std::string own = FormatJSON(method, TJSONFormatOptions{}, 2);
    // What the method held goes now: a project of long scripts holds each text once more here.
    method = nullptr;
    indented.clear();
    indented.reserve(own.size() + own.size() / 16);
    for (size_t from = 0;;) {
      const size_t line = own.find('\n', from);
      if (line == std::string::npos) {
        indented.append(own, from, std::string::npos);
        break;
      }
      indented.append(own, from, line + 1 - from);
      indented += "    ";
      from = line + 1;
    }
    if (!take(indented)) return;
    ServeWorkTurn();
  }
  if (!take("\n  ]")) return;
  take(std::string_view(text).substr(at + empty.size()));
}

std::string TBatchProject::GetJSONText() const {
  std::string text;
  WriteJSONText([&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

bool TBatchProject::IsDirty() const {
  if (SessionDirty) return true;
  // Compared as it is written, piece by piece: a project of long scripts is never written out
  // whole for it, and the first difference ends the comparison.
  size_t at = 0;
  bool same = true;
  WriteJSONText([&](std::string_view piece) {
    same = Snapshot.size() - at >= piece.size() && Snapshot.compare(at, piece.size(), piece) == 0;
    at += piece.size();
    return same;
  });
  return !same || at != Snapshot.size();
}

void TBatchProject::MarkClean() {
  Snapshot = GetJSONText();
  SessionDirty = false;
}

void TBatchProject::Save() {
  if (FileName.empty()) throw EInOutError("No filename");
  SaveToFile(FileName, false);
  MarkClean();
}

void TBatchProject::SaveSession(const std::string& name) { SaveToFile(name, true); }

void TBatchProject::SaveAutomatically() {
  if (AutoSave && !FileName.empty() && IsDirty()) Save();
}

}  // namespace zelv
