#include "ui/base/ordered_writes.h"

#include <QCoreApplication>
#include <QPointer>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/loose_threads.h"

namespace zelv {

namespace {

// The line the writes wait in: each takes its place when it is asked for, on the window's thread,
// and is made once every place before it has ended.
struct TWriteLine {
  std::mutex Lock;
  std::condition_variable Moved;
  uint64_t Next = 0;    // the place the next write asked for takes
  uint64_t Served = 0;  // every place before this one has ended
};

// Never destroyed: a write may still be ending on its thread while the program ends.
TWriteLine& Line() {
  static auto* line = new TWriteLine;
  return *line;
}

std::exception_ptr MakeInTurn(uint64_t place, const std::function<void()>& write) {
  TWriteLine& line = Line();
  {
    std::unique_lock<std::mutex> lock(line.Lock);
    line.Moved.wait(lock, [&] { return line.Served == place; });
  }
  std::exception_ptr failure;
  try {
    write();
  } catch (...) {
    failure = std::current_exception();
  }
  {
    const std::lock_guard<std::mutex> lock(line.Lock);
    ++line.Served;
  }
  line.Moved.notify_all();
  return failure;
}

void Answer(const QPointer<QObject>& context, const std::function<void(std::exception_ptr)>& done,
            std::exception_ptr failure) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!done || !app) return;
  QMetaObject::invokeMethod(
      app,
      [context, done, failure] {
        if (context) done(failure);
      },
      Qt::QueuedConnection);
}

}  // namespace

void WriteInOrder(std::function<void()> write, QObject* context, std::function<void(std::exception_ptr failure)> done) {
  uint64_t place = 0;
  {
    TWriteLine& line = Line();
    const std::lock_guard<std::mutex> lock(line.Lock);
    place = line.Next++;
  }
  const QPointer<QObject> guarded(context);
  try {
    std::thread([place, write, guarded, done, counted = platform::TLooseThread()] {
      Answer(guarded, done, MakeInTurn(place, write));
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the write is made here, after those asked before it.
    Answer(guarded, done, MakeInTurn(place, write));
  }
}

bool OrderedWritesPending() {
  TWriteLine& line = Line();
  const std::lock_guard<std::mutex> lock(line.Lock);
  return line.Served < line.Next;
}

void WaitForOrderedWrites() {
  TWriteLine& line = Line();
  std::unique_lock<std::mutex> lock(line.Lock);
  const uint64_t asked = line.Next;
  line.Moved.wait(lock, [&] { return line.Served >= asked; });
}

}  // namespace zelv
