#include "ui/base/ordered_writes.h"

#include <QCoreApplication>
#include <QPointer>
#include <memory>
#include <utility>

#include "ui/base/ordered_writer.h"

namespace zelv {

namespace {

// The one line the user's files wait in; never destroyed, as a write may still be ending on its
// thread while the program ends. Made on the window's thread, where its answers come.
TOrderedWriter& Writer() {
  static auto* writer = new TOrderedWriter(nullptr);
  return *writer;
}

}  // namespace

void WriteInOrder(std::function<void()> write, QObject* context, std::function<void(std::exception_ptr failure)> done) {
  // The failure goes to done as it was thrown, not only as its text.
  auto failure = std::make_shared<std::exception_ptr>();
  Writer().Add(
      [write = std::move(write), failure] {
        try {
          write();
        } catch (...) {
          *failure = std::current_exception();
        }
      },
      [guarded = QPointer<QObject>(context), done = std::move(done), failure](const std::string&) {
        if (guarded && done) done(*failure);
      });
}

bool OrderedWritesPending() { return Writer().Pending() > 0; }

void WaitForOrderedWrites() { Writer().WaitWritten(); }

}  // namespace zelv
