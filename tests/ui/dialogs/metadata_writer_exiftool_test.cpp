// The metadata writer against the installed ExifTool through the real bridge: what lands in the
// files is checked with ExifTool's own command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QComboBox>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/app_paths.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "metadata/exiftool_util.h"
#include "services/metadata_services.h"
#include "test_support.h"
#include "ui/base/message_boxes.h"
#include "ui/dialogs/metadata_batch_form.h"

namespace zelv {
namespace {

namespace fs = std::filesystem;

// ExifTool's own answer, whole (stdout of the command).
std::string RunExifTool(const std::vector<std::string>& args) {
  // Each argument is put in single quotes, so that the shell hands spaces, angle brackets and
  // backslashes on to ExifTool unchanged. An argument must therefore hold no single quote itself.
  std::string command = "'" + TExifToolUtil::FindExePath() + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  std::string out;
  // Only stdout is read. A pipe that cannot be opened gives an empty string, the same as a command
  // that prints nothing.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// With -s3 ExifTool prints the bare value and a line end. One line end is taken off, and a file
// without the tag gives an empty string.
std::string Artist(const std::string& path) {
  std::string value = RunExifTool({"-s3", "-Artist", path});
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// Every tag except Artist, what describes the file on disk and where parts of it lie (a longer
// Artist moves the thumbnail), one "-Group:Tag=value" a line.
std::string OtherTags(const std::string& path) {
  std::string kept;
  // -a keeps duplicate tags and -G puts the group before each name, so a tag that moved to another
  // group shows up as a difference too.
  const std::string all = RunExifTool({"-args", "-a", "-G", path});
  size_t start = 0;
  while (start < all.size()) {
    const size_t end = all.find('\n', start);
    // When the last line has no line end, end is npos and the length becomes huge; substr cuts it
    // to what is left.
    const std::string line = all.substr(start, end - start);
    start = end == std::string::npos ? all.size() : end + 1;
    // The first three tests look at the start of the line, the last two anywhere in it. A line
    // "-EXIF:ThumbnailOffset=..." is dropped by its "Offset=", while "-EXIF:Make=..." is kept.
    if (line.rfind("-File:", 0) == 0 || line.rfind("-System:", 0) == 0 || line.rfind("-ExifTool:", 0) == 0 ||
        line.find(":Artist=") != std::string::npos || line.find("Offset=") != std::string::npos)
      continue;
    kept += line + "\n";
  }
  return kept;
}

// A set makes the comparison independent of the order in which the directory is listed. A file
// that was moved, added or left behind changes it.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Holds one writer run: the tests copy files into the temporary folder, add them to the list, call
// Run and then look at the rows, the messages and the files. The form works on items that the list
// owns, so the list has to outlive it.
class MetadataWriterExifToolTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    TExifToolUtil::SetExePathOverride("");
    // Without ExifTool there is nothing to load; SetUp then skips each test by the same check.
    if (!TExifToolUtil().ExeExists()) return;
    // The stored file goes first, so that loading cannot pick up what an earlier run left there. A
    // missing file is no error for fs::remove.
    fs::remove(GetAppPath(apExifToolFile));
    TExifToolUtil::LoadCapabilities();
  }
  void SetUp() override {
    // The skip leaves SetUp at once, but TearDown still runs, then with no form and with no
    // services installed.
    if (!TExifToolUtil().ExeExists()) GTEST_SKIP() << "ExifTool is not installed";
    InstallMetadataServices();
    // Answers Yes to each box, so no test waits for a user, and keeps the text for the checks. The
    // handler holds this, so TearDown has to take it out before the object goes.
    SetMessageBoxHandler([this](TMsgKind, const std::string& text) {
      messages.push_back(text);
      return TMsgAnswer::Yes;
    });
    folder = temp.Path();
  }
  void TearDown() override {
    // The form goes first, while the services and the list items it was built with still exist.
    form.reset();
    UninstallMetadataServices();
    SetMessageBoxHandler(nullptr);
  }

  // A copy of the JPEG fixture (its Artist is "Exif Artist").
  std::string Copy(const std::string& name) {
    // The paths are joined without a separator, so the folder has to end in one. copy_file fails
    // when the target exists, so a name can be used once in a test.
    fs::copy_file(test::FixturePath("jpeg/full_meta.jpg"), folder + name);
    return folder + name;
  }
  void Add(const std::string& path) { list.Add(std::make_unique<TRenInfo>(path, true))->Checked = true; }
  // Opens the writer on Artist and runs it with one value (or template) per row.
  void Run(const std::vector<std::string>& values) {
    // These are borrowed pointers in list order; row i of the form is taken to be item i below.
    std::vector<TRenInfo*> items;
    for (const auto& item : list.Items) items.push_back(item.get());
    form = std::make_unique<TMetaDataBatchForm>(nullptr, items);
    // Loading goes on after FormShow returns, so the wait keeps the event loop running for up to
    // 30 seconds. A failed ASSERT leaves only Run, and the calling test continues.
    form->FormShow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->IsLoading(); }, 30000));
    const int index = form->cbMetaDataField->findText("Artist");
    ASSERT_GE(index, 0);
    form->cbMetaDataField->setCurrentIndex(index);
    // Setting the index from code does not emit the combo box's activated signal, so the handler
    // is called directly.
    form->cbMetaDataFieldSelect();
    ASSERT_EQ(form->Rows().size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) form->Rows()[i].NewValue = values[i];
    // The tests read statuses and files right after this call, so the batch has to be finished
    // when it returns.
    form->btnStartClick();
  }
  std::string Status(size_t row) const { return form->Rows()[row].StatusText; }

  test::TempDir temp;
  std::string folder;
  TBatchList list;
  std::unique_ptr<TMetaDataBatchForm> form;
  std::vector<std::string> messages;
};

