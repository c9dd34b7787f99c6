#include "ui/dialogs/metadata_batch_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QWindow>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_project.h"
#include "core/app_paths.h"
#include "core/version.h"
#include "items/batch_list.h"
#include "items/exiftool_access.h"
#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "metadata/exiftool_util.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "services/exiftool_bridge.h"
#include "tags/tag_context.h"
#include "tags/tag_parser.h"
#include "tags/tag_registry.h"
#include "turn_counter.h"
#include "ui/base/name_list_model.h"
#include "test_support.h"
#include "held_turns.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/focus_order.h"
#include "ui/base/keyboard_rules.h"
#include "ui/base/message_boxes.h"

namespace zelv {
namespace {

namespace fs = std::filesystem;

std::string Canonical(const std::string& path) { return fs::weakly_canonical(path).string(); }

// ExifTool as the writer sees it: values per file, recorded writes, scripted exit codes, a
// normalising read-back and failures on demand.
struct TFakeExifTool {
  std::map<std::string, std::map<std::string, std::string>> Values;  // canonical path -> tag -> value
  std::vector<std::string> WritableTags = {"Artist", "Title", "Comment", "SymLink", "FileName", "Directory", "HardLink"};
  std::set<std::string> WritableExtensions = {".jpg", ".png"};
  std::map<std::string, int> ExitCodes;                            // canonical path -> exit code
  std::map<std::string, std::string> ReadBack;                     // written value -> value read back
  std::vector<std::array<std::string, 3>> Writes;                  // path, tag, value
  std::function<void(size_t)> OnWrite;                             // after the n-th write (from 0)
  std::string ThrowOn;                                             // a path whose write raises
  std::map<std::string, TExifToolWriteResult> Reports;             // canonical path -> what ExifTool reported
  std::function<void(const std::string&)> OnRead;                   // as a file is read, on the reading thread
  std::atomic<int> ReadsRun{0};                                     // reads of one file ended off the window's thread

  void Load(TRenInfo& item) { Put(item, Values[Canonical(item.FileName)]); }
  static void Put(TRenInfo& item, const std::map<std::string, std::string>& values) {
    item.ExifToolValues() = TMetaDataDictionary();
    for (const auto& [tag, value] : values) item.ExifToolValues().AddValue(tag, value);
    item.ExifToolLoaded = true;
  }
};

// A read of one file that runs where it is sent, with the values the file held when it was made.
class TFakeItemRead : public TExifToolItemRead {
public:
  TFakeItemRead(TFakeExifTool& fake, const std::string& path)
      : fake_(fake), path_(path), values_(fake.Values[Canonical(path)]) {}
  void Run() override {
    if (fake_.OnRead) fake_.OnRead(path_);
    ++fake_.ReadsRun;
  }
  void Store(TRenInfo& item) override { TFakeExifTool::Put(item, values_); }

private:
  TFakeExifTool& fake_;
  const std::string path_;
  const std::map<std::string, std::string> values_;
};

class TFakeAccess : public TExifToolAccess {
public:
  explicit TFakeAccess(TFakeExifTool& fake) : fake_(fake) {}
  void ReadMetadata(const std::vector<TRenInfo*>& items) override {
    for (TRenInfo* item : items)
      if (!item->ExifToolLoaded) {
        if (fake_.OnRead) fake_.OnRead(item->FileName);
        fake_.Load(*item);
      }
  }
  std::unique_ptr<TExifToolItemRead> CreateItemRead(const TRenInfo& item) const override {
    return std::make_unique<TFakeItemRead>(fake_, item.FileName);
  }
  bool IsReadable(const TRenInfo&) const override { return true; }
  bool IsWritableExtension(const std::string& ext) const override { return fake_.WritableExtensions.count(ext) > 0; }
  std::vector<std::string> GetWritableTags() const override { return fake_.WritableTags; }
  TExifToolWriteResult WriteTag(const std::string& path, const std::string& tag, const std::string& value) override {
    if (path == fake_.ThrowOn) throw EExifToolError("ExifTool not found (gone)");
    fake_.Writes.push_back({path, tag, value});
    TExifToolWriteResult result;
    result.Ran = true;
    const auto code = fake_.ExitCodes.find(path);
    result.ExitCode = code == fake_.ExitCodes.end() ? 0 : code->second;
    if (result.ExitCode == 0) {
      const auto normalised = fake_.ReadBack.find(value);
      fake_.Values[path][tag] = normalised == fake_.ReadBack.end() ? value : normalised->second;
    }
    const auto report = fake_.Reports.find(path);
    if (report != fake_.Reports.end()) {
      result.Message = report->second.Message;
      result.CountMismatch = report->second.CountMismatch;
      result.ValueDiffers = report->second.ValueDiffers;
    }
    if (fake_.OnWrite) fake_.OnWrite(fake_.Writes.size() - 1);
    return result;
  }

private:
  TFakeExifTool& fake_;
};

// An access that asks the program's lists of what ExifTool writes, as the bridge does.
class TListsAccess : public TFakeAccess {
public:
  using TFakeAccess::TFakeAccess;
  bool IsWritableExtension(const std::string& ext) const override { return TExifToolUtil::IsWritableExtension(ext); }
  std::vector<std::string> GetWritableTags() const override { return TExifToolUtil::GetWritableTags(); }
};

void ThrowingTag(TTagParser&, std::string&, const TTagParams&, int32_t, TRenInfo&) { throw Exception("broken"); }

class MetadataWriterTest : public testing::Test {
protected:
  void SetUp() override {
    SetExifToolAccessFactory([this] { return std::make_unique<TFakeAccess>(fake); });
    SetExifToolLoader([this](const std::vector<TRenInfo*>& items) {
      for (TRenInfo* item : items) fake.Load(*item);
    });
    SetMessageBoxHandler([this](TMsgKind, const std::string& text) {
      messages.push_back(text);
      return answer;
    });
    TagParser().RegisterTag("test fail", ThrowingTag, false, false, {});
    folder = temp.Path();
  }
  void TearDown() override {
    TNameListModel::SetDataHookForTesting(nullptr);
    form.reset();
    SetExifToolAccessFactory(nullptr);
    SetExifToolLoader(nullptr);
    SetMessageBoxHandler(nullptr);
  }

