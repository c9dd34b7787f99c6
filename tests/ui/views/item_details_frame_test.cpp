#include "ui/views/item_details_frame.h"

#include <gtest/gtest.h>

#include <QTest>

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QTableView>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "core/app_paths.h"
#include "core/json_file.h"
#include "core/version.h"
#include "core/wait_hook.h"
#include "items/exiftool_access.h"
#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "metadata/base/meta_key_registry.h"
#include "metadata/exiftool_util.h"
#include "metadata/metadata_readers.h"
#include "platform/file_system.h"
#include "services/exiftool_bridge.h"
#include "items/metadata_store.h"
#include "services/metadata_services.h"
#include "ui/base/window_gate.h"
#include "turn_counter.h"
#include "held_turns.h"
#include "test_support.h"

namespace zelv {
namespace {

// ExifTool as the details panel sees it: values per path, a scripted write.
class TFakeExifTool : public TExifToolAccess {
public:
  std::map<std::string, std::string> Values;  // tag -> value the next read gives
  TExifToolWriteResult NextWrite{true, 0, ""};
  std::string ValueAfterWrite;  // what a read gives after a write
  bool ThrowOnRead = false;
  int Reads = 0;
  int Writes = 0;
  std::function<void()> OnWrite;  // called as the write begins, on whatever thread makes it

  void ReadMetadata(const std::vector<TRenInfo*>& items) override {
    ++Reads;
    if (ThrowOnRead) throw EExifToolError("not found");
    for (TRenInfo* item : items) {
      for (const auto& [tag, value] : Values) item->ExifToolValues().AddValue(tag, value);
      item->ExifToolLoaded = true;
    }
  }
  bool IsReadable(const TRenInfo&) const override { return true; }
  bool IsWritableExtension(const std::string&) const override { return true; }
  std::vector<std::string> GetWritableTags() const override { return {"Artist"}; }
  TExifToolWriteResult WriteTag(const std::string&, const std::string& tag, const std::string&) override {
    if (OnWrite) OnWrite();
    ++Writes;
    if (ValueAfterWrite.empty())
      Values.erase(tag);
    else
      Values[tag] = ValueAfterWrite;
    return NextWrite;
  }
};

class ItemDetailsTest : public testing::Test {
protected:
  static void SetUpTestSuite() { RegisterMetadataReaders(); }
  void SetUp() override {
    SetExifToolAccessFactory(nullptr);
    frame_ = std::make_unique<TfrmItemDetails>();
    frame_->resize(420, 600);
    frame_->OnError = [this](const std::string& message) { errors_.push_back(message); };
    frame_->ShowMessage = [this](const std::string& message) { messages_.push_back(message); };
    photo_ = std::make_unique<TRenInfo>(test::FixturePath("jpeg/full_meta.jpg"), true);
    photo_->LoadFileInfo();
  }
  void TearDown() override {
    TfrmItemDetails::SetRowHookForTesting(nullptr);
    SetExifToolAccessFactory(nullptr);
  }

  std::vector<std::string> GroupTexts() {
    std::vector<std::string> texts;
    for (const auto& group : frame_->Groups()) texts.push_back(group.Text);
    return texts;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const std::string& row : frame_->Rows()) names.push_back(row.substr(0, row.find('=')));
    return names;
  }
  int TableRows() { return frame_->Table()->model()->rowCount(); }
  std::string RowName(int row) { return frame_->RowName(row); }
  std::string Cell(int row, int column) {
    return frame_->Table()->model()->index(row, column).data().toString().toStdString();
  }
  void SetCurrent(int row, int column) { frame_->Table()->setCurrentIndex(frame_->Table()->model()->index(row, column)); }
  int TableRow(const std::string& name) {
    for (int r = 0; r < TableRows(); ++r)
      if (Cell(r, 0) == name) return r;
    return -1;
  }
  // Lets a value written on a worker come back and be shown.
  void FinishWrite() { ASSERT_TRUE(QTest::qWaitFor([&] { return !frame_->Writing(); }, 10000)); }
  // Installs a fake ExifTool and returns it (owned by the frame once created).
  TFakeExifTool* InstallExifTool() {
    auto* fake = new TFakeExifTool;
    fake->Values = {{"Artist", "Old Artist"}, {"Model", "Cam"}};
    auto owned = std::make_shared<std::unique_ptr<TFakeExifTool>>(fake);
    SetExifToolAccessFactory([owned]() -> std::unique_ptr<TExifToolAccess> { return std::move(*owned); });
    return fake;
  }

  std::unique_ptr<TfrmItemDetails> frame_;
  std::unique_ptr<TRenInfo> photo_;
  std::vector<std::string> errors_, messages_;
};

// A file not read yet is read on a worker: a read the disk holds for seconds leaves the window
// turning while the panel says it is reading, and the values come once it is done.
TEST_F(ItemDetailsTest, AFileNotReadYetIsReadOnAWorkerWhileTheWindowTurns) {
  TRenInfo unread(test::FixturePath("jpeg/full_meta.jpg"), true);
  test::THeldTurns held;
  SetMetadataReadHookForTesting([&](const std::string&) { held.Hold(); });
  int told = 0;
  frame_->OnItemReading = [&](TRenInfo& item) {
    if (&item == &unread) ++told;
  };
  frame_->SetItem(&unread);
  EXPECT_TRUE(frame_->Groups().empty()) << "the panel showed values before they were read";
  // The list shows the item as being read too.
  EXPECT_TRUE(unread.BeingRead());
  EXPECT_EQ(told, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame_->ItemReading(); }, 10000));
  SetMetadataReadHookForTesting(nullptr);
  EXPECT_FALSE(unread.BeingRead());
  EXPECT_EQ(told, 2);
  frame_->OnItemReading = nullptr;
  EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the read was held";
  EXPECT_GE(GroupTexts().size(), 5u);
  EXPECT_EQ(unread.GetOwnMetadataValue("Make"), photo_->GetOwnMetadataValue("Make"));
  EXPECT_FALSE(unread.GetOwnMetadataValue("Make").empty());
  frame_->SetItem(nullptr);
}

