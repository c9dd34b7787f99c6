/*
 * One pass decides whether the text can stay bare; only otherwise is the quoted form built, so a$b
 * becomes "a\$b".
 */
#include "core/shell_quote.h"

namespace zelv {

namespace {

bool IsPlainShellChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '_': case '@': case '%': case '+': case '=': case ':': case ',': case '.': case '/': case '-':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string ShellQuote(std::string_view text) {
  // An empty text starts as not plain, because left bare it would vanish from the command instead
  // of being an empty word.
  bool plain = !text.empty();
  for (const char c : text)
    if (!IsPlainShellChar(c)) {
      plain = false;
      break;
    }
  if (plain) return std::string(text);
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    if (c == '\\' || c == '"' || c == '$' || c == '`') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace zelv
