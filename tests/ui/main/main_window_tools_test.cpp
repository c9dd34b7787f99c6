// The tool windows the main window opens on its list: writing metadata and correcting place names.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <thread>

#include "core/config.h"
#include "methods/batch_method.h"
#include "items/batch_list.h"
#include "items/exiftool_access.h"
#include "items/ren_info.h"
#include "main_window_fixture.h"
#include "test_support.h"
#include "ui/base/window_gate.h"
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
  // a.txt in the list, renamed to a_x.txt, where a file stands already: the test shows the errors
  // frame with the link to the target-files dialog.
  static void ListABlockedItem(TZelvMain& window, const TempDir& dir) {
    WriteFile(dir / "a.txt", "a");
    WriteFile(dir / "a_x.txt", "blocking");
    window.AddFiles({dir / "a.txt"}, 0);
    const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_x"}, {"applyto", "name"}};
    window.AddMethodOfClass("newname", true, &settings);
    window.RunBatch(true);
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
    // The files are read for the rows on a worker; the rows come with that read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.IsLoading(); }, 10000));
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
    QAbstractItemModel& table = *form.ValueListEditor1->model();
    ASSERT_EQ(table.rowCount(), 1);
    table.setData(table.index(0, 1), "Lugdunum", Qt::EditRole);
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

// The third sender of a busy moment: its message waits while the "already in the list" box of
// the second is open, and it hangs up before the box is answered. Its paths are still added, its
// socket is not freed under the queue, and the window goes on (the sanitizers watch the rest).
TEST_F(MainWindowToolsTest, ASenderThatHangsUpBehindAModalBoxStillHasItsPathsAdded) {
  TempDir dir;
  const auto files = MakeFiles(dir, 2);
  TZelvMain window;
  window.AddFiles({files[0]}, 0);
  TPathListServer& server = window.PathListServer();
  ASSERT_TRUE(server.IsListening());
  bool boxShown = false, serverSideKept = false;
  SetMessageBoxHandler([&](TMsgKind, const std::string& text) {
    messages.push_back(text);
    if (boxShown) return TMsgAnswer::OK;
    boxShown = true;
    QDialog box(&window);
    box.setWindowModality(Qt::ApplicationModal);
    QTimer::singleShot(0, &box, [&] {
      QLocalSocket client;
      client.connectToServer(QString::fromStdString(PathListSocketName()));
      EXPECT_TRUE(client.waitForConnected(2000));
      QByteArray message = BuildPathListText({files[1]});
      char header[4];
      qToLittleEndian<uint32_t>(static_cast<uint32_t>(message.size()), header);
      client.write(QByteArray(header, 4) + message);
      client.flush();
      QElapsedTimer timer;
      timer.start();
      while (server.QueuedCount() == 0 && timer.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      EXPECT_EQ(server.QueuedCount(), 1u);
      const QList<QLocalSocket*> sockets = server.findChildren<QLocalSocket*>();
      QPointer<QLocalSocket> serverSide = sockets.isEmpty() ? nullptr : sockets.back();
      client.disconnectFromServer();
      while (serverSide && serverSide->state() != QLocalSocket::UnconnectedState && timer.elapsed() < 6000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      // Whatever the hang-up asked to delete is deleted now, as a long wait at the box would.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      serverSideKept = !serverSide.isNull();
      box.accept();
    });
    box.exec();
    return TMsgAnswer::OK;
  });
  bool sent = false;
  std::thread second([&] { sent = SendPathList({files[0]}, 8000); });
  QElapsedTimer timer;
  timer.start();
  while ((window.FileList().Count() < 2 || server.QueuedCount() > 0) && timer.elapsed() < 8000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  second.join();
  SetMessageBoxHandler(nullptr);
  EXPECT_TRUE(sent);
  EXPECT_TRUE(boxShown);
  EXPECT_TRUE(serverSideKept);
  EXPECT_EQ(messages.front(), "1 of the items is already in the list");
  EXPECT_EQ(window.FileList().Count(), 2);
  EXPECT_EQ(server.QueuedCount(), 0u);
  // The answered sockets go once the loop has run.
  timer.restart();
  while (!server.findChildren<QLocalSocket*>().isEmpty() && timer.elapsed() < 3000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_TRUE(server.findChildren<QLocalSocket*>().isEmpty());
}

// The dialog's preview is a batch of its own; run inside the main window's batch it must not end
// the main window's hold.
TEST_F(MainWindowToolsTest, ANestedPreviewLeavesTheMainWindowHeldUntilItsOwnBatchEnds) {
  TempDir dir;
  TZelvMain window;
  ListABlockedItem(window, dir);
  ASSERT_NE(window.ErrorsFrame(), nullptr);
  window.StartBatchTimer()->stop();

  window.SetBatchRunning(true);  // the main window's batch, serving the window
  bool heldAfterPreview = false, gateClosedAfterPreview = false, opened = false;
  TfrmTargetFilesAction::SetExecHookForTesting([&](TfrmTargetFilesAction& dialog) {
    opened = true;
    dialog.Run(true);
    heldAfterPreview = window.IsBatchRunning();
    gateClosedAfterPreview = TWindowGate::Instance().IsClosed();
    dialog.reject();
  });
  window.ErrorsFrame()->linkRenameFilesClick();
  // The dialog opens once the blocking file was looked up off the window's thread.
  const bool shown = QTest::qWaitFor([&] { return opened; }, 10000);
  TfrmTargetFilesAction::SetExecHookForTesting(nullptr);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(heldAfterPreview);
  EXPECT_TRUE(gateClosedAfterPreview);
  EXPECT_TRUE(window.IsBatchRunning());
  window.SetBatchRunning(false);
  EXPECT_FALSE(window.IsBatchRunning());
  EXPECT_FALSE(TWindowGate::Instance().IsClosed());
}

// The errors frame's link opens the dialog on the blocking file; its test runs leave the main
// window's counts alone, and after OK the file is renamed away and the window tests again.
TEST_F(MainWindowToolsTest, TheTargetFilesDialogRunsBehindTheErrorsFrame) {
  TempDir dir;
  TZelvMain window;
  ListABlockedItem(window, dir);
  ASSERT_NE(window.ErrorsFrame(), nullptr);
  const auto countsBefore = window.LastStatusCounts();
  bool opened = false;
  TfrmTargetFilesAction::SetExecHookForTesting([&](TfrmTargetFilesAction& dialog) {
    opened = true;
    ASSERT_EQ(dialog.Mode(), tfaRenameFiles);
    dialog.Run(true);
    EXPECT_EQ(window.LastStatusCounts(), countsBefore);
    dialog.btnOKClick();
  });
  window.StartBatchTimer()->stop();
  window.ErrorsFrame()->linkRenameFilesClick();
  const bool shown = QTest::qWaitFor([&] { return opened; }, 10000);
  TfrmTargetFilesAction::SetExecHookForTesting(nullptr);
  ASSERT_TRUE(shown);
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