TEST_F(ItemDetailsTest, GroupsOfARealPhotoInOrder) {
  frame_->SetItem(photo_.get());
  const std::vector<std::string> groups = GroupTexts();
  ASSERT_GE(groups.size(), 5u);
  EXPECT_EQ(groups.front(), "Metadata");
  EXPECT_EQ(groups[1], "Metadata: " + photo_->GetFileTypeName());
  EXPECT_EQ(groups.back(), "File");
  for (const char* reader : {"Metadata: EXIF", "Metadata: XMP", "Metadata: IPTC"})
    EXPECT_NE(std::find(groups.begin(), groups.end(), reader), groups.end()) << reader;
  // No CSV values and no ExifTool: neither group.
  EXPECT_EQ(std::find(groups.begin(), groups.end(), "CSV"), groups.end());
  EXPECT_EQ(std::find(groups.begin(), groups.end(), "Exiftool"), groups.end());
}

TEST_F(ItemDetailsTest, MergedRowsLetTheHigherReaderWin) {
  frame_->SetItem(photo_.get());
  ASSERT_EQ(frame_->CurrentGroup(), "Metadata");
  const std::vector<std::string> names = Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "Make"), 1);
  const std::vector<std::string> rows = frame_->Rows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Make=" + photo_->GetMetadataValue("Make")), rows.end());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
  }));
  // The reader's own group shows only its values.
  frame_->SelectGroup("Metadata: IPTC");
  EXPECT_NE(TableRow("By-line"), -1);
  EXPECT_EQ(TableRow("Model"), -1);
}

TEST_F(ItemDetailsTest, FilterMatchesNamesAndValues) {
  frame_->SetItem(photo_.get());
  frame_->SetFilterText("  ARTIST ");
  ASSERT_GE(TableRows(), 1);
  EXPECT_NE(TableRow("Artist"), -1);
  frame_->SetFilterText("gamma");  // a value
  EXPECT_NE(TableRow("Keywords"), -1);
  frame_->SetFilterText("no such text anywhere");
  EXPECT_EQ(TableRows(), 0);
  EXPECT_FALSE(frame_->findChild<QWidget*>("pnlMsg")->isVisibleTo(frame_.get()));  // an empty table, no message
  // Another item keeps the filter and the group when it has it.
  frame_->SetFilterText("");
  frame_->SelectGroup("Metadata: EXIF");
  TRenInfo other(test::FixturePath("jpeg/full_meta.jpg"), true);
  other.LoadFileInfo();
  frame_->SetItem(&other);
  EXPECT_EQ(frame_->CurrentGroup(), "Metadata: EXIF");
  TRenInfo plain(test::FixturePath("png/rgba_640x480.png"), true);
  plain.LoadFileInfo();
  frame_->SetItem(&plain);
  EXPECT_EQ(frame_->CurrentGroup(), "Metadata");
}

TEST_F(ItemDetailsTest, FileRowsTagTextsAndCopyTable) {
  frame_->SetItem(photo_.get());
  frame_->SelectGroup("File");
  EXPECT_EQ(Names(), (std::vector<std::string>{"DateCreated", "DateModified", "Ext", "FileSize", "FileSize Text",
                                               "FileType", "FolderName", "MediaType", "Name", "TimeCreated",
                                               "TimeModified"}));
  const std::vector<std::string> rows = frame_->Rows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Ext=.jpg"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "FolderName=jpeg"), rows.end());
  const std::string table = frame_->TableText();
  EXPECT_EQ(table.substr(table.size() - 2), "\r\n");
  EXPECT_NE(table.find("Ext\t.jpg\r\n"), std::string::npos);

  struct Case {
    const char* name;
    const char* value;
    const char* tag;
  } cases[] = {{"DateCreated", "2021-05-01 12:00:00", "<DateCreated:yyyy-mm-dd_hh-nn-ss>"},
               {"DateCreated", "2021-05-01", "<DateCreated>"},
               {"LastTime", "2021-05-01 12:00:00", "<LastTime:yyyy-mm-dd_hh-nn-ss>"},
               {"Title", "2021-05-01 12:00:00", "<Title>"}};
  for (const Case& c : cases) EXPECT_EQ(frame_->TagTextFor(c.name, c.value), c.tag) << c.name << " " << c.value;
  frame_->SelectRow(TableRow("Ext"));
  EXPECT_EQ(frame_->TagText(), "<Ext>");
  frame_->SelectRow(-1);
  EXPECT_EQ(frame_->TagText(), "");
  EXPECT_FALSE(frame_->findChild<QWidget*>("btnCopyTag")->isEnabled());
}

// An item of very many values: showing it, choosing a group, drawing and filtering each make a
// piece of the rows at a time; the filter brings its rows in pieces, in row
// order, and a long value is shown cut but copied whole.
TEST_F(ItemDetailsTest, AnItemOfVeryManyValuesShowsAndFiltersInPieces) {
  TRenInfo item(photo_->FileName, true);
  item.MetaReader = std::make_unique<TMetaData>();
  auto child = std::make_unique<TMetaData>();
  for (int i = 0; i < 10000; ++i) {
    item.MetaReader->Values.AddValue("Top" + std::to_string(100000 + i), "value " + std::to_string(i));
    child->Values.AddValue("Child" + std::to_string(100000 + i), "value " + std::to_string(i));
  }
  child->Values.AddValue("Top100001", "the lower reader's");
  const std::string longValue(100000, 'x');
  item.MetaReader->Values.AddValue("Long", longValue);
  item.MetaReader->Children.Add(std::move(child), 1);
  // Each call is one stretch of the window's thread: the rows whose text it makes (drawing,
  // filtering) count its work, a few thousand at most in a piece where all 20,001 would be made
  // at once; that the gathering and sorting come in pieces too shows in the steps counted below.
  int made = 0;
  TfrmItemDetails::SetRowHookForTesting([&] { ++made; });
  const auto timed = [&](const std::function<void()>& action) {
    const int before = made;
    action();
    frame_->grab();
    EXPECT_LE(made - before, 5000) << "rows made in one stretch of the window's thread";
  };
  frame_->SetItem(photo_.get());  // the panel's first item looks for ExifTool, whatever its size
  timed([&] { frame_->SetItem(&item); });
  int steps = 0;
  while (frame_->Working()) {
    timed([&] { frame_->WorkStep(); });
    ++steps;
  }
  EXPECT_GE(steps, 2);
  ASSERT_EQ(TableRows(), 20001);
  const std::vector<std::string> rows = frame_->Rows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Top100001=value 1"), rows.end());
  timed([&] { frame_->Table()->scrollToBottom(); });
  // The long value: cut in its cell, whole on the clipboard.
  const auto longLine = std::find(rows.begin(), rows.end(), "Long=" + longValue);
  ASSERT_NE(longLine, rows.end());
  const int longRow = static_cast<int>(longLine - rows.begin());
  ASSERT_EQ(Cell(longRow, 0), "Long");
  EXPECT_LT(Cell(longRow, 1).size(), 5000u);
  SetCurrent(longRow, 1);
  frame_->mniCopyClick();
  EXPECT_EQ(QGuiApplication::clipboard()->text().size(), static_cast<qsizetype>(longValue.size()));

  // "value 3", "value 30" ... "value 3999": 1,111 in each reader.
  timed([&] { frame_->SetFilterText("VALUE 3"); });
  steps = 0;
  while (frame_->Working()) {
    timed([&] { frame_->WorkStep(); });
    ++steps;
  }
  EXPECT_GE(steps, 2);
  ASSERT_EQ(TableRows(), 2 * 1111);
  for (int r = 1; r < TableRows(); ++r)
    ASSERT_LT(QString::fromStdString(Cell(r - 1, 0)).compare(QString::fromStdString(Cell(r, 0)), Qt::CaseInsensitive), 0) << r;

  // Another group while a filter runs: the filter starts over on that group's rows.
  frame_->SetFilterText("value 1234");
  const std::vector<std::string> groups = GroupTexts();
  ASSERT_GE(groups.size(), 3u);
  timed([&] { frame_->SelectGroup(groups[2]); });
  while (frame_->Working()) timed([&] { frame_->WorkStep(); });
  ASSERT_EQ(TableRows(), 1);
  EXPECT_EQ(Cell(0, 0), "Child101234");
  frame_->SetItem(nullptr);
  ClearMetaKeyRegistry();
}

