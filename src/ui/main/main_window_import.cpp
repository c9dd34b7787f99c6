// The main window's CSV imports, its export and the console command-line composer.
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "batch/batch_project.h"
#include "core/config.h"
#include "core/lang.h"
#include "core/lang_helpers.h"
#include "core/work_aside.h"
#include "core/work_turn.h"
#include "items/batch_list.h"
#include "methods/list_method.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/paths.h"
#include "ui/base/message_boxes.h"
#include "ui/batch/progress_add_window.h"
#include "ui/dialogs/command_line_dialog.h"
#include "ui/dialogs/csv_import_data_dialog.h"
#include "ui/dialogs/csv_import_dialog.h"
#include "ui/dialogs/export_dialog.h"
#include "ui/main/main_window.h"
#include "ui/views/items_list_helper.h"

namespace zelv {

namespace {

// The paths of a CSV import looked at between two of the window's turns at most.
constexpr size_t kImportCheckPiece = 64;

}  // namespace

void TZelvMain::ListSaveClick() {
  TfrmExport dialog(this, listView_->Columns(), currentList_, project_->FileMode);
  if (ExecExport)
    ExecExport(dialog);
  else
    dialog.exec();
}

void TZelvMain::mniCommandLineConfigClick() {
  TfrmCommandLine dialog(this);
  dialog.exec();
}

void TZelvMain::mniImportCsvDataClick() {
  TfrmCSVImportData dialog(this, currentList_);
  const bool accepted = ExecCSVImportData ? ExecCSVImportData(dialog) : dialog.exec() == QDialog::Accepted;
  if (accepted) RefreshItems();
}

void TZelvMain::mniImportFilesCSVFileClick() {
  std::vector<std::string> originals, newNames;
  {
    TfrmCSVImport dialog(this);
    dialog.SetFolderMode(!project_->FileMode);
    const bool accepted = ExecCSVImport ? ExecCSVImport(dialog) : dialog.exec() == QDialog::Accepted;
    if (!accepted) return;
    originals = dialog.GetOriginalFilenames();
    newNames = dialog.GetNewFilenames();
  }
  ImportFilesFromCSV(std::move(originals), std::move(newNames));
}

void TZelvMain::ImportFilesFromCSV(std::vector<std::string> originals, std::vector<std::string> newNames) {
  newNames.resize(originals.size());
  // The new names go to the items by list position, so the originals must become exactly the
  // list, in order: a missing original and a repeated one leave together with their new name
  // (one pass, keeping the order).
  const bool folderMode = !project_->FileMode;
  std::vector<std::string> paths(originals.size());
  std::vector<char> keep(paths.size(), 0);
  bool stopped = false;
  bool tooMany = false;
  {
    // A long file takes a while to check: the window paints and shows how far the check is, and
    // its Cancel ends the import before anything has changed.
    TServedWork work(this, TLang::Translate("Checking files..."), static_cast<int64_t>(paths.size()));
    // Each path once, by its absolute form; a repeated one is never looked at. The import fills
    // an empty list, so the distinct paths tell whether it can fit before any file is checked.
    std::unordered_set<std::string_view> seen;
    seen.reserve(paths.size());
    std::vector<size_t> firsts;
    firsts.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      if (i % kImportCheckPiece == 0) ServeWorkTurn();
      std::string path = platform::ExpandFileName(originals[i]);
      if (path.size() > 1 && path.back() == '/') path.pop_back();
      paths[i] = std::move(path);
      if (!paths[i].empty() && seen.insert(paths[i]).second) firsts.push_back(i);
    }
    tooMany = static_cast<int64_t>(firsts.size()) > Config.ListLimit;
    if (!tooMany) {
      std::vector<std::string> distinct;
      distinct.reserve(firsts.size());
      for (const size_t i : firsts) distinct.push_back(paths[i]);
      std::vector<platform::TFileStat> infos;
      std::vector<uint8_t> known;
      // The look-ups go on threads of their own, a piece at a time, however slow the disk; what
      // cannot be looked at may still be a dangling link, which counts as a file.
      stopped = !StatPathsAside(distinct, infos, known, [&](size_t first, size_t last) {
        for (size_t at = first; at < last; ++at)
          keep[firsts[at]] = known[at] ? infos[at].IsDir == folderMode : !folderMode && platform::FileExists(distinct[at]);
      });
    }
  }
  if (tooMany) {
    ShowListLimitError();
    return;
  }
  if (stopped) {
    ShowImportStopped();
    return;
  }
  size_t kept = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!keep[i]) continue;
    originals[kept] = std::move(paths[i]);
    if (kept != i) newNames[kept] = std::move(newNames[i]);
    ++kept;
  }
  originals.resize(kept);
  newNames.resize(kept);
  if (originals.empty()) return;

  // The items the import replaces wait aside until it has ended: a stop puts them back.
  TBatchList before;
  if (currentList_->Count() > 0) {
    if (!AskYesNo(this, "The list already holds items.\n\nThe new names of the CSV file belong to the items in the "
                        "order of the file, so the import needs an empty list. Clear the list and import?"))
      return;
    currentView_->SetAside(before);
    fileInfoTimer_->start();
  }
  const auto putBack = [&] {
    // Freeing what came in and taking the old items back takes a while on a long list; it
    // cannot stop halfway.
    const TPaintingWork work;
    currentView_->PutBack(before);
    AfterListChanged();
    RestartTestTimer();
  };
  TAddEnd added = TAddEnd::Done;
  try {
    added = folderMode ? AddFolderItems(originals, true, false) : AddItems(originals, 0);
  } catch (...) {
    // Whatever went wrong, the items set aside are not lost with it.
    putBack();
    throw;
  }
  if (added == TAddEnd::Stopped) {
    putBack();
    ShowImportStopped();
    return;
  }
  // Anything short of every original, in order, would give lines to the wrong items.
  bool complete = added == TAddEnd::Done && currentList_->Count() == static_cast<int32_t>(originals.size());
  for (int32_t i = 0; complete && i < currentList_->Count(); ++i)
    complete = currentList_->GetItem(i)->FileName == originals[static_cast<size_t>(i)];
  if (!complete) {
    putBack();
    // A refusal has said why already.
    if (added != TAddEnd::Refused)
      ShowErrorBox(this, "Not every file of the CSV file could be added, so nothing was imported and the list is as "
                         "it was.");
    return;
  }
  {
    // The items set aside go for good now.
    const TPaintingWork work;
    before.Clear();
  }
  // A file without any new name only lists files: a List method of empty lines would make every
  // item an error.
  if (std::all_of(newNames.begin(), newNames.end(), [](const std::string& name) { return name.empty(); })) return;
  auto method = std::make_unique<TBatchMethodList>();
  method->Active = true;
  method->NewNames = std::move(newNames);
  method->ApplyTo = atNameAndExtension;
  InsertMethod(std::move(method), true, -1);
  RestartTestTimer();
}

void TZelvMain::ShowImportStopped() {
  ShowInfoBox(this, TLang::Translate("The import was stopped. The list and the methods are as they were before it."));
}

}  // namespace zelv