// The three rows get the same template, which is worked out per file: alpha.jpg gives "alpha",
// without the extension. One value shared by the whole batch would fail two of the three checks.
TEST_F(MetadataWriterExifToolTest, EachFileGetsItsOwnNameAndItIsReadBack) {
  for (const char* name : {"alpha.jpg", "beta.jpg", "gamma.jpg"}) Add(Copy(name));
  Run({"<Name>", "<Name>", "<Name>"});
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Status(i), "OK") << i;
  EXPECT_EQ(Artist(folder + "alpha.jpg"), "alpha");
  EXPECT_EQ(Artist(folder + "beta.jpg"), "beta");
  EXPECT_EQ(Artist(folder + "gamma.jpg"), "gamma");
  // Asks the list item, not the file: item 1 is beta.jpg, and it has to know the new value without
  // the test loading it again.
  EXPECT_EQ(list.GetItem(1)->GetOwnExifToolValue("Artist"), "beta");
  EXPECT_EQ(messages.back(), "Batch write completed.\n\n3 items processed.\n3 OK.\n0 not changed.\n0 errors.");
}

// The values look like ExifTool options of their own. Taken as arguments, -FileName and -Directory
// would rename or move the file instead of filling Artist.
TEST_F(MetadataWriterExifToolTest, AValueStaysOneValueWhateverItHolds) {
  const std::vector<std::string> values = {"first line\n-FileName=moved.jpg", "-FileName=moved.jpg",
                                           "-Directory=/tmp"};
  std::map<std::string, std::string> before;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
    Add(Copy(name));
    before[name] = OtherTags(folder + name);
  }
  const std::set<std::string> names = Names(folder);
  Run(values);
  // If the line break in the first value started a new argument, a.jpg would become moved.jpg and
  // the sets would differ.
  EXPECT_EQ(Names(folder), names);
  EXPECT_EQ(Status(1), "OK");
  EXPECT_EQ(Status(2), "OK");
  // The line break is written as it is (ExifTool's list output shows it as ".").
  EXPECT_EQ(RunExifTool({"-b", "-Artist", folder + "a.jpg"}), values[0]);
  EXPECT_EQ(Artist(folder + "b.jpg"), values[1]);
  EXPECT_EQ(Artist(folder + "c.jpg"), values[2]);
  // Artist may be the only difference; a tag written, lost or changed along the way shows up here.
  for (const auto& [name, tags] : before) EXPECT_EQ(OtherTags(folder + name), tags) << name;
}

// Replacing the path with a newly written file would turn the link into a plain file, so the test
// checks the link, where it points and the value in its target.
TEST_F(MetadataWriterExifToolTest, ALinkedItemWritesItsTargetAndStaysALink) {
  const std::string target = Copy("target.jpg");
  fs::create_symlink(target, folder + "link.jpg");
  Add(folder + "link.jpg");
  Run({"through the link"});
  EXPECT_EQ(Status(0), "OK");
  EXPECT_TRUE(fs::is_symlink(folder + "link.jpg"));
  EXPECT_EQ(fs::read_symlink(folder + "link.jpg"), target);
  EXPECT_EQ(Artist(target), "through the link");
}

// The locked file comes first, which shows that a failed row does not stop the batch: the second
// row is still written and the summary counts one of each.
TEST_F(MetadataWriterExifToolTest, AReadOnlyFileFailsAndStaysAsItWas) {
  const std::string path = Copy("locked.jpg");
  const std::string other = Copy("open.jpg");
  ::chmod(path.c_str(), 0444);
  const std::string bytes = test::ReadFile(path);
  Add(path);
  Add(other);
  Run({"new", "new"});
  EXPECT_EQ(Status(0), "Field write failed");
  EXPECT_EQ(Status(1), "OK");
  EXPECT_EQ(test::ReadFile(path), bytes);
  // The mask leaves only the nine read, write and execute bits, which have to be those of mode
  // 0444 again.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(Artist(other), "new");
  EXPECT_EQ(messages.back(), "Batch write completed.\n\n2 items processed.\n1 OK.\n0 not changed.\n1 error.");
}

// The first value equals the Artist already in the fixture, so nothing is to be written. The
// second row does change, which shows that the batch really ran.
TEST_F(MetadataWriterExifToolTest, NoChangeKeepsTheBytesAndTheModificationTime) {
  const std::string kept = Copy("kept.jpg");
  const std::string changed = Copy("changed.jpg");
  // A time far in the past makes a rewrite visible. With a fresh copy, a rewrite within the same
  // second would leave st_mtime as it was.
  const struct utimbuf old = {1000000000, 1000000000};
  ASSERT_EQ(::utime(kept.c_str(), &old), 0);
  const std::string bytes = test::ReadFile(kept);
  Add(kept);
  Add(changed);
  Run({"Exif Artist", "other"});
  EXPECT_EQ(Status(0), "No change");
  EXPECT_EQ(Status(1), "OK");
  EXPECT_EQ(test::ReadFile(kept), bytes);
  struct stat info {};
  ASSERT_EQ(::stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1000000000);
}

}  // namespace
}  // namespace zelv
