// The system's fences around a thumbnail worker: the decoders and the drawing library run on a
// stranger's file, so what they may do is bounded by the kernel, not only by their own checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelv::thumbnail_worker {

struct TFenceLimits {
  // The memory a picture may take, on top of what the worker holds when the fences go up.
  uint64_t MemoryBytes = 0;
  uint64_t CpuSeconds = 0;
  // The folders whose files the worker may still open for reading (the fonts); everything else
  // on the disk is closed to it.
  std::vector<std::string> Readable;
};

// The folders that drawing text reads: the system's and the user's fonts and their settings and
// caches, and the worker's own entry of /proc (its memory figures).
std::vector<std::string> FontFolders();

// First thing at start: closes every descriptor but the socket (standard input), makes the worker
// die with the program and keeps it from dumping core. Its priority stays the program's: the
// thumbnails it draws are what the window waits to show.
void PrepareWorkerProcess();

// The worker's address space now (its libraries, its fonts' index), in bytes; 0 when unknown.
uint64_t AddressSpaceInUse();

// Limits the process (address space, CPU time, no file grows, no core) and installs a system-call
// filter that allows memory (never executable), reading files opened read-only (the system's fonts
// as the drawing needs them; the picture comes as a descriptor), the socket, threads of its own,
// the clock and the end, and refuses everything else (writing or making files, programs, the
// network) with EPERM. Where the kernel offers it, files may besides be opened only below
// limits.Readable: the picture itself comes as a descriptor the program opened. True when the
// filter is active; where the kernel refuses it the other limits still hold.
bool RaiseFences(const TFenceLimits& limits);

}  // namespace zelv::thumbnail_worker
