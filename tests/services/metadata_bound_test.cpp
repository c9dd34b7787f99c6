// The list's metadata bound changes what the program keeps, never what it answers: a list whose
// store holds almost nothing gives the same new names, statuses, columns, order and renamed files
// as one whose store holds everything, with the real ExifTool and the program's own readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batch/batch_project.h"
#include "batch/batch_runner_console.h"
#include "core/app_paths.h"
#include "core/columns.h"
#include "core/text_utils.h"
#include "core/wait_hook.h"
#include "items/batch_list.h"
#include "items/metadata_store.h"
#include "metadata/base/meta_file_read.h"
#include "metadata/exiftool_util.h"
#include "metadata/metadata_readers.h"
#include "methods/add_method.h"
#include "methods/method_condition.h"
#include "methods/new_name_method.h"
#include "methods/script_method.h"
#include "services/metadata_services.h"
#include "test_support.h"

namespace zelv {
namespace {

namespace fs = std::filesystem;

constexpr int kPhotos = 24;

// What a list answers, every way it is asked.
struct TAnswers {
  std::vector<std::string> NewNames;
  std::vector<int32_t> Statuses;
  std::vector<std::string> Reasons;
  std::vector<std::string> Columns;
  std::vector<std::string> SortedNames;
  std::set<std::string> RenamedFiles;
  int32_t Failed = 0;
  int64_t Kept = 0;  // what the store held for the list after the test batch
};

class MetadataBoundTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    RegisterMetadataReaders();
    TExifToolUtil::SetExePathOverride("");
    fs::remove(GetAppPath(apExifToolFile));
    TExifToolUtil::LoadCapabilities();
    // Photos and scans, each with a camera model, a title in XMP and a position of its own,
    // written by one ExifTool run over the folder.
    for (int i = 0; i < kPhotos; ++i) {
      const bool scan = i % 4 == 3;
      const std::string name = (i < 10 ? "IMG_0" : "IMG_") + std::to_string(i) + (scan ? ".tif" : ".jpg");
      fs::copy_file(test::FixturePath(scan ? "tiff/exif_ii.tif" : "jpeg/full_meta.jpg"), Photos() / name);
    }
    const std::string command = "exiftool -q -q -overwrite_original '-Model<Cam ${FileName;s/\\..*//}' "
                                "'-XMP-dc:Title<Title ${FileName;s/\\..*//}' -GPSLatitudeRef=N -GPSLongitudeRef=E "
                                "'-GPSLatitude<${FileName;s/\\D//g}' '-GPSLongitude<${FileName;s/\\D//g}' '" +
                                Photos().Path() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static test::TempDir& Photos() {
    static test::TempDir dir;
    return dir;
  }

  void SetUp() override { InstallMetadataServices(); }
  void TearDown() override {
    UninstallMetadataServices();
    MetadataStore().SetMaxBytes(-1);
  }