  TRenInfo& AddFile(const std::string& name, std::map<std::string, std::string> values = {{"Artist", "orig"}},
                    bool checked = true) {
    const std::string path = folder + name;
    test::WriteFile(path, "image");
    fake.Values[Canonical(path)] = std::move(values);
    auto item = std::make_unique<TRenInfo>(path, true);
    item->Checked = checked;
    item->OwnerItems = &list;
    TRenInfo& added = *item;
    list.Add(std::move(item));
    return added;
  }
  std::vector<TRenInfo*> Items() const {
    std::vector<TRenInfo*> items;
    for (const auto& item : list.Items) items.push_back(item.get());
    return items;
  }
  TMetaDataBatchForm& Open(const std::string& field = "Artist") {
    form = std::make_unique<TMetaDataBatchForm>(nullptr, Items());
    form->FormShow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->IsLoading(); }, 10000));
    if (!field.empty()) {
      const int index = form->cbMetaDataField->findText(QString::fromStdString(field));
      EXPECT_GE(index, 0) << field;
      form->cbMetaDataField->setCurrentIndex(index);
      form->cbMetaDataFieldSelect();
    }
    return *form;
  }
  std::vector<std::string> Fields() const {
    std::vector<std::string> fields;
    for (int i = 0; i < form->cbMetaDataField->count(); ++i) fields.push_back(form->cbMetaDataField->itemText(i).toStdString());
    return fields;
  }
  void SetValues(const std::vector<std::string>& values) {
    for (size_t i = 0; i < values.size(); ++i) form->Rows()[i].NewValue = values[i];
  }

  test::TempDir temp;
  std::string folder;
  TBatchList list;
  TFakeExifTool fake;
  std::unique_ptr<TMetaDataBatchForm> form;
  std::vector<std::string> messages;
  TMsgAnswer answer = TMsgAnswer::Yes;
};