// An item of 200,000 CSV values and two readers of 10,000 values each, every row's text slowed
// by the hook as if each took 50 µs to make: showing it, choosing its groups, filtering and
// copying the table each give the window its turns among the rows they make, where making every
// row of a group at once would make thousands between two turns; at the end each group shows all
// its rows.
TEST_F(ItemDetailsTest, AnItemOfHugeGroupsShowsEveryGroupWithTheWindowTurning) {
  constexpr int kReaderValues = 10000, kCsvValues = 200000;
  TRenInfo item(photo_->FileName, true);
  item.MetaReader = std::make_unique<TMetaData>();
  auto child = std::make_unique<TMetaData>();
  for (int i = 0; i < kReaderValues; ++i) {
    item.MetaReader->Values.AddValue("Top" + std::to_string(100000 + i), "value " + std::to_string(i));
    child->Values.AddValue("Child" + std::to_string(100000 + i), "value " + std::to_string(i));
  }
  item.MetaReader->Children.Add(std::move(child), 1);
  item.CsvValues = std::make_unique<std::vector<std::string>>();
  item.CsvValues->reserve(kCsvValues);
  for (int i = 0; i < kCsvValues; ++i) item.CsvValues->push_back("v" + std::to_string(i));
  int made = 0;
  TfrmItemDetails::SetRowHookForTesting([&] {
    if (++made % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  frame_->show();
  frame_->SetItem(photo_.get());  // the panel's first item looks for ExifTool, whatever its size
  QCoreApplication::processEvents();
  // The action, then the window's turns until the panel has done its work.
  // A piece of 25 ms makes some 500 slowed rows, or a few thousand unslowed ones; a group's rows
  // made at once: 10,000 to 200,000 between two turns.
  const auto served = [&](const char* what, const std::function<void()>& action) {
    test::TTurnCounter meter;
    meter.Start([&] { return made; });
    action();
    while (frame_->Working()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    meter.Stop();
    EXPECT_LE(meter.MostStepsBetweenTurns(), 5000) << what << ": rows made between two of the window's turns";
  };
  const auto last = [&](int column) { return Cell(TableRows() - 1, column); };

  served("showing the item", [&] { frame_->SetItem(&item); });
  ASSERT_EQ(frame_->CurrentGroup(), "Metadata");
  ASSERT_EQ(TableRows(), 2 * kReaderValues);
  EXPECT_EQ(Cell(0, 0), "Child100000");
  EXPECT_EQ(last(0), "Top109999");
  EXPECT_EQ(last(1), "value 9999");

  served("choosing CSV", [&] { frame_->SelectGroup("CSV"); });
  ASSERT_EQ(TableRows(), kCsvValues);
  EXPECT_EQ(Cell(0, 0), "Csv:1");
  EXPECT_EQ(Cell(0, 1), "v0");
  EXPECT_EQ(last(0), "Csv:200000");
  EXPECT_EQ(last(1), "v199999");

  const std::vector<std::string> groups = GroupTexts();
  ASSERT_EQ(groups.size(), 5u);  // Metadata, its top reader, the child, CSV, File
  served("choosing a reader", [&] { frame_->SelectGroup(groups[2]); });
  ASSERT_EQ(TableRows(), kReaderValues);
  EXPECT_EQ(Cell(0, 0), "Child100000");
  EXPECT_EQ(last(0), "Child109999");

  made = 0;
  served("copying the table", [&] { frame_->mniCopyTableClick(); });
  EXPECT_GE(made, kReaderValues);
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(copied.startsWith("Child100000\tvalue 0\r\nChild100001\tvalue 1\r\n"));
  EXPECT_TRUE(copied.endsWith("\r\nChild109999\tvalue 9999\r\n"));
  EXPECT_EQ(copied.count("\r\n"), kReaderValues);

  // The filter makes the text of every row: it runs unslowed here, in pieces all the same.
  TfrmItemDetails::SetRowHookForTesting([&] { ++made; });
  served("filtering", [&] {
    frame_->SelectGroup("Metadata");
    frame_->SetFilterText("VALUE 1234");
  });
  ASSERT_EQ(TableRows(), 2);
  EXPECT_EQ(Cell(0, 0), "Child101234");
  EXPECT_EQ(Cell(1, 0), "Top101234");
  TfrmItemDetails::SetRowHookForTesting(nullptr);
  frame_->SetItem(nullptr);
  ClearMetaKeyRegistry();
}

// The table points into the item's values: when another command makes the item's reader afresh or
// reads its ExifTool values again while it is shown, nothing reads the values let go, and the
// panel shows what the item holds now.
TEST_F(ItemDetailsTest, ValuesMadeAfreshWhileShownAreShownAgain) {
  TFakeExifTool* fake = InstallExifTool();
  TRenInfo item(photo_->FileName, true);
  item.MetaReader = std::make_unique<TMetaData>();
  item.MetaReader->Values.AddValue("Before", "old reader");
  frame_->show();
  frame_->SetItem(&item);
  ASSERT_EQ(frame_->Rows(), std::vector<std::string>{"Before=old reader"});
  // As a metadata write does: a reader made afresh, read again.
  item.RecreateMetaReader();
  item.MetaReader->Values.AddValue("After", "new reader");
  frame_->grab();
  EXPECT_EQ(RowName(0), "");
  QCoreApplication::processEvents();
  EXPECT_EQ(frame_->Rows(), std::vector<std::string>{"After=new reader"});
  EXPECT_EQ(Cell(0, 0), "After");

  frame_->SelectGroup("Exiftool");
  frame_->FinishPendingRead();
  ASSERT_NE(TableRow("Artist"), -1);
  // ExifTool's values forgotten and read again by someone else (a batch).
  fake->Values = {{"Artist", "Someone else"}};
  item.ForgetExifToolValues();
  fake->ReadMetadata({&item});
  frame_->grab();
  QCoreApplication::processEvents();
  EXPECT_EQ(frame_->Rows(), std::vector<std::string>{"Artist=Someone else"});
  EXPECT_EQ(frame_->CurrentGroup(), "Exiftool");
  frame_->SetItem(nullptr);
}

// The rows of a reader, of ExifTool and of "Metadata" come in the order of their lines
// "name=value" compared without regard to case: a reader's as its name-value list sorts them
// (lower case), "Metadata" as a case-blind comparison of texts does (upper case), so that a "_"
// goes before letters in the one and after them in the other.
TEST_F(ItemDetailsTest, RowsComeInTheOrderOfTheirLines) {
  TRenInfo item(photo_->FileName, true);
  item.MetaReader = std::make_unique<TMetaData>();
  auto child = std::make_unique<TMetaData>();
  for (const char* name : {"ab", "Ab-c", "ab_x", "ABC", "a"}) child->Values.AddValue(name, "v");
  child->Values.AddValue("Same", "low");
  item.MetaReader->Values.AddValue("same", "high");
  item.MetaReader->Children.Add(std::move(child), 1);
  frame_->SetItem(&item);
  // One spelling per name: the first one met.
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "Ab-c", "ab", "ABC", "ab_x", "Same"}));
  EXPECT_EQ(frame_->Rows().back(), "Same=high");
  frame_->SelectGroup(GroupTexts()[2]);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "Ab-c", "ab", "ab_x", "ABC", "Same"}));
  frame_->SetItem(nullptr);
}

