// For tests of programs that link the batch library: a real batch that renames files by one
// New Name template, as a user renaming by metadata would run it.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batch/batch_project.h"
#include "batch/batch_runner_console.h"
#include "items/batch_list.h"
#include "methods/new_name_method.h"

namespace zelv::test {

// Loads each file's values, renames the files with mask and returns the names the folder holds
// afterwards; failed receives the number of items that failed.
inline std::set<std::string> RenameWithTemplate(const std::string& folder, const std::vector<std::string>& files,
                                                const std::string& mask, int* failed = nullptr) {
  TBatchList list;
  for (const std::string& file : files) list.Add(std::make_unique<TRenInfo>(file, true))->LoadFileInfo();
  TBatchProject project;
  auto method = std::make_unique<TBatchMethodNewName>();
  method->Mask = mask;
  project.Methods.push_back(std::move(method));
  TBatchRunnerConsole runner(&project);
  runner.Items = &list;
  runner.OnOutput = [](const std::string&) {};
  runner.Run(false);
  if (failed) *failed = runner.FailedCount;
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

}  // namespace zelv::test
