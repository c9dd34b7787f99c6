/*
 * Holds the interface texts in one shared table indexed by TLangId and overwrites it in place when
 * the language changes. A switch turns a code into a catalogue file, loads it, looks up each
 * English text in it to refill the table, and then rebuilds the status texts, which are copies and
 * must come after the table. The list of installed languages is separate: it is derived from
 * catalogue file names and cached on first use. That cache alone has a lock; the rest of the state
 * relies on switches not overlapping with readers.
 */
#include "core/lang.h"

#include <array>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/app_paths.h"
#include "core/config_keys.h"
#include "core/file_utils.h"
#include "core/lang_texts.h"
#include "core/merge_sort.h"
#include "core/mo_file.h"
#include "core/text_utils.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace zelv {

namespace {

// Expanded from the same macro list as TLangId, so a name's position equals the numeric value of
// its identifier.
constexpr const char* kLangIdNames[] = {
#define ZELV_LANG_NAME_ENTRY(name) #name,
    ZELV_LANG_TEXT_IDS(ZELV_LANG_NAME_ENTRY)
#undef ZELV_LANG_NAME_ENTRY
};
static_assert(std::size(kLangIdNames) == kLangTextCount);

struct TStatusTextSource {
  int32_t Code;
  TLangId Id;
};

// The codes that have a text; the others (103, 106, 110..113, 121, 126, 131) stay empty.
constexpr TStatusTextSource kStatusTexts[] = {
    {100, TLangId::err_100}, {101, TLangId::err_101}, {102, TLangId::err_102}, {104, TLangId::err_104},
    {105, TLangId::err_105}, {107, TLangId::err_107}, {108, TLangId::err_108}, {109, TLangId::err_109},
    {114, TLangId::err_114}, {115, TLangId::err_115}, {116, TLangId::err_116}, {117, TLangId::err_117},
    {118, TLangId::err_118}, {119, TLangId::err_119}, {120, TLangId::err_120}, {122, TLangId::err_122},
    {123, TLangId::err_123}, {124, TLangId::err_124}, {125, TLangId::err_125}, {127, TLangId::err_127},
    {128, TLangId::err_128}, {129, TLangId::err_129}, {130, TLangId::err_130}, {132, TLangId::err_132},
    {133, TLangId::err_133},
};

// Both ends count: 133 - 100 + 1 = 34 slots, code 100 in slot 0 and code 133 in slot 33.
constexpr size_t kStatusCount = kLastStatusCode - kFirstStatusCode + 1;

struct TLangState {
  std::vector<std::string> Texts;
  // Copies made from Texts, so they keep the old language until FillStatusTexts runs again.
  std::array<std::string, kStatusCount> StatusTexts;
  TMoFile Catalogue;
  std::string Current;
  TLanguageChangeHook Hook;
  // Null until GetLanguages first asks for the list.
  std::unique_ptr<std::vector<std::string>> Languages;
  std::mutex LanguagesLock;

  // The order matters: FillStatusTexts indexes Texts, which is empty until ResetTexts has sized
  // it.
  TLangState() {
    ResetTexts();
    FillStatusTexts();
  }

  // After the first call the resize changes nothing and the strings are assigned in place, which
  // keeps references handed out by Lang valid.
  void ResetTexts() {
    Texts.resize(kLangTextCount);
    const auto english = LangEnglishTexts();
    for (size_t i = 0; i < kLangTextCount; ++i) Texts[i] = english[i].Text;
  }

  void FillStatusTexts() {
    for (auto& text : StatusTexts) text.clear();
    for (const auto& s : kStatusTexts) {
      std::string text = Texts[static_cast<size_t>(s.Id)];
      if (s.Code == 102) text = std::string(kForbiddenFileNameChars) + " " + text;
      StatusTexts[static_cast<size_t>(s.Code - kFirstStatusCode)] = std::move(text);
    }
  }
};

// Built on first use, so the texts are there for code that runs during static initialisation.
TLangState& State() {
  static TLangState state;
  return state;
}

const std::unordered_map<std::string_view, TLangId>& IdsByName() {
  // Allocated once and never freed, so lookups still work while other statics are being destroyed.
  // The keys are views of string literals and cannot dangle.
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string_view, TLangId>();
    for (size_t i = 0; i < kLangTextCount; ++i) m->emplace(kLangIdNames[i], static_cast<TLangId>(i));
    return m;
  }();
  return *map;
}