TEST_F(ItemDetailsTest, CsvValuesInColumnOrder) {
  photo_->CsvValues = std::make_unique<std::vector<std::string>>();
  for (int i = 1; i <= 10; ++i) photo_->CsvValues->push_back("v" + std::to_string(i));
  frame_->SetItem(photo_.get());
  frame_->SelectGroup("CSV");
  std::vector<std::string> expected;
  for (int i = 1; i <= 10; ++i) expected.push_back("Csv:" + std::to_string(i));
  EXPECT_EQ(Names(), expected);
}

TEST_F(ItemDetailsTest, NoItemAndTheShownItemRemoved) {
  frame_->SetItem(nullptr);
  EXPECT_EQ(frame_->findChild<QLabel*>("FileInfoFilename")->text().toStdString(), "Select a file to show details");
  EXPECT_FALSE(frame_->findChild<QWidget*>("pnlMetadata")->isVisibleTo(frame_.get()));

  auto item = std::make_unique<TRenInfo>(test::FixturePath("jpeg/full_meta.jpg"), true);
  item->LoadFileInfo();
  frame_->SetItem(item.get());
  EXPECT_TRUE(frame_->findChild<QWidget*>("pnlMetadata")->isVisibleTo(frame_.get()));
  frame_->ForgetItem(*item);
  item.reset();
  EXPECT_EQ(frame_->ShownItem(), nullptr);
  EXPECT_TRUE(frame_->Rows().empty());
  // Every command is harmless now.
  frame_->mniCopyTableClick();
  frame_->mniChangeValueClick();
  frame_->FilterTimerTimer();
}

TEST_F(ItemDetailsTest, ExifToolGroupReadsAfterShowingReading) {
  TFakeExifTool* fake = InstallExifTool();
  frame_->SetItem(photo_.get());
  ASSERT_EQ(GroupTexts().back(), "Exiftool");
  frame_->SelectGroup("Exiftool");
  EXPECT_EQ(Cell(0, 0), "Reading...");
  EXPECT_EQ(fake->Reads, 0);
  frame_->FinishPendingRead();
  EXPECT_EQ(fake->Reads, 1);
  const int row = TableRow("Artist");
  ASSERT_NE(row, -1);
  frame_->SelectRow(row);
  EXPECT_EQ(frame_->TagText(), "<ExifTool:Artist>");
  SetCurrent(row, 0);
  frame_->PopupListPopup();
  EXPECT_TRUE(frame_->ChangeValueAction()->isEnabled());
  SetCurrent(TableRow("Model"), 0);
  frame_->PopupListPopup();
  EXPECT_FALSE(frame_->ChangeValueAction()->isEnabled());
}

TEST_F(ItemDetailsTest, ExifToolReadErrorReachesTheErrorBox) {
  TFakeExifTool* fake = InstallExifTool();
  fake->ThrowOnRead = true;
  frame_->SetItem(photo_.get());
  frame_->SelectGroup("Exiftool");
  frame_->FinishPendingRead();
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "ExifTool: not found");
}