  // The list read from a copy of the photos with the store at bound, then a test batch, the
  // columns and the order, then the real batch.
  // served: asked on a thread that serves a wait hook, as the window's does, where values let go
  // are read again on workers.
  TAnswers Answer(int64_t bound, bool served = false) {
    struct THook {
      explicit THook(bool on) {
        if (on) SetWaitHook([](int64_t, int64_t) { return true; });
      }
      ~THook() { SetWaitHook(nullptr); }
    } hook(served);
    test::TempDir dir;
    for (const auto& entry : fs::directory_iterator(Photos().Path())) fs::copy_file(entry.path(), dir / entry.path().filename().string());
    MetadataStore().SetMaxBytes(bound);
    const int64_t before = MetadataStore().Bytes();
    TBatchList list;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(dir / name);
    AddPathsToList(list, paths, true, [](size_t, TAddResult, const std::string&, TRenInfo* item) {
      if (item) item->LoadFileInfo();
      return true;
    });

    TBatchProject project;
    auto name = std::make_unique<TBatchMethodNewName>();
    name->Mask = "<Name>_<exiftool:Model>_<metadata:Model>_<exiftool:Title>_<gps lat>";
    project.Methods.push_back(std::move(name));
    // A condition on a value of the file's own reader.
    auto add = std::make_unique<TBatchMethodAdd>();
    add->AddText = "_cam";
    add->Position = "1";
    add->Condition->SetActive(true);
    add->Condition->Field = cfMetadata;
    add->Condition->MetadataField = "Model";
    add->Condition->SetPattern("Cam IMG_1");
    add->Condition->SetMatch(cmStartsWith);
    project.Methods.push_back(std::move(add));
    // A script that asks ExifTool's values and the reader's.
    auto script = std::make_unique<TBatchMethodScript>();
    script->Script = "return item.newBasename + '_' + exifToolValue(index, 'Model').length + '_' + exifToolValue(index, 'Title');";
    project.Methods.push_back(std::move(script));

    TBatchRunnerConsole runner(&project);
    runner.Items = &list;
    runner.OnOutput = [](const std::string&) {};
    runner.Run(true);

    TAnswers answers;
    answers.Failed = runner.FailedCount;
    TColumn model;
    model.ColumnType = ctMetadata;
    model.Field = "Model";
    TColumn title = model;
    title.Field = "Title";
    for (int32_t i = 0; i < list.Count(); ++i) {
      const TRenInfo& item = *list.GetItem(i);
      answers.NewNames.push_back(item.NewName);
      answers.Statuses.push_back(item.ErrorCode);
      answers.Reasons.push_back(item.GetErrorText());
      answers.Columns.push_back(model.GetValue(item) + "|" + title.GetValue(item));
    }
    answers.Kept = MetadataStore().Bytes() - before;
    SortItemsByColumn(list.Items, model, true);
    for (int32_t i = 0; i < list.Count(); ++i) answers.SortedNames.push_back(list.GetItem(i)->Name);

    runner.Run(false);
    for (const auto& entry : fs::directory_iterator(dir.Path())) answers.RenamedFiles.insert(entry.path().filename().string());
    list.Clear();
    return answers;
  }
};

TEST_F(MetadataBoundTest, AListAtTheLeastBoundAnswersAsAnUnboundedOne) {
  const TAnswers whole = Answer(int64_t{1} << 40);
  ASSERT_EQ(whole.Failed, 0) << whole.Reasons[0];
  const uint64_t letGo = MetadataStore().LetGoCount();
  const uint64_t readAgain = MetadataStore().ReadAgainCount();
  // Room for a few photos' values at a time.
  const TAnswers bounded = Answer(whole.Kept / kPhotos * 6);
  // The bound was felt: values were let go and read again.
  EXPECT_GT(MetadataStore().LetGoCount() - letGo, static_cast<uint64_t>(kPhotos));
  EXPECT_GT(MetadataStore().ReadAgainCount() - readAgain, 0u);

  // Nothing here may differ, and nothing may be empty where the file has a value.
  ASSERT_EQ(whole.NewNames.size(), static_cast<size_t>(kPhotos));
  EXPECT_EQ(whole.Failed, 0);
  for (int i = 0; i < kPhotos; ++i) {
    const std::string& name = whole.NewNames[static_cast<size_t>(i)];
    EXPECT_NE(name.find("_Cam IMG_"), std::string::npos) << name;
    EXPECT_NE(name.find("_Title IMG_"), std::string::npos) << name;
    EXPECT_EQ(name.find("__"), std::string::npos) << name;
  }
  const auto expectAsWhole = [&whole](const TAnswers& answers) {
    EXPECT_EQ(answers.NewNames, whole.NewNames);
    EXPECT_EQ(answers.Statuses, whole.Statuses);
    EXPECT_EQ(answers.Failed, whole.Failed);
    EXPECT_EQ(answers.Columns, whole.Columns);
    EXPECT_EQ(answers.SortedNames, whole.SortedNames);
    EXPECT_EQ(answers.RenamedFiles, whole.RenamedFiles);
  };
  expectAsWhole(bounded);

  // The same where the values are read again on workers.
  const uint64_t readAgainBefore = MetadataStore().ReadAgainCount();
  const TAnswers served = Answer(whole.Kept / kPhotos * 6, true);
  EXPECT_GT(MetadataStore().ReadAgainCount() - readAgainBefore, 0u);
  {
    SCOPED_TRACE("read again on workers");
    expectAsWhole(served);
  }
}

// A file's reading cut for its budget keeps what it read. Every consumer then answers as an
// unbounded reading would, or fails the item and says why: never a name, a condition, a script's
// answer or a renamed file made without a value the part not read might hold.
TEST_F(MetadataBoundTest, AReadingCutForItsBudgetAnswersAsAWholeOneOrFailsTheItem) {
  const TAnswers whole = Answer(int64_t{1} << 40);
  ASSERT_EQ(whole.Failed, 0) << whole.Reasons[0];
  struct TCase {
    const char* name;
    TMetaReadLimits limits;
  };
  const TCase cases[] = {
      {"a few values kept", {.Values = 4}},
      {"some values kept", {.Values = 40}},
      {"few bytes kept", {.Bytes = 600}},
  };
  int32_t failed = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TMetaReadLimits saved = SetMetaReadLimits(c.limits);
    const TAnswers cut = Answer(int64_t{1} << 40);
    SetMetaReadLimits(saved);
    ASSERT_EQ(cut.NewNames.size(), whole.NewNames.size());
    for (size_t i = 0; i < whole.NewNames.size(); ++i) {
      SCOPED_TRACE(whole.NewNames[i]);
      if (cut.Statuses[i] == whole.Statuses[i]) {
        EXPECT_EQ(cut.NewNames[i], whole.NewNames[i]);
      } else {
        EXPECT_NE(cut.Reasons[i].find("too large to read whole"), std::string::npos) << cut.Reasons[i];
        ++failed;
      }
    }
    EXPECT_EQ(cut.Failed, std::count_if(cut.Statuses.begin(), cut.Statuses.end(), [](int32_t s) { return !IsStatusOK(s); }));
    // A failed item keeps its file's name.
    EXPECT_EQ(cut.RenamedFiles.size(), whole.RenamedFiles.size());
    int32_t renamedAsWhole = 0;
    for (const std::string& name : cut.RenamedFiles) renamedAsWhole += whole.RenamedFiles.count(name) ? 1 : 0;
    EXPECT_EQ(renamedAsWhole, kPhotos - cut.Failed);
  }
  // The bounds were felt.
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace zelv
