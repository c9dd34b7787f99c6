// Formatting of language texts and the small texts built from them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace zelv {

// One argument of FormatText, already turned into text.
class TFormatArg {
public:
  TFormatArg(std::string_view text) : text_(text) {}
  TFormatArg(const std::string& text) : text_(text) {}
  TFormatArg(const char* text) : text_(text ? text : "") {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>, int> = 0>
  TFormatArg(T value) : text_(std::to_string(value)) {}
  const std::string& Text() const { return text_; }

private:
  std::string text_;
};

// Fills the %s and %d placeholders of a language text with the arguments in turn; "%n:s" and
// "%n:d" take argument n (from 0) and go on from n + 1; "%%" is one "%". A placeholder without
// an argument gives nothing, so a translation with more placeholders than the English text
// cannot read past the arguments. Any other "%" sequence is copied as it stands.
std::string FormatTextArgs(std::string_view format, std::initializer_list<TFormatArg> args);

template <class... Args>
std::string FormatText(std::string_view format, const Args&... args) {
  return FormatTextArgs(format, {TFormatArg(args)...});
}

// The caption of a batch mode (0 rename, 1 move, 2 copy); raises EArgumentException
// "Unknown batch mode (%d)" for any other value.
std::string BatchModeCaption(int32_t mode);

// "<caption> is not valid" for the caption of an edit's label: the caption in lower case
// (A..Z) without ":", then the first byte upper-cased (A..Z). "Start position:" gives
// "Start position is not valid".
std::string FieldNotValidText(const std::string& caption);

}  // namespace zelv