TEST_F(MetadataWriterTest, PreviewAndRunStatuses) {
  for (int i = 0; i < 8; ++i) AddFile("p" + std::to_string(i) + ".jpg");
  TRenInfo& failing = *list.GetItem(4);
  failing.SetError(stFileExists);
  fake.ExitCodes[Canonical(folder + "p5.jpg")] = 1;
  fake.ReadBack["2024:01:02"] = "2024:01:02 00:00:00";
  Open();
  SetValues({"<Name>", "", "orig", "x<Name", "x<test fail>", "failed", "2024:01:02", "plain"});
  form->UpdateNewValuesTimerTimer();
  struct TRowStatus {
    std::string Text;
    QColor Color;
  };
  const std::vector<TRowStatus> preview = {
      {"New value: p0", QColor()},
      {"New value: [Blank]", ThemeColorWarning},
      {"New value: [No change]", ThemeColorDimmed},
      {"", ThemeColorError},
      {"New value: [Invalid tag]", ThemeColorError},
      {"New value: failed", QColor()},
      {"New value: 2024:01:02", QColor()},
      {"New value: plain", QColor()},
  };
  for (size_t i = 0; i < preview.size(); ++i) {
    SCOPED_TRACE(i);
    const TMetaDataItem& row = form->Rows()[i];
    if (!preview[i].Text.empty()) {
      EXPECT_EQ(row.StatusText, preview[i].Text);
    }
    EXPECT_EQ(row.StatusColor, preview[i].Color);
  }
  EXPECT_EQ(form->Rows()[3].StatusText.rfind("New value: [", 0), 0u);
  // The evaluation leaves the main list's status of the item as it was.
  EXPECT_EQ(failing.ErrorCode, stFileExists);

  form->btnStartClick();
  const std::vector<TRowStatus> run = {
      {"OK", QColor(0, 0x80, 0)},
      {"OK", QColor(0, 0x80, 0)},
      {"No change", ThemeColorDimmed},
      {"", ThemeColorError},
      {"New value: [Invalid tag]", ThemeColorError},
      {"Field write failed", ThemeColorError},
      {"Could not verify field write", ThemeColorError},
      {"OK", QColor(0, 0x80, 0)},
  };
  for (size_t i = 0; i < run.size(); ++i) {
    SCOPED_TRACE(i);
    if (!run[i].Text.empty()) {
      EXPECT_EQ(form->Rows()[i].StatusText, run[i].Text);
    }
    if (i != 2) {
      EXPECT_EQ(form->Rows()[i].StatusColor, run[i].Color);
    }
  }
  EXPECT_EQ(failing.ErrorCode, stFileExists);
  // Rows 2 (no change), 3 and 4 (templates that failed) wrote nothing.
  std::vector<std::string> written;
  for (const auto& write : fake.Writes) written.push_back(fs::path(write[0]).filename().string() + "=" + write[2]);
  EXPECT_EQ(written, (std::vector<std::string>{"p0.jpg=p0", "p1.jpg=", "p5.jpg=failed", "p6.jpg=2024:01:02",
                                               "p7.jpg=plain"}));
  const auto& counters = form->Counters();
  EXPECT_EQ(counters.Processed, 8);
  EXPECT_EQ(counters.OK, 3);
  EXPECT_EQ(counters.NotChanged, 1);
  EXPECT_EQ(counters.Errors, 4);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], "Batch write completed.\n\n8 items processed.\n3 OK.\n1 not changed.\n4 errors.");
  EXPECT_FALSE(form->btnStart->isEnabled());
  EXPECT_FALSE(form->cbMetaDataField->isEnabled());
  EXPECT_TRUE(form->btnCancelBatch->isHidden());
  EXPECT_FALSE(form->btnClose->isHidden());
  EXPECT_TRUE(BatchContext().BatchItems.empty());
}

