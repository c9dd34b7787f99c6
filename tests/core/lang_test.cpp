/*
 * Checks the language texts from their English defaults to translations read from catalogues. The
 * tests write small .mo files into a temporary folder, choose a language with TLang::SetLanguage
 * and then read texts through Lang, GetStatusText and the helpers. The chosen language, the
 * program folder and the application paths are shared by the whole process, so the fixture resets
 * them around the tests. Other tests cover how catalogue file names become the sorted list of
 * languages and how a missing or damaged catalogue falls back to English.
 */
#include "core/lang.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>

#include "core/app_paths.h"
#include "core/lang_helpers.h"
#include "mo_writer.h"
#include "platform/paths.h"
#include "test_support.h"

namespace zelv {
namespace {

using test::MakeMoFile;

class LangTest : public ::testing::Test {
protected:
  void SetUp() override { TLang::ResetForTesting(); }
  // Puts back the process-wide state a test may have changed, so that a later test does not look
  // for catalogues in a temporary folder that is gone.
  void TearDown() override {
    TLang::ResetForTesting();
    platform::SetProgramFolderOverride("");
    ResetAppPathsForTesting();
  }

  void WriteCatalogue(const std::string& name, const std::vector<std::pair<std::string, std::string>>& pairs,
                      bool bigEndian = false) {
    test::WriteFile(dir_ / name, MakeMoFile(pairs, bigEndian));
  }

