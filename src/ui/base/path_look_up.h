// Paths that a command of the window looks up (whether a folder chosen a moment ago is still
// there) are looked up on a thread of their own: the answer comes back later on the window's
// thread, and meanwhile the window keeps its turns with its gate open, so that the user can still
// cancel or go elsewhere while a disk that hangs keeps the answer back.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelv {

class TPathLookUp : public QObject {
  Q_OBJECT

public:
  // What a path names: nothing (or what cannot be looked at), a file, a folder (links followed).
  enum TKind { kNone, kFile, kFolder };
  using TAnswer = std::function<void(const std::vector<TKind>& kinds)>;

  explicit TPathLookUp(QObject* parent = nullptr);
  // A look-up still running ends on its own; its answer is dropped.
  ~TPathLookUp() override;

  // Looks the paths up and calls answer with what each names, in their order, from the window's
  // event loop. A look-up still running is given up: only the answer of the last one comes.
  void Start(std::vector<std::string> paths, TAnswer answer);
  // Runs work on a thread of its own and then done from the window's event loop, for a look-up
  // that asks more than what a path names: work fills what done reads. A look-up still running is
  // given up. When no thread can be had, done comes without work having run.
  void Run(std::function<void()> work, std::function<void()> done);
  // Run for work that must happen in any case: when no thread can be had, work runs here, its
  // calls to the disk made as the window's other calls are, before done comes.
  void RunOrHere(std::function<void()> work, std::function<void()> done);
  // Gives up the look-up running: its answer does not come.
  void Cancel();
  bool Running() const { return static_cast<bool>(answer_); }

private:
  struct TPost;
  void Post(std::function<void()> work, std::function<void()> done, bool orHere);
  void Take(uint64_t serial);

  std::shared_ptr<TPost> post_;
  uint64_t serial_ = 0;
  std::function<void()> answer_;
};

}  // namespace zelv