TEST_F(ItemDetailsTest, ChangeExifToolValueCountsOnlyAConfirmedWrite) {
  struct Case {
    const char* name;
    bool ran;
    int exitCode;
    const char* readBack;
    const char* message;  // "" = success
    bool countMismatch = false;
    bool valueDiffers = false;
    const char* detail = "";
  } cases[] = {
      {"written", true, 0, "New Artist", ""},
      {"failed run, empty read-back", true, 1, "", "Field write failed"},
      {"failed run, value changed anyway", true, 2, "New Artist", "Field write failed"},
      {"not run", false, -1, "Old Artist", "Field write failed"},
      {"exit 0 but old value", true, 0, "Old Artist", "Could not verify field write"},
      {"exit 0 but empty", true, 0, "", "Could not verify field write"},
      {"written shorter than sent", true, 0, "New Art",
       "Could not verify field write: ExifTool stored another value (7 bytes; 10 sent)",
       false, true, "ExifTool stored another value (7 bytes; 10 sent)"},
      {"other files counted", true, 0, "New Artist",
       "Field write failed: ExifTool did not write this one file alone: 1 directories scanned, 2 image files updated",
       true, false, "ExifTool did not write this one file alone: 1 directories scanned, 2 image files updated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    messages_.clear();
    TFakeExifTool* fake = InstallExifTool();
    fake->NextWrite = {c.ran, c.exitCode, c.detail, c.countMismatch, c.valueDiffers};
    fake->ValueAfterWrite = c.readBack;
    int changed = 0;
    frame_->OnItemFileChanged = [&](TRenInfo&) { ++changed; };
    frame_->InputQuery = [](const std::string& title, const std::string& prompt, std::string& value) {
      EXPECT_EQ(title, "Change Exiftool value");
      EXPECT_EQ(prompt, "Artist:");
      EXPECT_EQ(value, "Old Artist");
      value = "New Artist";
      return true;
    };
    frame_->SetItem(photo_.get());
    frame_->SelectGroup("Exiftool");
    frame_->FinishPendingRead();
    SetCurrent(TableRow("Artist"), 1);
    frame_->mniChangeValueClick();
    FinishWrite();
    EXPECT_EQ(fake->Writes, 1);
    EXPECT_EQ(changed, 1);  // the thumbnail is dropped after any write
    if (*c.message) {
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_EQ(messages_[0], c.message);
      // What was written, even when not as typed, is what the table shows.
      if (c.valueDiffers) {
        EXPECT_EQ(Cell(TableRow("Artist"), 1), c.readBack);
      }
    } else {
      EXPECT_TRUE(messages_.empty());
      EXPECT_EQ(Cell(TableRow("Artist"), 1), "New Artist");
    }
  }
}

TEST_F(ItemDetailsTest, ChangeValueRefusesFieldNamesThatAreNotPlain) {
  TFakeExifTool* fake = InstallExifTool();
  fake->Values["Bad Name"] = "x";
  frame_->SetItem(photo_.get());
  frame_->SelectGroup("Exiftool");
  frame_->FinishPendingRead();
  bool asked = false;
  frame_->InputQuery = [&](const std::string&, const std::string&, std::string&) { return asked = true; };
  SetCurrent(TableRow("Bad Name"), 1);
  frame_->mniChangeValueClick();
  EXPECT_FALSE(asked);
  EXPECT_EQ(fake->Writes, 0);
  EXPECT_EQ(messages_, std::vector<std::string>{"Field write failed"});
}

// The window serves its waits behind its gate: a wait on the disk from its thread counts turns
// taken with the gate closed.
class TWaitsBehindTheGate {
public:
  TWaitsBehindTheGate() {
    SetWaitHook([](int64_t, int64_t) {
      const TGateHold hold;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      return true;
    });
  }
  ~TWaitsBehindTheGate() { SetWaitHook(nullptr); }
};

// Changes Artist through the fake ExifTool of a test, the write confirmed.
void ChangeArtist(TfrmItemDetails& frame, TFakeExifTool& fake, const std::string& value) {
  fake.ValueAfterWrite = value;
  frame.InputQuery = [value](const std::string&, const std::string&, std::string& typed) {
    typed = value;
    return true;
  };
  frame.SelectGroup("Exiftool");
  frame.FinishPendingRead();
  const QAbstractItemModel* model = frame.Table()->model();
  for (int row = 0; row < model->rowCount(); ++row)
    if (model->index(row, 0).data().toString() == "Artist") frame.Table()->setCurrentIndex(model->index(row, 1));
  frame.mniChangeValueClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.Writing(); }, 10000));
}

