// What scripts see of an item: the getters of the item properties, by lower-case name.
#pragma once

#include <string>
#include <string_view>

#include <quickjs.h>

namespace zelv {

class TRenInfo;

using TScriptPropertyGetter = JSValue (*)(JSContext* ctx, TRenInfo& item);

// The getter of a lower-case property name; nullptr when the name is not an item property (its
// value is then the item's metadata value under that name).
TScriptPropertyGetter FindScriptPropertyGetter(std::string_view lowerName);
// Text to a JavaScript string: cut at the first zero byte; JS_EXCEPTION when memory runs out.
JSValue NewScriptText(JSContext* ctx, const std::string& text);

}  // namespace zelv
