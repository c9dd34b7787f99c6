#include "ui/base/ordered_writer.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <QPointer>

#include "core/config_writes.h"
#include "platform/loose_threads.h"
#include "ui/base/message_boxes.h"
#include "ui/base/window_gate.h"

namespace zelv {

// What the writing thread shares with the writer: the writes waiting for their turn, whether a
// thread works through them, and the writer while it lives. The thread posts an answer only under
// the lock while the writer is set, and Qt drops what was posted to an object that then goes.
struct TOrderedWriter::TState {
  struct TWrite {
    uint64_t Serial = 0;
    std::string Key;
    std::function<void()> Write;
  };
  std::mutex Lock;
  std::condition_variable Idle;
  std::deque<TWrite> Waiting;
  bool Running = false;
  uint64_t Serial = 0;
  TOrderedWriter* Owner = nullptr;
  // The answers to come, by serial; only the window's thread touches them.
  std::map<uint64_t, TDone> Answers;
};

namespace {

std::string RunWrite(const std::function<void()>& write) {
  try {
    write();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
  return {};
}

}  // namespace

TOrderedWriter::TOrderedWriter(QObject* parent) : QObject(parent), state_(std::make_shared<TState>()) {
  state_->Owner = this;
}

TOrderedWriter::~TOrderedWriter() {
  {
    const std::lock_guard<std::mutex> lock(state_->Lock);
    state_->Owner = nullptr;
  }
  WaitWritten();
}

void TOrderedWriter::Add(std::function<void()> write, TDone done, const std::string& key) {
  const std::shared_ptr<TState> state = state_;
  std::function<void()> replaced;  // freed outside the lock
  uint64_t serial = 0;
  bool start = false;
  {
    const std::lock_guard<std::mutex> lock(state->Lock);
    serial = ++state->Serial;
    bool placed = false;
    if (!key.empty())
      for (TState::TWrite& waiting : state->Waiting)
        if (waiting.Key == key) {
          // The newer state takes the older one's place; the older answer does not come.
          if (state->Answers.erase(waiting.Serial) > 0) --pending_;
          replaced = std::exchange(waiting.Write, std::move(write));
          waiting.Serial = serial;
          placed = true;
          break;
        }
    if (!placed) state->Waiting.push_back({serial, key, std::move(write)});
    state->Answers.emplace(serial, std::move(done));
    ++pending_;
    start = !std::exchange(state->Running, true);
  }
  if (!start) return;
  const auto drain = [](const std::shared_ptr<TState>& shared) {
    std::unique_lock<std::mutex> lock(shared->Lock);
    while (!shared->Waiting.empty()) {
      TState::TWrite next = std::move(shared->Waiting.front());
      shared->Waiting.pop_front();
      lock.unlock();
      std::string failure = RunWrite(next.Write);
      next.Write = nullptr;
      lock.lock();
      if (TOrderedWriter* owner = shared->Owner) {
        const uint64_t done = next.Serial;
        QMetaObject::invokeMethod(
            owner, [owner, done, failure = std::move(failure)] { owner->Answer(done, failure); },
            Qt::QueuedConnection);
      }
    }
    shared->Running = false;
    shared->Idle.notify_all();
  };
  try {
    std::thread([state, drain, counted = platform::TLooseThread()] { drain(state); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the writes are made here, as the window's other calls to the disk are.
    drain(state);
  }
}

void TOrderedWriter::WaitWritten() {
  std::unique_lock<std::mutex> lock(state_->Lock);
  state_->Idle.wait(lock, [this] { return !state_->Running && state_->Waiting.empty(); });
}

void TOrderedWriter::Answer(uint64_t serial, const std::string& failure) {
  TDone done;
  {
    const std::lock_guard<std::mutex> lock(state_->Lock);
    const auto found = state_->Answers.find(serial);
    if (found == state_->Answers.end()) return;
    done = std::move(found->second);
    state_->Answers.erase(found);
  }
  --pending_;
  if (done) done(failure);
}

TConfigWrites ConfigWritesThrough(TOrderedWriter* writer, QWidget* window, const void* owner) {
  TConfigWrites writes;
  writes.Hand = [guarded = QPointer<QWidget>(window), writer](std::function<void()> write) {
    writer->Add(std::move(write),
                [guarded](const std::string& failure) {
                  if (!guarded || failure.empty()) return;
                  QWidget* shown = guarded;
                  RunWhenFree(shown, {}, [guarded, failure] {
                    if (guarded) ShowExceptionBox(guarded, failure);
                  });
                },
                "settings");
  };
  writes.Wait = [writer] { writer->WaitWritten(); };
  writes.Owner = owner;
  return writes;
}

}  // namespace zelv
