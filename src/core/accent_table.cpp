// The accent table: decorated letters folded to their base letters (the Remove method's
// diacritics option). Only the upper-case letters are listed; their lower-case forms come from
// the Unicode case mapping when the table is built.
#include <mutex>

#include "core/text_utils.h"
#include "core/utf8.h"

namespace zelv {
namespace {

struct TAccentGroup {
  const char* Base;
  const char* Letters;  // separated by blanks
};

constexpr TAccentGroup kAccentGroups[] = {
    {"A", "Á À Â Ã Ä Å Ą Ă Ǎ Ȁ Ȃ Ȧ Ⱥ Ắ Ằ Ẳ Ẵ Ặ Ấ Ầ Ẩ Ẫ Ậ Ạ"},
    {"C", "Ç Ć Ĉ Ċ Č"},
    {"D", "Ď Đ"},
    {"E", "É È Ê Ë Ę Ě Ė Ē Ȅ Ȇ Ế Ề Ể Ễ Ệ Ẹ"},
    {"G", "Ĝ Ğ Ġ Ģ"},
    {"H", "Ĥ Ħ"},
    {"I", "Í Ì Î Ï Ĩ Į İ Ĭ Ȉ Ȋ Ị"},
    {"J", "Ĵ"},
    {"K", "Ķ"},
    {"L", "Ĺ Ļ Ľ Ŀ Ł"},
    {"N", "Ń Ņ Ň Ñ Ɲ"},
    {"O", "Ó Ò Ô Õ Ö Ø Ǫ Ő Ȍ Ȏ Ȫ Ȭ Ȱ Ố Ồ Ổ Ỗ Ộ Ớ Ờ Ở Ỡ Ợ Ọ"},
    {"R", "Ŕ Ř Ŗ"},
    {"S", "Ś Ŝ Ş Š"},
    {"T", "Ť Ţ Ŧ"},
    {"U", "Ú Ù Û Ü Ũ Ų Ŭ Ů Ű Ȕ Ȗ Ứ Ừ Ử Ữ Ự Ụ"},
    {"W", "Ŵ Ẁ Ẃ Ẅ"},
    {"Y", "Ý Ŷ Ÿ Ȳ Ỳ Ỵ Ỷ Ỹ"},
    {"Z", "Ź Ż Ž"},
    {"\u0410", "Ӓ Ӑ"},    // Cyrillic А
    {"\u0415", "Ё Є Ӗ"},  // Cyrillic Е
    {"\u0418", "Ї Ӣ Ӥ"},  // Cyrillic И
    {"\u041E", "Ө Ӧ"},    // Cyrillic О
    {"\u0423", "Ү Ұ Ӯ"},  // Cyrillic У
    {"\u042D", "Ӭ"},      // Cyrillic Э
    {"\u042E", "Ҵ"},      // Cyrillic Ю
    {"\u042F", "Ҍ"},      // Cyrillic Я
};

template <class F>
void ForEachLetter(const TAccentGroup& group, F&& f) {
  const std::string_view letters = group.Letters;
  size_t start = 0;
  while (start < letters.size()) {
    size_t end = letters.find(' ', start);
    if (end == std::string_view::npos) end = letters.size();
    if (end > start) f(std::string(letters.substr(start, end - start)));
    start = end + 1;
  }
}

TAccentTable& Table() {
  static TAccentTable table;
  return table;
}

std::once_flag& BuiltFlag() {
  static std::once_flag flag;
  return flag;
}

void Fill() {
  TAccentTable& table = Table();
  for (const TAccentGroup& group : kAccentGroups)
    ForEachLetter(group, [&](const std::string& letter) { table[letter] = group.Base; });
  // Lower-case forms never replace an entry that is already there.
  for (const TAccentGroup& group : kAccentGroups) {
    const std::string base = Utf8LowerCase(group.Base);
    ForEachLetter(group, [&](const std::string& letter) { table.emplace(Utf8LowerCase(letter), base); });
  }
}

}  // namespace

void BuildAccentTable() { std::call_once(BuiltFlag(), Fill); }

const TAccentTable& AccentTable() {
  BuildAccentTable();
  return Table();
}

}  // namespace zelv