// ExifTool's own report outweighs a read-back that looks right: a value it stored otherwise, or a
// write that reached other files, is never "OK", and the row says what happened.
TEST_F(MetadataWriterTest, WhatExifToolReportsIsShownAndNeverOK) {
  for (int i = 0; i < 3; ++i) AddFile("p" + std::to_string(i) + ".jpg");
  const std::string shortened = "ExifTool stored another value (4 bytes; 10 sent)";
  const std::string elsewhere = "ExifTool did not write this one file alone: 1 directories scanned, 2 image files updated";
  fake.Reports[Canonical(folder + "p0.jpg")] = {true, 0, shortened, false, true};
  fake.ReadBack["long value"] = "long";
  fake.Reports[Canonical(folder + "p1.jpg")] = {true, 0, shortened + "\nWarning: x", false, true};
  fake.Reports[Canonical(folder + "p2.jpg")] = {true, 0, elsewhere, true, false};
  Open();
  SetValues({"long value", "same value", "new"});
  form->btnStartClick();
  EXPECT_EQ(form->Rows()[0].StatusText, "Could not verify field write: " + shortened);
  EXPECT_EQ(form->Rows()[1].StatusText, "Could not verify field write: " + shortened + " Warning: x");
  EXPECT_EQ(form->Rows()[2].StatusText, "Field write failed: " + elsewhere);
  EXPECT_EQ(form->Counters().OK, 0);
  EXPECT_EQ(form->Counters().Errors, 3);
}

TEST_F(MetadataWriterTest, OnlyYesStarts) {
  AddFile("a.jpg");
  Open();
  SetValues({"new"});
  for (TMsgAnswer refusal : {TMsgAnswer::Cancel, TMsgAnswer::No}) {
    answer = refusal;
    form->btnStartClick();
    EXPECT_TRUE(fake.Writes.empty());
    EXPECT_TRUE(form->btnStart->isEnabled());
  }
  answer = TMsgAnswer::Yes;
  form->btnStartClick();
  EXPECT_EQ(fake.Writes.size(), 1u);
}

// Start pressed by the keyboard turns itself and the field choice off for the run, and Cancel goes
// when the run ends: the keyboard's place is then a control of the form that is shown and on
// (never nothing, nor the hidden Cancel).
TEST_F(MetadataWriterTest, AfterARunStartedByTheKeyboardThePlaceIsAControl) {
  InstallReadingOrderTab();
  InstallKeyboardRules();
  AddFile("a.jpg");
  AddFile("b.jpg");
  Open();
  SetValues({"new", "new"});
  form->show();
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  form->btnStart->setFocus(Qt::TabFocusReason);
  QTest::keyClick(form->btnStart, Qt::Key_Space);
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  ASSERT_EQ(fake.Writes.size(), 2u);
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->window(), form.get());
  EXPECT_TRUE(focus->isVisible() && focus->isEnabled()) << focus->objectName().toStdString();
  EXPECT_NE(focus->focusPolicy(), Qt::NoFocus) << focus->objectName().toStdString();
}

// Cancel, closing and Esc (on the form, or in another window of the program while the run holds
// them) stop the run between rows; Esc is the run's Cancel, so the form stays open as after Cancel.
TEST_F(MetadataWriterTest, CancelAndClosingStopBetweenRows) {
  enum class TStop { Cancel, Close, EscOnForm, EscElsewhere };
  QWidget elsewhere;
  elsewhere.show();
  for (TStop how : {TStop::Cancel, TStop::Close, TStop::EscOnForm, TStop::EscElsewhere}) {
    SCOPED_TRACE(static_cast<int>(how));
    list.Clear();
    fake.Writes.clear();
    messages.clear();
    for (int i = 0; i < 4; ++i) AddFile("c" + std::to_string(i) + ".jpg");
    Open();
    form->show();
    SetValues({"v", "v", "v", "v"});
    fake.OnWrite = [&](size_t n) {
      if (n != 1) return;
      switch (how) {
        case TStop::Cancel:
          form->btnCancelBatchClick();
          break;
        case TStop::Close:
          form->close();
          break;
        case TStop::EscOnForm:
          QTest::keyClick(form.get(), Qt::Key_Escape);
          break;
        case TStop::EscElsewhere:
          QTest::keyClick(&elsewhere, Qt::Key_Escape);
          break;
      }
    };
    form->btnStartClick();
    fake.OnWrite = nullptr;
    EXPECT_EQ(form->Counters().Processed, 2);
    EXPECT_EQ(fake.Writes.size(), 2u);
    EXPECT_EQ(messages.back(),
              "Batch write stopped.\n\n2 items processed.\n2 OK.\n0 not changed.\n0 errors.\n2 items were not written.");
    EXPECT_EQ(form->isVisible(), how != TStop::Close);
    form.reset();
  }
}

