#include "methods/work_text.h"

#include <gtest/gtest.h>

#include "items/ren_info.h"
#include "methods/batch_method.h"
#include "platform/paths.h"

namespace zelv {
namespace {

TEST(WorkTextTest, SplitsAtTheLastDotAndRejoins) {
  const struct {
    const char* newName;
    bool isFile;
    uint8_t applyTo;
    const char* work;
    const char* edited;    // the work text written back
    const char* expected;  // the new name afterwards
  } cases[] = {
      {"photo.jpg", true, atName, "photo", "Bild", "Bild.jpg"},
      {"Ärger.tar.gz", true, atName, "Ärger.tar", "€", "€.gz"},
      {"Ärger.tar.gz", true, atExtension, "gz", "bz2", "Ärger.tar.bz2"},
      {"Ärger.tar.gz", true, atExtension, "gz", ".xz", "Ärger.tar.xz"},
      {"Ärger.tar.gz", true, atNameAndExtension, "Ärger.tar.gz", "a", "a"},
      {"README", true, atName, "README", "readme", "readme"},
      {"README", true, atExtension, "", "txt", "README.txt"},
      // An extension emptied by a method leaves a trailing dot that the batch runner cleans.
      {"README", true, atExtension, "", "", "README."},
      {"a.txt", true, atExtension, "txt", "", "a."},
      {"README.", true, atName, "README", "x", "x."},
      {"README.", true, atExtension, "", "md", "README.md"},
      // The rule is the last dot, but the dots a name begins with start no extension.
      {".hidden", true, atName, ".hidden", "n", "n"},
      {".hidden", true, atExtension, "", "rc", ".hidden.rc"},
      {".hidden file.txt", true, atName, ".hidden file", ".shown", ".shown.txt"},
      {".hidden file.txt", true, atExtension, "txt", "md", ".hidden file.md"},
      {".a.b.c", true, atName, ".a.b", "x", "x.c"},
      {"..x", true, atName, "..x", "..y", "..y"},
      {"..", true, atName, "..", "up", "up"},
      {"", true, atName, "", "neu", "neu"},
      {"日本語.テキスト", true, atName, "日本語", "中文", "中文.テキスト"},
      {"日本語.テキスト", true, atExtension, "テキスト", "文", "日本語.文"},
      // Folders are always the whole name.
      {"Fotos.2024", false, atName, "Fotos.2024", "F", "F"},
      {"Fotos.2024", false, atExtension, "Fotos.2024", "F.x", "F.x"},
  };
  for (const auto& c : cases) {
    TRenInfo item(std::string("/tmp/wt/") + c.newName, c.isFile);
    item.NewName = c.newName;
    EXPECT_EQ(GetWorkText(item, c.applyTo), c.work) << c.newName << " " << int(c.applyTo);
    SetWorkText(item, c.applyTo, c.edited);
    EXPECT_EQ(item.NewName, c.expected) << c.newName << " " << int(c.applyTo);
  }
}

TEST(WorkTextTest, UnchangedWorkTextGivesBackTheSameName) {
  for (const char* name : {"a.b.c", "x", ".", "..", "a.", ".a", "..a.b", "é\xCC\x81.ä"}) {
    for (const uint8_t applyTo : {atName, atExtension, atNameAndExtension}) {
      TRenInfo item(std::string("/tmp/wt/") + name, true);
      item.NewName = name;
      SetWorkText(item, applyTo, GetWorkText(item, applyTo));
      // Only an extension part of a name without an extension gains a dot (cleaned later by the
      // runner); a name made of leading dots has none.
      const bool gainsDot = applyTo == atExtension && platform::ExtractFileExt(name).empty();
      EXPECT_EQ(item.NewName, std::string(name) + (gainsDot ? "." : "")) << name << " " << int(applyTo);
    }
  }
}

}  // namespace
// A chain of methods that each lengthen the name (a Replace of "a" by sixteen of them) cannot
// grow it without end: the item fails once the name passes the limit and keeps what it had.
TEST(WorkTextTest, ANameGrownPastTheLimitFailsTheItemAndStays) {
  for (const uint8_t applyTo : {atName, atExtension, atNameAndExtension}) {
    TRenInfo item("/tmp/wt/a.txt", true);
    item.NewName = "a.txt";
    item.SetError(stOK);
    SetWorkText(item, applyTo, std::string(kMaxTagValueBytes, 'b'));
    EXPECT_EQ(item.ErrorCode, stOK);
    item.NewName = "a.txt";
    SetWorkText(item, applyTo, std::string(kMaxTagValueBytes + 1, 'b'));
    EXPECT_EQ(item.NewName, "a.txt");
    EXPECT_EQ(item.ErrorCode, stNameTooLong);
    EXPECT_NE(item.ErrorMessage.str().find(std::to_string(kMaxTagValueBytes)), std::string::npos);
  }
}

}  // namespace zelv