  test::TempDir dir_;
};

TEST_F(LangTest, IdentifiersAndNamesMatch) {
  // A fixed number on purpose: adding or removing a text means changing it here too.
  EXPECT_EQ(kLangTextCount, 309u);
  std::set<std::string> names;
  for (size_t i = 0; i < kLangTextCount; ++i) {
    const auto id = static_cast<TLangId>(i);
    names.insert(LangIdName(id));
    EXPECT_EQ(FindLangId(LangIdName(id)), id) << LangIdName(id);
    EXPECT_EQ(Lang(id), LangEnglish(id));
  }
  // A set drops duplicates, so equal sizes prove that no two identifiers share a name.
  EXPECT_EQ(names.size(), kLangTextCount);

  EXPECT_EQ(LangByName("msg_error_fieldnotvalid"), "%s is not valid");
  EXPECT_EQ(LangByName("txtrecyclebin"), "Trash");
  EXPECT_EQ(LangByName("nth3"), "3rd");
  EXPECT_EQ(LangByName("month_09_short"), "Sep");
  EXPECT_EQ(LangByName("day_long_7"), "Sunday");
  // Names are matched with their exact case. An unknown name gives no identifier here, and an
  // empty text through LangByName.
  EXPECT_FALSE(FindLangId("MSG_ERROR_FIELDNOTVALID").has_value());
  EXPECT_FALSE(FindLangId("").has_value());
  EXPECT_EQ(LangByName("no_such_text"), "");
}

TEST_F(LangTest, StatusTextsAreEnglishBeforeAnyLanguage) {
  EXPECT_EQ(GetStatusText(100), "OK");
  EXPECT_EQ(GetStatusText(105), "File already exists");
  EXPECT_EQ(GetStatusText(132), "Project validation failed");
  EXPECT_EQ(GetStatusText(133), "Regular expression gave up");
  EXPECT_EQ(GetStatusText(102), "<>:\"/\\|*? is not supported in filenames");
  // Codes inside the range that have no text, then 99 and 134 just outside it and a negative one:
  // all give an empty text, not an error.
  for (const int code : {103, 106, 110, 111, 112, 113, 121, 126, 131, 99, 134, -1}) EXPECT_EQ(GetStatusText(code), "") << code;
}

TEST_F(LangTest, LanguageListFromCatalogues) {
  WriteCatalogue("de.mo", {});
  WriteCatalogue("pt_BR.mo", {});
  WriteCatalogue("xx.mo", {});
  WriteCatalogue("sys/lclstrconsts.de.mo", {});
  WriteCatalogue("readme.txt", {});
  // File names turn into codes in lower case with a hyphen, so pt_BR becomes pt-br. The code xx
  // has no known name and is left out, as are the text file and the catalogue in sys, although
  // subfolders are searched (see more/de.mo in the next test).
  EXPECT_EQ(TLang::BuildLanguageList(dir_.Path()), (std::vector<std::string>{"de=German", "pt-br=Portuguese (Brazil)"}));
}

TEST_F(LangTest, LanguageListIsSortedByNameAndKeepsDuplicates) {
  for (const char* name : {"zh_TW.mo", "fr.mo", "OM.mo", "en.mo", "de.mo", "more/de.mo"}) WriteCatalogue(name, {});
  // The order follows the names, not the codes: zh-tw comes before en because Chinese sorts before
  // English. The two German catalogues lie in different folders and both stay in the list.
  EXPECT_EQ(TLang::BuildLanguageList(dir_.Path()),
            (std::vector<std::string>{"om=(Afan)/Oromoor/Oriya", "zh-tw=Chinese (Traditional)", "en=English",
                                      "fr=French", "de=German", "de=German"}));
  EXPECT_TRUE(TLang::BuildLanguageList(dir_ / "missing").empty());
}

TEST_F(LangTest, CompareLanguageNamesIgnoresCase) {
  const std::vector<std::string> list{"a=german", "b=German", "c=French", "d=Germanic"};
  // Only the part after the equals sign counts: entries 0 and 1 have different codes and still
  // compare equal.
  EXPECT_EQ(CompareLanguageNames(list, 0, 1), 0);
  EXPECT_GT(CompareLanguageNames(list, 0, 2), 0);
  EXPECT_LT(CompareLanguageNames(list, 2, 1), 0);
  EXPECT_LT(CompareLanguageNames(list, 1, 3), 0);
}

TEST_F(LangTest, LanguageNames) {
  const auto names = TLang::CreateLanguageNames();
  EXPECT_EQ(names.size(), 285u);
  const std::pair<const char*, const char*> cases[] = {
      {"de-at", "German (Austria)"}, {"en-us", "English (United States)"}, {"pt-br", "Portuguese (Brazil)"},
      {"zh-tw", "Chinese (Traditional)"}, {"fa", "Farsi"}, {"om", "(Afan)/Oromoor/Oriya"}, {"us", "English"},
      {"nb-no", "Norwegian (Bokmal)"}, {"sr-sp", "Serbian (Serbia and Montenegro)"}, {"zh-hk", "Chinese (Hong Kong SAR)"},
      {"ar-ae", "Arabic (U.A.E.)"}, {"div", "Divehi"}, {"kok", "Konkani"}, {"syr", "Syriac"}, {"iw", "Hebrew"},
  };
  for (const auto& [code, name] : cases) {
    // Stops the test on a missing code, since at() would throw on it.
    ASSERT_TRUE(names.count(code)) << code;
    EXPECT_EQ(names.at(code), name);
  }
}

TEST_F(LangTest, SetLanguageTranslatesTextsAndStatusTexts) {
  WriteCatalogue("de.mo", {{"File already exists", "Datei existiert bereits"},
                           {"is not supported in filenames", "ist in Dateinamen nicht erlaubt"},
                           {"Rename", "Umbenennen"},
                           {"Untranslated elsewhere", "Irgendwas"}});
  EXPECT_TRUE(TLang::IsDefaultLanguage());
  TLang::SetLanguage("de", dir_.Path());
  EXPECT_EQ(TLang::CurrentLanguage(), "de");
  EXPECT_FALSE(TLang::IsDefaultLanguage());
  EXPECT_EQ(GetStatusText(105), "Datei existiert bereits");
  EXPECT_EQ(Lang(TLangId::err_105), "Datei existiert bereits");
  // Only the words of this text are translated; the list of characters before them is not part of
  // the catalogue entry.
  EXPECT_EQ(GetStatusText(102), "<>:\"/\\|*? ist in Dateinamen nicht erlaubt");
  EXPECT_EQ(GetStatusText(100), "OK");
  // These codes have an empty English text. In a .mo file the entry with an empty original is the
  // header, so looking that text up must not bring the header onto the screen.
  EXPECT_EQ(GetStatusText(103), "");
  EXPECT_EQ(GetStatusText(126), "");
  EXPECT_EQ(BatchModeCaption(0), "Umbenennen");
  // Translate takes any original found in the catalogue, not just the texts that have an
  // identifier.
  EXPECT_EQ(TLang::Translate("Untranslated elsewhere"), "Irgendwas");
  EXPECT_EQ(TLang::Translate("Not in the catalogue"), "Not in the catalogue");

  // There is no en.mo in the folder: the German texts must go away without another catalogue
  // replacing them.
  TLang::SetLanguage("en", dir_.Path());
  EXPECT_TRUE(TLang::IsDefaultLanguage());
  EXPECT_EQ(GetStatusText(105), "File already exists");
  EXPECT_EQ(BatchModeCaption(0), "Rename");
}

TEST_F(LangTest, CatalogueFileNameAndLookup) {
  EXPECT_EQ(TLang::CatalogueFileName("pt-br"), "pt_br.mo");
  EXPECT_EQ(TLang::CatalogueFileName("de"), "de.mo");

  std::string seenFile;
  TLang::SetLanguageChangeHook([&](const std::string& code, const std::string& folder, const std::string& file) {
    EXPECT_EQ(code, "pt-br");
    EXPECT_EQ(folder, dir_.Path());
    seenFile = file;
  });
  // Translators name catalogues in mixed case; the file system here tells the cases apart.
  WriteCatalogue("pt_BR.mo", {{"OK", "Certo"}}, /*bigEndian=*/true);
  TLang::SetLanguage("pt-br", dir_.Path());
  // The hook gets the name derived from the code, not the name found on disk, which is pt_BR.mo.
  // The comparison also proves that the hook ran.
  EXPECT_EQ(seenFile, "pt_br.mo");
  EXPECT_EQ(GetStatusText(100), "Certo");
}

TEST_F(LangTest, MissingOrBadCataloguesLeaveEnglish) {
  // The Lang folder is "lang/"; a catalogue beside it must not be reachable through the code.
  std::string damaged = MakeMoFile({{"File already exists", "Kaputt"}});
  // Cuts into the last string, so its stated length runs past the end of the file and the whole
  // catalogue is refused.
  damaged.resize(damaged.size() - 4);
  test::WriteFile(dir_ / "lang/de.mo", damaged);
  WriteCatalogue("lang/fr.mo", {{"File already exists", "Le fichier existe d\xE9j\xE0"}, {"OK", "D'accord"}});
  WriteCatalogue("evil.mo", {{"OK", "Pwned"}});

  const struct {
    const char* code;
    const char* ok;
  } cases[] = {{"xx", "OK"}, {"de", "OK"}, {"fr", "D'accord"}, {"../evil", "OK"}, {"*", "OK"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    TLang::SetLanguage(c.code, dir_ / "lang");
    // The requested code is kept even when no catalogue could be loaded for it.
    EXPECT_EQ(TLang::CurrentLanguage(), c.code);
    EXPECT_EQ(GetStatusText(100), c.ok);
    // Invalid UTF-8 in a translation keeps the English text of that entry only.
    EXPECT_EQ(GetStatusText(105), "File already exists");
  }
}

TEST_F(LangTest, TranslationWithExtraPlaceholdersIsHarmless) {
  WriteCatalogue("de.mo", {{"%s is not valid", "%s ist %s nicht %d gültig %1:s"}});
  TLang::SetLanguage("de", dir_.Path());
  // The caller passes one argument, which the first %s uses up. The second %s, the %d and the %1:s
  // find none and become empty, which leaves the double spaces and the one at the end.
  EXPECT_EQ(FieldNotValidText("Start position:"), "Start position ist  nicht  gültig ");
}

TEST_F(LangTest, EmptyCodeFollowsTheLocale) {
  WriteCatalogue("de.mo", {{"OK", "In Ordnung"}});
  const std::string saved = platform::GetEnv("LC_ALL");
  // LC_ALL outranks the other locale variables, so the result does not depend on the machine.
  // There is no catalogue for de_AT, so the lookup falls back to de.
  setenv("LC_ALL", "de_AT.UTF-8", 1);
  TLang::SetLanguage("", dir_.Path());
  setenv("LC_ALL", saved.c_str(), 1);
  EXPECT_EQ(GetStatusText(100), "In Ordnung");
  EXPECT_EQ(TLang::CurrentLanguage(), "");
  // The code stays empty, and that counts as the default language even while German texts are
  // shown.
  EXPECT_TRUE(TLang::IsDefaultLanguage());
}

TEST_F(LangTest, ProgramLangFolderAndCachedList) {
  platform::SetProgramFolderOverride(dir_.Path());
  // Comes after the override, so that the paths are worked out again from the temporary folder.
  ResetAppPathsForTesting();
  WriteCatalogue("Lang/de.mo", {{"File already exists", "Datei existiert bereits"}});
  TLang::SetLanguage("de");
  EXPECT_EQ(GetStatusText(105), "Datei existiert bereits");

  const auto& first = TLang::GetLanguages();
  EXPECT_EQ(first, (std::vector<std::string>{"de=German"}));
  WriteCatalogue("Lang/fr.mo", {});
  // Catalogues added during the run show up at the next start only.
  EXPECT_EQ(&TLang::GetLanguages(), &first);
  EXPECT_EQ(TLang::GetLanguages(), (std::vector<std::string>{"de=German"}));
  // BuildLanguageList reads the folder on each call and so sees both catalogues, unlike the cached
  // list.
  EXPECT_EQ(TLang::BuildLanguageList().size(), 2u);
}

}  // namespace
}  // namespace zelv
