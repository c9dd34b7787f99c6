// The thumbnail workers: every picture is drawn in a fenced worker process that the program times
// and kills; what comes back is checked; a picture that failed twice for its own fault gets the
// placeholder with its reason and is marked in the desktop cache's fail folder, one whose worker
// was ended from outside is drawn by another; a worker lives as long as the program; the
// manager's end waits for nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <stdio.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "items/ren_info.h"
#include "test_support.h"
#include "thumbnail_shapes.h"
#include "thumbnails/thumbnail_manager.h"
#include "thumbnails/thumbnail_sources.h"
#include "thumbnails/thumbnail_wire.h"
#include "thumbnails/thumbnail_worker_pool.h"

namespace zelv {
namespace {

using test::TempDir;
namespace wire = thumbnail_wire;

// The shapes, made once for every test here.
struct Shapes {
  TempDir Dir;
  std::string Slow, LongText, Photo, Png, Icon;
  Shapes() {
    Slow = Dir / "slow_paths.svg";
    LongText = Dir / "long_text.svg";
    Photo = Dir / "photo.jpg";
    Png = Dir / "picture.png";
    Icon = Dir / "icon.svg";
    test::WriteText(Slow, test::SlowPathsSvg(size_t{1} << 20));
    test::WriteText(LongText, test::LongTextSvg(size_t{15} << 20));
    test::WritePicture(Photo, test::OrdinaryPicture(800, 600, QColor(40, 90, 160)), "jpeg");
    test::WritePicture(Png, test::OrdinaryPicture(64, 48, QColor(200, 120, 30)), "png");
    test::WriteText(Icon, test::IconSvg("#2a8a4a"));
  }
  // A copy under another name (a fresh cache entry and a fresh mark).
  std::string Copy(const std::string& from, const std::string& name) {
    const std::string to = Dir / name;
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return to;
  }
};

Shapes& TheShapes() {
  static Shapes shapes;
  return shapes;
}

TThumbnailRequest RequestOf(const std::string& path, int32_t id = 1) {
  TThumbnailRequest request;
  request.Id = id;
  request.Path = path;
  request.ExtLower = path.substr(path.rfind('.'));
  request.IsImage = true;
  request.Box = QSize(150, 100);
  return request;
}

TThumbnailWorkerLimits Short() {
  TThumbnailWorkerLimits limits;
  limits.TimeoutMs = 300;
  limits.MemoryBytes = int64_t{96} << 20;
  return limits;
}

// For tests that count workers over ordinary pictures: a photo may take more than 0.3 s of
// processor time on a busy, instrumented build, and a second try would start a second worker.
TThumbnailWorkerLimits Roomy() {
  TThumbnailWorkerLimits limits = Short();
  limits.TimeoutMs = 10000;
  return limits;
}

uint8_t StallOn(const TThumbnailRequest& request, const char* word) {
  return request.Path.find(word) != std::string::npos ? wire::kHookStall : 0;
}

TEST(ThumbnailWorkers, OrdinaryPicturesOfEveryKindComeFromAFencedWorker) {
  Shapes& shapes = TheShapes();
  TThumbnailWorkerPool pool(1, Roomy());
  for (const std::string& path : {shapes.Photo, shapes.Png, shapes.Icon}) {
    const TThumbnailResult result = pool.Make(RequestOf(path));
    ASSERT_FALSE(result.Image.isNull()) << path << ": " << result.Reason;
    EXPECT_LE(result.Image.width(), 150);
    EXPECT_LE(result.Image.height(), 100);
    EXPECT_TRUE(result.Reason.empty());
  }
  // One worker drew all three, under its system-call filter.
  EXPECT_EQ(pool.StartedCount(), 1);
  EXPECT_TRUE(pool.LastWorkerFiltered());
  // A file that is no picture gives none, and no reason worth telling.
  const std::string text = shapes.Dir / "not_a_picture.png";
  test::WriteText(text, "plain words");
  const TThumbnailResult none = pool.Make(RequestOf(text));
  EXPECT_TRUE(none.Image.isNull());
  EXPECT_TRUE(none.Reason.empty());
}

// The picture it is handed is all the worker reads of the user's files: a decoder led astray
// cannot open another one, while drawing text still reads the fonts.
TEST(ThumbnailWorkers, AWorkerReadsNoFileButThePictureAndTheFonts) {
  if (::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) < 1)
    GTEST_SKIP() << "this kernel has no rules for the files a process may open";
  Shapes& shapes = TheShapes();
  const std::string svg = shapes.Dir / "peeks_text.svg";
  test::WriteText(svg,
                  "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'><rect width='64' height='64' "
                  "fill='#ffffff'/><text x='4' y='40' font-size='24' fill='#000000'>Ab</text></svg>");
  TThumbnailWorkerPool pool(1, Roomy());
  pool.SetTestHooks([](const TThumbnailRequest& r) { return r.Path.find("peeks") != std::string::npos ? wire::kHookPeek : 0; });
  const TThumbnailResult result = pool.Make(RequestOf(svg));
  ASSERT_FALSE(result.Image.isNull()) << "the worker opened a file it was not handed";
  EXPECT_TRUE(pool.LastWorkerFiltered());
  int dark = 0;
  for (int y = 0; y < result.Image.height(); ++y)
    for (int x = 0; x < result.Image.width(); ++x) {
      const QColor c = result.Image.pixelColor(x, y);
      if (c.alpha() > 200 && c.red() < 80 && c.green() < 80 && c.blue() < 80) ++dark;
    }
  EXPECT_GT(dark, 0) << "the text drew no glyph: the fonts were out of reach";
  // Every other kind still draws in the same worker.
  for (const std::string& path : {shapes.Photo, shapes.Png, shapes.Icon})
    EXPECT_FALSE(pool.Make(RequestOf(path)).Image.isNull()) << path;
  EXPECT_EQ(pool.StartedCount(), 1);
}

// A picture past its time gets the placeholder with the reason, is marked failed in the desktop
// cache, and the next picture still comes; the mark holds until the file changes.
TEST(ThumbnailWorkers, PicturePastItsTimeIsStoppedMarkedAndTheNextComes) {
  Shapes& shapes = TheShapes();
  struct Case {
    const char* Name;
    std::string Path;
    bool Hooked;
  };
  const Case cases[] = {{"stalled by the hook", shapes.Copy(shapes.Png, "stalled.png"), true},
                        {"slow paths", shapes.Copy(shapes.Slow, "slow_copy.svg"), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TThumbnailManager manager(Short(), 1);
    // Each try of a picture asks the hooks once: the tries are counted by picture.
    auto slowTries = std::make_shared<std::atomic<int>>(0);
    auto nextTries = std::make_shared<std::atomic<int>>(0);
    const std::string slowPath = c.Path;
    manager.WorkerPool()->SetTestHooks([=, hooked = c.Hooked](const TThumbnailRequest& r) {
      ++*(r.Path == slowPath ? slowTries : nextTries);
      return hooked ? StallOn(r, "stalled") : uint8_t{0};
    });
    manager.SetBox(150, 100);
    manager.SetRetryInterval(0);
    TRenInfo slow(c.Path, true);
    slow.IsImage = true;
    TRenInfo next(shapes.Photo, true);
    next.IsImage = true;
    manager.GetThumbnail(slow);
    manager.GetThumbnail(next);
    manager.WaitForIdle();
    EXPECT_TRUE(manager.HasFailed(slow.ThumbnailId));
    EXPECT_NE(manager.FailureReason(slow.ThumbnailId).find("more than 0.3 s of processor time"), std::string::npos)
        << manager.FailureReason(slow.ThumbnailId);
    EXPECT_FALSE(manager.GetThumbnail(next).isNull());
    // The picture was tried in a fresh worker before it was marked; the stopped workers were
    // replaced. On a busy machine a worker may be lost on the way (not the picture's doing),
    // which costs either picture a try more in a fresh worker. The next picture drew in a worker
    // of its own; it is not marked either way.
    EXPECT_GE(slowTries->load(), 2);
    EXPECT_GE(nextTries->load(), 1);
    EXPECT_EQ(manager.WorkerPool()->StartedCount(), slowTries->load() + nextTries->load());
    EXPECT_FALSE(manager.HasFailed(next.ThumbnailId));

    std::string reason;
    const int64_t mtime = QFileInfo(QString::fromStdString(c.Path)).lastModified().toSecsSinceEpoch();
    ASSERT_TRUE(ReadThumbnailFailMark(c.Path, mtime, reason));
    EXPECT_NE(reason.find("of processor time"), std::string::npos);
    // The mark is the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(ThumbnailFailMarkPath(c.Path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(ThumbnailFailMarkPath(c.Path).find("/thumbnails/fail/zelvan-studio/"), std::string::npos);

    // Another run of the program: the mark answers, no worker draws it again.
    TThumbnailWorkerPool pool(1, Short());
    const TThumbnailResult marked = pool.Make(RequestOf(c.Path));
    EXPECT_TRUE(marked.Image.isNull());
    EXPECT_NE(marked.Reason.find("of processor time"), std::string::npos);
    EXPECT_EQ(pool.StartedCount(), 0);
    // The file changed: the mark no longer speaks of it.
    utimbuf times{mtime + 10, mtime + 10};
    ASSERT_EQ(::utime(c.Path.c_str(), &times), 0);
    EXPECT_FALSE(ReadThumbnailFailMark(c.Path, mtime + 10, reason));
  }
}

// The long text takes the drawing library far past its plan; the worker's bound stops it, not the
// program's memory.
TEST(ThumbnailWorkers, PictureBeyondTheMemoryBoundEndsItsWorkerNotTheProgram) {
  Shapes& shapes = TheShapes();
  TThumbnailWorkerLimits limits = Short();
  limits.TimeoutMs = 5000;
  TThumbnailWorkerPool pool(1, limits);
  pool.SetTestHooks([](const TThumbnailRequest& r) { return r.Path.find("grow") != std::string::npos ? wire::kHookGrow : 0; });
  const TThumbnailResult grown = pool.Make(RequestOf(shapes.Copy(shapes.Png, "grow.png")));
  EXPECT_TRUE(grown.Image.isNull());
  EXPECT_NE(grown.Reason.find("more than 96 MB of memory"), std::string::npos) << grown.Reason;

  const TThumbnailResult text = pool.Make(RequestOf(shapes.Copy(shapes.LongText, "long_text_copy.svg")));
  EXPECT_TRUE(text.Image.isNull());
  EXPECT_NE(text.Reason.find("more than 96 MB of memory"), std::string::npos) << text.Reason;
  EXPECT_FALSE(pool.Make(RequestOf(shapes.Png)).Image.isNull());
}

// Hooks that hold the first try of the named picture with `first` and let every later try draw; the
// count of tries is kept.
struct TFirstTryHook {
  std::string Word;
  uint8_t First;
  std::atomic<int> Tries{0};
  uint8_t operator()(const TThumbnailRequest& request) {
    if (request.Path.find(Word) == std::string::npos) return 0;
    return Tries++ == 0 ? First : uint8_t{0};
  }
};

pid_t DrawingWorker(TThumbnailWorkerPool& pool) {
  pid_t pid = 0;
  while ((pid = pool.WorkerPids()[0]) == 0) std::this_thread::yield();
  return pid;
}

// A worker ended from outside in the middle of a picture (a user's kill, the out-of-memory killer,
// a stop) is no fault of the picture: a fresh worker draws it, and nothing is marked.
TEST(ThumbnailWorkers, WorkerEndedFromOutsideIsReplacedAndThePictureDrawnUnmarked) {
  Shapes& shapes = TheShapes();
  const struct {
    const char* Name;
    int Signal;
  } cases[] = {{"kill", SIGKILL}, {"term", SIGTERM}, {"segv", SIGSEGV}, {"abrt", SIGABRT}, {"stop", SIGSTOP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TThumbnailWorkerLimits limits = Short();
    limits.TimeoutMs = 60000;
    // A stopped worker is replaced by the clock; nothing else here waits for it.
    limits.StalledMs = c.Signal == SIGSTOP ? 300 : 600000;
    TThumbnailWorkerPool pool(1, limits);
    auto hook = std::make_shared<TFirstTryHook>();
    hook->Word = std::string("outside_") + c.Name;
    hook->First = wire::kHookHold;
    pool.SetTestHooks([hook](const TThumbnailRequest& r) { return (*hook)(r); });
    pool.StartAll();
    const std::string victim = shapes.Copy(shapes.Png, hook->Word + ".png");
    auto made = std::async(std::launch::async, [&] { return pool.Make(RequestOf(victim)); });
    ASSERT_EQ(::kill(DrawingWorker(pool), c.Signal), 0);
    const TThumbnailResult result = made.get();
    EXPECT_FALSE(result.Image.isNull()) << result.Reason;
    EXPECT_TRUE(result.Reason.empty()) << result.Reason;
    EXPECT_EQ(hook->Tries.load(), 2);
    EXPECT_EQ(pool.StartedCount(), 2);
    std::string reason;
    EXPECT_FALSE(ReadThumbnailFailMark(victim, StatThumbnailFile(victim).MTime, reason)) << reason;
  }
}

// A picture that fails for its own fault is tried once more in a fresh worker; failing the same way
// again, it is marked with what happened, in the figures of the bounds. One that draws on the
// second try is not marked.
TEST(ThumbnailWorkers, PictureFailingTwiceForItsOwnFaultIsMarkedWithWhatHappened) {
  Shapes& shapes = TheShapes();
  const struct {
    const char* Name;
    uint8_t Hook;
    bool EveryTry;
    const char* Reason;  // "" when it draws
  } cases[] = {
      {"time", wire::kHookStall, true, "took more than 0.3 s of processor time"},
      {"memory", wire::kHookGrow, true, "needed more than 96 MB of memory"},
      {"crash", wire::kHookCrash, true, "decoder failed"},
      {"time once", wire::kHookStall, false, ""},
      {"crash once", wire::kHookCrash, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TThumbnailWorkerLimits limits = Short();
    // Taking the memory takes some processor time of its own.
    if (c.Hook == wire::kHookGrow) limits.TimeoutMs = 5000;
    TThumbnailWorkerPool pool(1, limits);
    auto tries = std::make_shared<std::atomic<int>>(0);
    pool.SetTestHooks([tries, c](const TThumbnailRequest&) {
      return (*tries)++ == 0 || c.EveryTry ? c.Hook : uint8_t{0};
    });
    const std::string path = shapes.Copy(shapes.Png, std::string("own_") + c.Name + ".png");
    const TThumbnailResult result = pool.Make(RequestOf(path));
    EXPECT_EQ(tries->load(), 2);
    EXPECT_EQ(pool.StartedCount(), 2);
    std::string reason;
    const bool marked = ReadThumbnailFailMark(path, StatThumbnailFile(path).MTime, reason);
    if (*c.Reason) {
      EXPECT_TRUE(result.Image.isNull());
      EXPECT_NE(result.Reason.find(c.Reason), std::string::npos) << result.Reason;
      ASSERT_TRUE(marked);
      EXPECT_EQ(reason, result.Reason);
    } else {
      EXPECT_FALSE(result.Image.isNull()) << result.Reason;
      EXPECT_FALSE(marked) << reason;
    }
  }
}

// Writes the desktop cache's large entry for path: a good PNG that names this state of the file.
void WriteLargeCacheEntry(const std::string& path) {
  const auto bigEndian = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const auto textChunk = [&](const std::string& key, const std::string& value) {
    const std::string typed = "tEXt" + key + std::string(1, '\0') + value;
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    return bigEndian(static_cast<uint32_t>(typed.size() - 4)) + typed + bigEndian(crc);
  };
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(test::OrdinaryPicture(256, 192, QColor(10, 200, 10)).save(&buffer, "png"));
  std::string bytes = png.toStdString();
  // The text chunks go right after the header chunk, as the desktop's thumbnailers write them.
  bytes.insert(8 + 25, textChunk("Thumb::URI", ThumbnailUri(path)) +
                           textChunk("Thumb::MTime", std::to_string(StatThumbnailFile(path).MTime)));
  const std::string entry = ThumbnailCacheFolder() + "large/" + ThumbnailCacheName(path);
  QDir().mkpath(QFileInfo(QString::fromStdString(entry)).absolutePath());
  test::WriteFile(entry, bytes);
}

// A desktop cache entry is another program's file: one that goes past a worker's bounds or fails
// its decoder marks nothing against the picture, which is then drawn from its own file.
TEST(ThumbnailWorkers, ACacheEntryFailingInAWorkerMarksNotThePicture) {
  Shapes& shapes = TheShapes();
  const struct {
    const char* Name;
    uint8_t Hook;
  } cases[] = {{"time", wire::kHookStall}, {"memory", wire::kHookGrow}, {"crash", wire::kHookCrash}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TThumbnailWorkerLimits limits = Short();
    if (c.Hook == wire::kHookGrow) limits.TimeoutMs = 5000;
    TThumbnailWorkerPool pool(1, limits);
    const std::string path = shapes.Copy(shapes.Png, std::string("entry_") + c.Name + ".png");
    WriteLargeCacheEntry(path);
    ASSERT_EQ(PlatformThumbnailEntries(path, QSize(150, 100), StatThumbnailFile(path).MTime).size(), 1u);
    // The first two tries fail the same way: the entry's, then the picture's first.
    auto tries = std::make_shared<std::atomic<int>>(0);
    pool.SetTestHooks([tries, c](const TThumbnailRequest&) { return (*tries)++ < 2 ? c.Hook : uint8_t{0}; });
    const TThumbnailResult result = pool.Make(RequestOf(path));
    EXPECT_FALSE(result.Image.isNull()) << result.Reason;
    EXPECT_TRUE(result.Reason.empty()) << result.Reason;
    // A worker lost on the way on a busy machine costs a try more.
    EXPECT_GE(tries->load(), 3);
    std::string reason;
    EXPECT_FALSE(ReadThumbnailFailMark(path, StatThumbnailFile(path).MTime, reason)) << reason;
  }
}

// A picture drawn slowly by the clock (a processor shared with busy programs) while it uses little
// of its processor time is drawn, however long the clock runs; the clock stops only a worker that
// does not go on.
TEST(ThumbnailWorkers, PictureDrawnSlowlyOnABusyMachineIsDrawn) {
  Shapes& shapes = TheShapes();
  TThumbnailWorkerPool pool(1, Short());
  pool.SetTestHooks([](const TThumbnailRequest&) { return uint8_t{wire::kHookSlow}; });
  const std::string path = shapes.Copy(shapes.Png, "busy_machine.png");
  const TThumbnailResult result = pool.Make(RequestOf(path));
  EXPECT_FALSE(result.Image.isNull()) << result.Reason;
  EXPECT_EQ(pool.StartedCount(), 1);
  std::string reason;
  EXPECT_FALSE(ReadThumbnailFailMark(path, StatThumbnailFile(path).MTime, reason)) << reason;
}

// A worker lives as long as the program, not as long as the thread that started it: a worker
// started from a thread that has ended draws on.
TEST(ThumbnailWorkers, AWorkerStartedFromAThreadThatEndedDrawsOn) {
  Shapes& shapes = TheShapes();
  TThumbnailWorkerPool pool(1, Roomy());
  int tid = 0;
  TThumbnailResult first;
  std::thread([&] {
    tid = static_cast<int>(::gettid());
    first = pool.Make(RequestOf(shapes.Png));
  }).join();
  ASSERT_FALSE(first.Image.isNull()) << first.Reason;
  ASSERT_TRUE(test::WaitUntilThreadGone(tid));
  const TThumbnailResult second = pool.Make(RequestOf(shapes.Photo));
  EXPECT_FALSE(second.Image.isNull()) << second.Reason;
  EXPECT_EQ(pool.StartedCount(), 1);
}

// And it still ends with the program: the program (a stand-in) killed while its worker, started
// from a thread that ended, holds a picture.
TEST(ThumbnailWorkers, AWorkerEndsWhenTheProgramIsKilled) {
  Shapes& shapes = TheShapes();
  int toProbe[2], fromProbe[2];
  ASSERT_EQ(::pipe2(toProbe, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(fromProbe, O_CLOEXEC), 0);
  // Nothing but calls safe in a fork of a process with threads runs between fork and exec.
  const char* picture = shapes.Png.c_str();
  const pid_t probe = ::fork();
  ASSERT_GE(probe, 0);
  if (probe == 0) {
    ::dup2(toProbe[0], 0);
    ::dup2(fromProbe[1], 1);
    ::execl(ZELV_THUMBNAIL_LIFE_PROBE, ZELV_THUMBNAIL_LIFE_PROBE, picture, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(toProbe[0]);
  ::close(fromProbe[1]);
  char line[64] = {};
  FILE* said = ::fdopen(fromProbe[0], "r");
  ASSERT_NE(said, nullptr);
  ASSERT_NE(std::fgets(line, sizeof line, said), nullptr);
  const pid_t worker = static_cast<pid_t>(std::atoi(line));
  ASSERT_GT(worker, 0) << line;
  const int watch = static_cast<int>(::syscall(SYS_pidfd_open, worker, 0));
  ASSERT_GE(watch, 0);
  ASSERT_EQ(::kill(probe, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(probe, &status, 0), probe);
  pollfd gone{};
  gone.fd = watch;
  gone.events = POLLIN;
  EXPECT_EQ(::poll(&gone, 1, 60000), 1) << "the worker outlived the program";
  ::close(watch);
  std::fclose(said);
  ::close(toProbe[1]);
}

// What a worker sends is checked as any untrusted input: the picture must fit the box, hold exactly
// its pixels and be of a layout the program paints.
TEST(ThumbnailWire, AnswersAreCheckedBeforeUse) {
  const QSize box(150, 100);
  const auto picture = [](int32_t width, int32_t height, uint8_t alpha, size_t pixelBytes) {
    std::string payload;
    payload.append(reinterpret_cast<const char*>(&width), 4);
    payload.append(reinterpret_cast<const char*>(&height), 4);
    payload.push_back(static_cast<char>(alpha));
    payload.append(pixelBytes, '\x7f');
    return payload;
  };
  struct Case {
    const char* Name;
    std::string Payload;
    bool Taken;
  };
  const Case cases[] = {
      {"fits", picture(150, 100, 0, 150 * 100 * 4), true},
      {"smaller, with alpha", picture(10, 7, 1, 10 * 7 * 4), true},
      {"wider than the box", picture(151, 10, 0, 151 * 10 * 4), false},
      {"taller than the box", picture(10, 101, 0, 10 * 101 * 4), false},
      {"a pixel short", picture(10, 10, 0, 10 * 10 * 4 - 1), false},
      {"a byte over", picture(10, 10, 0, 10 * 10 * 4 + 1), false},
      {"no size", picture(0, 10, 0, 0), false},
      {"negative size", picture(-10, -10, 0, 400), false},
      {"unknown layout", picture(10, 10, 2, 400), false},
      {"cut in its head", std::string("\x0a\x00\x00", 3), false},
  };
  for (const Case& c : cases) {
    const QImage image = wire::ReadPicture(c.Payload, box);
    EXPECT_EQ(!image.isNull(), c.Taken) << c.Name;
  }
  // Premultiplied pixels never hold a colour above their alpha, whatever the worker sent.
  const QImage clamped = wire::ReadPicture(picture(2, 2, 1, 16), box);
  ASSERT_FALSE(clamped.isNull());
  EXPECT_EQ(clamped.pixel(0, 0), qRgba(0x7f, 0x7f, 0x7f, 0x7f));

  // Messages of kinds the worker does not send, or over their bound, are refused at their head.
  wire::TMsg type{};
  std::string_view payload;
  size_t size = 0;
  const auto head = [](uint32_t count, uint8_t kind) {
    std::string out(reinterpret_cast<const char*>(&count), 4);
    out.push_back(static_cast<char>(kind));
    return out;
  };
  EXPECT_EQ(wire::SplitMessage(head(10, 2), &wire::WorkerMessageLimit, type, payload, size), wire::TSplit::Refused);
  EXPECT_EQ(wire::SplitMessage(head(wire::kMaxPictureMessage + 2, 20), &wire::WorkerMessageLimit, type, payload, size),
            wire::TSplit::Refused);
  EXPECT_EQ(wire::SplitMessage(head(0, 20), &wire::WorkerMessageLimit, type, payload, size), wire::TSplit::Refused);
  EXPECT_EQ(wire::SplitMessage(head(3000, 21), &wire::WorkerMessageLimit, type, payload, size), wire::TSplit::Refused);
  EXPECT_EQ(wire::SplitMessage(head(100, 20), &wire::WorkerMessageLimit, type, payload, size), wire::TSplit::Partial);
}

// The program's end while three pictures draw, each held without end (one on the manager's own
// drawing thread, two inside their workers): the manager goes before the application object, tells
// the workers to stop and waits for none of the drawing; the process ends well with the drawing
// still held.
TEST(ThumbnailWorkers, ProgramEndsAtOnceWhileThreePicturesDraw) {
  Shapes& shapes = TheShapes();
  const std::string command = std::string(ZELV_THUMBNAIL_END_PROBE) + " " + shapes.Png + " " +
                              shapes.Copy(shapes.Png, "end_b.png") + " " + shapes.Copy(shapes.Png, "end_c.png");
  FILE* probe = ::popen(command.c_str(), "r");
  ASSERT_NE(probe, nullptr);
  char line[256] = {};
  std::string said;
  while (std::fgets(line, sizeof(line), probe)) said += line;
  const int status = ::pclose(probe);
  ASSERT_NE(said.find("ending with 3 drawing"), std::string::npos) << said;
  EXPECT_NE(said.find("ended while the drawing was held"), std::string::npos) << said;
  EXPECT_NE(said.find("2 of 2 drawing workers stopped"), std::string::npos) << said;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zelv
