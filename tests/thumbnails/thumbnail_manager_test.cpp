#include "thumbnails/thumbnail_manager.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of live heap bytes (freed blocks it keeps aside not included).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "items/ren_info.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/meta_data.h"
#include "metadata/metadata_readers.h"
#include "heap_peak.h"
#include "thumbnail_shapes.h"
#include "lying_pictures.h"
#include "test_support.h"

namespace zelv {
namespace {

using test::FixturePath;
using test::TempDir;

class GuiEnvironment : public testing::Environment {
public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_thumbnails";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
    RegisterMetadataReaders();
  }
  void TearDown() override { app_.reset(); }

private:
  std::unique_ptr<QGuiApplication> app_;
};
const testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new GuiEnvironment);

QImage Solid(QSize size, QColor color) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

void SaveImage(const QImage& image, const std::string& path, const char* format) {
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
  QImageWriter writer(QString::fromStdString(path), format);
  ASSERT_TRUE(writer.write(image)) << path << ": " << writer.errorString().toStdString();
}

QColor CentreColor(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

std::string BigEndian(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

std::string PngChunk(const std::string& type, const std::string& body) {
  const std::string typed = type + body;
  const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size());
  return BigEndian(static_cast<uint32_t>(body.size())) + typed + BigEndian(crc);
}

std::string TextChunk(const std::string& key, const std::string& value) {
  return PngChunk("tEXt", key + std::string(1, '\0') + value);
}

TThumbnailRequest RequestFor(const std::string& path, bool isImage = true) {
  TThumbnailRequest request;
  request.Id = 1;
  request.Path = path;
  const size_t dot = path.rfind('.');
  request.ExtLower = dot == std::string::npos ? "" : path.substr(dot);
  request.IsImage = isImage;
  request.Box = QSize(150, 100);
  return request;
}

// A source double: a picture of the box in a colour chosen by the path, made once the gate opens.
class GatedSource {
public:
  TThumbnailManager::TSource Source() {
    return [this](const TThumbnailRequest& request) {
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return open_; });
        made_.insert(request.Id);
      }
      TThumbnailResult result;
      if (request.Path.find("fail") == std::string::npos) result.Image = Solid(request.Box, Qt::green);
      return result;
    };
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  std::set<int32_t> Made() {
    std::lock_guard lock(mutex_);
    return made_;
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  std::set<int32_t> made_;
};

TThumbnailResult InstantSource(const TThumbnailRequest& request) {
  TThumbnailResult result;
  result.Image = Solid(request.Box, Qt::green);
  return result;
}

TEST(ThumbnailFit, BoxCases) {
  struct Case {
    int w, h, ew, eh;
  } cases[] = {{3000, 2000, 150, 100}, {1000, 2000, 50, 100}, {60, 40, 150, 100}, {0, 40, 0, 0},
               {40, 0, 0, 0},          {300, 300, 100, 100}, {1, 1000, 0, 100}};
  TThumbnailManager manager(InstantSource, 1);
  manager.SetBox(150, 100);
  for (const Case& c : cases) {
    EXPECT_EQ(manager.FitSize(c.w, c.h), QSize(c.ew, c.eh)) << c.w << "x" << c.h;
  }
  // Halves go to the even neighbour.
  EXPECT_EQ(FitSizeInto(5, 100, 2, 1), QSize(5, 2));  // 2.5 rounds to 2
  EXPECT_EQ(FitSizeInto(7, 100, 2, 1), QSize(7, 4));  // 3.5 rounds to 4
}

TEST(ThumbnailManager, LookupQueuesThenDrawsCentred) {
  TThumbnailManager manager(InstantSource, 1);
  manager.SetBox(150, 100);
  TRenInfo item("/nowhere/a.jpg", true);
  std::vector<int32_t> ready;
  QObject::connect(&manager, &TThumbnailManager::ThumbnailReady, [&](int32_t id) { ready.push_back(id); });
  EXPECT_TRUE(manager.GetThumbnail(item).isNull());
  EXPECT_EQ(item.ThumbnailId, 1);
  manager.WaitForIdle();
  EXPECT_EQ(ready, std::vector<int32_t>{1});
  ASSERT_FALSE(manager.GetThumbnail(item).isNull());

  QImage canvas(200, 200, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    manager.DrawThumbnail(item, painter, QRect(10, 20, 166, 140));
  }
  EXPECT_EQ(canvas.pixelColor(18, 40), QColor(Qt::green));
  EXPECT_EQ(canvas.pixelColor(17, 40), QColor(Qt::white));
  EXPECT_EQ(canvas.pixelColor(18, 39), QColor(Qt::white));
  EXPECT_EQ(canvas.pixelColor(167, 139), QColor(Qt::green));
  EXPECT_EQ(canvas.pixelColor(168, 139), QColor(Qt::white));

  // A room smaller than the picture shows it whole and smaller, its aspect kept: 150x100 in
  // 75x99 is 75x50, centred from row 24.
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    EXPECT_TRUE(manager.DrawThumbnail(item, painter, QRect(0, 0, 75, 99)));
  }
  for (const QPoint p : {QPoint(1, 25), QPoint(73, 25), QPoint(1, 72), QPoint(73, 72)})
    EXPECT_EQ(canvas.pixelColor(p), QColor(Qt::green)) << p.x() << "," << p.y();
  for (const QPoint p : {QPoint(1, 22), QPoint(1, 75), QPoint(76, 50)})
    EXPECT_EQ(canvas.pixelColor(p), QColor(Qt::white)) << p.x() << "," << p.y();
}

