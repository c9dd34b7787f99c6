// The data tables behind lang.h: the English texts in identifier order and the language names.
#pragma once

#include <cstddef>
#include <span>

#include "core/lang.h"

namespace zelv {

struct TLangEnglishText {
  TLangId Id;
  const char* Text;
};

struct TLanguageName {
  const char* Code;
  const char* Name;
};

std::span<const TLangEnglishText> LangEnglishTexts();
std::span<const TLanguageName> LanguageNameTable();

// The table is looked up by index, so entry i must be identifier i.
template <size_t N>
constexpr bool LangTableInOrder(const TLangEnglishText (&table)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (static_cast<size_t>(table[i].Id) != i) return false;
  return true;
}

}  // namespace zelv
