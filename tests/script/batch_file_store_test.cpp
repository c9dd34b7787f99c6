#include "script/batch_file_store.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "core/config.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "test_support.h"

namespace zelv {
namespace {

class BatchFileStoreTest : public testing::Test {
protected:
  void SetUp() override {
    Config.SetReadFileExtensions(".csv;.json;.txt");
    TBatchFileStore::Clear();
    TBatchFileStore::SetLimitsForTest(0, 0);
    TBatchFileStore::SetPdfPageTextsReader(nullptr);
  }
  void TearDown() override {
    SetUp();
    TBatchFileStore::SetPiecesForTest(0, nullptr);
  }

  // The message of a refused read; "" when the read succeeded.
  static std::string TextError(const std::string& name, int64_t offset = 0, int64_t count = 0) {
    try {
      TBatchFileStore::ReadText(name, offset, count);
      return {};
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  static std::string PdfError(const std::string& name, int32_t page = 0) {
    try {
      TBatchFileStore::ReadPdfPage(name, page);
      return {};
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  test::TempDir dir_;
};

TEST_F(BatchFileStoreTest, MessagesInTheirOrderOfChecks) {
  test::WriteFile(dir_ / "ok.txt", "hello");
  test::WriteFile(dir_ / "data.CSV", "a;b");
  test::WriteFile(dir_ / ".txt", "hidden");
  test::WriteFile(dir_ / ".notes.txt", "hidden");
  std::filesystem::create_directory(dir_ / "folder.txt");
  const std::string allowed = "File extension not in approved list (see Settings). Allowed extensions: .csv;.json;.txt";
  const std::pair<std::string, std::string> cases[] = {
      {"/a.t", "Invalid filename"},
      {"", "Invalid filename"},
      {"//srv/share/a.txt", "UNC path not allowed"},
      {"//etc/a.bin", "UNC path not allowed"},
      {"/etc/hostname.bin", "Root folder \"/etc\" is not allowed"},
      {"/ETC/x.txt", "Root folder \"/etc\" is not allowed"},
      {"/usrlocal/a.txt", "Root folder \"/usr\" is not allowed"},
      {"/home/u/../../etc/x.txt", "Root folder \"/etc\" is not allowed"},
      {dir_ / "no-extension", allowed},
      {dir_ / ".bashrc", allowed},
      {dir_ / ".txt", allowed},  // a hidden file without an extension, not a text file
      {dir_ / ".notes.txt", ""},
      {dir_ / "x.", allowed},
      {dir_ / "missing.txt", "File not found"},
      {dir_ / "folder.txt", "File not found"},
      {dir_ / "missing/deeper.txt", "File not found"},
      {dir_ / "ok.txt", ""},
      {dir_ / "data.CSV", ""},
  };
  for (const auto& [name, message] : cases) EXPECT_EQ(TextError(name), message) << name;
  EXPECT_EQ(TBatchFileStore::ReadText(dir_ / "data.CSV", 0, 0), "a;b");
  EXPECT_EQ(PdfError(dir_ / "ok.txt"), "This method can only be used on files with the .pdf file extension");
}

TEST_F(BatchFileStoreTest, RelativeNamesAreTakenAgainstTheCurrentFolder) {
  test::WriteFile(dir_ / "rel.txt", "relative");
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path());
  const std::string text = TBatchFileStore::ReadText("rel.txt", 0, 0);
  std::filesystem::current_path(saved);
  EXPECT_EQ(text, "relative");
}

TEST_F(BatchFileStoreTest, LinkIntoASystemFolderIsRefused) {
  ASSERT_EQ(::symlink("/etc/hostname", (dir_ / "in.txt").c_str()), 0);
  EXPECT_EQ(TextError(dir_ / "in.txt"), "Root folder \"/etc\" is not allowed");
  // A folder link: the name looks like the user's, the file it reaches is the system's.
  Config.SetReadFileExtensions(".conf;.txt");
  std::filesystem::create_directory_symlink("/etc", dir_ / "sys");
  ASSERT_TRUE(std::filesystem::exists("/etc/ld.so.conf"));
  EXPECT_EQ(TextError(dir_ / "sys/ld.so.conf"), "Root folder \"/etc\" is not allowed");
}

// The file types rule holds for the file opened, as the system folders do: a link named like an
// allowed type to a file without one is refused like that file.
TEST_F(BatchFileStoreTest, LinkToAFileOfAnotherTypeIsRefused) {
  test::WriteFile(dir_ / "id_key", "-----BEGIN PRIVATE KEY-----\n");
  test::WriteFile(dir_ / "real.csv", "a;b");
  test::WriteFile(dir_ / "doc.txt", "not a pdf");
  ASSERT_EQ(::symlink((dir_ / "id_key").c_str(), (dir_ / "key.txt").c_str()), 0);
  ASSERT_EQ(::symlink((dir_ / "real.csv").c_str(), (dir_ / "other.txt").c_str()), 0);
  ASSERT_EQ(::symlink((dir_ / "doc.txt").c_str(), (dir_ / "doc.pdf").c_str()), 0);
  TBatchFileStore::SetPdfPageTextsReader(
      [](const std::string&, int64_t, const std::atomic<bool>&, std::vector<std::string>& pages, std::string&) {
        pages = {"page"};
        return TPdfTextsStatus::Ok;
      });
  EXPECT_EQ(TextError(dir_ / "key.txt"),
            "File extension not in approved list (see Settings). Allowed extensions: .csv;.json;.txt");
  EXPECT_EQ(TextError(dir_ / "key.txt", 0, 5),
            "File extension not in approved list (see Settings). Allowed extensions: .csv;.json;.txt");
  EXPECT_EQ(TextError(dir_ / "other.txt"), "");  // both names allowed
  EXPECT_EQ(PdfError(dir_ / "doc.pdf"), "This method can only be used on files with the .pdf file extension");
}

// A read goes in pieces; what a whole read checks and gives is the same, and a read dropped
// before its end leaves nothing in the cache.
TEST_F(BatchFileStoreTest, ReadsInPieces) {
  int pieces = 0;
  TBatchFileStore::SetPiecesForTest(1000, [&] { ++pieces; });
  std::string bytes(10000, 'a');
  bytes[9000] = '\0';
  test::WriteFile(dir_ / "z.txt", bytes);
  EXPECT_EQ(TBatchFileStore::ReadText(dir_ / "z.txt", 0, 0).size(), 10000u);
  EXPECT_EQ(pieces, 10);
  EXPECT_EQ(TextError(dir_ / "z.txt", 8500, 1000), "File is binary");  // the zero is in its second piece
  EXPECT_EQ(TextError(dir_ / "z.txt", 8500, 1000), "File is binary");
  const uint64_t reads = TBatchFileStore::DiskReads();
  {
    auto read = TBatchFileStore::StartReadText(dir_ / "z.txt", 0, 5000);
    int steps = 0;
    EXPECT_FALSE(read->Step([&] { return ++steps == 2; }));
  }
  EXPECT_EQ(TBatchFileStore::EntryCount(), 2u);  // the whole file and the binary range
  auto read = TBatchFileStore::StartReadText(dir_ / "z.txt", 0, 5000);
  while (!read->Step([] { return true; })) {
  }
  EXPECT_EQ(read->Text(), std::string(5000, 'a'));
  EXPECT_EQ(TBatchFileStore::DiskReads(), reads + 2);
  TBatchFileStore::SetPiecesForTest(0, nullptr);
}

// A read the system failed (an I/O error, no memory) says nothing about what the file holds: it
// fails the request with the reason and is not remembered, so the next request, in this batch or
// the real one after a test, reads the file again.
TEST_F(BatchFileStoreTest, AReadTheSystemFailedIsNotRemembered) {
  test::WriteFile(dir_ / "a.txt", "hello");
  const std::filesystem::path real = std::filesystem::canonical(dir_ / "a.txt");
  bool fault = true;
  TBatchFileStore::SetPiecesForTest(0, [&] {
    if (!std::exchange(fault, false)) return;
    // The descriptor the store reads the file through now stands for a folder: its read fails.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
      if (std::filesystem::read_symlink(entry.path(), error) != real) continue;
      const int folder = ::open(dir_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::dup2(folder, std::stoi(entry.path().filename().string()));
      ::close(folder);
      break;
    }
  });
  EXPECT_EQ(TextError(dir_ / "a.txt"), platform::SysErrorMessage(EISDIR));
  const uint64_t reads = TBatchFileStore::DiskReads();
  EXPECT_EQ(TextError(dir_ / "a.txt"), "");
  EXPECT_EQ(TBatchFileStore::DiskReads(), reads + 1);
  EXPECT_EQ(TBatchFileStore::ReadText(dir_ / "a.txt", 0, 0), "hello");
}

// Whether the thread of this process with the system's id tid sleeps in the opening of a file (a
// thread that runs, or waits in any other call, does not).
bool WaitsInOpen(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string call;
  if (!(in >> call) || call == "running") return false;
  return call == std::to_string(SYS_openat) || call == std::to_string(SYS_open);
}

// A fifo nobody writes to is refused without a wait: the asking thread either answers or sleeps
// in the fifo's opening until a writer comes, and only this test could be one.
TEST_F(BatchFileStoreTest, FifoIsNotAFileAndNeverBlocks) {
  const std::string fifo = dir_ / "p.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const uint64_t reads = TBatchFileStore::DiskReads();
  std::atomic<pid_t> tid{0};
  std::atomic<bool> answered{false};
  std::string error;
  std::thread asker([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    error = TextError(fifo);
    answered = true;
  });
  bool waited = false;
  while (!answered) {
    if (tid != 0 && WaitsInOpen(tid)) {
      waited = true;
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // lets the opening go
      if (writer >= 0) ::close(writer);
    }
    std::this_thread::yield();
  }
  asker.join();
  EXPECT_FALSE(waited) << "the store waited in the fifo's opening for a writer";
  EXPECT_EQ(error, "File not found");
  EXPECT_EQ(TBatchFileStore::DiskReads(), reads);
}

TEST_F(BatchFileStoreTest, BinaryChecksForWholeAndRangeReads) {
  for (size_t zeroAt : {size_t{0}, size_t{8191}, size_t{8192}, size_t{9000}}) {
    TBatchFileStore::Clear();
    std::string bytes(10000, 'a');
    bytes[zeroAt] = '\0';
    const std::string name = dir_ / ("z" + std::to_string(zeroAt) + ".txt");
    test::WriteFile(name, bytes);
    const bool wholeBinary = zeroAt < 8192;
    EXPECT_EQ(TextError(name), wholeBinary ? "File is binary" : "") << zeroAt;
    if (!wholeBinary) {
      EXPECT_EQ(TBatchFileStore::ReadText(name, 0, 0).size(), 10000u);
    }
    // A range is checked whole.
    EXPECT_EQ(TextError(name, zeroAt, 5), "File is binary") << zeroAt;
    EXPECT_EQ(TextError(name, zeroAt + 1, 5), "") << zeroAt;
  }
}

TEST_F(BatchFileStoreTest, ByteOrderMarkAndUtf16) {
  test::WriteFile(dir_ / "bom.txt", "\xEF\xBB\xBFtext");
  EXPECT_EQ(TBatchFileStore::ReadText(dir_ / "bom.txt", 0, 0), "\xEF\xBB\xBFtext");
  test::WriteFile(dir_ / "u16.txt", std::string("\xFF\xFEt\0e\0", 6));
  EXPECT_EQ(TextError(dir_ / "u16.txt"), "File is binary");
}

TEST_F(BatchFileStoreTest, RangesAtAndPastTheEnd) {
  test::WriteFile(dir_ / "r.txt", "0123456789");
  EXPECT_EQ(TBatchFileStore::ReadText(dir_ / "r.txt", 2, 3), "234");
  EXPECT_EQ(TBatchFileStore::ReadText(dir_ / "r.txt", 8, 5), "89");
  EXPECT_EQ(TBatchFileStore::ReadText(dir_ / "r.txt", 10, 5), "");
  EXPECT_EQ(TBatchFileStore::ReadText(dir_ / "r.txt", 1000000000000, 1000000000000), "");
  EXPECT_EQ(TBatchFileStore::ReadText(dir_ / "r.txt", 0, 1000000000000), "0123456789");
  EXPECT_EQ(TBatchFileStore::ReadText(dir_ / "r.txt", 7, 0), "0123456789");  // count 0: the whole file
  std::string key;
  TBatchFileStore::ReadText(dir_ / "r.txt", 2, 3, &key);
  EXPECT_EQ(key, dir_ / "r.txt???2???3");
  EXPECT_EQ(TBatchFileStore::CachedBytes(), 3 + 2 + 10 + 10);
}

TEST_F(BatchFileStoreTest, SizeLimitAndFullCache) {
  test::WriteFile(dir_ / "big.txt", std::string(3 << 20, 'x'));
  test::WriteFile(dir_ / "small.txt", std::string(1 << 20, 'y'));
  TBatchFileStore::SetLimitsForTest(2 << 20, 4 << 20);
  EXPECT_EQ(TextError(dir_ / "big.txt"), "File size exceeds limit (2mb)");
  EXPECT_EQ(TextError(dir_ / "big.txt", 0, 2 << 20), "");  // a range within the limit
  EXPECT_EQ(TextError(dir_ / "small.txt"), "");
  EXPECT_EQ(TextError(dir_ / "big.txt", 5, 2 << 20), "File cache is full (limit: 4mb)");
  // Refusals are not remembered: with room again, the same request succeeds.
  TBatchFileStore::SetLimitsForTest(2 << 20, 8 << 20);
  EXPECT_EQ(TextError(dir_ / "big.txt", 5, 2 << 20), "");
}

// The texts of a PDF that pass the room the cache has left (its budget below the limit of one
// read), or that no longer fit when they come, are refused by the cache, not by the file: the
// refusal says so, is not remembered, and once the room is back the same file is read. Only the
// limit of one read is the file's own verdict, remembered.
TEST_F(BatchFileStoreTest, PdfTextsPastTheCachesRoomAreReadAgainOnceThereIsRoom) {
  test::WriteFile(dir_ / "fill.txt", std::string(7 << 19, 'x'));
  test::WriteFile(dir_ / "doc.pdf", "%PDF-1.4 stand-in");
  TBatchFileStore::SetLimitsForTest(4 << 20, 4 << 20);
  struct TCase {
    const char* what;
    TPdfTextsStatus status;  // the reader's answer when its budget is below the page's bytes
  } const cases[] = {{"the reader stops at its budget", TPdfTextsStatus::OverBudget},
                     {"the reader gives more than its budget", TPdfTextsStatus::Ok}};
  for (const TCase& c : cases) {
    TBatchFileStore::Clear();
    int calls = 0;
    TBatchFileStore::SetPdfPageTextsReader([&](const std::string&, int64_t budget, const std::atomic<bool>&,
                                               std::vector<std::string>& pages, std::string&) {
      ++calls;
      if (budget < (1 << 20) && c.status == TPdfTextsStatus::OverBudget) return TPdfTextsStatus::OverBudget;
      pages = {std::string(1 << 20, 'p')};
      return TPdfTextsStatus::Ok;
    });
    // Batch 1 reads a file that leaves the cache less than a MiB, then the PDF.
    TBatchFileStore::BeginBatch();
    EXPECT_EQ(TextError(dir_ / "fill.txt"), "") << c.what;
    EXPECT_EQ(PdfError(dir_ / "doc.pdf"), "File cache is full (limit: 4mb)") << c.what;
    TBatchFileStore::EndBatch();
    // Batch 2 reads only the PDF: the text read in batch 1 is still held until its end.
    TBatchFileStore::BeginBatch();
    EXPECT_EQ(PdfError(dir_ / "doc.pdf"), "File cache is full (limit: 4mb)") << c.what;
    TBatchFileStore::EndBatch();
    // Batch 3 has the room batch 2 gave back.
    TBatchFileStore::BeginBatch();
    EXPECT_EQ(PdfError(dir_ / "doc.pdf"), "") << c.what;
    TBatchFileStore::EndBatch();
    EXPECT_EQ(calls, 3) << c.what;
  }

  // Texts past the limit of one read are the file's: remembered, with the limit named.
  TBatchFileStore::Clear();
  TBatchFileStore::SetLimitsForTest(2 << 20, 8 << 20);
  int calls = 0;
  TBatchFileStore::SetPdfPageTextsReader([&](const std::string&, int64_t budget, const std::atomic<bool>&,
                                             std::vector<std::string>&, std::string&) {
    ++calls;
    EXPECT_EQ(budget, 2 << 20);
    return TPdfTextsStatus::OverBudget;
  });
  EXPECT_EQ(PdfError(dir_ / "doc.pdf"), "File size exceeds limit (2mb)");
  EXPECT_EQ(PdfError(dir_ / "doc.pdf"), "File size exceeds limit (2mb)");
  EXPECT_EQ(calls, 1);
}

TEST_F(BatchFileStoreTest, EntryLivesThroughItsBatchAndTheNext) {
  test::WriteFile(dir_ / "a.txt", "A");
  std::string bin("x\0y", 3);
  test::WriteFile(dir_ / "b.txt", bin);
  const uint64_t reads = TBatchFileStore::DiskReads();

  TBatchFileStore::BeginBatch();  // batch 1 reads both
  EXPECT_EQ(TBatchFileStore::ReadText(dir_ / "a.txt", 0, 0), "A");
  EXPECT_EQ(TextError(dir_ / "b.txt"), "File is binary");
  EXPECT_EQ(TextError(dir_ / "b.txt"), "File is binary");
  EXPECT_EQ(TextError(dir_ / "missing.txt"), "File not found");
  EXPECT_EQ(TextError(dir_ / "missing.txt"), "File not found");
  TBatchFileStore::EndBatch();
  EXPECT_EQ(TBatchFileStore::DiskReads() - reads, 2u);
  EXPECT_EQ(TBatchFileStore::EntryCount(), 2u);

  TBatchFileStore::BeginBatch();  // batch 2 answers from the cache
  EXPECT_EQ(TBatchFileStore::ReadText(dir_ / "a.txt", 0, 0), "A");
  EXPECT_EQ(TextError(dir_ / "b.txt"), "File is binary");
  TBatchFileStore::EndBatch();
  EXPECT_EQ(TBatchFileStore::DiskReads() - reads, 2u);
  EXPECT_EQ(TBatchFileStore::EntryCount(), 0u);  // used, but not read from disk in batch 2

  TBatchFileStore::BeginBatch();  // batch 3 reads again
  EXPECT_EQ(TBatchFileStore::ReadText(dir_ / "a.txt", 0, 0), "A");
  TBatchFileStore::EndBatch();
  EXPECT_EQ(TBatchFileStore::DiskReads() - reads, 3u);
  EXPECT_EQ(TBatchFileStore::CachedBytes(), 1);
  TBatchFileStore::Clear();
  EXPECT_EQ(TBatchFileStore::EntryCount(), 0u);
  EXPECT_EQ(TBatchFileStore::CachedBytes(), 0);
}

TEST_F(BatchFileStoreTest, EditedFileIsReadAgainInTheNextBatch) {
  test::WriteFile(dir_ / "names.csv", "old");
  TBatchFileStore::BeginBatch();
  EXPECT_EQ(TBatchFileStore::ReadText(dir_ / "names.csv", 0, 0), "old");
  TBatchFileStore::EndBatch();
  test::WriteFile(dir_ / "names.csv", "newer");
  TBatchFileStore::BeginBatch();
  EXPECT_EQ(TBatchFileStore::ReadText(dir_ / "names.csv", 0, 0), "newer");
  TBatchFileStore::EndBatch();
  EXPECT_EQ(TBatchFileStore::CachedBytes(), 5);
}

TEST_F(BatchFileStoreTest, PdfThroughTheReader) {
  test::WriteFile(dir_ / "doc.pdf", "%PDF-1.4 stand-in");
  test::WriteFile(dir_ / "huge.pdf", "%PDF-1.4 inflates");
  EXPECT_EQ(PdfError(dir_ / "doc.pdf"), "Reading the text of PDF files is not available");
  int calls = 0;
  TBatchFileStore::SetPdfPageTextsReader([&](const std::string& path, int64_t budget, const std::atomic<bool>&,
                                             std::vector<std::string>& pages, std::string&) {
    ++calls;
    if (path.find("huge") != std::string::npos) return TPdfTextsStatus::OverBudget;
    EXPECT_EQ(budget, TBatchFileStore::kReadLimit);
    pages = {"one", "two"};
    return TPdfTextsStatus::Ok;
  });
  EXPECT_EQ(TBatchFileStore::ReadPdfPage(dir_ / "doc.pdf", 0), "one\r\ntwo");
  EXPECT_EQ(TBatchFileStore::ReadPdfPage(dir_ / "doc.pdf", 2), "two");
  EXPECT_EQ(TBatchFileStore::ReadPdfPage(dir_ / "doc.pdf", 3), "");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(TBatchFileStore::CachedBytes(), 6);
  EXPECT_EQ(PdfError(dir_ / "huge.pdf"), "File size exceeds limit (100mb)");
  EXPECT_EQ(PdfError(dir_ / "huge.pdf"), "File size exceeds limit (100mb)");
  EXPECT_EQ(calls, 2);  // remembered
  EXPECT_EQ(PdfError(dir_ / "missing.pdf"), "File not found");

  // A read the system failed is not remembered: the next request reads the file again.
  test::WriteFile(dir_ / "flaky.pdf", "%PDF-1.4 on a failing disk");
  bool failing = true;
  calls = 0;
  TBatchFileStore::SetPdfPageTextsReader([&](const std::string&, int64_t, const std::atomic<bool>&,
                                             std::vector<std::string>& pages, std::string& error) {
    ++calls;
    if (std::exchange(failing, false)) {
      error = "Cannot read file: Input/output error";
      return TPdfTextsStatus::NotRead;
    }
    pages = {"read"};
    return TPdfTextsStatus::Ok;
  });
  EXPECT_EQ(PdfError(dir_ / "flaky.pdf"), "Cannot read file: Input/output error");
  EXPECT_EQ(TBatchFileStore::ReadPdfPage(dir_ / "flaky.pdf", 1), "read");
  EXPECT_EQ(calls, 2);
}

// A folder under root whose path is about 3,800 bytes long (with a trailing "/").
std::string LongFolder(const test::TempDir& root) {
  std::string folder = root.Path();
  while (folder.size() < 3800) folder += std::string(200, 'd') + "/";
  return folder;
}

// Every entry counts what it holds, its key and the name it keeps as well as its text: tiny
// ranges of a long-named file fill the cache by their names long before their bytes would, and
// a failure remembered for each of them as well.
TEST_F(BatchFileStoreTest, ManyTinyRangesOfALongNamedFileStayWithinTheLimit) {
  const std::string folder = LongFolder(dir_);
  test::WriteFile(folder + "text.txt", std::string(400, 'a'));
  test::WriteFile(folder + "zeros.txt", std::string(400, '\0'));
  constexpr int64_t kLimit = int64_t{1} << 20;
  TBatchFileStore::SetLimitsForTest(0, kLimit);
  for (const char* file : {"text.txt", "zeros.txt"}) {
    const std::string path = folder + file;
    TBatchFileStore::Clear();
    std::string last;
    for (int i = 0; i < 400; ++i) last = TextError(path, i, 1);
    EXPECT_EQ(last, "File cache is full (limit: 1mb)") << file;
    EXPECT_LE(TBatchFileStore::HeldBytes(), kLimit) << file;
    // Each entry keeps a key longer than the path: however the cost is counted, this many fit.
    EXPECT_LE(static_cast<int64_t>(TBatchFileStore::EntryCount() * path.size()), kLimit) << file;
    EXPECT_GT(TBatchFileStore::EntryCount(), 0u) << file;
  }
  // What was refused for want of room is read once there is room again.
  TBatchFileStore::Clear();
  EXPECT_EQ(TBatchFileStore::HeldBytes(), 0);
  EXPECT_EQ(TBatchFileStore::ReadText(folder + "text.txt", 399, 1), "a");
}

// A PDF of many empty pages holds a string for every page, though its text is empty.
TEST_F(BatchFileStoreTest, PagesCountEvenWhenEmpty) {
  test::WriteFile(dir_ / "pages.pdf", "%PDF-1.4 stand-in");
  TBatchFileStore::SetLimitsForTest(0, int64_t{1} << 20);
  TBatchFileStore::SetPdfPageTextsReader([](const std::string&, int64_t, const std::atomic<bool>&,
                                            std::vector<std::string>& pages, std::string&) {
    pages.assign(100000, std::string());
    return TPdfTextsStatus::Ok;
  });
  EXPECT_EQ(PdfError(dir_ / "pages.pdf"), "File cache is full (limit: 1mb)");
  EXPECT_LE(TBatchFileStore::HeldBytes(), int64_t{1} << 20);
  TBatchFileStore::SetLimitsForTest(0, int64_t{8} << 20);
  TBatchFileStore::Clear();
  EXPECT_EQ(PdfError(dir_ / "pages.pdf"), "");
  EXPECT_GE(TBatchFileStore::HeldBytes(), static_cast<int64_t>(100000 * sizeof(std::string)));
  EXPECT_EQ(TBatchFileStore::CachedBytes(), 0);
}

// The program's end does not wait for a PDF read that was dropped: a process that drops one
// whose reader goes on for 30 s (one that does not look at the stop) ends before the reader does.
// The reader tells a pipe when it starts and when it ends; the pipe closes with the process.
TEST_F(BatchFileStoreTest, TheProgramsEndDoesNotWaitForADroppedPdfRead) {
  test::WriteFile(dir_ / "doc.pdf", "%PDF-1.4 stand-in");
  int told[2] = {-1, -1};
  ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
  const int tell = told[1];
  TBatchFileStore::SetPdfPageTextsReader(
      [tell](const std::string&, int64_t, const std::atomic<bool>&, std::vector<std::string>&, std::string&) {
        [[maybe_unused]] const ssize_t started = ::write(tell, "S", 1);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        [[maybe_unused]] const ssize_t ended = ::write(tell, "E", 1);
        return TPdfTextsStatus::Failed;
      });
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      const std::unique_ptr<TFileStoreRead> read = TBatchFileStore::StartReadPdfPage(dir_ / "doc.pdf", 0);
      if (read->Step([] { return true; })) ::_exit(3);  // answered: the reader was not reached
    } catch (...) {
      ::_exit(2);
    }
    std::exit(0);  // the program's end, with what static objects do there
  }
  ::close(told[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string heard;
  char byte = 0;
  while (::read(told[0], &byte, 1) == 1) heard += byte;
  ::close(told[0]);
  EXPECT_EQ(heard, "S") << "the reader started, and the process ended before the reader did";
}

}  // namespace
}  // namespace zelv