TEST(ThumbnailManager, IdsAreNeverReused) {
  TThumbnailManager manager(InstantSource, 1);
  manager.SetBox(150, 100);
  TRenInfo a("/x/a.jpg", true), b("/x/b.jpg", true), c("/x/c.jpg", true);
  manager.GetThumbnail(a);
  manager.GetThumbnail(b);
  manager.RemoveThumbnail(a);
  EXPECT_EQ(a.ThumbnailId, 0);
  manager.RemoveThumbnail(a);  // repeated: harmless
  manager.GetThumbnail(c);
  manager.GetThumbnail(a);
  EXPECT_EQ(b.ThumbnailId, 2);
  EXPECT_EQ(c.ThumbnailId, 3);
  EXPECT_EQ(a.ThumbnailId, 4);
  manager.WaitForIdle();
}

TEST(ThumbnailManager, LateResultOfRemovedItemIsDropped) {
  GatedSource gate;
  TThumbnailManager manager(gate.Source(), 1);
  manager.SetBox(150, 100);
  int readyCount = 0;
  QObject::connect(&manager, &TThumbnailManager::ThumbnailReady, [&](int32_t) { ++readyCount; });
  {
    TRenInfo item("/x/a.jpg", true);
    manager.GetThumbnail(item);
    EXPECT_EQ(manager.RunningCount(), 1);
    manager.RemoveThumbnail(item);
  }  // the item is gone while its picture is still being made
  gate.Open();
  manager.WaitForIdle();
  EXPECT_EQ(readyCount, 0);
  EXPECT_EQ(manager.CacheBytes(), 0);
}

TEST(ThumbnailManager, PausedQueuesButStartsNothingUntilResumed) {
  GatedSource gate;
  TThumbnailManager manager(gate.Source(), 2);
  manager.SetBox(150, 100);
  TRenInfo a("/x/a.jpg", true), b("/x/b.jpg", true), c("/x/c.jpg", true);
  manager.GetThumbnail(a);
  manager.SetPaused(true);
  manager.GetThumbnail(b);
  manager.GetThumbnail(c);
  EXPECT_EQ(manager.RunningCount(), 1);  // what ran before goes on
  EXPECT_EQ(manager.PendingCount(), 2u);
  manager.SetPaused(false);
  EXPECT_EQ(manager.RunningCount(), 2);
  EXPECT_EQ(manager.PendingCount(), 1u);
  gate.Open();
  manager.WaitForIdle();
  EXPECT_FALSE(manager.GetThumbnail(c).isNull());
}

TEST(ThumbnailManager, RequestsOfCellsOffScreenAreDropped) {
  GatedSource gate;
  TThumbnailManager manager(gate.Source(), 1);
  manager.SetBox(150, 100);
  std::vector<std::unique_ptr<TRenInfo>> items;
  for (int i = 0; i < 5; ++i) {
    items.push_back(std::make_unique<TRenInfo>("/x/" + std::to_string(i) + ".jpg", true));
    manager.GetThumbnail(*items.back());
  }
  EXPECT_EQ(manager.PendingCount(), 4u);  // the first runs
  manager.KeepOnlyRequests({items[3]->ThumbnailId});
  EXPECT_EQ(manager.PendingCount(), 1u);
  gate.Open();
  manager.WaitForIdle();
  EXPECT_EQ(gate.Made(), (std::set<int32_t>{items[0]->ThumbnailId, items[3]->ThumbnailId}));
  // A dropped request is made when its cell asks again.
  EXPECT_TRUE(manager.GetThumbnail(*items[1]).isNull());
  manager.WaitForIdle();
  EXPECT_FALSE(manager.GetThumbnail(*items[1]).isNull());
}

TEST(ThumbnailManager, CacheStaysWithinItsBound) {
  TThumbnailManager manager(InstantSource, 2);
  manager.SetBox(150, 100);
  const int64_t one = 150 * 100 * 4 + TThumbnailManager::kEntryOverheadBytes;
  manager.SetCacheLimit(3 * one);
  std::vector<std::unique_ptr<TRenInfo>> items;
  for (int i = 0; i < 10; ++i) {
    items.push_back(std::make_unique<TRenInfo>("/x/" + std::to_string(i) + ".jpg", true));
    manager.GetThumbnail(*items.back());
    manager.WaitForIdle();
    EXPECT_LE(manager.CacheBytes(), 3 * one);
  }
  EXPECT_EQ(manager.CacheBytes(), 3 * one);
  // The most recent stay; an evicted one is made again on request.
  EXPECT_FALSE(manager.GetThumbnail(*items[9]).isNull());
  EXPECT_TRUE(manager.GetThumbnail(*items[0]).isNull());
  manager.WaitForIdle();
  EXPECT_FALSE(manager.GetThumbnail(*items[0]).isNull());
}

