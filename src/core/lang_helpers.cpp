/*
 * Expands the placeholders of language texts and builds captions and error texts on top of that.
 * FormatTextArgs scans the format once from left to right, and the other functions reach it
 * through FormatText, mostly with a text fetched by Lang. Argument text goes straight to the
 * output, so a "%" inside an argument is not expanded.
 */
#include "core/lang_helpers.h"

#include "core/lang.h"
#include "platform/exception.h"

namespace zelv {

std::string FormatTextArgs(std::string_view format, std::initializer_list<TFormatArg> args) {
  const TFormatArg* argv = args.begin();
  const size_t argc = args.size();
  std::string out;
  out.reserve(format.size() + 16 * argc);
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    if (format[i] != '%') {
      out += format[i++];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // An argument index is digits followed by ":"; translators use it to reorder arguments.
    size_t j = i + 1;
    size_t index = next;
    size_t k = j;
    size_t n = 0;
    // Six digits at most keep n below 1000000, so it cannot overflow. With a seventh digit,
    // format[k] is no ":" and the "%" is copied as plain text.
    while (k < format.size() && format[k] >= '0' && format[k] <= '9' && k - j < 6)
      n = n * 10 + static_cast<size_t>(format[k++] - '0');
    if (k > j && k < format.size() && format[k] == ':') {
      index = n;
      j = k + 1;
    }
    if (j < format.size()) {
      const char type = format[j];
      if (type == 's' || type == 'd' || type == 'S' || type == 'D') {
        if (index < argc) out += argv[index].Text();
        // Moves on even when the argument is missing. After "%1:s" a plain "%s" takes argument 2.
        next = index + 1;
        i = j + 1;
        continue;
      }
    }
    out += format[i++];
  }
  return out;
}

std::string BatchModeCaption(int32_t mode) {
  switch (mode) {
    case 0: return Lang(TLangId::txtbatchmoderename);
    case 1: return Lang(TLangId::txtbatchmodemove);
    case 2: return Lang(TLangId::txtbatchmodecopy);
    default: throw EArgumentException(FormatText("Unknown batch mode (%d)", mode));
  }
}

std::string FieldNotValidText(const std::string& caption) {
  std::string field;
  field.reserve(caption.size());
  for (const char c : caption) {
    if (c == ':') continue;
    field += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string text = FormatText(Lang(TLangId::msg_error_fieldnotvalid), field);
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

}  // namespace zelv
