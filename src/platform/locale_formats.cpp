#include "platform/locale_formats.h"

#include <QLocale>
#include <cctype>

namespace zelv::platform {
namespace {

const TLocaleDateFormats*& Override() {
  static const TLocaleDateFormats* formats = nullptr;
  return formats;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters that the program's pattern language would not copy as they stand.
bool NeedsQuoting(char c) { return IsAsciiLetter(c) || c == '/' || c == ':' || c == '"' || c == '\''; }

void AppendLiteral(std::string& out, const std::string& text) {
  if (text.empty()) return;
  bool quote = false;
  for (const char c : text)
    if (NeedsQuoting(c)) quote = true;
  if (!quote) {
    out += text;
    return;
  }
  // Double quotes cannot be escaped inside a quoted text, so a text holding one is quoted with
  // single quotes instead (and the other way round).
  const char q = text.find('"') == std::string::npos ? '"' : '\'';
  out += q;
  for (const char c : text)
    if (c != q) out += c;
  out += q;
}

}  // namespace

std::string ConvertToolkitDateFormat(const std::string& format) {
  std::string out;
  std::string literal;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c == '\'') {
      // '' is a quote character; '...' literal text.
      if (i + 1 < format.size() && format[i + 1] == '\'') {
        literal += '\'';
        i += 2;
        continue;
      }
      size_t j = i + 1;
      while (j < format.size()) {
        if (format[j] == '\'') {
          if (j + 1 < format.size() && format[j + 1] == '\'') {
            literal += '\'';
            j += 2;
            continue;
          }
          break;
        }
        literal += format[j++];
      }
      i = j + 1;
      continue;
    }
    if (!IsAsciiLetter(c)) {
      literal += c;
      ++i;
      continue;
    }
    size_t n = 1;
    while (i + n < format.size() && format[i + n] == c) ++n;
    std::string token;
    switch (c) {
      case 'd': token = std::string(n > 4 ? 4 : n, 'd'); break;
      case 'M': token = std::string(n > 4 ? 4 : n, 'm'); break;
      case 'y': token = n <= 2 ? "yy" : "yyyy"; break;
      // The program's language has one hour letter; an ampm marker makes it a 12-hour clock.
      case 'h':
      case 'H': token = n == 1 ? "h" : "hh"; break;
      case 'm': token = n == 1 ? "n" : "nn"; break;
      case 's': token = n == 1 ? "s" : "ss"; break;
      case 'z': token = n == 1 ? "z" : "zzz"; break;
      case 'A':
      case 'a':
        token = "ampm";
        if (i + 1 < format.size() && (format[i + 1] == 'P' || format[i + 1] == 'p')) ++i;
        n = 1;
        break;
      case 't':
        // The time zone has no counterpart; drop it with the blank before it.
        while (!literal.empty() && literal.back() == ' ') literal.pop_back();
        break;
      default: literal += std::string(n, c); break;
    }
    if (!token.empty()) {
      AppendLiteral(out, literal);
      literal.clear();
      out += token;
    }
    i += n;
  }
  while (!literal.empty() && literal.back() == ' ') literal.pop_back();
  AppendLiteral(out, literal);
  return out;
}

std::string FieldSeparatorOf(const std::string& format, const std::string& fallback) {
  bool quoted = false;
  char quote = 0;
  for (const char c : format) {
    if (quoted) {
      if (c == quote) quoted = false;
      continue;
    }
    if (c == '"' || c == '\'') {
      quoted = true;
      quote = c;
      continue;
    }
    if (IsAsciiLetter(c) || std::isdigit(static_cast<unsigned char>(c)) || c == ' ') continue;
    if (static_cast<unsigned char>(c) >= 0x80) continue;
    return std::string(1, c);
  }
  return fallback;
}

const TLocaleDateFormats& LocaleDateFormats() {
  if (Override()) return *Override();
  static const TLocaleDateFormats formats = [] {
    // QLocale::system() follows LC_ALL, LC_TIME and LANG for its date and time formats.
    const QLocale locale = QLocale::system();
    TLocaleDateFormats f;
    f.ShortDateFormat = ConvertToolkitDateFormat(locale.dateFormat(QLocale::ShortFormat).toStdString());
    f.LongDateFormat = ConvertToolkitDateFormat(locale.dateFormat(QLocale::LongFormat).toStdString());
    f.ShortTimeFormat = ConvertToolkitDateFormat(locale.timeFormat(QLocale::ShortFormat).toStdString());
    f.LongTimeFormat = ConvertToolkitDateFormat(locale.timeFormat(QLocale::LongFormat).toStdString());
    f.DateSeparator = FieldSeparatorOf(f.ShortDateFormat, "/");
    f.TimeSeparator = FieldSeparatorOf(f.ShortTimeFormat, ":");
    const std::string am = locale.amText().toStdString();
    const std::string pm = locale.pmText().toStdString();
    if (!am.empty()) f.TimeAMString = am;
    if (!pm.empty()) f.TimePMString = pm;
    return f;
  }();
  return formats;
}

void SetLocaleDateFormatsOverride(const TLocaleDateFormats* formats) { Override() = formats; }

}  // namespace zelv::platform
