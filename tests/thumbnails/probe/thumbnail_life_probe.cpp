// Stands in for the program whose worker must end with it: a worker started from a thread that
// ends at once holds a picture without end. Says the worker's process id on
// its output once the thread has gone, then waits to be killed.
#include <unistd.h>

#include <QGuiApplication>
#include <cstdio>
#include <string>
#include <thread>

#include "thumbnails/thumbnail_wire.h"
#include "thumbnails/thumbnail_worker_pool.h"

int main(int argc, char** argv) {
  using namespace zelv;
  if (argc < 2) return 2;
  QGuiApplication app(argc, argv);
  TThumbnailWorkerLimits limits;
  limits.TimeoutMs = 600000;
  limits.StalledMs = 600000;
  auto* pool = new TThumbnailWorkerPool(1, limits);  // never ended: the kill ends it all
  pool->SetTestHooks([](const TThumbnailRequest&) { return uint8_t{thumbnail_wire::kHookHold}; });
  TThumbnailRequest request;
  request.Path = argv[1];
  request.ExtLower = ".png";
  request.IsImage = true;
  request.Box = QSize(64, 64);
  // The worker is started from a thread that ends at once; another hands it the picture.
  std::thread([pool] { pool->StartAll(); }).join();
  std::thread([pool, request] { pool->Make(request); }).detach();
  pid_t pid = 0;
  while ((pid = pool->WorkerPids()[0]) == 0) std::this_thread::yield();
  std::printf("%d\n", static_cast<int>(pid));
  std::fflush(stdout);
  char byte;
  while (::read(0, &byte, 1) > 0) {
  }
  return 0;
}
