#include "platform/system.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"

namespace zelv::platform {
namespace {

TEST(System, GuidsAreBracedUpperCaseAndUnique) {
  const std::string a = CreateGuid(), b = CreateGuid();
  // {8-4-4-4-12} upper-case hexadecimal digits between braces.
  const std::string shape = "{hhhhhhhh-hhhh-hhhh-hhhh-hhhhhhhhhhhh}";
  ASSERT_EQ(a.size(), shape.size()) << a;
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool hex = (a[i] >= '0' && a[i] <= '9') || (a[i] >= 'A' && a[i] <= 'F');
    EXPECT_TRUE(shape[i] == 'h' ? hex : a[i] == shape[i]) << a;
  }
  EXPECT_NE(a, b);
}

TEST(System, TickCountMovesForward) {
  const uint64_t a = GetTickCount();
  EXPECT_GE(GetTickCount(), a);
}

TEST(System, AnsiCodePageFollowsTheLanguage) {
  struct Case {
    const char* locale;
    int cp;
  } cases[] = {{"ru_RU.UTF-8", 1251}, {"ja_JP.UTF-8", 932}, {"el_GR", 1253}, {"de_DE.UTF-8", 1252},
               {"pl_PL.UTF-8", 1250}, {"zh_TW.UTF-8", 950}, {"zh_CN.UTF-8", 936}, {"C.UTF-8", 1252},
               {"", 1252},            {"tr_TR@euro", 1254}};
  for (const auto& c : cases) EXPECT_EQ(AnsiCodePageForLocale(c.locale), c.cp) << c.locale;
}

TEST(System, DecimalSeparatorCanBePinned) {
  EXPECT_EQ(DecimalSeparator(), ".");  // C.UTF-8 in tests
  SetDecimalSeparatorOverride(",");
  EXPECT_EQ(DecimalSeparator(), ",");
  SetDecimalSeparatorOverride("");
  EXPECT_EQ(DecimalSeparator(), ".");
}

TEST(Paths, SplitsPaths) {
  EXPECT_EQ(ExtractFilePath("/a/b/c.txt"), "/a/b/");
  EXPECT_EQ(ExtractFileName("/a/b/c.txt"), "c.txt");
  EXPECT_EQ(ExtractFileExt("/a/b.d/c.tar.gz"), ".gz");
  EXPECT_EQ(ExtractFileExt("/a/b.d/c"), "");
  EXPECT_EQ(IncludeTrailingSlash("/a"), "/a/");
  EXPECT_EQ(ExcludeTrailingSlash("/a/"), "/a");
  EXPECT_EQ(ExcludeTrailingSlash("/"), "/");
}

// A leading dot marks a hidden file: the dots a name begins with never start its extension.
TEST(Paths, TheExtensionIsTheLastDotButNotALeadingOne) {
  const struct {
    const char* path;
    const char* ext;
  } cases[] = {
      {".bashrc", ""},
      {"/home/u/.bashrc", ""},
      {"/home/u/.hidden file", ""},
      {"/home/u/.hidden file.txt", ".txt"},
      {"/home/u/.config.json", ".json"},
      {"/home/u/.a.b.c", ".c"},
      {"/home/u/..x", ""},
      {"/home/u/..x.y", ".y"},
      {"/home/u/.", ""},
      {"/home/u/..", ""},
      {"/home/u/...", ""},
      {"/home/u/a.", "."},
      {"/home/u/.a.", "."},
      {"/home/u.d/.bashrc", ""},  // the dot of a folder is no extension either
      {"/home/u/", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string path = c.path;
    EXPECT_EQ(ExtractFileExt(path), c.ext) << path;
    const size_t dot = ExtensionDot(path);
    EXPECT_EQ(dot == std::string::npos ? std::string() : path.substr(dot), c.ext) << path;
  }
}

TEST(Paths, ExpandsNamesToAbsolutePaths) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case { const char* in; std::string want; };
  const Case cases[] = {{"/a/./b/../c", "/a/c"}, {"/", "/"}, {"/a/b/", "/a/b/"}, {"", ""},
                        {"x.txt", cwd + "/x.txt"}, {"../y", std::filesystem::path(cwd).parent_path().string() + "/y"}};
  for (const auto& c : cases) EXPECT_EQ(ExpandFileName(c.in), c.want) << c.in;
}

TEST(Paths, FoldersFollowTheEnvironment) {
  EXPECT_EQ(UserDataHome(), GetEnv("XDG_DATA_HOME") + "/");
  EXPECT_EQ(ProgramFolder().back(), '/');
  SetProgramFolderOverride("/opt/zelvan");
  EXPECT_EQ(ProgramFolder(), "/opt/zelvan/");
  SetProgramFolderOverride("");
  EXPECT_EQ(ProgramFolder(), ExtractFilePath(ExecutablePath()));
}

}  // namespace
}  // namespace zelv::platform

#include "platform/mime_types.h"

namespace zelv::platform {
namespace {

TEST(MimeTypes, DescribesKnownExtensionsOnly) {
  EXPECT_FALSE(MimeTypeDescription("/nowhere/photo.jpg").empty());
  EXPECT_EQ(MimeTypeDescription("/nowhere/photo.jpg"), MimeTypeDescription("other.JPG"));
  EXPECT_EQ(MimeTypeDescription("/nowhere/file.zzqqxx"), "");
  EXPECT_EQ(MimeTypeDescription("noextension"), "");
}

}  // namespace
}  // namespace zelv::platform