// A row that waits on the disk (its file looked at again once written) is held work: the window
// turns meanwhile, Esc is taken while the disk holds the row, and the run stops after that row.
TEST_F(MetadataWriterTest, EscWhileARowWaitsForAHeldDiskStopsTheRunAfterIt) {
  for (int i = 0; i < 3; ++i) AddFile("h" + std::to_string(i) + ".jpg");
  Open();
  form->show();
  SetValues({"v", "v", "v"});
  const std::string first = list.Items[0]->FileName;
  test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == first && !fake.Writes.empty()) held.Hold();
  });
  struct TUnhook {
    ~TUnhook() { platform::SetPathLookupHookForTesting(nullptr); }
  } unhook;
  bool escWhileHeld = false;
  fake.OnWrite = [&](size_t n) {
    if (n != 0) return;
    QTimer::singleShot(0, form.get(), [&] {
      escWhileHeld = held.Holding();
      QTest::keyClick(form.get(), Qt::Key_Escape);
    });
  };
  form->btnStartClick();
  fake.OnWrite = nullptr;
  EXPECT_TRUE(held.Done()) << "the row never looked at its file";
  EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the disk held the row";
  EXPECT_TRUE(escWhileHeld) << "Esc was not taken while the disk held the row";
  EXPECT_EQ(form->Counters().Processed, 1);
  EXPECT_EQ(fake.Writes.size(), 1u);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(),
            "Batch write stopped.\n\n1 item processed.\n1 OK.\n0 not changed.\n0 errors.\n2 items were not written.");
  EXPECT_TRUE(form->isVisible());
}

// The files are read for the rows off the window's thread: while the disk holds the read, the
// window turns with its gate open and Esc closes it; the read that comes after is dropped, and no
// item is touched by it.
TEST_F(MetadataWriterTest, EscWhileTheFilesAreReadOnAHeldDiskClosesTheWindowAndDropsTheRead) {
  AddFile("a.jpg");
  AddFile("b.jpg");
  test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
  fake.OnRead = [&](const std::string&) { held.Hold(); };
  form = std::make_unique<TMetaDataBatchForm>(nullptr, Items());
  form->show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return held.Holding(); }, 10000));
  const bool escWhileHeld = held.Holding();
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return held.Done(); }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return fake.ReadsRun == 2; }, 10000));
  fake.OnRead = nullptr;
  EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the read was held";
  EXPECT_EQ(held.GatedTurnsWhileHeld(), 0);
  EXPECT_FALSE(held.HeldOnWindowThread());
  EXPECT_TRUE(escWhileHeld) << "Esc was not taken while the read was held";
  EXPECT_FALSE(form->isVisible());
  // The late answer finds the window closed: it is dropped, and so is what it read.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(form->Rows().empty());
  EXPECT_FALSE(list.Items[0]->ExifToolLoaded);
  EXPECT_TRUE(messages.empty());
}

// A window that goes while its files are being read: the answer finds nothing to go to.
TEST_F(MetadataWriterTest, AWindowFreedWhileItsFilesAreHeldDropsTheirRead) {
  AddFile("a.jpg");
  test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
  fake.OnRead = [&](const std::string&) { held.Hold(); };
  form = std::make_unique<TMetaDataBatchForm>(nullptr, Items());
  form->FormShow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.Holding(); }, 10000));
  form.reset();
  EXPECT_TRUE(QTest::qWaitFor([&] { return fake.ReadsRun == 1; }, 10000));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  fake.OnRead = nullptr;
  EXPECT_FALSE(list.Items[0]->ExifToolLoaded);
}

