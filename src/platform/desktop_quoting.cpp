/*
 * Builds the escaped text one byte at a time; DesktopExecArg applies the Exec rules first and then
 * passes its result through DesktopStringValue.
 */
#include "platform/desktop_quoting.h"

namespace zelv::platform {

std::string DesktopStringValue(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

std::string DesktopExecArg(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // This pass doubles the backslashes added above: a$b is "a\$b" after the loop and "a\\$b" in the
  // file.
  return DesktopStringValue(quoted);
}

std::string ShellQuote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

}  // namespace zelv::platform
