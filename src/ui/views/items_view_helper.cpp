#include "ui/views/items_view_helper.h"

#include <QApplication>
#include <QMetaObject>
#include <QString>

#include <exception>

#include "core/file_launcher.h"
#include "core/file_utils.h"
#include "core/lang.h"
#include "core/regex.h"
#include "core/text_utils.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "methods/method_condition.h"
#include "tags/prepared_tags.h"
#include "tags/tag_parser.h"
#include "tags/tag_project.h"
#include "ui/base/message_boxes.h"

namespace zelv {
namespace {

std::function<void(TRenInfo&)>& ThumbnailDropHook() {
  static std::function<void(TRenInfo&)> hook;
  return hook;
}

std::function<void()>& ScriptFilesClearHook() {
  static std::function<void()> hook;
  return hook;
}

void ReportOpenFailure(const std::string& path, const std::string& reason) {
  ShowErrorBox(QApplication::activeWindow(), "Could not open \"" + path + "\".\n\n" + reason);
}

void DesktopOpen(const std::string& path) {
  const std::string reason = TFileLauncher::OpenWithDesktop(path, [path](const std::string& failure) {
    // The opener ends on a thread of its own; the report belongs to the window's thread.
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [path, failure] { ReportOpenFailure(path, failure); }, Qt::QueuedConnection);
  });
  if (!reason.empty()) ReportOpenFailure(path, reason);
}

TItemsViewHelper::TFileOpener& FileOpener() {
  static TItemsViewHelper::TFileOpener opener = DesktopOpen;
  return opener;
}

// Blanks and control characters a template leaves at either end never belong in a name.
std::string TrimControls(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) < 33) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) < 33) --last;
  return text.substr(first, last - first);
}

}  // namespace

void TItemsViewHelper::SetThumbnailDropHook(std::function<void(TRenInfo&)> hook) {
  ThumbnailDropHook() = std::move(hook);
}

void TItemsViewHelper::SetScriptFilesClearHook(std::function<void()> hook) {
  ScriptFilesClearHook() = std::move(hook);
}

void TItemsViewHelper::SetFileOpener(TFileOpener opener) {
  FileOpener() = opener ? std::move(opener) : TFileOpener(DesktopOpen);
}

void TItemsViewHelper::OpenWithDesktop(const std::string& path) { DesktopOpen(path); }

void TItemsViewHelper::OpenPath(const std::string& path) {
  if (FileOpener()) FileOpener()(path);
}

bool TItemsViewHelper::IsErrorStatus(int32_t code) { return code != 0 && !IsStatusOK(code); }

bool TItemsViewHelper::IsIndexSelected(int32_t index) {
  if (!Items || index < 0 || index >= Items->Count()) return false;
  return IsItemSelected(Items->GetItem(index));
}

std::vector<bool> TItemsViewHelper::SelectedItemFlags() {
  std::vector<bool> flags;
  if (!Items) return flags;
  flags.resize(static_cast<size_t>(Items->Count()));
  for (int32_t i = 0; i < Items->Count(); ++i) flags[static_cast<size_t>(i)] = IsIndexSelected(i);
  return flags;
}

void TItemsViewHelper::SetItems(TBatchList* list) { Items = list; }

void TItemsViewHelper::RemoveWhere(const std::function<bool(int32_t index, TRenInfo& item)>& test) {
  if (!Items) return;
  std::vector<TRenInfo*> hits;
  for (int32_t i = Items->Count() - 1; i >= 0; --i) {
    TRenInfo* item = Items->GetItem(i);
    if (test(i, *item)) hits.push_back(item);
  }
  if (const auto& drop = ThumbnailDropHook())
    for (TRenInfo* item : hits) drop(*item);
  if (!hits.empty()) Items->RemoveItems(hits);
  ClearFolderCounts();
  Refresh();
}

void TItemsViewHelper::MarkWhere(bool value, const std::function<bool(int32_t index, TRenInfo& item)>& test) {
  if (!Items) return;
  std::vector<TRenInfo*> hits;
  for (int32_t i = Items->Count() - 1; i >= 0; --i) {
    TRenInfo* item = Items->GetItem(i);
    if (test(i, *item)) hits.push_back(item);
  }
  for (TRenInfo* item : hits) item->Checked = value;
  Refresh();
}

void TItemsViewHelper::Clear() {
  if (!Items) return;
  ClearSelection();
  if (const auto& drop = ThumbnailDropHook())
    for (auto& item : Items->Items) drop(*item);
  Items->Clear();
  ClearFolderCounts();
  if (const auto& clearScripts = ScriptFilesClearHook()) clearScripts();
  Refresh();
}

void TItemsViewHelper::RemoveMarked() {
  RemoveWhere([](int32_t, TRenInfo& item) { return item.Checked; });
}

void TItemsViewHelper::RemoveSelected() {
  if (!Items) return;
  const std::vector<bool> selected = SelectedItemFlags();
  RemoveWhere([&](int32_t index, TRenInfo&) {
    return static_cast<size_t>(index) < selected.size() && selected[static_cast<size_t>(index)];
  });
}