// After a value was written the file is read again on a worker: a disk that holds the read for
// seconds leaves the window turning with its gate open, and the table shows what was read in
// place once it comes.
TEST_F(ItemDetailsTest, AFileChangedByAValueIsReadAgainWithTheWindowTurning) {
  test::TempDir dir;
  std::filesystem::copy_file(test::FixturePath("jpeg/full_meta.jpg"), dir / "photo.jpg");
  TRenInfo item(dir / "photo.jpg", true);
  item.LoadFileInfo();
  TFakeExifTool* fake = InstallExifTool();
  frame_->SetItem(&item);
  const TWaitsBehindTheGate waits;
  test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
  SetMetadataReadHookForTesting([&](const std::string& path) {
    if (path == item.FileName) held.Hold();
  });
  ChangeArtist(*frame_, *fake, "New Artist");
  EXPECT_EQ(Cell(TableRow("Artist"), 1), "New Artist");
  const bool done = QTest::qWaitFor([&] { return held.Done(); }, 10000);
  const bool read = QTest::qWaitFor([&] { return !frame_->Rereading(); }, 10000);
  SetMetadataReadHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the file was never read again where the hook holds it";
  ASSERT_TRUE(read);
  EXPECT_FALSE(held.HeldOnWindowThread());
  EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(held.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_TRUE(messages_.empty());
  EXPECT_FALSE(item.BeingRead());
  EXPECT_EQ(item.GetOwnMetadataValue("Make"), photo_->GetOwnMetadataValue("Make"));
  EXPECT_FALSE(item.GetOwnMetadataValue("Make").empty());
  ASSERT_EQ(frame_->CurrentGroup(), "Exiftool");
  EXPECT_EQ(Cell(TableRow("Artist"), 1), "New Artist");
  frame_->SetItem(nullptr);
}

// ExifTool writes a value and reads it back on a worker: an ExifTool that holds the write for
// seconds leaves the window turning with its gate open, another item can be chosen meanwhile, and
// what was read back goes to the item written into (none when it left its list).
TEST_F(ItemDetailsTest, AValueWrittenByAHeldExifToolLeavesTheWindowTurning) {
  enum class TMeanwhile { Nothing, AnotherShown, ItemLeaves };
  for (const TMeanwhile meanwhile : {TMeanwhile::Nothing, TMeanwhile::AnotherShown, TMeanwhile::ItemLeaves}) {
    SCOPED_TRACE(static_cast<int>(meanwhile));
    SetUp();
    messages_.clear();
    auto item = std::make_unique<TRenInfo>(test::FixturePath("jpeg/full_meta.jpg"), true);
    item->LoadFileInfo();
    TRenInfo other(test::FixturePath("jpeg/jfif_72dpi.jpg"), true);
    other.LoadFileInfo();
    TFakeExifTool* fake = InstallExifTool();
    std::vector<const TRenInfo*> changed;
    frame_->OnItemFileChanged = [&](TRenInfo& file) { changed.push_back(&file); };
    frame_->SetItem(item.get());
    test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
    fake->OnWrite = [&] { held.Hold(); };
    fake->ValueAfterWrite = "New Artist";
    frame_->InputQuery = [](const std::string&, const std::string&, std::string& typed) {
      typed = "New Artist";
      return true;
    };
    frame_->SelectGroup("Exiftool");
    frame_->FinishPendingRead();
    SetCurrent(TableRow("Artist"), 1);
    frame_->mniChangeValueClick();
    const bool holding = QTest::qWaitFor([&] { return held.Holding(); }, 10000);
    std::vector<std::string> otherRows;
    if (holding && meanwhile != TMeanwhile::Nothing) {
      if (meanwhile == TMeanwhile::ItemLeaves) {
        frame_->ForgetItem(*item);
        item.reset();
      }
      frame_->SetItem(&other);
      frame_->SelectGroup("Metadata");
      otherRows = frame_->Rows();
      EXPECT_FALSE(otherRows.empty());
    }
    const bool done = QTest::qWaitFor([&] { return held.Done(); }, 10000);
    FinishWrite();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame_->Rereading(); }, 10000));
    ASSERT_TRUE(holding) << "the write was not held off the window's thread";
    ASSERT_TRUE(done);
    EXPECT_FALSE(held.HeldOnWindowThread());
    EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while ExifTool wrote";
    EXPECT_EQ(held.GatedTurnsWhileHeld(), 0) << "the window waited for ExifTool behind its gate";
    EXPECT_EQ(fake->Writes, 1);
    EXPECT_TRUE(messages_.empty());
    switch (meanwhile) {
      case TMeanwhile::Nothing:
        EXPECT_EQ(changed, std::vector<const TRenInfo*>{item.get()});
        EXPECT_EQ(Cell(TableRow("Artist"), 1), "New Artist");
        break;
      case TMeanwhile::AnotherShown:
        EXPECT_EQ(changed, std::vector<const TRenInfo*>{item.get()});
        EXPECT_EQ(item->ExifToolValue("Artist"), "New Artist");
        EXPECT_EQ(frame_->ShownItem(), &other);
        EXPECT_EQ(frame_->Rows(), otherRows);
        EXPECT_FALSE(other.ExifToolLoaded);
        break;
      case TMeanwhile::ItemLeaves:
        EXPECT_TRUE(changed.empty());
        EXPECT_EQ(frame_->ShownItem(), &other);
        EXPECT_EQ(frame_->Rows(), otherRows);
        break;
    }
    frame_->SetItem(nullptr);
  }
}

// What is read again of a file written into goes to its item, never to the item shown when it
// comes; an item that left its list meanwhile gets nothing.
TEST_F(ItemDetailsTest, AFileReadAgainWhileAnotherItemIsShownGoesToItsOwnItem) {
  TRenInfo replacement(test::FixturePath("jpeg/progressive.jpg"), true);
  replacement.LoadFileInfo();
  ASSERT_NE(replacement.GetOwnMetadataValue("Make"), photo_->GetOwnMetadataValue("Make"));
  for (const bool leaves : {false, true}) {
    SCOPED_TRACE(leaves ? "the item leaves its list" : "another item is shown");
    SetUp();
    test::TempDir dir;
    std::filesystem::copy_file(test::FixturePath("jpeg/full_meta.jpg"), dir / "photo.jpg");
    auto item = std::make_unique<TRenInfo>(dir / "photo.jpg", true);
    item->LoadFileInfo();
    TRenInfo other(test::FixturePath("jpeg/jfif_72dpi.jpg"), true);
    other.LoadFileInfo();
    TFakeExifTool* fake = InstallExifTool();
    frame_->SetItem(item.get());
    test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
    SetMetadataReadHookForTesting([&](const std::string& path) {
      if (path == dir / "photo.jpg") held.Hold();
    });
    ChangeArtist(*frame_, *fake, "New Artist");
    const bool holding = QTest::qWaitFor([&] { return held.Holding(); }, 10000);
    if (holding) {
      // The file changes on the disk before it is read.
      std::filesystem::copy_file(test::FixturePath("jpeg/progressive.jpg"), dir / "photo.jpg",
                                 std::filesystem::copy_options::overwrite_existing);
      if (leaves) {
        frame_->ForgetItem(*item);
        item.reset();
      }
      frame_->SetItem(&other);
      frame_->SelectGroup("Metadata");
    }
    const std::vector<std::string> otherRows = frame_->Rows();
    EXPECT_FALSE(otherRows.empty());
    const bool done = QTest::qWaitFor([&] { return held.Done(); }, 10000);
    const bool read = QTest::qWaitFor([&] { return !frame_->Rereading(); }, 10000);
    SetMetadataReadHookForTesting(nullptr);
    QCoreApplication::processEvents();
    ASSERT_TRUE(holding) << "reading the file again did not leave the window free";
    ASSERT_TRUE(done);
    ASSERT_TRUE(read);
    EXPECT_EQ(frame_->ShownItem(), &other);
    EXPECT_EQ(frame_->Rows(), otherRows);
    if (!leaves) {
      EXPECT_FALSE(item->BeingRead());
      EXPECT_EQ(item->GetOwnMetadataValue("Make"), replacement.GetOwnMetadataValue("Make"));
    }
    frame_->SetItem(nullptr);
  }
}

// Reads that run on a worker: each waits for the gate, records where its halves ran, and gives
// the value its item's name asks for.
struct TReadRecord {
  std::string Path;
  std::thread::id RunThread, StoreThread;
  bool Stored = false;
  std::atomic<bool> Ended{false};
};

