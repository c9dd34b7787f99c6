// Stands in for the program's end while thumbnails draw: the application object, then the program's
// thumbnail manager, as the program's run makes them; three slow pictures are handed to the workers,
// and the run ends while they draw, in the order the program's run ends. Says "ending with N
// drawing" on its output just before the end begins.
#include <QGuiApplication>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "items/ren_info.h"
#include "thumbnails/thumbnail_manager.h"
#include "thumbnails/thumbnail_worker_pool.h"

int main(int argc, char** argv) {
  using namespace zelv;
  QGuiApplication app(argc, argv);
  TThumbnailWorkerLimits limits;
  limits.TimeoutMs = 60000;  // nothing here is stopped for its time: the end must stop it
  auto manager = std::make_unique<TThumbnailManager>(limits, 3);
  TThumbnailManager::SetInstance(manager.get());
  std::mutex mutex;
  std::condition_variable handed;
  int count = 0;
  manager->WorkerPool()->SetTestHooks([&](const TThumbnailRequest&) {
    std::lock_guard lock(mutex);
    ++count;
    handed.notify_all();
    return uint8_t{0};
  });
  manager->SetBox(150, 100);
  std::vector<std::unique_ptr<TRenInfo>> items;
  for (int i = 1; i < argc; ++i) {
    items.push_back(std::make_unique<TRenInfo>(argv[i], true));
    items.back()->IsImage = true;
    manager->GetThumbnail(*items.back());
  }
  {
    std::unique_lock lock(mutex);
    handed.wait(lock, [&] { return count == argc - 1; });
  }
  std::printf("ending with %d drawing\n", manager->RunningCount());
  std::fflush(stdout);
  manager.reset();
  TThumbnailManager::SetInstance(nullptr);
  return 0;
}