void TItemsViewHelper::RemoveByCondition(TBatchMethodCondition& condition) {
  TRegexFailures failures;  // an item that cannot be tested stays
  RemoveWhere([&](int32_t, TRenInfo& item) { return failures.Run([&] { return condition.Evaluate(item); }, false); });
  failures.RaiseIfAny();
}

void TItemsViewHelper::RemoveByPattern(const std::string& pattern, bool isRegex) {
  if (!Items) return;
  // CheckByMask is the one place that matches names against the list's patterns. Letting it
  // write "does not match" into the marks and putting the marks back afterwards keeps marking and
  // removing by pattern from ever disagreeing about what matches.
  std::vector<bool> saved(static_cast<size_t>(Items->Count()));
  for (int32_t i = 0; i < Items->Count(); ++i) saved[static_cast<size_t>(i)] = Items->GetItem(i)->Checked;
  auto restore = [&] {
    for (int32_t i = 0; i < Items->Count(); ++i) Items->GetItem(i)->Checked = saved[static_cast<size_t>(i)];
  };
  std::vector<bool> matches(saved.size());
  // An item the expression is given up on keeps this mark, and so reads as not matching.
  for (int32_t i = 0; i < Items->Count(); ++i) Items->GetItem(i)->Checked = true;
  std::exception_ptr untested;
  try {
    Items->CheckByMask(true, false, pattern, isRegex);
  } catch (const ERegExprMatch&) {
    untested = std::current_exception();  // every other item was tested: they go on
  } catch (...) {
    restore();
    throw;
  }
  for (int32_t i = 0; i < Items->Count(); ++i) matches[static_cast<size_t>(i)] = !Items->GetItem(i)->Checked;
  restore();
  RemoveWhere([&](int32_t index, TRenInfo&) { return matches[static_cast<size_t>(index)]; });
  if (untested) std::rethrow_exception(untested);
}

void TItemsViewHelper::RemoveByStatus() {
  RemoveWhere([](int32_t, TRenInfo& item) { return IsErrorStatus(item.ErrorCode); });
}

void TItemsViewHelper::RemoveUnchanged() {
  RemoveWhere([](int32_t, TRenInfo& item) { return !item.IsChanged(); });
}

void TItemsViewHelper::RemoveUnmarked() {
  RemoveWhere([](int32_t, TRenInfo& item) { return !item.Checked; });
}

void TItemsViewHelper::InvertMarks() {
  if (!Items) return;
  for (int32_t i = Items->Count() - 1; i >= 0; --i) Items->GetItem(i)->Checked = !Items->GetItem(i)->Checked;
  Refresh();
}

void TItemsViewHelper::MarkByCondition(bool value, TBatchMethodCondition& condition) {
  TRegexFailures failures;  // an item that cannot be tested keeps its mark
  MarkWhere(value, [&](int32_t, TRenInfo& item) { return failures.Run([&] { return condition.Evaluate(item); }, false); });
  failures.RaiseIfAny();
}

void TItemsViewHelper::MarkByPattern(bool unmark, bool invert, const std::string& mask, bool isRegex) {
  if (!Items) return;
  try {
    Items->CheckByMask(unmark, invert, mask, isRegex);
  } catch (const ERegExprMatch&) {
    Refresh();  // the other items are marked already
    throw;
  }
  Refresh();
}

void TItemsViewHelper::SetMarks(bool value, bool selectedOnly) {
  if (!Items) return;
  if (!selectedOnly) {
    MarkWhere(value, [](int32_t, TRenInfo&) { return true; });
    return;
  }
  const std::vector<bool> selected = SelectedItemFlags();
  MarkWhere(value, [&](int32_t index, TRenInfo&) {
    return static_cast<size_t>(index) < selected.size() && selected[static_cast<size_t>(index)];
  });
}

void TItemsViewHelper::MarkByStatus(bool value) {
  MarkWhere(value, [](int32_t, TRenInfo& item) { return IsErrorStatus(item.ErrorCode); });
}

void TItemsViewHelper::Refresh() {
  UpdateRowCount();
  if (OnChange) OnChange(*this);
}

void TItemsViewHelper::OpenFocusedItem() {
  if (!Items) return;
  TRenInfo* item = GetFocusedItem();
  if (item && FileOpener()) FileOpener()(item->FileName);
}

void TItemsViewHelper::SetNewNamesFromPattern(const std::string& templateText) {
  if (!Items) return;
  // Named counters continue from their stored values, as in a batch.
  if (TagParser().Project) TagParser().Project->BeginBatch();
  const TPreparedTagsPtr compiled = GetPreparedTags(templateText);
  if (!compiled) throw Exception(GetStatusText(stInvalidTag));
  const std::vector<bool> selected = SelectedItemFlags();
  for (int32_t i = 0; i < Items->Count() && static_cast<size_t>(i) < selected.size(); ++i) {
    if (!selected[static_cast<size_t>(i)]) continue;
    TRenInfo& item = *Items->GetItem(i);
    std::string result;
    compiled->Apply(result, item, 0);
    result = TrimControls(result);
    if (result.empty())
      item.NameOverride.clear();
    else
      item.NameOverride = std::move(result);
  }
  Refresh();
}

}  // namespace zelv