class TGatedRead : public TExifToolItemRead {
public:
  TGatedRead(std::shared_ptr<TReadRecord> record, std::shared_future<void> gate)
      : record_(std::move(record)), gate_(std::move(gate)) {}
  void Run() override {
    // Bounded, so that a panel that waits for its reads fails a test instead of hanging it.
    gate_.wait_for(std::chrono::seconds(10));
    record_->RunThread = std::this_thread::get_id();
    record_->Ended = true;
  }
  void Store(TRenInfo& item) override {
    record_->StoreThread = std::this_thread::get_id();
    record_->Stored = true;
    item.ExifToolValues().AddValue("Artist", "read for " + record_->Path);
    item.ExifToolLoaded = true;
  }

private:
  std::shared_ptr<TReadRecord> record_;
  std::shared_future<void> gate_;
};

class TBackgroundExifTool : public TFakeExifTool {
public:
  std::shared_future<void> Gate;
  mutable std::vector<std::shared_ptr<TReadRecord>> Records;
  std::unique_ptr<TExifToolItemRead> CreateItemRead(const TRenInfo& item) const override {
    Records.push_back(std::make_shared<TReadRecord>());
    Records.back()->Path = item.FileName;
    return std::make_unique<TGatedRead>(Records.back(), Gate);
  }
};

class ItemDetailsBackgroundTest : public ItemDetailsTest {
protected:
  void SetUp() override {
    ItemDetailsTest::SetUp();
    gate_ = std::promise<void>();
    released_ = false;
    fake_ = new TBackgroundExifTool;
    fake_->Gate = gate_.get_future().share();
    auto owned = std::make_shared<std::unique_ptr<TBackgroundExifTool>>(fake_);
    SetExifToolAccessFactory([owned]() -> std::unique_ptr<TExifToolAccess> { return std::move(*owned); });
  }
  void TearDown() override {
    if (!released_) gate_.set_value();
    frame_.reset();
    TfrmItemDetails::WaitForBackgroundReads();
    ItemDetailsTest::TearDown();
  }
  void Release() {
    gate_.set_value();
    released_ = true;
  }
  // Lets every read end and delivers what they post.
  void Settle() {
    // A file not read yet is read on a worker first; its ExifTool values after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame_->ItemReading(); }, 10000));
    TfrmItemDetails::WaitForBackgroundReads();
    QCoreApplication::processEvents();
  }
  std::string FirstCell() { return Cell(0, 0); }

  TBackgroundExifTool* fake_ = nullptr;
  std::promise<void> gate_;
  bool released_ = false;
};

TEST_F(ItemDetailsBackgroundTest, ReadsOnAWorkerAndStoresOnTheWindowThread) {
  frame_->SetItem(photo_.get());
  frame_->SelectGroup("Exiftool");
  EXPECT_EQ(FirstCell(), "Reading...");
  ASSERT_EQ(fake_->Records.size(), 1u);
  // Choosing the group again while it reads starts no second read.
  frame_->SelectGroup("File");
  frame_->SelectGroup("Exiftool");
  EXPECT_EQ(fake_->Records.size(), 1u);
  EXPECT_EQ(FirstCell(), "Reading...");
  EXPECT_FALSE(photo_->ExifToolLoaded);
  Release();
  Settle();
  const TReadRecord& record = *fake_->Records[0];
  EXPECT_NE(record.RunThread, std::this_thread::get_id());
  EXPECT_EQ(record.StoreThread, std::this_thread::get_id());
  EXPECT_EQ(fake_->Reads, 0);
  EXPECT_TRUE(photo_->ExifToolLoaded);
  ASSERT_NE(TableRow("Artist"), -1);
  EXPECT_EQ(Cell(TableRow("Artist"), 1), "read for " + photo_->FileName);
}

TEST_F(ItemDetailsBackgroundTest, AResultForAnItemNoLongerShownIsDropped) {
  for (bool removed : {false, true}) {
    SCOPED_TRACE(removed);
    if (removed) {
      TearDown();
      SetUp();
    }
    auto other = std::make_unique<TRenInfo>(test::FixturePath("jpeg/progressive.jpg"), true);
    frame_->SetItem(photo_.get());
    frame_->SelectGroup("Exiftool");
    if (removed)
      frame_->ForgetItem(*photo_);
    else
      frame_->SetItem(other.get());
    Release();
    Settle();
    ASSERT_GE(fake_->Records.size(), 1u);
    EXPECT_FALSE(fake_->Records[0]->Stored);
    EXPECT_FALSE(photo_->ExifToolLoaded);
    if (!removed) {
      // The item shown now got its own read.
      ASSERT_EQ(fake_->Records.size(), 2u);
      EXPECT_TRUE(fake_->Records[1]->Stored);
      EXPECT_TRUE(other->ExifToolLoaded);
      EXPECT_EQ(Cell(TableRow("Artist"), 1), "read for " + other->FileName);
    }
    frame_->SetItem(nullptr);
  }
}

TEST_F(ItemDetailsBackgroundTest, ClosingDoesNotWaitForARunningReadAndDropsItsResult) {
  frame_->SetItem(photo_.get());
  frame_->SelectGroup("Exiftool");
  ASSERT_EQ(fake_->Records.size(), 1u);
  const std::shared_ptr<TReadRecord> record = fake_->Records[0];
  frame_.reset();  // the panel closes while its read runs
  EXPECT_FALSE(record->Ended) << "closing waited for the read";
  Release();
  TfrmItemDetails::WaitForBackgroundReads();
  QCoreApplication::processEvents();
  EXPECT_TRUE(record->Ended);
  EXPECT_FALSE(record->Stored);
  EXPECT_FALSE(photo_->ExifToolLoaded);
}

// The ExifTool bridge of the program, counting its reads and its writes.
class TCountingBridge : public TExifToolBridge {
public:
  TCountingBridge(int& reads, int& writes) : reads_(reads), writes_(writes) {}
  void ReadMetadata(const std::vector<TRenInfo*>& items) override {
    ++reads_;
    TExifToolBridge::ReadMetadata(items);
  }
  std::unique_ptr<TExifToolItemWrite> CreateItemWrite(const TRenInfo& item, const std::string& tag,
                                                      const std::string& value) override {
    ++writes_;
    return TExifToolBridge::CreateItemWrite(item, tag, value);
  }

private:
  int& reads_;
  int& writes_;
};