// The result points into entry and must not outlive it. "de=German" gives "German"; an entry
// without "=" gives an empty view.
std::string_view NamePart(const std::string& entry) {
  const size_t eq = entry.find('=');
  return eq == std::string::npos ? std::string_view() : std::string_view(entry).substr(eq + 1);
}

// A code names a file inside the Lang folder; anything that could leave the folder or act as a
// wildcard is not a language code.
bool IsPlainCode(const std::string& code) {
  if (code.empty() || code.size() > 32) return false;
  for (const char c : code)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

// The catalogue file for a code. Catalogues are named by the people who translate, on systems
// where case does not matter ("pt_BR.mo" for the code pt-br), so a name that differs only in
// case is taken when the exact one is missing.
std::string FindCatalogue(const std::string& langFolder, const std::string& fileName) {
  // The two parts are joined as they are, so langFolder must already end with a slash;
  // ReadLanguage sees to that.
  const std::string exact = langFolder + fileName;
  if (platform::IsRegularFile(exact)) return exact;
  std::vector<std::string> found;
  FindFilesByMask(langFolder, false, found, fileName);
  return found.empty() ? std::string() : found.front();
}

// The language candidates of the user's locale, most specific first ("de_AT", then "de").
std::vector<std::string> LocaleLanguageCodes() {
  // The first variable that is not empty decides alone; the later ones are not consulted even if
  // no catalogue matches it.
  std::string locale;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = platform::GetEnv(var);
    if (!locale.empty()) break;
  }
  // Drops encoding and modifier: "de_AT.UTF-8@euro" becomes "de_AT". This precedes the test below
  // so that "C.UTF-8" is also recognised as "C".
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  std::vector<std::string> codes{locale};
  const size_t sep = locale.find('_');
  if (sep != std::string::npos && sep > 0) codes.push_back(locale.substr(0, sep));
  return codes;
}

// Tries the candidates until one loads, so a file that fails to load gives way to the next. Only
// the locale supplies a shorter fallback: an explicit "de_AT" is tried as that code alone.
void LoadCatalogue(TMoFile& catalogue, const std::string& code, const std::string& langFolder) {
  catalogue.Clear();
  const std::vector<std::string> codes = code.empty() ? LocaleLanguageCodes() : std::vector<std::string>{code};
  for (const auto& c : codes) {
    if (!IsPlainCode(c)) continue;
    const std::string path = FindCatalogue(langFolder, TLang::CatalogueFileName(c));
    if (!path.empty() && catalogue.LoadFromFile(path)) break;
  }
}

// Each text is looked up from its English form, not from the current one, so nothing of the
// previous language remains where the new catalogue has no translation.
void ApplyCatalogue(TLangState& state) {
  const auto english = LangEnglishTexts();
  for (size_t i = 0; i < kLangTextCount; ++i) {
    const std::string* translated = state.Catalogue.Find(english[i].Text);
    state.Texts[i] = translated ? *translated : std::string(english[i].Text);
  }
}

}  // namespace

const std::string& Lang(TLangId id) { return State().Texts[static_cast<size_t>(id)]; }

const char* LangEnglish(TLangId id) { return LangEnglishTexts()[static_cast<size_t>(id)].Text; }

const char* LangIdName(TLangId id) { return kLangIdNames[static_cast<size_t>(id)]; }

