// Files the user asks to have written (a list of names saved) go to the disk off the window's
// thread, which keeps its turns with its gate open while a slow disk takes its time. They are
// made one after another in the order they were asked for: a later write of a file is never
// overtaken by an earlier one that the disk still holds. A write asked for is made even when
// what asked for it has gone meanwhile, and the program's end waits for the writes not made yet.
#pragma once

#include <QObject>
#include <exception>
#include <functional>

namespace zelv {

// Makes write on a thread of its own once every write asked before it has ended, then calls done
// (when given) from the window's event loop while context lives, with what write threw (null
// when it wrote). When no thread can be had, write is made here, its calls to the disk made as
// the window's other calls are.
void WriteInOrder(std::function<void()> write, QObject* context, std::function<void(std::exception_ptr failure)> done);

// Whether a write asked for has not been answered yet (asked on the window's thread).
bool OrderedWritesPending();
// Waits, taking no turn, until every write asked for so far has ended (the program's end, once
// its window is gone; a worker that waits for them).
void WaitForOrderedWrites();

}  // namespace zelv
