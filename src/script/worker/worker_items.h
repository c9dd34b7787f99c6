// What scripts see of an item: the getters of the item properties, by lower-case name, over the
// plain values the program sent.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include <quickjs.h>

#include "script/script_wire.h"

namespace zelv::worker {

// One item as the worker keeps it: its texts lie in the message they came in (which the worker
// keeps for the run); what the script writes is held by the item itself.
struct TScriptItem {
  std::string_view Name, NewName, Path, NewPath, Ext, FileName, ErrorMessage;
  double MediaDate = 0, ModifiedDate = 0, CreatedDate = 0;
  int32_t ErrorCode = 0;
  int64_t Size = -1;
  uint8_t Flags = 0;
  std::string OwnNewName, OwnNewPath;

  void SetNewName(std::string value) {
    OwnNewName = std::move(value);
    NewName = OwnNewName;
  }
  void SetNewPath(std::string value) {
    OwnNewPath = std::move(value);
    NewPath = OwnNewPath;
  }
};
// A deque: an item never moves, so its texts stay where they point.
using TScriptItems = std::deque<TScriptItem>;

// Reads one item of an Items message; false when the message ends before it.
bool ReadScriptItem(script_wire::TReader& reader, TScriptItem& item);

using TScriptPropertyGetter = JSValue (*)(JSContext* ctx, const TScriptItem& item);

// The getter of a lower-case property name; nullptr when the name is not an item property (its
// value is then the item's metadata value under that name, which the program gives).
TScriptPropertyGetter FindScriptPropertyGetter(std::string_view lowerName);
// Text to a JavaScript string: cut at the first zero byte; JS_EXCEPTION when memory runs out.
JSValue NewScriptText(JSContext* ctx, std::string_view text);
// Throws an Error with the message as the script's exception; JS_EXCEPTION in any case.
JSValue ThrowText(JSContext* ctx, std::string_view message);
// The extension of a new name, by the program's one rule ("" when none).
std::string_view NewExtension(std::string_view newName);

}  // namespace zelv::worker
