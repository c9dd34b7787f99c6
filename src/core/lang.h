// The interface language: every text the program shows has an identifier (TLangId) and an
// English default; a gettext catalogue in the Lang folder translates it, looked up by its
// English text. Also the item status texts (codes 100..133) and the list of installed languages.
//
// The language is switched at start-up, before worker threads run; the texts are not guarded
// against a switch while another thread reads them. References returned by Lang and
// GetStatusText stay valid for the whole run (a switch changes their content in place).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang_ids.h"

namespace zelv {

enum class TLangId : uint16_t {
#define ZELV_LANG_ENUM_ENTRY(name) name,
  ZELV_LANG_TEXT_IDS(ZELV_LANG_ENUM_ENTRY)
#undef ZELV_LANG_ENUM_ENTRY
};

inline constexpr size_t kLangTextCount = 0
#define ZELV_LANG_COUNT_ENTRY(name) +1
    ZELV_LANG_TEXT_IDS(ZELV_LANG_COUNT_ENTRY)
#undef ZELV_LANG_COUNT_ENTRY
    ;

// The current text of id: its translation when the loaded catalogue has one, else English.
const std::string& Lang(TLangId id);
// The built-in English text of id.
const char* LangEnglish(TLangId id);
// The identifier as written in the code ("msg_error_fieldnotvalid").
const char* LangIdName(TLangId id);
// The identifier of a name; nullopt for a name that is not one (exact spelling, lower case).
std::optional<TLangId> FindLangId(std::string_view name);
// The current text of the identifier with this name, "" for an unknown name (scripts, tests).
std::string LangByName(std::string_view name);

// ---- Item status texts ----

inline constexpr int32_t kFirstStatusCode = 100;
inline constexpr int32_t kLastStatusCode = 133;
// The status text of a code in the current language; "" for codes without a text and for codes
// outside 100..133. Filled with English from the start, so a run without a language set (the
// console) still reports readable statuses.
const std::string& GetStatusText(int32_t code);
// Refills the status texts from the current translations; 102 is the forbidden characters, a
// blank and its text.
void RefreshErrorTexts();

// Sort comparison of two "code=name" entries of a language list by their names, ignoring the
// case of A..Z: negative, 0 or positive.
int32_t CompareLanguageNames(const std::vector<std::string>& list, int32_t index1, int32_t index2);

// Called by SetLanguage so that the GUI can install the toolkit's own translations for the same
// language: the code, the Lang folder and the file name of the program's catalogue. The toolkit's
// catalogues live in the "sys" subfolder; finding the right one there is the GUI's business.
using TLanguageChangeHook =
    std::function<void(const std::string& code, const std::string& langFolder, const std::string& catalogueFile)>;

class TMoFile;

// A language's catalogue as read from its folder, not yet in use (ReadLanguage, SetLanguage).
struct TLanguageRead {
  std::string Code;
  std::string Folder;  // ends with "/"
  std::shared_ptr<TMoFile> Catalogue;
};

class TLang {
public:
  TLang() = delete;

  // Loads the catalogue of code from the Lang folder (or the given folder), makes it the source
  // of every text, stores code as the current language and refreshes the status texts. A code
  // without a catalogue, or a damaged catalogue, leaves the English texts. An empty code takes
  // the language of the user's locale (LC_ALL, LC_MESSAGES, LANG) but stays the current one.
  static void SetLanguage(const std::string& code);
  static void SetLanguage(const std::string& code, const std::string& langFolder);
  // SetLanguage in two steps: the catalogue is found and read by ReadLanguage, which touches
  // nothing in use and may run on any thread, and made current by SetLanguage on the window's.
  static TLanguageRead ReadLanguage(const std::string& code, const std::string& langFolder);
  static void SetLanguage(TLanguageRead read);
  // True when the current language is empty or exactly "en".
  static bool IsDefaultLanguage();
  static const std::string& CurrentLanguage();
  // The catalogue file name of a code: "-" becomes "_", then ".mo" ("pt-br" gives "pt_br.mo").
  static std::string CatalogueFileName(const std::string& code);

  // The languages with a catalogue in the Lang folder, built on the first call and kept for the
  // run: entries "code=name" sorted by name.
  static const std::vector<std::string>& GetLanguages();
  // A fresh list of the Lang folder (or the given folder and its subfolders).
  static std::vector<std::string> BuildLanguageList();
  static std::vector<std::string> BuildLanguageList(const std::string& langFolder);
  // The 285 language codes known by name, lower case, with their English names.
  static std::map<std::string, std::string> CreateLanguageNames();

  // Translation of any English text through the loaded catalogue (texts of the GUI that are not
  // in the table); the text itself when the catalogue has none.
  static std::string Translate(const std::string& english);

  static void SetLanguageChangeHook(TLanguageChangeHook hook);
  // Back to English, no language, no cached list, no hook.
  static void ResetForTesting();
};

}  // namespace zelv
