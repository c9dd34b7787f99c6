#include "tags/name_tags.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/file_utils.h"
#include "items/ren_info.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/paths.h"
#include "tags/prepared_tags.h"
#include "tags/tag_context.h"
#include "tags/tag_parser.h"
#include "tags/tag_project.h"
#include "test_support.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

struct Case {
  std::string templ;
  std::string expected;
};

// Evaluates templates through the program-wide parser bound to a project of the test's own.
class NameTagsTest : public testing::Test {
protected:
  void SetUp() override {
    saved_ = TagParser().Project;
    TagParser().Project = &project_;
    TPreparedTagsCache::FreeAndClear();
  }
  void TearDown() override {
    TagParser().Project = saved_;
    BatchContext().Clear();
  }
  static std::string Eval(const std::string& text, TRenInfo& item) {
    std::string out;
    ApplyTags(out, text, item, 0);
    return out;
  }
  // Each case on a fresh status: the value, and whether the template failed the item.
  static void ExpectCases(TRenInfo& item, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      item.ErrorCode = 0;
      EXPECT_EQ(Eval(c.templ, item), c.expected) << c.templ;
      EXPECT_NE(item.ErrorCode, stInvalidTag) << c.templ;
    }
  }
  static void ExpectFailures(TRenInfo& item, const std::vector<std::string>& templates) {
    for (const std::string& t : templates) {
      item.ErrorCode = 0;
      EXPECT_EQ(Eval("a" + t + "b", item), "ab") << t;
      EXPECT_EQ(item.ErrorCode, stInvalidTag) << t;
    }
  }

private:
  TDefaultTagProject project_;
  TTagProject* saved_ = nullptr;
};

TEST_F(NameTagsTest, RegistrationsCarryAliasesFlagsAndLiteralCounts) {
  struct Reg {
    const char* name;
    bool numeric;
    int32_t literalCount;
  } regs[] = {
      {"ext", false, 0},          {"name", false, 0},           {"numfiles", true, 0},
      {"numdirs", true, 0},       {"dirname", false, 0},        {"foldername", false, 0},
      {"csv", false, 1},          {"filecontent", false, 3},    {"fileline", false, 0},
      {"substr", false, 3},       {"rsubstr", false, 3},        {"word", false, 0},
      {"rword", false, 0},        {"mediatype", false, 0},      {"filetype", false, 0},
      {"subfolder", false, 0},    {"filesize", true, 0},        {"filesize b", true, 0},
      {"filesize kb", true, 0},   {"filesize tb", true, 0},     {"filesize text", true, 0},
      {"md5", false, 0},          {"sha1", false, 0},
  };
  for (const Reg& r : regs) {
    const TTagMethodDefinition* def = TagParser().FindDefinition(r.name);
    ASSERT_NE(def, nullptr) << r.name;
    EXPECT_EQ(def->Numeric, r.numeric) << r.name;
    EXPECT_EQ(def->LiteralCount, r.literalCount) << r.name;
  }
  // Only the names with a blank that the catalogue lists get a blank-free twin.
  for (const char* name : {"filesizekb", "filesizetext", "filesizeb"})
    EXPECT_EQ(TagParser().FindDefinition(name), nullptr) << name;
  EXPECT_EQ(NameTagRegistrations().size(), 25u);
}

