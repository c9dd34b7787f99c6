// The tool windows the main window opens on its list: writing metadata and correcting place names.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <thread>

#include "core/config.h"
#include "methods/batch_method.h"
#include "items/batch_list.h"
#include "items/exiftool_access.h"
#include "items/ren_info.h"
#include "main_window_fixture.h"
#include "test_support.h"
#include "ui/batch/errors_frame.h"
#include "ui/dialogs/gps_values_dialog.h"
#include "ui/dialogs/target_files_action_dialog.h"
#include "ui/dialogs/metadata_batch_form.h"
#include "ui/main/main_window.h"
#include "ui/main/path_list_server.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

class NoExifTool : public TExifToolAccess {
public:
  void ReadMetadata(const std::vector<TRenInfo*>&) override {}
  bool IsReadable(const TRenInfo&) const override { return true; }
  bool IsWritableExtension(const std::string&) const override { return true; }
  std::vector<std::string> GetWritableTags() const override { return {}; }
  TExifToolWriteResult WriteTag(const std::string&, const std::string&, const std::string&) override { return {}; }
};

class MainWindowToolsTest : public test::TMainWindowFixture {
protected:
  std::vector<std::string> MakeFiles(const TempDir& dir, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      paths.push_back(dir / ("t" + std::to_string(i) + ".txt"));
      WriteFile(paths.back(), "x");
    }
    return paths;
  }
};

TEST_F(MainWindowToolsTest, MetadataOpensOnTheListOnlyWithExifTool) {
  TempDir dir;
  TZelvMain window;
  window.AddFiles(MakeFiles(dir, 3), 0);
  int opened = 0;
  size_t rows = 0;
  TMetaDataBatchForm::SetExecHookForTesting([&](TMetaDataBatchForm& form) {
    ++opened;
    rows = form.Rows().size();
  });
  window.mniMetadataClick();
  EXPECT_EQ(opened, 0);
  SetExifToolAccessFactory([] { return std::make_unique<NoExifTool>(); });
  window.mniMetadataClick();
  SetExifToolAccessFactory(nullptr);
  TMetaDataBatchForm::SetExecHookForTesting(nullptr);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(rows, 3u);
}

TEST_F(MainWindowToolsTest, CorrectedPlaceNamesSurviveTheRefresh) {
  TempDir dir;
  TZelvMain window;
  window.AddFiles(MakeFiles(dir, 2), 0);
  TRenInfo& item = *window.FileList().GetItem(0);
  item.GPSExists = true;
  item.GPSLookedUp = true;
  item.GPSCity = "Lyon";
  TGPSValuesForm::SetExecHookForTesting([](TGPSValuesForm& form) {
    ASSERT_EQ(form.ValueListEditor1->rowCount(), 1);
    form.ValueListEditor1->item(0, 1)->setText("Lugdunum");
    form.btnOK->click();
  });
  window.mniGPSValuesClick();
  TGPSValuesForm::SetExecHookForTesting(nullptr);
  EXPECT_EQ(std::string(window.FileList().GetItem(0)->GPSCity), "Lugdunum");
}

TEST_F(MainWindowToolsTest, PathListsWaitWhileAModalWindowIsOpen) {
  TempDir dir;
  const auto files = MakeFiles(dir, 2);
  TZelvMain window;
  ASSERT_TRUE(window.PathListServer().IsListening());
  QDialog modal(&window);
  modal.setWindowModality(Qt::ApplicationModal);
  modal.show();
  bool sent = false;
  std::thread sender([&] { sent = SendPathList(files, 4000); });
  QElapsedTimer timer;
  timer.start();
  while (window.PathListServer().QueuedCount() == 0 && timer.elapsed() < 3000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  for (int i = 0; i < 15; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(window.FileList().Count(), 0);
  modal.close();
  timer.restart();
  while (window.FileList().Count() < 2 && timer.elapsed() < 3000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  sender.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(window.FileList().Count(), 2);
}

// The errors frame's link opens the dialog on the blocking file; its test runs leave the main
// window's counts alone, and after OK the file is renamed away and the window tests again.
TEST_F(MainWindowToolsTest, TheTargetFilesDialogRunsBehindTheErrorsFrame) {
  TempDir dir;
  TZelvMain window;
  WriteFile(dir / "a.txt", "a");
  WriteFile(dir / "a_x.txt", "blocking");
  window.AddFiles({dir / "a.txt"}, 0);
  const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_x"}, {"applyto", "name"}};
  window.AddMethodOfClass("newname", true, &settings);
  window.RunBatch(true);
  ASSERT_NE(window.ErrorsFrame(), nullptr);
  const auto countsBefore = window.LastStatusCounts();
  TfrmTargetFilesAction::SetExecHookForTesting([&](TfrmTargetFilesAction& dialog) {
    ASSERT_EQ(dialog.Mode(), tfaRenameFiles);
    dialog.Run(true);
    EXPECT_EQ(window.LastStatusCounts(), countsBefore);
    dialog.btnOKClick();
  });
  window.StartBatchTimer()->stop();
  window.ErrorsFrame()->linkRenameFilesClick();
  TfrmTargetFilesAction::SetExecHookForTesting(nullptr);
  // The running mark is cleared once the runs are over.
  EXPECT_TRUE(window.PathListServer().CanReceive());
  EXPECT_TRUE(std::filesystem::exists(dir / "a_x_old.txt"));
  EXPECT_EQ(test::ReadFile(dir / "a_x_old.txt"), "blocking");
  EXPECT_EQ(test::ReadFile(dir / "a.txt"), "a");
  EXPECT_TRUE(window.StartBatchTimer()->isActive() || !window.AutoRefresh());
  window.StartBatchTimer()->stop();
}

}  // namespace
}  // namespace zelv
