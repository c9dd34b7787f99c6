// ExifTool tags and place names in real batches: the real ExifTool, the local HTTPS service.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "batch/batch_project.h"
#include "core/app_paths.h"
#include "batch/batch_runner_console.h"
#include "https_test_server.h"
#include "items/batch_list.h"
#include "core/utf8.h"
#include "items/exiftool_access.h"
#include "items/metadata_store.h"
#include "metadata/base/meta_data.h"
#include "metadata/base/meta_file_read.h"
#include "metadata/exiftool_util.h"
#include "metadata/geo_answer.h"
#include "metadata/metadata_readers.h"
#include "methods/new_name_method.h"
#include "services/exiftool_bridge.h"
#include "services/metadata_services.h"
#include "test_support.h"

namespace zelv {
namespace {

namespace fs = std::filesystem;
using test::THttpsReply;
using test::THttpsRequest;

// Runs rename batches over copied fixture files and checks the names, statuses and files that
// result, with ExifTool's values and a local HTTPS server that answers for places. The items live
// in list_, and each Run works on that same list with a project and runner of its own, so a real
// batch meets what the test batch left on the items. The readers and ExifTool's capabilities are
// set up once for the suite, while the services, the server's address and the count of geo
// failures are set anew around each test. Two tests call the ExifTool bridge directly, without a
// batch.
class MetadataTagsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMetadataReaders();
    TExifToolUtil::SetExePathOverride("");
    // The lists of the installed ExifTool, whatever earlier tests left in the cache.
    fs::remove(GetAppPath(apExifToolFile));
    TExifToolUtil::LoadCapabilities();
  }
  void SetUp() override {
    InstallMetadataServices();
    server_.Trust();
    setenv("ZELVAN_SERVICE_URL", server_.BaseURL().c_str(), 1);
    ResetGeoFailuresForTesting();
    // Positions in request order: the first is a city, the second is at sea.
    server_.SetHandler([](const THttpsRequest& req) {
      THttpsReply r;
      // A semicolon, encoded as %3B, shows that the request carries more than one position; the
      // reply then has a second entry, so that positions and answers pair up.
      r.Body = req.Body.find("%3B") == std::string::npos
                   ? R"([{"city":"Amsterdam","country":"Netherlands","country_short":"NL"}])"
                   : R"([{"city":"Amsterdam","country":"Netherlands","country_short":"NL"},{"error":"Sea"}])";
      return r;
    });
  }
  void TearDown() override {
    UninstallMetadataServices();
    // Repeated here because a test that points at a missing ExifTool may stop at a failed ASSERT
    // before it clears the path itself.
    TExifToolUtil::SetExePathOverride("");
    unsetenv("ZELVAN_SERVICE_URL");
    ResetGeoFailuresForTesting();
  }

  TRenInfo* Add(const std::string& fixture, const std::string& name) {
    // copy_file throws when the target exists, so a test can use each name once.
    fs::copy_file(test::FixturePath(fixture), dir_ / name);
    TRenInfo* item = list_.Add(std::make_unique<TRenInfo>(dir_ / name, true));
    item->LoadFileInfo();
    return item;
  }
  void Run(const std::string& mask, bool test) {
    // The runner holds a plain pointer to the project, so the project is declared first and
    // outlives it.
    TBatchProject project;
    auto method = std::make_unique<TBatchMethodNewName>();
    method->Mask = mask;
    project.Methods.push_back(std::move(method));
    TBatchRunnerConsole runner(&project);
    runner.Items = &list_;
    runner.OnOutput = [](const std::string&) {};
    runner.Run(test);
  }

  test::THttpsTestServer server_;
  test::TempDir dir_;
  TBatchList list_;
};