TEST_F(ItemDetailsTest, AChangedValueIsReadBackByTheExifToolThatWroteIt) {
  TExifToolUtil::SetExePathOverride("");
  if (!TExifToolUtil().ExeExists()) GTEST_SKIP() << "ExifTool is not installed";
  TExifToolUtil::LoadCapabilities();
  int bridgeReads = 0, bridgeWrites = 0, loaderRuns = 0;
  // A read of its own (a new ExifTool) is counted apart.
  SetExifToolLoader([&](const std::vector<TRenInfo*>& items) {
    ++loaderRuns;
    TExifToolBridge().ReadMetadata(items);
  });
  SetExifToolAccessFactory([&]() -> std::unique_ptr<TExifToolAccess> { return std::make_unique<TCountingBridge>(bridgeReads, bridgeWrites); });
  test::TempDir dir;
  std::filesystem::copy_file(test::FixturePath("jpeg/full_meta.jpg"), dir / "photo.jpg");
  TRenInfo item(dir / "photo.jpg", true);
  item.LoadFileInfo();
  frame_->SetItem(&item);
  frame_->SelectGroup("Exiftool");
  frame_->FinishPendingRead();
  ASSERT_NE(TableRow("Artist"), -1);
  frame_->InputQuery = [](const std::string&, const std::string&, std::string& value) {
    value = " Changed by the panel";
    return true;
  };
  SetCurrent(TableRow("Artist"), 1);
  const int loaderRunsBefore = loaderRuns;
  const int bridgeReadsBefore = bridgeReads;
  frame_->mniChangeValueClick();
  FinishWrite();
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  // Written and read back by the bridge's own write, on its worker: no other read of the file.
  EXPECT_EQ(loaderRuns, loaderRunsBefore);
  EXPECT_EQ(bridgeReads, bridgeReadsBefore);
  EXPECT_EQ(bridgeWrites, 1);
  EXPECT_EQ(item.ExifToolValue("Artist"), " Changed by the panel");
  ASSERT_NE(TableRow("Artist"), -1);
  EXPECT_EQ(Cell(TableRow("Artist"), 1), " Changed by the panel");
  frame_->SetItem(nullptr);
  frame_.reset();
  SetExifToolLoader(nullptr);
}

// What ExifTool reads is known from lists loaded off the window's thread: an item shown while the
// disk holds their cache for seconds leaves the window turning with its gate open, and the ExifTool
// group comes once the lists are in.
TEST_F(ItemDetailsTest, AnItemShownWhileExifToolsListsLoadFromAHeldDiskLeavesTheWindowTurning) {
  const TExifToolCapabilities before = TExifToolUtil::Capabilities();
  // The cache alone gives the lists: no ExifTool is run.
  TExifToolUtil::SetExePathOverride("/nonexistent/exiftool");
  const std::string cachePath = GetAppPath(apExifToolFile);
  TJSONObject cache;
  cache["version"] = kProgramVersion;
  cache["readable.extensions"] = ".jpg";
  cache["writable.extensions"] = ".jpg";
  cache["writable.fields"] = "Artist";
  SaveJSONFile(cachePath, cache);
  SetExifToolAccessFactory([]() -> std::unique_ptr<TExifToolAccess> { return std::make_unique<TExifToolBridge>(); });
  test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
  std::promise<void> reached;
  platform::SetWholeFileReadHookForTesting([&](const std::string& path) {
    if (path != cachePath) return;
    reached.set_value();
    held.Hold();
  });
  std::thread load([] { TExifToolUtil::LoadCapabilities(); });
  const bool holding = reached.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  frame_->SetItem(photo_.get());
  const std::vector<std::string> groupsWhileLoading = GroupTexts();
  const bool done = QTest::qWaitFor([&] { return held.Done(); }, 10000);
  load.join();
  platform::SetWholeFileReadHookForTesting(nullptr);
  const bool grouped = QTest::qWaitFor([&] { return !GroupTexts().empty() && GroupTexts().back() == "Exiftool"; }, 10000);
  std::filesystem::remove(cachePath);
  TExifToolUtil::SetExePathOverride("");
  TExifToolUtil::SetCapabilitiesForTesting(before);
  ASSERT_TRUE(holding) << "the lists were not loaded from the cache";
  ASSERT_TRUE(done);
  EXPECT_FALSE(held.HeldOnWindowThread());
  EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the disk held the lists";
  EXPECT_EQ(held.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_EQ(std::count(groupsWhileLoading.begin(), groupsWhileLoading.end(), "Exiftool"), 0);
  EXPECT_TRUE(grouped) << "the ExifTool group did not come with the lists";
  frame_->SetItem(nullptr);
}

TEST_F(ItemDetailsTest, ExifToolGroupOfTheInstalledExifTool) {
  TExifToolUtil::SetExePathOverride("");
  if (!TExifToolUtil().ExeExists()) GTEST_SKIP() << "ExifTool is not installed";
  TExifToolUtil::LoadCapabilities();
  InstallMetadataServices();
  test::TempDir dir;
  std::filesystem::copy_file(test::FixturePath("jpeg/full_meta.jpg"), dir / "photo.jpg");
  TRenInfo item(dir / "photo.jpg", true);
  item.LoadFileInfo();
  frame_->SetItem(&item);
  frame_->SelectGroup("Exiftool");
  ASSERT_EQ(frame_->CurrentGroup(), "Exiftool");
  EXPECT_EQ(Cell(0, 0), "Reading...");
  frame_->FinishPendingRead();
  EXPECT_TRUE(item.ExifToolLoaded);
  ASSERT_NE(TableRow("Artist"), -1);
  EXPECT_EQ(Cell(TableRow("Artist"), 1), "Exif Artist");
  // Read again over the values on show, as the metadata writer reads back what it wrote.
  frame_->show();
  item.ExifToolLoaded = false;
  TExifToolBridge().ReadMetadata({&item});
  frame_->grab();
  QCoreApplication::processEvents();
  ASSERT_NE(TableRow("Artist"), -1);
  EXPECT_EQ(Cell(TableRow("Artist"), 1), "Exif Artist");
  frame_->SetItem(nullptr);
  UninstallMetadataServices();
}

}  // namespace
}  // namespace zelv
