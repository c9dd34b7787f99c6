// Reading a method-list or project file apart from making its methods: the file is read and
// parsed on a worker thread, and its methods are made on the window's thread from what it read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_project.h"
#include "batch/method_list_file.h"
#include "core/json_file.h"

namespace zelv {

// A method-list or project file as read and parsed, for LoadMethodListRead to make into methods.
// Holds no method: nothing of it depends on the program's state.
struct TMethodListRead {
  bool Ini = false;
  // The JSON form: the parsed object, with the sizes of the texts cut before the parse.
  TJSONObject Object = TJSONObject::object();
  std::vector<uint64_t> CutSizes;
  // The older form: the lines of its methods and its header values.
  std::vector<std::string> IniMethodLines;
  std::string IniRule, IniSeparator, IniPattern, IniStartValue, IniBatchMode, IniOutputFolder;
  bool IniHasOutputFolder = false, IniHasPairRename = false, IniPairRename = true;
  // How many methods the JSON form lists: the elements of "methods", those read past included.
  uint64_t MethodCount = 0;
};

// Reads and parses a file of either form with nothing but the file and the bounds to go by, so
// that it may run on any thread. Of the JSON form's "methods" only the first keepMethods elements
// are parsed into values; the rest are read past and only counted. Throws as
// TBatchMethodPersist::LoadFromFile does for what the file holds; between values it serves the
// thread's work turn and raises EWorkStopped once that turn was stopped.
TMethodListRead ReadMethodListFile(const std::string& fileName, uint64_t keepMethods = UINT64_MAX);

// What TBatchMethodPersist::LoadFromFile does with the file once it is read: the methods, rule
// and settings of a read, with a work turn between two methods (its parsed value stays in it, for
// the caller to free where it likes).
void LoadMethodListRead(const TMethodListRead& read, TMethodObjectList& methods,
                        std::unique_ptr<TNameCollisionRule>& rule, TMethodListSettings& settings, TJSONObject* allKeys);

// TBatchProject::LoadFromFile with the file already read.
std::unique_ptr<TBatchProject> LoadProjectFromRead(const TMethodListRead& read, const std::string& fileName,
                                                   bool defaultFileMode, bool defaultPairRename, bool session);

// Tests slow the reading of a file (ReadMethodListFile, on whichever thread reads it): the hook
// runs once the file's bytes are in, before they are parsed. An empty function removes it.
void SetMethodListReadHookForTesting(std::function<void()> hook);

}  // namespace zelv
