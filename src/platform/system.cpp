/*
 * Answers questions about clocks, processors and the user's locale, mostly by wrapping one system
 * or library call each. The processor count, the locale's decimal separator and the code page are
 * worked out at the first call and kept in function-local statics, so a later change of the
 * environment is not seen. The separator override is consulted ahead of its cached value and has
 * no lock, so it must not be set while another thread asks for the separator.
 */
#include "platform/system.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <cctype>

#include "platform/paths.h"

namespace zelv::platform {
namespace {
std::string& SeparatorOverride() {
  static std::string s;
  return s;
}

// The user's locale for a category, following the usual precedence LC_ALL, LC_x, LANG.
std::string LocaleName(const char* category) {
  // A variable set to an empty string counts as unset, so the next one decides.
  for (const char* var : {"LC_ALL", category, "LANG"}) {
    std::string v = GetEnv(var);
    if (!v.empty()) return v;
  }
  return "C";
}
}  // namespace

uint64_t GetTickCount() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t CoarseClockNs() {
  // Zeroed first, so a failed clock call gives 0 rather than garbage.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

size_t ProcessorCount() {
  // hardware_concurrency may return 0 when the count is unknown; callers still get at least 1.
  static const size_t count = std::max(1u, std::thread::hardware_concurrency());
  return count;
}

std::string CreateGuid() {
  return QUuid::createUuid().toString(QUuid::WithBraces).toUpper().toStdString();
}

std::string DecimalSeparator() {
  // Checked on each call, before the static below, so clearing the override works even after the
  // locale's separator was cached.
  if (!SeparatorOverride().empty()) return SeparatorOverride();
  static const std::string separator = [] {
    // Read from the user's locale without switching the process locale, which would change how
    // the standard library parses and prints numbers everywhere.
    std::string result = ".";
    locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (loc != static_cast<locale_t>(0)) {
      const char* radix = ::nl_langinfo_l(RADIXCHAR, loc);
      // Copied before freelocale, since radix may point into the locale's own data.
      if (radix && *radix) result = radix;
      ::freelocale(loc);
    }
    return result;
  }();
  return separator;
}

void SetDecimalSeparatorOverride(const std::string& separator) { SeparatorOverride() = separator; }

int AnsiCodePageForLocale(const std::string& localeName) {
  // "ru_RU.UTF-8" gives "ru" and so 1251; a name with no delimiter, such as "C", is taken whole
  // and falls through to 1252.
  std::string lang = localeName.substr(0, localeName.find_first_of("_.@"));
  for (auto& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Entry {
    const char* lang;
    int codePage;
  };
  static const Entry table[] = {
      {"ru", 1251}, {"uk", 1251}, {"be", 1251}, {"bg", 1251}, {"sr", 1251}, {"mk", 1251}, {"kk", 1251},
      {"ky", 1251}, {"mn", 1251}, {"tt", 1251}, {"cs", 1250}, {"sk", 1250}, {"pl", 1250}, {"hu", 1250},
      {"sl", 1250}, {"hr", 1250}, {"bs", 1250}, {"ro", 1250}, {"sq", 1250}, {"el", 1253}, {"tr", 1254},
      {"az", 1254}, {"uz", 1254}, {"he", 1255}, {"yi", 1255}, {"ar", 1256}, {"fa", 1256}, {"ur", 1256},
      {"et", 1257}, {"lv", 1257}, {"lt", 1257}, {"vi", 1258}, {"th", 874},  {"ja", 932},  {"ko", 949},
  };
  if (lang == "zh") {
    // Traditional Chinese regions use Big5, the rest GBK.
    const bool traditional = localeName.find("_TW") != std::string::npos ||
                             localeName.find("_HK") != std::string::npos ||
                             localeName.find("_MO") != std::string::npos;
    return traditional ? 950 : 936;
  }
  for (const auto& e : table)
    if (lang == e.lang) return e.codePage;
  return 1252;
}

int AnsiCodePage() {
  static const int cp = AnsiCodePageForLocale(LocaleName("LC_CTYPE"));
  return cp;
}

}  // namespace zelv::platform
