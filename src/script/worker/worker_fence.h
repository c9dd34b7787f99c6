// The system's fences around the script worker: what the engine may do is bounded by the
// kernel, not only by the engine's own limits, so a fault in the engine reaches nothing.
#pragma once

#include <cstdint>

namespace zelv::worker {

// First thing at start: closes every descriptor but the socket (standard input), makes the worker
// die with the program, gives it a lower priority than the program's window and keeps it from
// dumping core.
void PrepareWorkerProcess();

struct TFenceLimits {
  uint64_t AddressSpaceBytes = 0;
  uint64_t CpuSeconds = 0;
};

// Limits the process (address space, CPU time, no new descriptors, files or processes) and
// installs a system-call filter that allows memory, the socket, the clock and the end, and
// refuses everything else (files, programs, the network) with EPERM. True when the filter is
// active; where the kernel refuses it the other limits still hold.
bool RaiseFences(const TFenceLimits& limits);

}  // namespace zelv::worker