std::optional<TLangId> FindLangId(std::string_view name) {
  const auto& map = IdsByName();
  const auto it = map.find(name);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

std::string LangByName(std::string_view name) {
  const auto id = FindLangId(name);
  return id ? Lang(*id) : std::string();
}

// The range is tested before the subtraction, since code 99 would otherwise turn into a huge
// index. The static empty string gives the other codes something to refer to.
const std::string& GetStatusText(int32_t code) {
  static const std::string empty;
  if (code < kFirstStatusCode || code > kLastStatusCode) return empty;
  return State().StatusTexts[static_cast<size_t>(code - kFirstStatusCode)];
}

void RefreshErrorTexts() { State().FillStatusTexts(); }

// An index outside the list, negative ones included, makes at() throw std::out_of_range.
int32_t CompareLanguageNames(const std::vector<std::string>& list, int32_t index1, int32_t index2) {
  return CompareTextIgnoringCase(NamePart(list.at(static_cast<size_t>(index1))),
                                 NamePart(list.at(static_cast<size_t>(index2))));
}

void TLang::SetLanguage(const std::string& code) { SetLanguage(code, GetAppPath(apLangFolder)); }

void TLang::SetLanguage(const std::string& code, const std::string& langFolder) {
  TLanguageRead read = ReadLanguage(code, langFolder);
  SetLanguage(std::move(read));
}

// Code is stored as given, so it stays empty even when the locale chose the catalogue.
TLanguageRead TLang::ReadLanguage(const std::string& code, const std::string& langFolder) {
  TLanguageRead read;
  read.Code = code;
  read.Folder = platform::IncludeTrailingSlash(langFolder);
  read.Catalogue = std::make_shared<TMoFile>();
  LoadCatalogue(*read.Catalogue, code, read.Folder);
  return read;
}

// The catalogue is moved out of the shared object, which copies of read also point to, so treat a
// read as used up after one switch.
void TLang::SetLanguage(TLanguageRead read) {
  auto& state = State();
  const std::string& code = read.Code;
  const std::string& folder = read.Folder;
  if (read.Catalogue)
    state.Catalogue = std::move(*read.Catalogue);
  else
    state.Catalogue.Clear();
  ApplyCatalogue(state);
  // The hook runs between the steps: Lang already gives the new texts, while CurrentLanguage and
  // GetStatusText still answer for the old language.
  if (state.Hook) state.Hook(code, folder, CatalogueFileName(code));
  state.Current = code;
  RefreshErrorTexts();
}

// Judges the stored code, not the texts: an empty code counts even if the locale's catalogue is
// loaded, and "en-gb" does not.
bool TLang::IsDefaultLanguage() {
  const auto& current = State().Current;
  return current.empty() || current == "en";
}

const std::string& TLang::CurrentLanguage() { return State().Current; }

std::string TLang::CatalogueFileName(const std::string& code) {
  std::string name = code;
  for (auto& c : name)
    if (c == '-') c = '_';
  return name + ".mo";
}

// The lock is held while the folder is scanned, so simultaneous first callers wait for one list.
// The reference is used after unlocking, which works because only ResetForTesting discards the
// list.
const std::vector<std::string>& TLang::GetLanguages() {
  auto& state = State();
  std::lock_guard<std::mutex> lock(state.LanguagesLock);
  if (!state.Languages) state.Languages = std::make_unique<std::vector<std::string>>(BuildLanguageList());
  return *state.Languages;
}

std::vector<std::string> TLang::BuildLanguageList() { return BuildLanguageList(GetAppPath(apLangFolder)); }

// Only file names are examined, the catalogues are not opened. "pt_BR.mo" becomes "pt-br", the
// spelling of the name table; a code missing from that table is left out.
std::vector<std::string> TLang::BuildLanguageList(const std::string& langFolder) {
  std::vector<std::string> paths;
  FindFilesByMask(platform::IncludeTrailingSlash(langFolder), true, paths, "*.mo");
  const auto names = CreateLanguageNames();
  std::vector<std::string> result;
  for (const auto& path : paths) {
    std::string code = platform::ExtractFileName(path);
    code = code.substr(0, code.size() - platform::ExtractFileExt(code).size());
    for (auto& c : code) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c == '_') c = '-';
    }
    const auto it = names.find(code);
    if (it != names.end()) result.push_back(code + "=" + it->second);
  }
  // Sorts by the part after "="; being stable, it leaves entries with equal names in the order the
  // scan found them.
  MergeSortStable(result, [](const std::string& a, const std::string& b) {
    return CompareTextIgnoringCase(NamePart(a), NamePart(b));
  });
  return result;
}

std::map<std::string, std::string> TLang::CreateLanguageNames() {
  std::map<std::string, std::string> names;
  for (const auto& entry : LanguageNameTable()) names.emplace(entry.Code, entry.Name);
  return names;
}

// Asks the catalogue directly, not the text table, so before any language is set the English text
// comes back.
std::string TLang::Translate(const std::string& english) {
  const std::string* translated = State().Catalogue.Find(english);
  return translated ? *translated : english;
}

void TLang::SetLanguageChangeHook(TLanguageChangeHook hook) { State().Hook = std::move(hook); }

void TLang::ResetForTesting() {
  auto& state = State();
  state.Catalogue.Clear();
  state.ResetTexts();
  state.Current.clear();
  state.Hook = nullptr;
  {
    std::lock_guard<std::mutex> lock(state.LanguagesLock);
    // References obtained earlier from GetLanguages dangle from here on.
    state.Languages.reset();
  }
  // Has to follow ResetTexts, because the status texts are copied from the table.
  RefreshErrorTexts();
}

}  // namespace zelv
