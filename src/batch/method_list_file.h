// Method-list files (.zelv): the methods with batch mode, output folder, pair renaming and the
// name-collision rule, as a JSON object, or in the older INI form (read only).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json_file.h"
#include "methods/batch_method.h"
#include "batch/name_collision_rules.h"

namespace zelv {

using TMethodObjectList = std::vector<std::unique_ptr<TBatchMethod>>;

// A stored method of a kind this program does not know, kept verbatim so that saving the file
// again does not drop it. Position is its index in the stored "methods" array.
struct TKeptMethod {
  int32_t Position = 0;
  TJSONObject Object;
};

// A value of a method-list or project file that names a file or folder must not hold a NUL byte
// (the system would read a shorter name): throws EJSONError naming the key when it does.
void RefuseNulInPath(const std::string& value, const char* key);

// The longest text a method, or a project value beside the methods, may hold (a script, a
// template, a list of names): far above any real use, it keeps a shared file from holding the
// window with a text of many megabytes. A longer one refuses the file with EJSONError naming the
// method or the key.
constexpr uint64_t kDefaultMethodTextBound = 4u << 20;
uint64_t MethodTextBound();
// Tests set a small bound; 0 restores the default.
void SetMethodTextBoundForTesting(uint64_t bytes);
// Throws EJSONError naming where (a method or a key) when value holds a string (or a member
// name) longer than MethodTextBound().
void RefuseLongTexts(const TJSONObject& value, const std::string& where);

// Tests slow each method a list loads, to make a long load of a short file; an empty function
// removes the hook.
void SetMethodLoadHookForTesting(std::function<void()> hook);

// What a method list reads into besides its methods.
struct TMethodListSettings {
  uint8_t BatchMode = 0;
  std::string OutputFolder;
  bool PairRename = true;
  // Methods of unknown kinds (JSON form only), written back at their positions by SaveToJSON.
  std::vector<TKeptMethod> KeptMethods;
};

class TBatchMethodPersist {
public:
  // Reads either form (sniffed from the first bytes). Methods are appended; unknown method ids
  // are skipped; rule receives a new rule. allKeys, when given, is emptied and receives every
  // top-level pair of a JSON file but the methods. Throws for text that is not JSON, a root that is not an
  // object, a "methods" value that is not an array of objects, unknown keywords and texts past
  // MethodTextBound(). Between two methods the load takes a work turn (core/work_turn.h); a stop
  // raises EWorkStopped.
  static void LoadFromFile(const std::string& fileName, TMethodObjectList& methods,
                           std::unique_ptr<TNameCollisionRule>& rule, TMethodListSettings& settings,
                           TJSONObject* allKeys);
  static void LoadFromJSON(const TJSONObject& object, TMethodObjectList& methods,
                           std::unique_ptr<TNameCollisionRule>& rule, TMethodListSettings& settings,
                           TJSONObject* allKeys);
  static void LoadFromIni(const std::string& fileName, TMethodObjectList& methods,
                          std::unique_ptr<TNameCollisionRule>& rule, TMethodListSettings& settings);
  // The method-list keys in file order ("type": "preset", ...).
  static TJSONObject SaveToJSON(const TMethodObjectList& methods, const TNameCollisionRule& rule,
                                const TMethodListSettings& settings);
  // SaveToJSON written safely to fileName.
  static void SaveToFile(const std::string& fileName, const TMethodObjectList& methods,
                         const TNameCollisionRule& rule, const TMethodListSettings& settings);
  // The method of a stored "methodname" (id, older class name or caption); nullptr when unknown.
  static std::unique_ptr<TBatchMethod> CreateMethod(const std::string& text);
};

}  // namespace zelv