// A picture of one pixel costs its head and its entry, not four bytes: many of them fill the
// bound as surely as a few large ones.
TEST(ThumbnailManager, ManyTinyPicturesStayWithinTheBound) {
  TThumbnailManager manager(
      [](const TThumbnailRequest&) {
        TThumbnailResult result;
        result.Image = Solid(QSize(1, 1), Qt::green);
        return result;
      },
      2);
  manager.SetBox(150, 100);
  constexpr int64_t kLimit = 4 << 10;
  manager.SetCacheLimit(kLimit);
  std::vector<std::unique_ptr<TRenInfo>> items;
  for (int i = 0; i < 120; ++i) {
    items.push_back(std::make_unique<TRenInfo>("/x/" + std::to_string(i) + ".jpg", true));
    manager.GetThumbnail(*items.back());
  }
  manager.WaitForIdle();
  EXPECT_LE(manager.CacheBytes(), kLimit);
  int64_t held = 0;
  for (const auto& item : items) held += manager.GetThumbnail(*item).isNull() ? 0 : 1;
  EXPECT_GT(held, 0);
  // A picture held takes far more than 64 bytes, whatever the count says.
  EXPECT_LE(held * 64, kLimit);
}

TEST(ThumbnailManager, FailureIsRememberedUntilTheFileChanges) {
  TempDir dir;
  const std::string path = dir / "late.png";
  test::WriteFile(path, "not yet a picture");
  TThumbnailManager manager(MakeThumbnail, 1);
  manager.SetBox(150, 100);
  manager.SetRetryInterval(0);
  TRenInfo item(path, true);
  item.IsImage = true;
  manager.GetThumbnail(item);
  manager.WaitForIdle();
  EXPECT_TRUE(manager.HasFailed(item.ThumbnailId));
  // Asked again with the file unchanged: still nothing.
  EXPECT_TRUE(manager.GetThumbnail(item).isNull());
  manager.WaitForIdle();
  EXPECT_TRUE(manager.HasFailed(item.ThumbnailId));
  // The copy finished: the size changed, so the picture is made.
  SaveImage(Solid(QSize(30, 20), Qt::blue), path, "png");
  manager.GetThumbnail(item);
  manager.WaitForIdle();
  const QImage image = manager.GetThumbnail(item);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(150, 100));
}

// A failure that was not the file's (its worker ended from outside again and again) is told but
// not remembered against the file: the next look tries again, and the file, unchanged, draws.
TEST(ThumbnailManager, FailureNotOfTheFilesMakingIsTriedAgainUnchanged) {
  TempDir dir;
  const std::string path = dir / "fine.png";
  SaveImage(Solid(QSize(30, 20), Qt::blue), path, "png");
  std::atomic<int> calls{0};
  TThumbnailManager manager(
      [&](const TThumbnailRequest& request) {
        if (calls++ > 0) return MakeThumbnail(request);
        TThumbnailResult lost = MakeThumbnail(request);
        lost.Image = QImage();
        lost.Transient = true;
        lost.Reason = "The thumbnail worker was ended from outside.";
        return lost;
      },
      1);
  manager.SetBox(150, 100);
  manager.SetRetryInterval(0);
  TRenInfo item(path, true);
  item.IsImage = true;
  manager.GetThumbnail(item);
  manager.WaitForIdle();
  EXPECT_TRUE(manager.HasFailed(item.ThumbnailId));
  EXPECT_EQ(manager.FailureReason(item.ThumbnailId), "The thumbnail worker was ended from outside.");
  manager.GetThumbnail(item);
  manager.WaitForIdle();
  EXPECT_FALSE(manager.GetThumbnail(item).isNull());
  EXPECT_EQ(calls.load(), 2);
}

// ---- The three sources ----

class ThumbnailSources : public testing::Test {
protected:
  // The desktop's cache entry for path, with the given URI and modification time.
  static std::string CacheEntryPath(const std::string& folder, const std::string& path) {
    const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded();
    return std::string(getenv("XDG_CACHE_HOME")) + "/thumbnails/" + folder + "/" +
           QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex().toStdString() + ".png";
  }
  static void WriteCacheEntry(const std::string& folder, const std::string& path, qint64 mtime, QColor color) {
    const std::string entry = CacheEntryPath(folder, path);
    QDir().mkpath(QFileInfo(QString::fromStdString(entry)).absolutePath());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(Solid(QSize(256, 192), color).save(&buffer, "png"));
    // The text chunks go right after the header chunk, as the desktop's thumbnailers write them.
    const std::string uri = QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded().toStdString();
    const std::string chunks = TextChunk("Thumb::URI", uri) + TextChunk("Thumb::MTime", std::to_string(mtime));
    std::string bytes = png.toStdString();
    bytes.insert(8 + 25, chunks);
    test::WriteFile(entry, bytes);
  }
  static qint64 MTimeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtime;
  }
  TempDir dir_;
};

