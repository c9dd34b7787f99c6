// The scalar keys of config.json as data: key, field, type, default and read rule, in the order
// in which the file is read and written. Used only by TConfig.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zelv {

class TConfig;

// How a key's JSON value maps onto its field.
enum class TConfigKind : uint8_t {
  Text,                 // string field, JSON string
  Integer,              // int32 field, JSON integer
  Boolean,              // bool field, JSON true/false
  TriState,             // byte field, JSON "false"/"true"/"unknown"
  DateField,            // byte field, JSON keyword, lower-cased when read
  MethodDescription,    // byte field, JSON keyword, lower-cased when read
  MethodDefaultConfig,  // byte field, JSON keyword, lower-cased when read
  WordSeparators,       // string field set through SetWordSeparators
  MenuSizing,           // string field set through SetMenuSizing
  TitleCaseList,        // word list, ";"-joined text
  ExtensionList,        // word list, ";"-joined text written lower-cased
};

// What happens after a value was read.
enum class TConfigRule : uint8_t {
  None,
  ReplaceChar,      // a text within the characters not allowed in file names becomes "_"
  ListLimit,        // below 5000 becomes 30000
  PopulationMin,    // clamped to 1000..1000000
  ListCacheMB,      // clamped to 16..1048576
  MenuPosition,     // lower-cased; anything but "top" becomes "list"
  MenuSizing2,      // lower-cased; anything but "normal" becomes "compact"
  CheckForUpdates,  // missing gives GetCheckForUpdates
};

using TConfigField = std::variant<std::string TConfig::*, int32_t TConfig::*, bool TConfig::*,
                                  uint8_t TConfig::*, std::vector<std::string> TConfig::*>;
// The default SetDefaults puts in place; monostate = SetDefaults leaves the field alone.
// Byte and list kinds give their default as text.
using TConfigDefault = std::variant<std::monostate, const char*, int32_t, bool>;

struct TConfigKey {
  const char* Key;
  TConfigKind Kind;
  TConfigField Field;
  TConfigDefault Default;
  // The text a missing member (or one of another JSON type) reads as; nullptr = the field's
  // current value.
  const char* Missing = nullptr;
  TConfigRule Rule = TConfigRule::None;
};

const std::vector<TConfigKey>& ConfigKeys();

// The characters not allowed in file names, in the order the checks and messages list them.
constexpr const char* kForbiddenFileNameChars = "<>:\"/\\|*?";
constexpr const char* kDefaultWordSeparators = " .,_-()[]{}!";
constexpr const char* kDefaultTitleCaseExceptions =
    "a;an;and;as;at;but;by;de;etc;for;in;nor;of;on;or;per;the;to;v;via;von;vs";
constexpr const char* kDefaultReadFileExtensions = ".csv;.json;.txt";

}  // namespace zelv
