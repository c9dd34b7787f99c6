// Stands in for the program's end while thumbnails draw: the application object, then the program's
// thumbnail manager, as the program's run makes them; three pictures are handed to the workers and
// held there without end, and the run ends while they draw, in the order the program's run ends.
// The first picture is held on the manager's own drawing thread, before it reaches a worker; the
// other two are held inside their workers. Says "ending with N drawing" on its output just before
// the end begins, then what the end left: whether the held drawing was still held when the end
// returned, and how many of the workers that held a picture were stopped by it.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "items/ren_info.h"
#include "thumbnails/thumbnail_manager.h"
#include "thumbnails/thumbnail_wire.h"
#include "thumbnails/thumbnail_worker_pool.h"

namespace {

// What the hooks and the end share. Never freed: a drawing thread may still wait on it when the
// probe's run ends.
struct TShared {
  std::mutex Mutex;
  std::condition_variable Changed;
  int Handed = 0;        // pictures whose hook ran
  bool LetGo = false;    // the drawing held on the manager's thread may go on
  bool Ended = false;    // the manager's end has returned
  bool Waited = false;   // the end had not returned when the guard let the drawing go
};

}  // namespace

int main(int argc, char** argv) {
  using namespace zelv;
  if (argc < 4) return 2;
  QGuiApplication app(argc, argv);
  static TShared* const shared = new TShared;
  TThumbnailWorkerLimits limits;
  limits.TimeoutMs = 600000;  // nothing here is stopped for its time: the end must stop it
  limits.StalledMs = 600000;
  auto manager = std::make_unique<TThumbnailManager>(limits, 3);
  TThumbnailManager::SetInstance(manager.get());
  const std::string heldHere = argv[1];
  manager->WorkerPool()->SetTestHooks([heldHere](const TThumbnailRequest& request) {
    std::unique_lock lock(shared->Mutex);
    ++shared->Handed;
    shared->Changed.notify_all();
    if (request.Path == heldHere) shared->Changed.wait(lock, [] { return shared->LetGo; });
    return uint8_t{thumbnail_wire::kHookHold};
  });
  manager->SetBox(150, 100);
  std::vector<std::unique_ptr<TRenInfo>> items;
  for (int i = 1; i < argc; ++i) {
    items.push_back(std::make_unique<TRenInfo>(argv[i], true));
    items.back()->IsImage = true;
    manager->GetThumbnail(*items.back());
  }
  {
    std::unique_lock lock(shared->Mutex);
    shared->Changed.wait(lock, [&] { return shared->Handed == argc - 1; });
  }
  // The workers that hold a picture, watched so that their end can be seen.
  std::vector<pid_t> drawing;
  while (drawing.size() < static_cast<size_t>(argc - 2)) {
    drawing.clear();
    for (const pid_t pid : manager->WorkerPool()->WorkerPids())
      if (pid > 0) drawing.push_back(pid);
    std::this_thread::yield();
  }
  std::vector<int> watches;
  for (const pid_t pid : drawing) watches.push_back(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  // Guards against a hang only: an end that waits for the drawing never returns on its own, so
  // the drawing is let go after long enough, and the end is then known to have waited.
  std::thread guard([drawing] {
    std::unique_lock lock(shared->Mutex);
    if (shared->Changed.wait_for(lock, std::chrono::seconds(60), [] { return shared->Ended; })) return;
    shared->Waited = true;
    shared->LetGo = true;
    shared->Changed.notify_all();
    for (const pid_t pid : drawing) ::kill(pid, SIGKILL);
  });

  std::printf("ending with %d drawing\n", manager->RunningCount());
  std::fflush(stdout);
  manager.reset();
  TThumbnailManager::SetInstance(nullptr);
  bool waited = false;
  {
    std::lock_guard lock(shared->Mutex);
    shared->Ended = true;
    waited = shared->Waited;
    shared->Changed.notify_all();
  }
  guard.join();
  int stopped = 0;
  for (const int watch : watches) {
    pollfd gone{};
    gone.fd = watch;
    gone.events = POLLIN;
    if (watch >= 0 && ::poll(&gone, 1, 60000) == 1) ++stopped;
  }
  std::printf("%s\n", waited ? "ended after the drawing was let go" : "ended while the drawing was held");
  std::printf("%d of %zu drawing workers stopped\n", stopped, drawing.size());
  std::fflush(stdout);
  return 0;
}
