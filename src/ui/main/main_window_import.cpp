// The main window's CSV imports, its export and the console command-line composer.
#include <algorithm>
#include <memory>
#include <unordered_set>

#include "batch/batch_project.h"
#include "core/lang_helpers.h"
#include "items/batch_list.h"
#include "methods/list_method.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/paths.h"
#include "ui/base/message_boxes.h"
#include "ui/dialogs/command_line_dialog.h"
#include "ui/dialogs/csv_import_data_dialog.h"
#include "ui/dialogs/csv_import_dialog.h"
#include "ui/dialogs/export_dialog.h"
#include "ui/main/main_window.h"
#include "ui/views/items_list_helper.h"

namespace zelv {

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
  for (size_t i = 0; i < originals.size(); ++i) {
    paths[i] = platform::ExpandFileName(originals[i]);
    if (paths[i].size() > 1 && paths[i].back() == '/') paths[i].pop_back();
  }
  std::vector<platform::TFileStat> infos;
  std::vector<uint8_t> known;
  platform::StatPaths(paths, infos, known);
  std::vector<char> keep(paths.size(), 0);
  {
    std::unordered_set<std::string_view> seen;
    seen.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      // What cannot be looked at may still be a dangling link, which counts as a file.
      const bool exists = known[i] ? infos[i].IsDir == folderMode : !folderMode && platform::FileExists(paths[i]);
      keep[i] = exists && seen.insert(paths[i]).second;
    }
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

  if (currentList_->Count() > 0) {
    if (!AskYesNo(this, "The list already holds items.\n\nThe new names of the CSV file belong to the items in the "
                        "order of the file, so the import needs an empty list. Clear the list and import?"))
      return;
    ClearItems();
  }
  if (folderMode)
    AddFolders(originals, true, false);
  else
    AddFiles(originals, 0);
  // Anything short of every original, in order, would give lines to the wrong items.
  bool complete = currentList_->Count() == static_cast<int32_t>(originals.size());
  for (int32_t i = 0; complete && i < currentList_->Count(); ++i)
    complete = currentList_->GetItem(i)->FileName == originals[static_cast<size_t>(i)];
  if (!complete) {
    ShowErrorBox(this, "Not every file of the CSV file could be added, so its new names were not applied.");
    return;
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

}  // namespace zelv