TEST_F(ThumbnailSources, DesktopCacheEntryThatMatchesComesFirst) {
  const std::string path = dir_ / "photo.png";
  SaveImage(Solid(QSize(300, 200), Qt::blue), path, "png");
  WriteCacheEntry("large", path, MTimeOf(path), Qt::red);
  // An entry too small for the box is not taken.
  WriteCacheEntry("normal", path, MTimeOf(path), Qt::green);
  const TThumbnailResult result = MakeThumbnail(RequestFor(path));
  ASSERT_FALSE(result.Image.isNull());
  EXPECT_TRUE(Near(CentreColor(result.Image), Qt::red));
  EXPECT_EQ(result.Image.size(), QSize(133, 100));  // 256 x 192 fitted into the box
}

TEST_F(ThumbnailSources, StaleDesktopCacheEntryIsIgnored) {
  const std::string path = dir_ / "changed.png";
  SaveImage(Solid(QSize(300, 200), Qt::blue), path, "png");
  WriteCacheEntry("large", path, MTimeOf(path) - 100, Qt::red);
  const TThumbnailResult result = MakeThumbnail(RequestFor(path));
  ASSERT_FALSE(result.Image.isNull());
  EXPECT_TRUE(Near(CentreColor(result.Image), Qt::blue));
  EXPECT_EQ(result.Image.size(), QSize(150, 100));
}

TEST_F(ThumbnailSources, EmbeddedPreviewOfARealPhoto) {
  const std::string path = FixturePath("jpeg/full_meta.jpg");
  auto reader = TMetaFileFactory::CreateReader(path);
  ASSERT_NE(reader, nullptr);
  reader->LoadFromFile(path);
  const TMetaData* withPreview = reader->HasEmbeddedImage() ? reader.get() : nullptr;
  for (size_t i = 0; !withPreview && i < reader->Children.Count(); ++i) {
    if (reader->Children[i].HasEmbeddedImage()) withPreview = &reader->Children[i];
  }
  ASSERT_NE(withPreview, nullptr);
  TThumbnailRequest request = RequestFor(path, false);  // not decoded as a picture itself
  request.EmbeddedOffset = withPreview->EmbeddedOffset;
  request.EmbeddedLength = withPreview->EmbeddedLength;
  EXPECT_FALSE(MakeThumbnail(request).Image.isNull());
  // A preview claimed past the end of the file is none.
  request.EmbeddedLength = 1 << 20;
  EXPECT_TRUE(MakeThumbnail(request).Image.isNull());
}

TEST_F(ThumbnailSources, FileDecodedAndRawDecodedAsTiff) {
  const std::string jpeg = FixturePath("jpeg/full_meta.jpg");
  const TThumbnailResult photo = MakeThumbnail(RequestFor(jpeg));
  ASSERT_FALSE(photo.Image.isNull());
  EXPECT_EQ(photo.Image.size(), QSize(133, 100));  // 64 x 48 enlarged

  const std::string raw = dir_ / "camera.dng";
  SaveImage(Solid(QSize(60, 40), Qt::yellow), raw, "tiff");
  const TThumbnailResult rawResult = MakeThumbnail(RequestFor(raw));
  ASSERT_FALSE(rawResult.Image.isNull());
  EXPECT_TRUE(Near(CentreColor(rawResult.Image), Qt::yellow));

  // Not an image item: the file is not decoded.
  EXPECT_TRUE(MakeThumbnail(RequestFor(jpeg, false)).Image.isNull());
  // Missing and broken files are failed sources, not errors.
  EXPECT_TRUE(MakeThumbnail(RequestFor(dir_ / "missing.jpg")).Image.isNull());
  test::WriteFile(dir_ / "broken.jpg", std::string("\xFF\xD8\xFF\xE0garbage", 10));
  EXPECT_TRUE(MakeThumbnail(RequestFor(dir_ / "broken.jpg")).Image.isNull());
}

TEST_F(ThumbnailSources, PixelBombGivesNoThumbnail) {
  // A PNG whose header claims 100,000 x 100,000 pixels.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) +
                          PngChunk("IHDR", BigEndian(100000) + BigEndian(100000) + std::string("\x08\x06\0\0\0", 5)) +
                          PngChunk("IDAT", std::string(64, '\0'));
  const std::string path = dir_ / "bomb.png";
  test::WriteFile(path, png);
  EXPECT_TRUE(MakeThumbnail(RequestFor(path)).Image.isNull());
}