TEST_F(MetadataTagsTest, ModelAndPlaceNamesInATestBatchThenARealOne) {
  TRenInfo* cam = Add("tiff/exif_ii.tif", "cam.tif");
  TRenInfo* plain = Add("jpeg/full_meta.jpg", "plain.jpg");
  // The same photo as cam.tif, so the same position. Both are still sent, and the second answer,
  // the error, falls to this item.
  TRenInfo* sea = Add("tiff/exif_ii.tif", "sea.tif");
  TRenInfo* odd = Add("jpeg/full_meta.jpg", "odd\n@.jpg");
  const std::string mask = "<exiftool:Model>_<gps city>_<gps country short>";
  Run(mask, true);
  EXPECT_EQ(cam->NewName, "Fixture One_Amsterdam_NL.tif");
  EXPECT_EQ(cam->ErrorCode, stOK);
  // The model is followed by two empty place values: "JPEG Camera" + "_" + "" + "_" + "". The
  // status only warns, since the real batch below still renames this file.
  EXPECT_EQ(plain->NewName, "JPEG Camera__.jpg");
  EXPECT_EQ(plain->ErrorCode, stNoGPSInfo);
  EXPECT_EQ(sea->ErrorCode, stInvalidGeoResult);
  EXPECT_EQ(sea->ErrorMessage.str(), "Sea");
  EXPECT_EQ(odd->ErrorCode, stExifToolError);
  EXPECT_NE(odd->ErrorMessage.str().find("line break"), std::string::npos);
  EXPECT_EQ(server_.RequestCount(), 1u);

  Run(mask, false);
  EXPECT_TRUE(fs::exists(dir_ / "Fixture One_Amsterdam_NL.tif"));
  EXPECT_TRUE(fs::exists(dir_ / "JPEG Camera__.jpg"));
  EXPECT_TRUE(fs::exists(dir_ / "sea.tif"));  // 120 blocks the rename, also in the real batch
  EXPECT_EQ(sea->ErrorCode, stInvalidGeoResult);
  EXPECT_EQ(sea->ErrorMessage.str(), "Sea");
  EXPECT_EQ(odd->ErrorCode, stExifToolError);  // the failed read is shown again
  EXPECT_EQ(server_.RequestCount(), 1u);       // nothing asked twice
}

// A dropped connection leaves no answer to keep, unlike the "Sea" reply above, so the real batch
// asks again and is blocked by its own failure.
TEST_F(MetadataTagsTest, UnreachableServiceBlocksTheRealBatchToo) {
  server_.SetHandler([](const THttpsRequest&) {
    THttpsReply r;
    r.Drop = true;
    return r;
  });
  TRenInfo* cam = Add("tiff/exif_ii.tif", "cam.tif");
  Run("<gps city>", true);
  EXPECT_EQ(cam->ErrorCode, stNoGeoResult);
  Run("<gps city>", false);
  EXPECT_EQ(cam->ErrorCode, stNoGeoResult);
  EXPECT_TRUE(fs::exists(dir_ / "cam.tif"));
  EXPECT_EQ(server_.RequestCount(), 2u);  // each batch asks once
  EXPECT_EQ(GeoFailureCount(), 2);
}

TEST_F(MetadataTagsTest, MissingExifToolIsReportedAndInstallingItLaterWorks) {
  TExifToolUtil::SetExePathOverride("/nonexistent/exiftool");
  TRenInfo* plain = Add("jpeg/full_meta.jpg", "plain.jpg");
  Run("<exiftool:Make>", true);
  EXPECT_EQ(plain->ErrorCode, stExifToolError);
  EXPECT_EQ(plain->ErrorMessage.str(), "ExifTool not found (/nonexistent/exiftool)");
  // The item must not count as read when the tool itself is missing, or the run after the path is
  // cleared could take its empty values as final.
  EXPECT_FALSE(plain->ExifToolLoaded);
  auto access = CreateExifToolAccess();
  ASSERT_TRUE(access);
  // A direct caller gets the exception; the batch above turned the same trouble into the item's
  // status.
  EXPECT_THROW(access->ReadMetadata({plain}), EExifToolError);
  TExifToolUtil::SetExePathOverride("");
  Run("<exiftool:Make>", true);
  EXPECT_EQ(plain->ErrorCode, stOK);
  EXPECT_EQ(plain->NewName, "Zelvan.jpg");
}

TEST_F(MetadataTagsTest, ExifToolOnlyFormatsGetSizesAndFields) {
  std::string pcx(128, '\0');
  pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8;
  // The sizes are one more than the last column and row, which count from zero: 39 gives a width
  // of 40 and 29 a height of 30.
  pcx[8] = 39, pcx[10] = 29, pcx[12] = 72, pcx[14] = 72, pcx[65] = 1, pcx[66] = 40, pcx[68] = 1;
  for (int row = 0; row < 30; ++row) pcx += "\xE8";
  pcx += std::string(30, '\0');
  test::WriteFile(dir_ / "pic.pcx", pcx);
  test::WriteFile(dir_ / "doc.rtf", "{\\rtf1\\ansi{\\info{\\title RTF title}{\\author Ann}}Hello\\par}\n");
  TRenInfo* pic = list_.Add(std::make_unique<TRenInfo>(dir_ / "pic.pcx", true));
  TRenInfo* doc = list_.Add(std::make_unique<TRenInfo>(dir_ / "doc.rtf", true));
  pic->LoadFileInfo();
  doc->LoadFileInfo();
  // The sizes are there after LoadFileInfo alone, before any batch has run.
  EXPECT_EQ(pic->Width, 40u);
  EXPECT_EQ(pic->Height, 30u);
  Run("<exiftool:Author>_<metadata:title>", true);
  EXPECT_EQ(doc->NewName, "Ann_RTF title.rtf");
}