TEST_F(NameTagsTest, NameExtensionAndFolders) {
  TRenInfo item("/Photos/2024/Trip/img_0042.JPG", true);
  item.NewName = "IMG_0042.jpg";
  ExpectCases(item, {
                        {"<name>", "img_0042"},
                        {"<ext>", "JPG"},  // the old extension, not the new one
                        {"<dir name>", "Trip"},
                        {"<dir name:1>", "Trip"},
                        {"<dir name:2>", "2024"},
                        {"<dirname:3>", "Photos"},
                        {"<folder name:2>", "2024"},
                        {"<foldername:2>", "2024"},
                        {"<dir name:-1>", ""},  // the root leads the parts, as a drive would
                        {"<dir name:-2>", "Photos"},
                        {"<dir name:0>", "Trip"},
                        {"<dir name:9>", "Trip"},
                        {"<dir name:x>", "Trip"},
                    });

  TRenInfo noExt("/a/README", true);
  ExpectCases(noExt, {{"<ext>", ""}, {"<name>", "README"}, {"<name><-><ext>", "README"}});

  TRenInfo folder("/a/holiday.2024", false);
  ExpectCases(folder, {{"<name>", "holiday.2024"}, {"<ext>", "2024"}, {"<dir name>", "a"}});

  // The dots a name begins with belong to the name: a dotfile has no extension of its own.
  const struct {
    const char* path;
    const char* name;
    const char* ext;
  } dotfiles[] = {
      {"/h/.bashrc", ".bashrc", ""},   {"/h/.hidden file", ".hidden file", ""}, {"/h/.config.json", ".config", "json"},
      {"/h/..x", "..x", ""},           {"/h/a.", "a", ""},                      {"/h/.a.b.c", ".a.b", "c"},
  };
  for (const auto& d : dotfiles) {
    TRenInfo dotfile(d.path, true);
    ExpectCases(dotfile, {{"<name>", d.name}, {"<ext>", d.ext}});
  }

  // A drive-like part loses its colon instead of having it replaced.
  TRenInfo drive("/C:/x.txt", true);
  ExpectCases(drive, {{"<dir name>", "C"}});
}

TEST_F(NameTagsTest, FolderCountsAndCsvColumns) {
  TRenInfo item("/a/b.txt", true);
  item.FileCount = 7;
  item.FolderCount = 12;
  ExpectCases(item, {
                        {"<num files>", "7"},
                        {"<numfiles:3>", "007"},
                        {"<num dirs:0000>", "0012"},
                        {"<numdirs:1>", "12"},
                        {"<csv:2>", ""},  // nothing imported
                    });

  item.CsvValues = std::make_unique<std::vector<std::string>>(std::vector<std::string>{"alpha", "beta"});
  ExpectCases(item, {
                        {"<csv>", "alpha"},
                        {"<csv:2>", "beta"},
                        {"<csv:3>", ""},
                        {"<csv:0>", "alpha"},
                        {"<csv:-4>", "alpha"},
                        {"<csv:x>", "alpha"},
                        {"<csv:upper>", "alpha"},  // the column is always the tag's own parameter
                        {"<csv:2:upper>", "BETA"},
                    });
}