// A header may claim a size its file cannot hold (a 1 KB BMP that says 8000 x 8000 at 32 bits): the
// picture is refused before its pixels are allocated, while honest files of the same kinds draw.
TEST_F(ThumbnailSources, PictureLargerThanItsFileCanHoldIsRefusedBeforeItsPixels) {
  const auto little16 = [](uint32_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  const auto little32 = [&](uint32_t v) { return little16(v & 0xFFFF) + little16(v >> 16); };
  const auto bmp = [&](uint32_t width, uint32_t height, uint32_t bits) {
    std::string info = little32(40) + little32(width) + little32(height) + little16(1) + little16(bits) + little32(0) +
                       little32(0) + little32(2835) + little32(2835) + little32(0) + little32(0);
    std::string out = "BM" + little32(1024) + little32(0) + little32(14 + 40) + info;
    out.resize(1024, '\x40');
    return out;
  };
  const struct {
    const char* Name;
    std::string Bytes;
  } lying[] = {
      {"claims.bmp", bmp(8000, 8000, 32)},
      {"claims24.bmp", bmp(8000, 8000, 24)},
      {"claims.ppm", "P6\n8000 8000\n255\n" + std::string(1024, '\x40')},
      {"claims.pgm", "P5\n8000 8000\n255\n" + std::string(1024, '\x40')},
      {"claims_text.pgm", "P2\n8000 8000\n255\n" + std::string(1024, '1')},
  };
  TDecodeBudget& budget = ThumbnailDecodeBudget();
  for (const auto& c : lying) {
    const std::string path = dir_ / c.Name;
    test::WriteFile(path, c.Bytes);
    budget.ResetPeak();
    test::HeapPeak heap;
    const TThumbnailResult result = MakeThumbnail(RequestFor(path));
    heap.Stop();
    EXPECT_TRUE(result.Image.isNull()) << c.Name;
    EXPECT_EQ(budget.Peak(), 0) << c.Name << ": a decode was planned";
    EXPECT_LT(heap.Peak(), int64_t{16} << 20) << c.Name;
  }
  for (const char* format : {"bmp", "ppm", "pgm", "pbm"}) {
    const std::string path = dir_ / (std::string("honest.") + format);
    test::WritePicture(path, test::OrdinaryPicture(300, 200, QColor(30, 140, 90)), format);
    EXPECT_FALSE(MakeThumbnail(RequestFor(path)).Image.isNull()) << format;
  }
}

TEST_F(ThumbnailSources, TurnedPictureIsFittedAsShown) {
  // 16 x 8 stored, turned a quarter by its orientation tag: shown 8 x 16.
  const TThumbnailResult result = MakeThumbnail(RequestFor(FixturePath("tiff/exif_ii.tif")));
  ASSERT_FALSE(result.Image.isNull());
  EXPECT_EQ(result.Image.size(), QSize(50, 100));
}

// ---- Pictures anyone can hand over ----

// The bytes the allocator has handed out and not yet taken back.
int64_t LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

// The most the heap held while body ran, above what it held before, as a watcher thread sees it.
template <typename F>
int64_t PeakGrowth(F body) {
  const int64_t before = LiveHeapBytes();
  std::atomic<bool> done{false};
  std::atomic<int64_t> peak{before};
  std::thread watcher([&] {
    while (!done) {
      const int64_t now = LiveHeapBytes();
      if (now > peak) peak = now;
      std::this_thread::yield();
    }
  });
  body();
  done = true;
  watcher.join();
  return std::max<int64_t>(peak, LiveHeapBytes()) - before;
}

TEST_F(ThumbnailSources, DrawingShowsOnlyPicturesInsideItself) {
  // A white drawing: on the left a picture of another folder, on the right a green one inside.
  const TThumbnailResult result = MakeThumbnail(RequestFor(FixturePath("thumbs/outside_picture.svg")));
  ASSERT_FALSE(result.Image.isNull());
  ASSERT_EQ(result.Image.size(), QSize(150, 75));
  EXPECT_TRUE(Near(result.Image.pixelColor(37, 37), Qt::white)) << result.Image.pixelColor(37, 37).name().toStdString();
  EXPECT_TRUE(Near(result.Image.pixelColor(112, 37), QColor(0, 0xc0, 0)));
}

TEST_F(ThumbnailSources, DrawingReferencesOutsideItAreDropped) {
  const std::string other = dir_ / "other";
  QDir().mkpath(QString::fromStdString(other));
  const std::string red = other + "/red.png";
  SaveImage(Solid(QSize(20, 20), Qt::red), red, "png");
  test::WriteFile(other + "/parts.svg",
                  "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect id=\"r\" width=\"100\" height=\"100\" "
                  "fill=\"red\"/><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"red\"/>"
                  "</linearGradient></svg>");
  test::WriteFile(other + "/style.css", "rect { fill: red }");
  const std::string cover = "x=\"0\" y=\"0\" width=\"100\" height=\"100\" preserveAspectRatio=\"none\" ";
  const std::string nested = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                             "width=\"100\" height=\"100\"><image " + cover + "xlink:href=\"" + red + "\"/></svg>";
  struct TCase {
    const char* What;
    std::string Before;  // ahead of the root element
    std::string Inside;
    const char* Name = "drawing.svg";
  };
  const std::vector<TCase> cases = {
      {"absolute path", "", "<image " + cover + "xlink:href=\"" + red + "\"/>"},
      {"SVG 2 href", "", "<image " + cover + "href=\"" + red + "\"/>"},
      {"file URL", "", "<image " + cover + "xlink:href=\"file://" + red + "\"/>"},
      {"relative path", "", "<image " + cover + "xlink:href=\"other/red.png\"/>"},
      {"other prefix", "", "<image " + cover + "xmlns:l=\"http://www.w3.org/1999/xlink\" l:href=\"" + red + "\"/>"},
      {"drawing inside a data URL", "",
       "<image " + cover + "xlink:href=\"data:image/svg+xml;base64," +
           QByteArray::fromStdString(nested).toBase64().toStdString() + "\"/>"},
      {"use of another document", "", "<use xlink:href=\"other/parts.svg#r\"/>"},
      {"paint of another document", "", "<rect width=\"100\" height=\"100\" style=\"fill:url(other/parts.svg#g)\"/>"},
      {"style sheet import", "",
       "<style>@import url(other/style.css);</style><rect width=\"100\" height=\"100\" fill=\"none\"/>"},
      {"style sheet instruction", "<?xml-stylesheet type=\"text/css\" href=\"other/style.css\"?>",
       "<rect width=\"100\" height=\"100\" fill=\"none\"/>"},
      {"external entity", "<!DOCTYPE svg [<!ENTITY part SYSTEM \"other/parts.svg\">]>", "&part;"},
      {"drawing named as a PNG", "", "<image " + cover + "xlink:href=\"" + red + "\"/>", "drawing.png"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string path = dir_ / c.Name;
    test::WriteFile(path, c.Before +
                              "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                              "width=\"100\" height=\"100\"><rect width=\"100\" height=\"100\" fill=\"#ffffff\"/>" +
                              c.Inside + "</svg>");
    const TThumbnailResult result = MakeThumbnail(RequestFor(path));
    ASSERT_FALSE(result.Image.isNull());
    EXPECT_TRUE(Near(CentreColor(result.Image), Qt::white)) << CentreColor(result.Image).name().toStdString();
  }
  // The same drawing handed over as the preview inside another file.
  const std::string outer = dir_ / "carrier.bin";
  const std::string drawing = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                              "width=\"100\" height=\"100\"><rect width=\"100\" height=\"100\" fill=\"#ffffff\"/>"
                              "<image " +
                              cover + "xlink:href=\"" + red + "\"/></svg>";
  test::WriteFile(outer, "head" + drawing);
  TThumbnailRequest request = RequestFor(outer, false);
  request.EmbeddedOffset = 4;
  request.EmbeddedLength = static_cast<int64_t>(drawing.size());
  const TThumbnailResult preview = MakeThumbnail(request);
  ASSERT_FALSE(preview.Image.isNull());
  EXPECT_TRUE(Near(CentreColor(preview.Image), Qt::white));
}

TEST_F(ThumbnailSources, DrawingNamingAFifoDoesNotBlock) {
  const std::string fifo = dir_ / "pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string path = dir_ / "pipe.svg";
  test::WriteFile(path, "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                        "width=\"100\" height=\"100\"><rect width=\"100\" height=\"100\" fill=\"#ffffff\"/>"
                        "<image width=\"100\" height=\"100\" xlink:href=\"" + fifo + "\"/></svg>");
  auto made = std::async(std::launch::async, [&] { return MakeThumbnail(RequestFor(path)); });
  if (made.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
    // Give the blocked reader a writer that closes at once, so that the test ends.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    made.wait();
    FAIL() << "the thumbnail waited on the FIFO";
  }
  EXPECT_FALSE(made.get().Image.isNull());
}

TEST_F(ThumbnailSources, CompressedDrawingIsInflatedWithinACap) {
  // 20 KB that inflate to 20 MB of blanks: over the cap, so no picture.
  EXPECT_TRUE(MakeThumbnail(RequestFor(FixturePath("thumbs/blanks_20mb.svgz"))).Image.isNull());
  const TThumbnailResult small = MakeThumbnail(RequestFor(FixturePath("thumbs/small.svgz")));
  ASSERT_FALSE(small.Image.isNull());
  EXPECT_EQ(small.Image.size(), QSize(150, 100));
  EXPECT_TRUE(Near(CentreColor(small.Image), QColor(0x30, 0x80, 0xc0)));
}

TEST_F(ThumbnailSources, SixteenBitPictureHoldsOnlyItsOwnPixels) {
  // 3000 x 3000 at 8 bytes a pixel: 72 MB decoded, the size the check must count; scaling it
  // must not hold a second full copy.
  constexpr int64_t kDecoded = int64_t{3000} * 3000 * 8;
  TThumbnailResult result;
  const std::string path = FixturePath("thumbs/deep16_3000.png");
  const int64_t growth = PeakGrowth([&] { result = MakeThumbnail(RequestFor(path)); });
  ASSERT_FALSE(result.Image.isNull());
  EXPECT_EQ(result.Image.size(), QSize(100, 100));
  EXPECT_TRUE(Near(CentreColor(result.Image), QColor(0x30, 0x80, 0xc0)));
  EXPECT_LT(growth, kDecoded * 3 / 2) << growth / (1 << 20) << " MB";
}

TEST_F(ThumbnailSources, LargeJpegIsCheckedAtTheSizeItDecodes) {
  // 9000 x 8000 would be 288 MB whole; decoded at an eighth of each side it is 4.5 MB.
  TThumbnailResult result;
  const std::string path = FixturePath("thumbs/grey_9000x8000.jpg");
  const int64_t growth = PeakGrowth([&] { result = MakeThumbnail(RequestFor(path)); });
  ASSERT_FALSE(result.Image.isNull());
  EXPECT_EQ(result.Image.size(), QSize(112, 100));  // 112.5 to the even side
  EXPECT_TRUE(Near(CentreColor(result.Image), QColor(0x80, 0x80, 0x80)));
  EXPECT_LT(growth, int64_t{48} << 20) << growth / (1 << 20) << " MB";
}

std::string JpegSegment(unsigned char marker, const std::string& body) {
  const size_t length = body.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8), static_cast<char>(length)} +
         body;
}