// ExifTool's lists of what it writes load off the window's thread; the window opened meanwhile
// turns with its gate open and gets its rows and fields once they are in.
TEST_F(MetadataWriterTest, WhileExifToolsListsLoadOnAHeldDiskTheWindowTurnsAndItsRowsComeAfter) {
  AddFile("a.jpg", {{"Artist", "x"}, {"Title", "t"}, {"Rating", "3"}});
  AddFile("b.xyz");
  SetExifToolAccessFactory([this] { return std::make_unique<TListsAccess>(fake); });
  const TExifToolCapabilities saved = TExifToolUtil::Capabilities();
  const std::string cache = GetAppPath(apExifToolFile);
  test::WriteFile(cache, "{\"version\":" + std::to_string(kProgramVersion) +
                             ",\"readable.extensions\":\".jpg\",\"writable.extensions\":\".jpg\","
                             "\"writable.fields\":\"Artist;Title\"}");
  // The load looks for ExifTool once it has read the lists: the disk holds that look-up.
  const std::string missing = folder + "no-exiftool";
  TExifToolUtil::SetExePathOverride(missing);
  test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
  std::promise<void> entered;
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path != missing) return;
    if (held.Holds() == 0) entered.set_value();
    held.Hold();
  });
  std::thread load([] { TExifToolUtil::LoadCapabilities(); });
  entered.get_future().wait();
  form = std::make_unique<TMetaDataBatchForm>(nullptr, Items());
  form->show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return held.Done(); }, 10000));
  load.join();
  platform::SetPathLookupHookForTesting(nullptr);
  EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the lists loaded";
  EXPECT_EQ(held.GatedTurnsWhileHeld(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->IsLoading(); }, 10000));
  EXPECT_EQ(form->Rows().size(), 1u);
  EXPECT_EQ(Fields(), (std::vector<std::string>{"Artist", "Title"}));
  EXPECT_EQ(messages, std::vector<std::string>{"These file extensions are not supported:\n.xyz"});
  TExifToolUtil::SetExePathOverride("");
  TExifToolUtil::SetCapabilitiesForTesting(saved);
  fs::remove(cache);
}

// Making an access to ExifTool looks nothing up on the window's thread: where ExifTool is is found
// by the first read, on its worker, and kept.
TEST_F(MetadataWriterTest, ExifToolIsLookedForOffTheWindowsThread) {
  AddFile("a.jpg");
  SetExifToolAccessFactory([] { return std::make_unique<TExifToolBridge>(); });
  const TExifToolCapabilities saved = TExifToolUtil::Capabilities();
  TExifToolCapabilities lists;
  lists.ReadableExtensions = lists.WritableExtensions = {".jpg"};
  lists.WritableTags = {"Artist"};
  TExifToolUtil::SetCapabilitiesForTesting(lists);
  TExifToolUtil::SetExePathOverride("");  // searched again
  test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path.size() >= 9 && path.compare(path.size() - 9, 9, "/exiftool") == 0) held.Hold();
  });
  form = std::make_unique<TMetaDataBatchForm>(nullptr, Items());
  form->show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return held.Done(); }, 10000)) << "ExifTool was never looked for";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->IsLoading(); }, 30000));
  platform::SetPathLookupHookForTesting(nullptr);
  EXPECT_FALSE(held.HeldOnWindowThread());
  EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while ExifTool was looked for";
  EXPECT_EQ(held.GatedTurnsWhileHeld(), 0);
  // Found once and kept: the next access knows where ExifTool is.
  EXPECT_FALSE(TExifToolUtil().ExePath.empty());
  TExifToolUtil::SetCapabilitiesForTesting(saved);
}

TEST_F(MetadataWriterTest, AFailureShowsTheErrorThenWhatWasDone) {
  AddFile("a.jpg");
  AddFile("b.jpg");
  AddFile("c.jpg");
  fake.ThrowOn = Canonical(folder + "b.jpg");
  Open();
  SetValues({"v", "v", "v"});
  form->btnStartClick();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1], "ExifTool not found (gone)");
  EXPECT_EQ(messages[2], "Batch write completed.\n\n2 items processed.\n1 OK.\n0 not changed.\n0 errors.");
  EXPECT_FALSE(form->IsRunning());
  EXPECT_FALSE(form->btnClose->isHidden());
}