// A folder the system could not list gives no count and no subfolder: the item fails with the
// system's reason instead of a count of 0 or no name, and the folder is listed again once the
// trouble has passed. A count that a search of the folder made stays good.
TEST_F(NameTagsTest, AFolderThatCouldNotBeListedFailsItsCounts) {
  TempDir dir;
  const std::string trip = dir / "Trip";
  WriteFile(trip + "/a.jpg", "x");
  WriteFile(trip + "/b.jpg", "x");
  ASSERT_TRUE(platform::ForceDirectories(trip + "/raw"));
  const struct {
    const char* name;
    int error;
    const char* reason;
  } cases[] = {
      {"no descriptors left", EMFILE, "Too many open files"},
      {"a failing disk", EIO, "Input/output error"},
      {"not the user's to list", EACCES, "Permission denied"},
      {"gone", ENOENT, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearFolderCounts();
    bool faulty = true;
    platform::SetListFaultHookForTesting([&](const std::string& folder, int& error) {
      if (faulty && platform::ExcludeTrailingSlash(folder) == trip) error = c.error;
    });
    TRenInfo file(trip + "/a.jpg", true);
    file.LoadFileInfo();
    TRenInfo folder(trip, false);
    folder.LoadFileInfo();
    for (TRenInfo* item : {&file, &folder}) {
      for (const char* templ : {"<num files>", "<num dirs>", "<inc nrdir>", "<subfolder>"}) {
        item->SetError(stOK);
        EXPECT_EQ(Eval("a" + std::string(templ) + "b", *item), "ab") << templ;
        EXPECT_EQ(item->ErrorCode, stInvalidTag) << templ;
        EXPECT_NE(item->ErrorMessage.find(c.reason), std::string::npos) << templ << ": " << item->ErrorMessage;
        EXPECT_NE(item->ErrorMessage.find(trip), std::string::npos) << item->ErrorMessage;
      }
    }
    // The trouble gone, whoever asks has the folder counted again.
    faulty = false;
    BatchContext().Clear();
    ExpectCases(file, {{"<num files>", "2"}, {"<num dirs>", "1"}, {"<inc nrdir>", "1"}, {"<subfolder>", "raw"}});
    ExpectCases(folder, {{"<num files>", "2"}, {"<num dirs>", "1"}, {"<subfolder>", "raw"}});
    platform::SetListFaultHookForTesting(nullptr);
  }

  // What a search counted while it listed the folder stands, whatever a later listing meets.
  ClearFolderCounts();
  std::vector<std::string> found;
  FindFiles(trip, false, found, {"*"});
  platform::SetListFaultHookForTesting([](const std::string&, int& error) { error = EMFILE; });
  TRenInfo file(trip + "/b.jpg", true);
  file.LoadFileInfo();
  ExpectCases(file, {{"<num files>", "2"}, {"<num dirs>", "1"}});
  platform::SetListFaultHookForTesting(nullptr);
  ClearFolderCounts();
}

TEST_F(NameTagsTest, SubfoldersOfTheItemsFolder) {
  TempDir dir;
  const std::string trip = dir / "Trip";
  WriteFile(trip + "/img_0042.JPG", "x");
  for (const char* sub : {"raw", "edited", "Beta", ".cache"}) ASSERT_TRUE(platform::ForceDirectories(trip + "/" + sub));

  TRenInfo item(trip + "/img_0042.JPG", true);
  ExpectCases(item, {
                        {"<subfolder>", "Beta"},  // sorted without regard to case; hidden ones left out
                        {"<subfolder:2>", "edited"},
                        {"<subfolder:3>", "raw"},
                        {"<subfolder:4>", ""},
                        {"<subfolder:0>", ""},
                        {"<subfolder:99999999999>", ""},
                        {"<subfolder:RAW>", "raw"},
                        {"<subfolder:dit>", "edited"},
                        {"<subfolder:cache>", ""},
                        {"<subfolder:zzz>", ""},
                    });

  // A folder item looks inside itself.
  TRenInfo folder(trip, false);
  ExpectCases(folder, {{"<subfolder:3>", "raw"}});
  TRenInfo empty(trip + "/raw", false);
  ExpectCases(empty, {{"<subfolder>", ""}});
}

TEST_F(NameTagsTest, PartsAndWordsOfTheName) {
  TRenInfo item("/Photos/img_0042.JPG", true);
  item.NewName = "IMG_0042.jpg";
  ExpectCases(item, {
                        // substr and rsubstr read the new name without its extension
                        {"<substr:1:3>", "IMG"},
                        {"<substr:2:3>", "MG_"},
                        {"<substr:_:4>", "0042"},
                        {"<substr:1>", ""},  // a count is required
                        {"<rsubstr:1:4>", "0042"},
                        {"<rsubstr:6:3>", "IMG"},
                        // word and rword read the old name
                        {"<word>", "img"},
                        {"<word:2>", "0042"},
                        {"<word:1:2>", "img_0042"},
                        {"<word:3>", ""},
                        {"<word:2:1:upper>", "0042"},
                        {"<word:1:upper>", "IMG"},
                        {"<rword>", "0042"},
                        {"<rword:2>", "img"},
                        {"<rword:3>", ""},
                    });
  ExpectFailures(item, {"<substr:-1:2>"});

  // Positions, counts and separators are code points, not bytes: the separator é (C3 A9) shares
  // its lead byte with Ã (C3 83), which a byte scan would cut apart.
  TRenInfo wide("/x/Ãbcébar.txt", true);
  wide.NewName = "Ärger_weg.txt";
  ExpectCases(wide, {
                        {"<word:1:1:é>", "Ãbc"},
                        {"<word:2:1:é>", "bar"},
                        {"<rword:1:1:é>", "bar"},
                        {"<substr:1:5>", "Ärger"},
                        {"<rsubstr:1:3>", "weg"},
                    });
  TRenInfo cjk("/x/日本_語.txt", true);
  ExpectCases(cjk, {{"<word:2>", "語"}, {"<rword:2>", "日本"}});
}

TEST_F(NameTagsTest, SizesInEveryUnit) {
  struct SizeCase {
    int64_t size;
    const char* templ;
    const char* expected;
  } cases[] = {
      {1500, "<filesize>", "1500"},
      {1500, "<filesize b>", "1500"},
      {1500, "<filesize b:000000>", "001500"},
      {1500, "<filesize kb>", "2"},  // rounded up
      {1500, "<filesize kb:0000>", "0002"},
      {1500, "<filesize kb:4>", "0002"},
      {1500, "<filesize mb>", "1"},
      {1500, "<filesize text>", "1.5 kb"},
      {0, "<filesize kb>", "0"},
      {0, "<filesize text>", "0 b"},
      {1024, "<filesize kb>", "1"},
      {1025, "<filesize kb>", "2"},
      {1023, "<filesize text>", "1023 b"},
      {int64_t{3} << 30, "<filesize gb>", "3"},
      {(int64_t{3} << 30) + 1, "<filesize gb>", "4"},
      {(int64_t{5} << 40) + 1, "<filesize tb>", "6"},
      {(int64_t{1} << 53) + 1, "<filesize>", "9007199254740993"},  // exact past double precision
      {-1, "<filesize>", "-1"},  // a folder
      {-1, "<filesize kb>", "-1"},
      {-1, "<filesize tb>", "-1"},
  };
  TRenInfo item("/a/f.bin", true);
  for (const SizeCase& c : cases) {
    item.Size = c.size;
    EXPECT_EQ(Eval(c.templ, item), c.expected) << c.templ << " of " << c.size;
  }
}

TEST_F(NameTagsTest, DigestsOfTheContent) {
  TempDir dir;
  WriteFile(dir / "abc.txt", "abc");
  WriteFile(dir / "empty.txt", "");
  TRenInfo abc(dir / "abc.txt", true);
  abc.LoadFileInfo();
  ExpectCases(abc, {{"<md5>", "900150983cd24fb0d6963f7d28e17f72"},
                    {"<sha1>", "A9993E364706816ABA3E25717850C26C9CD0D89D"}});
  TRenInfo empty(dir / "empty.txt", true);
  empty.LoadFileInfo();
  ExpectCases(empty, {{"<md5>", ""}, {"<sha1>", ""}});
  TRenInfo folder(dir.Path(), false);
  folder.LoadFileInfo();
  ExpectCases(folder, {{"<md5>", ""}, {"<sha1>", ""}});
  // A file with content that cannot be read (gone since, or not readable) fails its item, and
  // says why: a name without its digest would be a wrong one.
  TRenInfo gone(dir / "abc.txt", true);
  gone.LoadFileInfo();
  std::filesystem::remove(dir / "abc.txt");
  ExpectFailures(gone, {"<md5>", "<sha1>"});
  EXPECT_NE(gone.ErrorMessage.find("No such file"), std::string::npos) << gone.ErrorMessage;
}

TEST_F(NameTagsTest, MediaAndFileType) {
  struct Kind {
    bool TRenInfo::*flag;
    const char* expected;
  } kinds[] = {{&TRenInfo::IsVideo, "video"},
               {&TRenInfo::IsImage, "image"},
               {&TRenInfo::IsAudio, "audio"},
               {&TRenInfo::IsDocument, "document"},
               {nullptr, "other"}};
  for (const Kind& k : kinds) {
    TRenInfo item("/a/f", true);
    if (k.flag) item.*k.flag = true;
    EXPECT_EQ(Eval("<mediatype>", item), k.expected);
  }
  TempDir dir;
  TRenInfo folder(dir.Path(), false);
  EXPECT_EQ(Eval("<filetype>", folder), "Folder");
}

// The item details panel calls handlers without a template: no parameters, index 0.
TEST_F(NameTagsTest, HandlersCalledDirectly) {
  TRenInfo item("/Photos/Trip/img_0042.JPG", true);
  item.Size = 2048;
  item.IsImage = true;
  struct Direct {
    TTagHandler handler;
    const char* expected;
  } calls[] = {{TagDirName, "Trip"},      {TagExt, "JPG"},           {TagName, "img_0042"},
               {TagFileSize, "2048"},     {TagFileSizeText, "2.0 kb"}, {TagMediaType, "image"}};
  for (const Direct& d : calls) {
    std::string value = "stale";
    d.handler(TagParser(), value, {}, 0, item);
    EXPECT_EQ(value, d.expected);
  }
}

// ---- File content and file lines ----

class FileTagsTest : public NameTagsTest {
protected:
  void SetUp() override {
    NameTagsTest::SetUp();
    WriteFile(dir / "own.txt", "Hello, world\nsecond line\r\nthird\rfourth");
    WriteFile(dir / "other.txt", "Other file\nits second");
  }
  TempDir dir;
};

TEST_F(FileTagsTest, ContentOfTheItemsFileOrAnother) {
  TRenInfo item(dir / "own.txt", true);
  ExpectCases(item, {
                        {"<file content:0:4>", "Hell"},
                        {"<filecontent:7:5>", "world"},
                        {"<file content>", ""},  // no count, no bytes
                        {"<file content:3>", ""},
                        {"<file content:0:0>", ""},
                        {"<file content:0:1000>", ""},  // fewer bytes than asked for
                        {"<file content:100:2>", ""},
                        {"<file content:0:5:" + dir / "other.txt" + ">", "Other"},
                        {"<file content:0:5:" + dir / "missing.txt" + ">", ""},
                        {"<file content:0:5:" + dir.Path() + ">", ""},
                    });
  // A slice that ends inside a character drops the broken character.
  WriteFile(dir / "wide.txt", "h\xC3\xA9llo");
  ExpectCases(item, {{"<file content:0:2:" + dir / "wide.txt" + ">", "h"},
                     {"<file content:0:3:" + dir / "wide.txt" + ">", "h\xC3\xA9"}});
  TRenInfo folder(dir.Path(), false);
  ExpectCases(folder, {{"<file content:0:1>", ""}});
}

// A read the system fails (a failing disk, no descriptors left) gives no part of the file as its
// text: the item fails with the system's reason, and the file is read again when next asked.
TEST_F(FileTagsTest, AReadTheSystemFailedFailsTheItem) {
  // The line asked for runs past the first piece read, so the fault comes in the middle of it.
  const std::string big = dir / "big.txt";
  WriteFile(big, std::string(65000, 'a') + "\n" + std::string(600, 'b') + "\nend");
  const struct {
    const char* name;
    std::string path;
    std::string templ;
    bool open;       // the fault comes at the open, else at the reads after the first
    int error;
    const char* reason;
    std::string value;  // once the trouble has passed
    bool lookup = false;  // the fault comes at the look-up of the file instead
  } cases[] = {
      {"content, a failing disk", dir / "own.txt", "<file content:0:5>", false, EIO, "Input/output error", "Hello"},
      {"content, no descriptors", dir / "own.txt", "<file content:0:5>", true, EMFILE, "Too many open files", "Hello"},
      {"line, a failing disk", big, "<file line:2>", false, EIO, "Input/output error", std::string(600, 'b')},
      {"line, no memory", big, "<file line:2>", true, ENOMEM, "Cannot allocate memory", std::string(600, 'b')},
      {"content, a look-up without memory", dir / "other.txt", "<file content:0:5:" + dir / "other.txt" + ">", true,
       ENOMEM, "Cannot allocate memory", "Other", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool faulty = true;
    SetTextReadFaultHookForTesting([&](const std::string& path, int64_t offset, int& error) {
      if (!faulty || path != c.path) return;
      // The content is one read from its offset; the line's first piece goes through.
      const bool fails = c.open ? offset < 0 : offset >= 0 && (c.path != big || offset > 0);
      if (fails && !c.lookup) error = c.error;
    });
    platform::SetStatFaultHookForTesting([&](const std::string& path, int& error) {
      if (faulty && c.lookup && path == c.path) error = c.error;
    });
    TRenInfo item(c.path, true);
    item.SetError(stOK);
    EXPECT_EQ(Eval("a" + c.templ + "b", item), "ab");
    EXPECT_EQ(item.ErrorCode, stInvalidTag);
    EXPECT_NE(item.ErrorMessage.find(c.reason), std::string::npos) << item.ErrorMessage;
    EXPECT_NE(item.ErrorMessage.find(c.path), std::string::npos) << item.ErrorMessage;
    faulty = false;
    ExpectCases(item, {{c.templ, c.value}});
    SetTextReadFaultHookForTesting(nullptr);
    platform::SetStatFaultHookForTesting(nullptr);
  }
}

TEST_F(FileTagsTest, ContentParametersAreCheckedBeforeAnythingIsRead) {
  TRenInfo item(dir / "own.txt", true);
  ExpectFailures(item, {"<file content:x:2>", "<file content:0:two>", "<file content:-1:2>", "<file content:0:-2>",
                        "<file content::2>", "<file content:0:65537>", "<file content:0:99999999999>"});

  // The cap itself is allowed.
  WriteFile(dir / "big.bin", std::string(70000, 'z'));
  TRenInfo big(dir / "big.bin", true);
  big.ErrorCode = 0;
  EXPECT_EQ(Eval("<file content:0:65536>", big), std::string(65536, 'z'));
  EXPECT_NE(big.ErrorCode, stInvalidTag);
}

TEST_F(FileTagsTest, LinesOfTheItemsFileOrAnother) {
  TRenInfo item(dir / "own.txt", true);
  const std::string other = dir / "other.txt";
  ExpectCases(item, {
                        {"<file line:1>", "Hello, world"},
                        {"<fileline:2>", "second line"},  // CR LF
                        {"<file line:3>", "third"},       // CR alone
                        {"<file line:4>", "fourth"},      // no line break at the end
                        {"<file line:5>", ""},
                        {"<file line:0>", ""},
                        {"<file line:-3>", ""},
                        {"<file line>", ""},
                        {"<file line:2:unused:" + other + ">", "its second"},
                        {"<file line:1:" + other + ">", "Hello, world"},  // the second parameter is not a file
                        {"<file line:1:x:" + dir / "missing.txt" + ">", ""},
                    });
  ExpectFailures(item, {"<file line:x>", "<file line:1.5>"});
}

// A template may come from a shared project, so its file parameter may name anything: a FIFO
// with no writer or a device must give an empty value at once, never block or stream.
TEST_F(FileTagsTest, OnlyRegularFilesAreRead) {
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(fifo.c_str(), (dir / "link-to-pipe").c_str()), 0);
  TRenInfo item(dir / "own.txt", true);
  for (const std::string& path : {fifo, dir / "link-to-pipe", std::string("/dev/zero")}) {
    ExpectCases(item, {{"<file content:0:4:" + path + ">", ""}, {"<file line:1:x:" + path + ">", ""}});
  }
  TRenInfo pipeItem(fifo, true);
  ExpectCases(pipeItem, {{"<file content:0:4>", ""}, {"<file line:1>", ""}});
}

TEST_F(FileTagsTest, SameParametersReuseTheLastResult) {
  TRenInfo item(dir / "own.txt", true);
  EXPECT_EQ(Eval("<file content:0:5>", item), "Hello");
  EXPECT_EQ(Eval("<file line:2>", item), "second line");
  WriteFile(dir / "own.txt", "Changed content\nchanged line");
  // Same parameters: the file is not read again.
  EXPECT_EQ(Eval("<file content:0:5>", item), "Hello");
  EXPECT_EQ(Eval("<file line:2>", item), "second line");
  // Other parameters read it afresh, and a failing evaluation leaves the kept result alone.
  EXPECT_EQ(Eval("<file content:0:7>", item), "Changed");
  EXPECT_EQ(Eval("<file line:2:x>", item), "changed line");
  EXPECT_EQ(Eval("<file content:-1:7>", item), "");
  EXPECT_EQ(item.FileContentCache, "Changed");
  // Each item keeps its own result.
  TRenInfo second(dir / "own.txt", true);
  EXPECT_EQ(Eval("<file content:0:5>", second), "Chang");
}

}  // namespace
}  // namespace zelv