TEST_F(ThumbnailSources, ProgressiveJpegCountsTheCoefficientsItHolds) {
  // 7000 x 7000 with three full-resolution components, progressive: its decoder holds every DCT
  // coefficient, 294 MB, however small the picture it is asked for.
  const std::string frame =
      std::string("\x08\x1B\x58\x1B\x58\x03", 6) + std::string("\x01\x11\x00\x02\x11\x00\x03\x11\x00", 9);
  const std::string jpeg = std::string("\xFF\xD8", 2) +
                           JpegSegment(0xDB, std::string(1, '\0') + std::string(64, '\x01')) +
                           JpegSegment(0xC2, frame) +
                           JpegSegment(0xC4, std::string("\x00\x01", 2) + std::string(16, '\0')) +
                           JpegSegment(0xDA, std::string("\x03\x01\x00\x02\x00\x03\x00\x00\x00\x00", 10)) +
                           std::string(1024, '\0') + std::string("\xFF\xD9", 2);
  const std::string path = dir_ / "progressive.jpg";
  test::WriteFile(path, jpeg);
  TThumbnailResult result;
  const int64_t growth = PeakGrowth([&] { result = MakeThumbnail(RequestFor(path)); });
  EXPECT_TRUE(result.Image.isNull());
  EXPECT_LT(growth, int64_t{48} << 20) << growth / (1 << 20) << " MB";
  // A small progressive photo is drawn as before.
  EXPECT_FALSE(MakeThumbnail(RequestFor(FixturePath("jpeg/progressive.jpg"))).Image.isNull());
}

