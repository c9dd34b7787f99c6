#include "core/work_aside.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "core/work_turn.h"
#include "platform/test_hook.h"

namespace zelv {

namespace {

// Well under a work turn's interval: the window's turns come when they are due, not a wait late.
constexpr auto kWaitStep = std::chrono::milliseconds(4);

}  // namespace

struct TAsideState {
  std::function<void()> Work;
  std::atomic<bool> Stop{false};
  std::mutex Guard;
  std::condition_variable Ended;
  bool Done = false;
  std::atomic<bool> Over{false};  // Done, seen without the lock
  std::exception_ptr Error;
};

namespace {

// Most calls lent to a thread end within microseconds (a look-up the system has cached): both
// sides look for the other's word a moment before they sleep, since waking a sleeping thread costs
// far more than such a call.
constexpr auto kSpin = std::chrono::microseconds(50);

template <typename Ready>
bool Spin(const Ready& ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (unsigned i = 0;; ++i) {
    if (ready()) return true;
    if ((i & 63) == 63 && std::chrono::steady_clock::now() >= until) return false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

void RunWork(TAsideState& state) {
  // The work's own turns only ask whether the caller stopped it; nothing here paints.
  const TWorkTurn turn([&state](uint64_t) { return !state.Stop.load(); }, std::chrono::nanoseconds(0));
  try {
    state.Work();
  } catch (...) {
    state.Error = std::current_exception();
  }
  // What the work captured goes with it, on this thread.
  state.Work = nullptr;
}

void TellEnded(TAsideState& state) {
  const std::lock_guard<std::mutex> lock(state.Guard);
  state.Done = true;
  state.Over.store(true, std::memory_order_release);
  state.Ended.notify_all();
}

// The threads that run works aside, kept a while after their work for the next one. Never
// destroyed: a thread may still wait here when the program ends.
class TAsideThreads {
public:
  static TAsideThreads& Get() {
    static auto* threads = new TAsideThreads;
    return *threads;
  }

  void Run(std::shared_ptr<TAsideState> state) {
    const TAsideState* const work = state.get();
    bool more;
    {
      const std::lock_guard<std::mutex> lock(lock_);
      works_.push_back(std::move(state));
      queued_.fetch_add(1, std::memory_order_release);
      more = works_.size() > waiting_;
    }
    if (!more) {
      wake_.notify_one();
      return;
    }
    try {
      std::thread([this] { Serve(); }).detach();
    } catch (...) {
      // No thread to be had: the work goes back, and the caller hears why, unless a thread kept
      // from earlier has taken it meanwhile.
      const std::lock_guard<std::mutex> lock(lock_);
      const auto it = std::find_if(works_.begin(), works_.end(),
                                   [&](const std::shared_ptr<TAsideState>& queued) { return queued.get() == work; });
      if (it == works_.end()) return;
      works_.erase(it);
      queued_.fetch_sub(1, std::memory_order_relaxed);
      throw;
    }
  }

private:
  // A thread with no work for this long ends.
  static constexpr auto kIdle = std::chrono::seconds(10);

  void Serve() {
    std::unique_lock<std::mutex> lock(lock_);
    ++waiting_;
    for (;;) {
      if (works_.empty()) {
        lock.unlock();
        Spin([&] { return queued_.load(std::memory_order_acquire) != 0; });
        lock.lock();
        wake_.wait_for(lock, kIdle, [&] { return !works_.empty(); });
      }
      if (works_.empty()) {
        --waiting_;
        return;
      }
      --waiting_;
      std::shared_ptr<TAsideState> state = std::move(works_.front());
      works_.pop_front();
      queued_.fetch_sub(1, std::memory_order_relaxed);
      lock.unlock();
      RunWork(*state);
      // Counted as waiting before its caller hears of the end: a caller that lends the next work
      // at once finds this thread free for it.
      lock.lock();
      ++waiting_;
      lock.unlock();
      TellEnded(*state);
      state.reset();
      lock.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<TAsideState>> works_;
  std::atomic<size_t> queued_{0};
  size_t waiting_ = 0;  // threads between two works
};

}  // namespace

TAside::TAside(std::function<void()> work) : state_(std::make_shared<TAsideState>()) {
  state_->Work = std::move(work);
  TAsideThreads::Get().Run(state_);
}

TAside::~TAside() {
  if (left_) return;
  if (Spin([&] { return state_->Over.load(std::memory_order_acquire); })) return;
  std::unique_lock<std::mutex> lock(state_->Guard);
  state_->Ended.wait(lock, [&] { return state_->Done; });
}

bool TAside::WaitFor(std::chrono::milliseconds most) {
  if (Spin([&] { return state_->Over.load(std::memory_order_acquire); })) return true;
  std::unique_lock<std::mutex> lock(state_->Guard);
  return state_->Ended.wait_for(lock, most, [&] { return state_->Done; });
}

void TAside::Finish(const std::function<uint64_t()>& attach, bool leaveOnStop) {
  const std::shared_ptr<TAsideState> state = state_;
  std::exception_ptr attachError;
  const auto take = [&] {
    if (!attach || attachError) return uint64_t{0};
    try {
      return attach();
    } catch (...) {
      // The work is told to stop; what it did is still waited for.
      attachError = std::current_exception();
      state->Stop = true;
      return uint64_t{0};
    }
  };
  Spin([&] { return state->Over.load(std::memory_order_acquire); });
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(state->Guard);
      if (state->Ended.wait_for(lock, kWaitStep, [&] { return state->Done; })) break;
    }
    const uint64_t points = take();
    if (state->Stop) {
      ServeWorkTurn();
      continue;
    }
    if (WorkTurn(points)) continue;
    state->Stop = true;
    if (leaveOnStop) {
      left_ = true;
      throw EWorkStopped();
    }
  }
  take();
  if (attachError) std::rethrow_exception(attachError);
  if (state->Error) std::rethrow_exception(state->Error);
}

void RunAside(std::function<void()> work, const std::function<uint64_t()>& attach, bool leaveOnStop) {
  TAside aside(std::move(work));
  aside.Finish(attach, leaveOnStop);
}

bool StatPathsAside(const std::vector<std::string>& paths, std::vector<platform::TFileStat>& infos,
                    std::vector<uint8_t>& known, const std::function<void(size_t first, size_t last)>& piece) {
  infos.assign(paths.size(), platform::TFileStat{});
  known.assign(paths.size(), 0);
  std::atomic<size_t> done{0};
  bool stopped = false;
  size_t attached = 0;
  RunAside(
      [&] {
        // Pieces that end quickly grow; after a slow one they shrink, so that a stop is soon seen.
        TPieceSize size(64, 8192);
        std::vector<std::string> some;
        std::vector<platform::TFileStat> someInfos;
        std::vector<uint8_t> someKnown;
        for (size_t first = 0; first < paths.size();) {
          if (!WorkTurn(0)) {
            stopped = true;
            return;
          }
          const size_t last = std::min(paths.size(), first + size.Get());
          some.assign(paths.begin() + static_cast<ptrdiff_t>(first), paths.begin() + static_cast<ptrdiff_t>(last));
          const auto began = std::chrono::steady_clock::now();
          platform::StatPaths(some, someInfos, someKnown);
          size.Took(std::chrono::steady_clock::now() - began);
          std::move(someInfos.begin(), someInfos.end(), infos.begin() + static_cast<ptrdiff_t>(first));
          std::copy(someKnown.begin(), someKnown.end(), known.begin() + static_cast<ptrdiff_t>(first));
          if (piece) piece(first, last);
          done = last;
          first = last;
        }
      },
      [&]() -> uint64_t {
        const size_t now = done.load();
        const uint64_t points = now - attached;
        attached = now;
        return points;
      });
  return !stopped;
}

namespace {

platform::TTestHook<const std::string&> gTextSplitHook;

}  // namespace

void SetTextSplitHookForTesting(std::function<void(const std::string& path)> hook) { gTextSplitHook.Set(std::move(hook)); }

void TextSplitHook(const std::string& path) { gTextSplitHook(path); }

}  // namespace zelv
