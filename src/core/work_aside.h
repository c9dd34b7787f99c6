// Work whose cost a file, a disk or the allocator decides (reading a project, undoing a large
// job, freeing what either held) runs on a thread of its own while the window's thread keeps its
// turns and attaches what the work delivers in pieces.
#pragma once

#include <cstdint>
#include <functional>

namespace zelv {

// Runs work on a thread of its own and returns once it has ended, rethrowing what it threw.
// Meanwhile the calling thread waits in short steps, taking its work turns (WorkTurn) between
// them: the window paints, its progress shows, and a stop (Cancel, Esc) is passed on to the work,
// whose own WorkTurn calls then give false. attach, when given, runs on the calling thread between
// the steps and once more at the end, to take what the work delivered so far; it returns how many
// steps of the caller's progress that was.
// With leaveOnStop, a stop returns at once by raising EWorkStopped and the thread ends on its
// own: the work must then own everything it touches (shared state, copies), and its outcome is
// dropped. Without it, a stopped work is waited for with the window's turns, so that what it did
// up to its stop is known.
void RunAside(std::function<void()> work, const std::function<uint64_t()>& attach = {}, bool leaveOnStop = false);

}  // namespace zelv
