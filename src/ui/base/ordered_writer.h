// Files of the program's own (a project saved, the settings) go to the disk on a thread of their
// own, one write after the other in the order the window asked for them: a later write of a file
// is never overtaken by an earlier one. Meanwhile the window keeps its turns with its gate open;
// each write's answer comes back on the window's event loop, in the same order. A write still
// waiting for its turn may be replaced by a newer one of the same kind (the settings: the last
// state wins). Nothing asked for is dropped: the writer's end waits for every write it was given.
#pragma once

#include <QObject>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zelv {

struct TConfigWrites;

class TOrderedWriter : public QObject {
public:
  // Told on the window's event loop once its write has run: empty when it succeeded, else what
  // went wrong.
  using TDone = std::function<void(const std::string& failure)>;

  explicit TOrderedWriter(QObject* parent = nullptr);
  // Waits for the writes given; their answers do not come any more.
  ~TOrderedWriter() override;
  TOrderedWriter(const TOrderedWriter&) = delete;
  TOrderedWriter& operator=(const TOrderedWriter&) = delete;

  // Queues write after those given before. With a key, a write of that key still waiting for its
  // turn is replaced by this one, and its answer does not come. When no thread can be had, the
  // write runs here, before this returns, and its answer comes all the same.
  void Add(std::function<void()> write, TDone done = nullptr, const std::string& key = {});
  // Writes given whose answer has not come yet.
  int Pending() const { return pending_; }
  // Blocks the calling thread until every write given so far has run (not their answers).
  void WaitWritten();

private:
  struct TState;
  void Answer(uint64_t serial, const std::string& failure);

  std::shared_ptr<TState> state_;
  int pending_ = 0;
};

// The settings file's writes handed to writer (a write still waiting for its turn gives way to a
// later one, which holds the later state), a failure shown over window once it is free; owner is
// who may clear them. For SetConfigWrites.
TConfigWrites ConfigWritesThrough(TOrderedWriter* writer, QWidget* window, const void* owner);

}  // namespace zelv