TEST(ThumbnailDecodeBudget, LeasesWaitTheirTurnAndNeverExceedIt) {
  TDecodeBudget budget(100);
  EXPECT_FALSE(budget.Acquire(101));  // could never fit
  auto first = budget.Acquire(60);
  ASSERT_TRUE(first);
  std::atomic<bool> second{false};
  std::thread waiter([&] {
    auto lease = budget.Acquire(60);
    second = static_cast<bool>(lease);
  });
  // The waiter cannot get in while the first lease is held; letting it go lets it in.
  EXPECT_EQ(budget.InUse(), 60);
  first.Release();
  waiter.join();
  EXPECT_TRUE(second);
  EXPECT_EQ(budget.InUse(), 0);
  EXPECT_EQ(budget.Peak(), 60);
}

TEST(ThumbnailDecodeBudget, DecodesAtOnceStayWithinIt) {
  // Four workers on four 72 MB pictures with room for two at a time.
  TDecodeBudget& budget = ThumbnailDecodeBudget();
  const int64_t capacity = budget.Capacity();
  constexpr int64_t kRoom = int64_t{160} << 20;
  budget.SetCapacity(kRoom);
  budget.ResetPeak();
  TThumbnailManager manager(MakeThumbnail, 4);
  manager.SetBox(150, 100);
  std::vector<std::unique_ptr<TRenInfo>> items;
  for (int i = 0; i < 4; ++i) {
    items.push_back(std::make_unique<TRenInfo>(FixturePath("thumbs/deep16_3000.png"), true));
    items.back()->IsImage = true;
  }
  const int64_t growth = PeakGrowth([&] {
    for (auto& item : items) manager.GetThumbnail(*item);
    manager.WaitForIdle();
  });
  budget.SetCapacity(capacity);
  for (auto& item : items) EXPECT_FALSE(manager.GetThumbnail(*item).isNull());
  EXPECT_LE(budget.Peak(), kRoom);
  EXPECT_GT(budget.Peak(), kRoom / 2);  // two did run at once
  EXPECT_LT(growth, kRoom + (int64_t{48} << 20)) << growth / (1 << 20) << " MB";
}