// What ExifTool reads is kept as any reader's values are: counted in the list's metadata budget
// as soon as it is stored, whoever asked for it, and bounded per file with the note that says the
// file's metadata was not kept whole.
TEST_F(MetadataTagsTest, ExifToolValuesCountInTheListsBudgetAndACutReadSaysSo) {
  TRenInfo* whole = Add("jpeg/full_meta.jpg", "whole.jpg");
  TRenInfo* cut = Add("jpeg/full_meta.jpg", "cut.jpg");
  TExifToolBridge bridge;
  // Taken after both files were added, so the difference leaves out what LoadFileInfo stored.
  const int64_t before = MetadataStore().Bytes();
  bridge.ReadMetadata({whole});
  ASSERT_EQ(whole->GetOwnExifToolValue("Make"), "Zelvan");
  EXPECT_GE(MetadataStore().Bytes() - before, whole->ExifToolValues().HeldBytes());
  EXPECT_EQ(whole->ExifToolValues().Find(LowerCaseAscii(kMetaReadCutName)), nullptr);

  TMetaReadLimits limits = MetaReadLimits();
  limits.Values = 4;
  const TMetaReadLimits saved = SetMetaReadLimits(limits);
  bridge.ReadMetadata({cut});
  // Put back before the checks: a failed ASSERT leaves the test at once and would pass the small
  // limit on to later tests.
  SetMetaReadLimits(saved);
  const std::string* note = cut->ExifToolValues().Find(LowerCaseAscii(kMetaReadCutName));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(*note, kMetaReadCutText);
  // Four values and the note make five at most. The whole copy of the same photo must hold more
  // than five, or the limit would have cut nothing.
  EXPECT_LE(cut->ExifToolValues().Count(), 5u);
  EXPECT_GT(whole->ExifToolValues().Count(), 5u);
}

TEST_F(MetadataTagsTest, BridgeLeavesFoldersAndDashNamesAloneAndKeepsEarlierFailures) {
  TRenInfo* plain = Add("jpeg/full_meta.jpg", "plain.jpg");
  TRenInfo* dash = Add("jpeg/full_meta.jpg", "-dash.jpg");
  // The folder bears a photo's extension, so its name alone does not tell it from a file.
  fs::create_directory(dir_ / "folder.jpg");
  TRenInfo* folder = list_.Add(std::make_unique<TRenInfo>(dir_ / "folder.jpg", false));
  TRenInfo* gone = Add("jpeg/full_meta.jpg", "gone.jpg");
  // Removed only after Add has loaded it, so the list holds an item whose file has since vanished.
  fs::remove(dir_ / "gone.jpg");
  gone->Size = -1;
  folder->SetError(stOK);
  gone->SetError(116);
  TExifToolBridge bridge;
  bridge.ReadMetadata({plain, dash, folder, gone});
  EXPECT_EQ(plain->GetOwnExifToolValue("Make"), "Zelvan");
  EXPECT_TRUE(dash->ExifToolLoaded);
  // The file has the same content as plain.jpg, so no values means it was not read, though it is
  // marked as loaded.
  EXPECT_EQ(dash->ExifToolValues().Count(), 0u);
  EXPECT_TRUE(folder->ExifToolLoaded);
  EXPECT_EQ(folder->ErrorCode, stOK);
  EXPECT_EQ(gone->ErrorCode, 116);  // an earlier failure is not turned into an OK status
  // The reason is kept apart from the status, so it is recorded even though 116 stays.
  EXPECT_EQ(gone->ExifToolFailure.str(), "ExifTool gave no values for this file");
  EXPECT_TRUE(bridge.IsWritableExtension(".jpg"));
}

}  // namespace
}  // namespace zelv