TEST_F(MetadataWriterTest, CopyEntries) {
  struct TCase {
    int Row;
    void (TMetaDataBatchForm::*Entry)();
    std::vector<std::string> Expected;
  } cases[] = {
      {0, &TMetaDataBatchForm::mniCopyToAllAboveClick, {"a", "b", "c"}},
      {0, &TMetaDataBatchForm::mniCopyToAllBelowClick, {"a", "a", "a"}},
      {1, &TMetaDataBatchForm::mniCopyToAllClick, {"b", "b", "b"}},
      {1, &TMetaDataBatchForm::mniCopyToAllAboveClick, {"b", "b", "c"}},
      {1, &TMetaDataBatchForm::mniCopyToAllBelowClick, {"a", "b", "b"}},
      {2, &TMetaDataBatchForm::mniCopyToAllBelowClick, {"a", "b", "c"}},
      {2, &TMetaDataBatchForm::mniCopyToAllAboveClick, {"c", "c", "c"}},
  };
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) AddFile(name);
  Open();
  for (const TCase& c : cases) {
    SetValues({"a", "b", "c"});
    form->SetCurrentRow(c.Row);
    (form.get()->*c.Entry)();
    std::vector<std::string> values;
    for (const auto& row : form->Rows()) values.push_back(row.NewValue);
    EXPECT_EQ(values, c.Expected) << "row " << c.Row;
  }
}

TEST_F(MetadataWriterTest, CaseMenuUsesTheProjectsTitleCaseExceptions) {
  TBatchProject project;
  project.Overrides.TitleCaseExceptionsOverride = true;
  project.Overrides.TitleCaseExceptions = "of;the";
  TTagProject* previous = TagParser().Project;
  TagParser().Project = &project;
  AddFile("a.jpg");
  Open();
  const struct {
    uint8_t Type;
    const char* Expected;
  } cases[] = {{0, "lord of the rings"}, {1, "LORD OF THE RINGS"}, {3, "Lord of the Rings"}};
  for (const auto& c : cases) {
    SetValues({"lord of the rings"});
    form->ChangeCaseClick(c.Type);
    EXPECT_EQ(form->Rows()[0].NewValue, c.Expected);
  }
  TagParser().Project = previous;
}

TEST_F(MetadataWriterTest, FieldListAndRows) {
  AddFile("a.jpg", {{"Artist", "x"}, {"SymLink", "/etc/passwd"}, {"FileName", "y"}, {"Directory", "/"}, {"Rating", "3"}});
  AddFile("b.png", {{"Title", "t"}, {"HardLink", "h"}});
  AddFile("c.jpg", {{"Comment", "unmarked"}}, false);
  AddFile("d.xyz");
  AddFile("e.ABC");
  AddFile("f.xyz");
  auto folderItem = std::make_unique<TRenInfo>(folder + "sub", false);
  list.Add(std::move(folderItem));
  Open("");
  EXPECT_EQ(Fields(), (std::vector<std::string>{"Artist", "Title"}));
  EXPECT_EQ(form->Rows().size(), 2u);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "These file extensions are not supported:\n.abc,.xyz");
  EXPECT_TRUE(form->lstItems->isHidden());
  EXPECT_FALSE(form->btnStart->isEnabled());
}

// A file with tens of thousands of writable fields: the window lists them all, and opening it and
// dropping the list down each read only the rows in sight between two of the window's turns.
TEST_F(MetadataWriterTest, TwentyThousandFieldsAreListedWithinATurn) {
  // The window opened once before, on a file of one field: what any first window costs (fonts,
  // styles) is not what is measured.
  AddFile("few.jpg");
  Open("");
  form->show();
  QApplication::processEvents();
  form->grab();
  form.reset();
  list.Clear();
  std::map<std::string, std::string> values;
  for (int i = 0; i < 20000; ++i) {
    const std::string tag = "Field" + std::to_string(100000 + i);
    values.emplace(tag, "v");
    fake.WritableTags.push_back(tag);
  }
  AddFile("many.jpg", values);
  fake.Load(*list.Items[0]);  // read before the window opens: reading is not what is counted here
  ASSERT_GE(list.Items[0]->ExifToolValues().Items().size(), 20000u);
  int read = 0;
  TNameListModel::SetDataHookForTesting([&] { ++read; });
  // The rows the field list reads between two turns: those in sight, a few roles each; a combo
  // sized to its longest field, or a list of rows of their own heights, reads all 20,000.
  const auto mostRead = [&](const std::function<void()>& action) {
    return test::TTurnCounter::MostStepsBetweenTurnsDuring([&] { return read; }, action);
  };
  const int opened = mostRead([&] {
    Open("");
    form->show();
    QApplication::processEvents();
    form->grab();
  });
  const int dropped = mostRead([&] {
    form->cbMetaDataField->showPopup();
    QApplication::processEvents();
    form->cbMetaDataField->view()->grab();
    form->cbMetaDataField->hidePopup();
  });
  TNameListModel::SetDataHookForTesting(nullptr);
  EXPECT_EQ(form->cbMetaDataField->count(), 20000);
  EXPECT_EQ(form->cbMetaDataField->itemText(19999).toStdString(), "Field119999");
  const int index = form->cbMetaDataField->findText("Field119998");
  ASSERT_EQ(index, 19998);
  form->cbMetaDataField->setCurrentIndex(index);
  form->cbMetaDataFieldSelect();
  EXPECT_EQ(form->Rows().size(), 1u);
  EXPECT_LE(opened, 2000) << "rows read between two of the window's turns while opening";
  EXPECT_LE(dropped, 2000) << "rows read between two of the window's turns while dropping the list down";
}

