#include "ui/views/items_view_helper.h"

#include <QApplication>
#include <QMetaObject>
#include <QString>

#include <exception>
#include <unordered_set>

#include "core/file_launcher.h"
#include "core/file_utils.h"
#include "core/lang.h"
#include "core/regex.h"
#include "core/text_utils.h"
#include "core/work_turn.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "methods/method_condition.h"
#include "tags/prepared_tags.h"
#include "tags/tag_parser.h"
#include "tags/tag_project.h"
#include "ui/base/message_boxes.h"
#include "ui/base/path_look_up.h"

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
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // Whether the path is there is asked off the window's thread, and the opener starts once the
  // disk has answered: the window stays free meanwhile. Each open has its own look-up, so that
  // opening a second item before the first answer gives up neither.
  auto* lookUp = new TPathLookUp(app);
  lookUp->Start({path}, [lookUp, path](const std::vector<TPathLookUp::TKind>& kinds) {
    lookUp->deleteLater();
    if (kinds[0] == TPathLookUp::kNone) {
      ReportOpenFailure(path, "The file or folder does not exist");
      return;
    }
    const std::string reason = TFileLauncher::OpenFound(path, [path](const std::string& failure) {
      // The opener ends on a thread of its own; the report belongs to the window's thread.
      if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [path, failure] { ReportOpenFailure(path, failure); }, Qt::QueuedConnection);
    });
    if (!reason.empty()) ReportOpenFailure(path, reason);
  });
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
  std::vector<int32_t> rows;
  for (int32_t i = Items->Count() - 1; i >= 0; --i) {
    TRenInfo* item = Items->GetItem(i);
    if (test(i, *item)) {
      hits.push_back(item);
      rows.push_back(i);
    }
  }
  if (const auto& drop = ThumbnailDropHook())
    for (TRenInfo* item : hits) drop(*item);
  if (!hits.empty()) {
    RowsLeaving(rows);
    Items->RemoveItems(hits);
  }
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

void TItemsViewHelper::Clear() { Empty(nullptr); }

void TItemsViewHelper::SetAside(TBatchList& aside) { Empty(&aside); }

void TItemsViewHelper::Empty(TBatchList* aside) {
  if (!Items) return;
  ClearSelection();
  // What leaves is out of the list, and out of view, before its thumbnails go: ten thousand
  // pictures take longer to free than the window may wait, so it gets its turns between them,
  // and a turn's painting must not ask again for a picture that is going.
  TBatchList leaving;
  if (aside) aside->Clear();
  TBatchList& left = aside ? *aside : leaving;
  Items->Swap(left);
  ClearFolderCounts();
  if (const auto& clearScripts = ScriptFilesClearHook()) clearScripts();
  Refresh();
  // Items set aside have their thumbnails made again when they come back.
  if (const auto& drop = ThumbnailDropHook()) {
    for (auto& item : left.Items) {
      drop(*item);
      ServeWorkTurn();
    }
  }
  leaving.Clear();
}

void TItemsViewHelper::PutBack(TBatchList& aside) {
  if (!Items) return;
  Clear();
  Items->Swap(aside);
  ClearFolderCounts();
  Refresh();
}

void TItemsViewHelper::RemoveMarked() {
  RemoveWhere([](int32_t, TRenInfo& item) { return item.Checked; });
}

void TItemsViewHelper::RemovePaths(const std::vector<std::string>& paths) {
  if (!Items || Items->Count() == 0 || paths.empty()) return;
  const std::unordered_set<std::string> gone(paths.begin(), paths.end());
  const auto hit = [&](int32_t, const TRenInfo& item) { return gone.count(item.FileName) > 0; };
  bool any = false;
  for (int32_t i = 0, count = Items->Count(); i < count && !any; ++i) any = hit(i, *Items->GetItem(i));
  if (any) RemoveWhere(hit);
}

void TItemsViewHelper::RemoveSelected() {
  if (!Items) return;
  const std::vector<bool> selected = SelectedItemFlags();
  RemoveWhere([&](int32_t index, TRenInfo&) {
    return static_cast<size_t>(index) < selected.size() && selected[static_cast<size_t>(index)];
  });
}

bool TItemsViewHelper::ConditionHits(TBatchMethodCondition& condition, std::vector<bool>& hits) {
  hits.assign(static_cast<size_t>(Items->Count()), false);
  const TRegexOperation operation(hits.size());
  for (int32_t i = 0; i < Items->Count(); ++i) {
    if (!WorkTurn()) return false;
    try {
      hits[static_cast<size_t>(i)] = condition.Evaluate(*Items->GetItem(i));
    } catch (const ERegExprMatch&) {
      break;  // the operation knows why
    } catch (const EMetadataUnknownError&) {
      // A value that may lie in the part of the file not read selects nothing either way.
    }
  }
  operation.RaiseIfGivenUp();
  return true;
}

void TItemsViewHelper::RemoveByCondition(TBatchMethodCondition& condition) {
  if (!Items) return;
  std::vector<bool> hits;
  if (!ConditionHits(condition, hits)) return;
  RemoveWhere([&](int32_t index, TRenInfo&) { return hits[static_cast<size_t>(index)]; });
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
  for (int32_t i = 0; i < Items->Count(); ++i) Items->GetItem(i)->Checked = true;
  bool done = false;
  try {
    done = Items->CheckByMask(true, false, pattern, isRegex);
  } catch (...) {
    restore();  // given up or invalid: nothing was changed
    throw;
  }
  std::vector<bool> matches(saved.size());
  for (int32_t i = 0; i < Items->Count(); ++i) matches[static_cast<size_t>(i)] = !Items->GetItem(i)->Checked;
  restore();
  if (!done) return;  // stopped
  RemoveWhere([&](int32_t index, TRenInfo&) { return matches[static_cast<size_t>(index)]; });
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
  if (!Items) return;
  std::vector<bool> hits;
  if (!ConditionHits(condition, hits)) return;
  MarkWhere(value, [&](int32_t index, TRenInfo&) { return hits[static_cast<size_t>(index)]; });
}

void TItemsViewHelper::MarkByPattern(bool unmark, bool invert, const std::string& mask, bool isRegex) {
  if (!Items) return;
  if (Items->CheckByMask(unmark, invert, mask, isRegex)) Refresh();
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
  // The names are set once every one is made: an expression of the template given up on one item
  // ends the command with nothing changed.
  const TRegexOperation operation(selected.size());
  std::vector<std::pair<TRenInfo*, std::string>> names;
  for (int32_t i = 0; i < Items->Count() && static_cast<size_t>(i) < selected.size(); ++i) {
    if (!selected[static_cast<size_t>(i)]) continue;
    if (!WorkTurn()) return;
    TRenInfo& item = *Items->GetItem(i);
    const int32_t code = item.ErrorCode;
    const std::string message = item.ErrorMessage.str();
    const bool ownReason = item.OwnReason;
    std::string result;
    compiled->Apply(result, item, 0);
    if (operation.GivenUp()) {
      // The tag marked the item; the command that gives up leaves it as it was.
      item.ErrorCode = code;
      item.ErrorMessage = message;
      item.OwnReason = ownReason;
      break;
    }
    names.emplace_back(&item, TrimControls(result));
  }
  operation.RaiseIfGivenUp();
  for (auto& [item, name] : names) {
    if (name.empty())
      item->NameOverride.clear();
    else
      item->NameOverride = std::move(name);
  }
  Refresh();
}

}  // namespace zelv