// The decoders' limit is the largest plan among the decodes that run (rounded up, never below the
// floor), and each running decode is counted at it: any of them may reach it.
TEST(ThumbnailDecodeBudget, TheLimitFollowsThePlansThatRun) {
  std::vector<int64_t> limits;
  TDecodeBudget budget(100, 10, 5, [&](int64_t limit) { limits.push_back(limit); });
  EXPECT_FALSE(budget.Acquire(101));
  auto small = budget.Acquire(12);
  ASSERT_TRUE(small);
  EXPECT_EQ(budget.Limit(), 15);
  EXPECT_EQ(budget.InUse(), 15);
  auto large = budget.Acquire(30);
  ASSERT_TRUE(large);
  auto tiny = budget.Acquire(1);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(budget.InUse(), 90);
  large.Release();
  EXPECT_EQ(budget.InUse(), 30);
  small.Release();
  tiny.Release();
  EXPECT_EQ(budget.InUse(), 0);
  EXPECT_EQ(budget.Peak(), 90);
  EXPECT_EQ(limits, (std::vector<int64_t>{15, 30, 15, 10, 0}));
}

int64_t StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key));
  return -1;
}

// Pictures whose headers say less than their decoders meet, four workers at once: each fails (or
// keeps to what its header said) without allocating the picture inside. What the budget counted
// at its peak covers what the heap really held, and the process stays within the budget.
TEST(ThumbnailSourcesLying, PicturesWhoseHeadersLieStayWithinTheirPlans) {
  const std::string folder = test::LyingPicturesFolder();
  TDecodeBudget& budget = ThumbnailDecodeBudget();
  TThumbnailManager manager(MakeThumbnail, 4);
  manager.SetBox(150, 100);
  std::vector<std::unique_ptr<TRenInfo>> items;
  // The icon and the cursor first, two of each: the four workers meet the large PNG at once.
  for (const char* name : {"lying.ico", "lying.cur", "lying.ico", "lying.cur", "lying.icns", "lying.gif"}) {
    items.push_back(std::make_unique<TRenInfo>(folder + name, true));
    items.back()->IsImage = true;
  }
  budget.ResetPeak();
  std::ofstream("/proc/self/clear_refs") << "5";  // the resident peak starts from here
  const int64_t residentBefore = StatusKb("VmRSS:");
  test::HeapPeak heap;
  for (auto& item : items) manager.GetThumbnail(*item);
  manager.WaitForIdle();
  heap.Stop();
  const int64_t residentGrowth = (StatusKb("VmHWM:") - residentBefore) << 10;
  for (auto& item : items) {
    const QImage image = manager.GetThumbnail(*item);
    if (item->FileName.ends_with(".gif")) continue;  // its decoder keeps to the screen's 16 x 16
    EXPECT_TRUE(image.isNull()) << item->FileName;
  }
  EXPECT_GE(budget.Peak(), heap.Peak()) << heap.Peak() / (1 << 20) << " MB allocated";
  EXPECT_LT(residentGrowth, budget.Capacity() + (int64_t{100} << 20)) << residentGrowth / (1 << 20) << " MB";
  // Not one of the 244 MB pictures was made.
  EXPECT_LT(heap.Peak(), int64_t{64} << 20) << heap.Peak() / (1 << 20) << " MB";
}

TEST(ThumbnailSourcesRetry, UnchangedFileIsNotReadAgain) {
  TempDir dir;
  const std::string path = dir / "same.png";
  test::WriteFile(path, "junk");
  const TThumbnailResult first = MakeThumbnail(RequestFor(path));
  ASSERT_TRUE(first.Image.isNull());
  TThumbnailRequest retry = RequestFor(path);
  retry.Retry = true;
  retry.FailedSize = first.FileSize;
  retry.FailedMTime = first.FileMTime;
  EXPECT_TRUE(MakeThumbnail(retry).Unchanged);
}

TEST(MetaReaderName, ClassNameWithoutTAndMeta) {
  auto jpeg = TMetaFileFactory::CreateReader(FixturePath("jpeg/full_meta.jpg"));
  ASSERT_NE(jpeg, nullptr);
  jpeg->LoadFromFile(FixturePath("jpeg/full_meta.jpg"));
  EXPECT_EQ(jpeg->ReaderName(), "JPEG");
  std::set<std::string> children;
  for (size_t i = 0; i < jpeg->Children.Count(); ++i) children.insert(jpeg->Children[i].ReaderName());
  EXPECT_TRUE(children.count("EXIF"));
  EXPECT_TRUE(children.count("XMP"));
  EXPECT_TRUE(children.count("IPTC"));
}

}  // namespace
}  // namespace zelv