// Opened on a list that mixes pictures with music, text and archives, the window is on the screen
// with the writable files' rows when the notice about the others comes, and stays there after it.
TEST_F(MetadataWriterTest, TheUnsupportedNoticeComesOverTheShownWindow) {
  AddFile("a.jpg");
  AddFile("song.mp3");
  AddFile("notes.txt");
  AddFile("b.png", {{"Artist", "b"}});
  AddFile("pack.zip");
  std::vector<bool> windowShownAtNotice;
  SetMessageBoxHandler([&](TMsgKind, const std::string& text) {
    messages.push_back(text);
    bool shown = false;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<TMetaDataBatchForm*>(top))
        shown = shown || (dialog->windowHandle() && dialog->windowHandle()->isVisible());
    windowShownAtNotice.push_back(shown);
    return answer;
  });
  size_t rows = 0;
  bool stillShown = false;
  TMetaDataBatchForm::SetExecHookForTesting([&](TMetaDataBatchForm& dialog) {
    QCoreApplication::processEvents();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.IsLoading(); }, 10000));
    rows = dialog.Rows().size();
    stillShown = dialog.isVisible();
    dialog.reject();
  });
  TMetaDataBatchForm::Execute(nullptr, Items());
  TMetaDataBatchForm::SetExecHookForTesting(nullptr);
  ASSERT_EQ(messages, std::vector<std::string>{"These file extensions are not supported:\n.mp3,.txt,.zip"});
  EXPECT_EQ(windowShownAtNotice, std::vector<bool>{true});
  EXPECT_EQ(rows, 2u);
  EXPECT_TRUE(stillShown);
}

TEST_F(MetadataWriterTest, FieldNamesThatMoveOrLinkFilesAreNeverWritable) {
  const struct {
    const char* Name;
    bool Allowed;
  } cases[] = {{"Artist", true},   {"XMP:Title", true},    {"XMP-dc:Creator", true}, {"FileName", false},
               {"filename", false}, {"FileModifyDate", false}, {"Directory", false},  {"System:FileName", false},
               {"HardLink", false}, {"SymLink", false},     {"TestName", false},      {"Geotag", false},
               {"Geosync", false},  {"Geotime", false},     {"Bad Name", false},      {"a=b", false},
               {"", false},         {"x\ny", false}};
  for (const auto& c : cases) EXPECT_EQ(IsWritableFieldName(c.Name), c.Allowed) << c.Name;
}

TEST_F(MetadataWriterTest, ALinkedItemIsWrittenThroughItsTarget) {
  AddFile("target.jpg");
  fs::create_symlink(folder + "target.jpg", folder + "link.jpg");
  auto link = std::make_unique<TRenInfo>(folder + "link.jpg", true);
  list.Clear();
  list.Add(std::move(link));
  Open();
  SetValues({"v"});
  form->btnStartClick();
  ASSERT_EQ(fake.Writes.size(), 1u);
  EXPECT_EQ(fake.Writes[0][0], Canonical(folder + "target.jpg"));
  EXPECT_TRUE(fs::is_symlink(folder + "link.jpg"));
}

}  // namespace
}  // namespace zelv
